#pragma once

// JPEG files carrying what cameras and photo programs put around the
// picture: Photoshop's resources with IPTC and a thumbnail, comments, an
// extended XMP packet, a packet no parser accepts, locations in XMP
// structures and a multi-picture preview after the picture's end.
// Header-only, on top of jpeg_metadata.h (Exiv2).
#include "tests/support/jpeg_metadata.h"

#include <QCryptographicHash>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

inline const std::string kPhotoshopHeader("Photoshop 3.0\0", 14);
inline const std::string kExtendedXmpHeader("http://ns.adobe.com/xmp/extension/\0", 35);

// A camera's Exif with every tag a JPEG's Exif must have, so that a
// validating reader has nothing to say about the file as made.
inline std::string completeCameraExif(int orientation)
{
    Exiv2::ExifData exif = cameraExif(orientation);
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = std::uint16_t(2);
    exif["Exif.Image.YCbCrPositioning"] = std::uint16_t(1);
    exif["Exif.Photo.ExifVersion"] = "48 50 51 50";
    exif["Exif.Photo.ComponentsConfiguration"] = "1 2 3 0";
    exif["Exif.Photo.FlashpixVersion"] = "48 49 48 48";
    exif["Exif.Photo.ColorSpace"] = std::uint16_t(1);
    return exifBytes(exif);
}

// A camera's Exif whose maker note holds a preview of the photo, as some
// cameras' notes do (`preview`, a small JPEG).
inline std::string exifWithMakerNotePreview(const std::string& preview)
{
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(completeCameraExif(1).data()),
                              std::uint32_t(completeCameraExif(1).size()));
    exif["Exif.Image.Make"] = "Minolta";
    exif["Exif.Image.Model"] = "DiMAGE A2";
    exif["Exif.Minolta.ThumbnailOffset"] = std::uint32_t(0);
    exif.findKey(Exiv2::ExifKey("Exif.Minolta.ThumbnailOffset"))
        ->setDataArea(reinterpret_cast<const Exiv2::byte*>(preview.data()), preview.size());
    exif["Exif.Minolta.ThumbnailLength"] = std::uint32_t(preview.size());
    return exifBytes(exif);
}

inline std::string bigEndian(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// One IPTC dataset of record 2.
inline std::string iptcDataset(int dataset, const std::string& value)
{
    return std::string("\x1C\x02", 2) + char(dataset) + bigEndian(std::uint32_t(value.size()), 2) + value;
}

// One image resource, without a name.
inline std::string photoshopResource(int id, const std::string& data)
{
    std::string resource = "8BIM" + bigEndian(std::uint32_t(id), 2) + std::string(2, '\0')
                           + bigEndian(std::uint32_t(data.size()), 4) + data;
    if (data.size() % 2)
        resource += '\0';
    return resource;
}

// The thumbnail resource as Photoshop writes it: a 28-byte header, then a JPEG.
inline std::string photoshopThumbnail(const std::string& jpeg, int width, int height)
{
    const std::uint32_t rowBytes = std::uint32_t((width * 24 + 31) / 32 * 4);
    return bigEndian(1, 4) + bigEndian(std::uint32_t(width), 4) + bigEndian(std::uint32_t(height), 4)
           + bigEndian(rowBytes, 4) + bigEndian(rowBytes * std::uint32_t(height), 4)
           + bigEndian(std::uint32_t(jpeg.size()), 4) + bigEndian(24, 2) + bigEndian(1, 2) + jpeg;
}

// Author, copyright and keywords in IPTC, and the thumbnail resources (the
// current one and the old one) holding `thumbnail`.
inline std::string iptcResources(const std::string& thumbnail)
{
    const std::string iptc = iptcDataset(0, std::string("\0\x04", 2)) + iptcDataset(80, "Jana Novakova")
                             + iptcDataset(116, "(c) 2023 Jana Novakova") + iptcDataset(25, "Praha")
                             + iptcDataset(25, "most");
    return photoshopResource(0x0404, iptc) + photoshopResource(0x040C, photoshopThumbnail(thumbnail, 32, 24))
           + photoshopResource(0x0409, photoshopThumbnail(thumbnail, 32, 24));
}

inline std::string md5Hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

// A packet of its own: rdf:Description's attributes and elements as given.
inline std::string xmpWith(const std::string& namespacesAndAttributes, const std::string& elements)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           + namespacesAndAttributes + ">\n" + elements
           + "  </rdf:Description>\n"
             " </rdf:RDF>\n"
             "</x:xmpmeta>\n"
             "<?xpacket end=\"w\"?>";
}

// An extension too big for one segment: a long description.
inline std::string extendedXmpPacket(std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "Karluv most, Praha. ";
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">"
           + text
           + "</rdf:li></rdf:Alt></dc:description>"
             "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The main packet naming `extended`, then the extension in chunks.
inline std::string withExtendedXmp(const std::string& jpeg, const std::string& extended, std::size_t chunkSize = 60000)
{
    const std::string guid = md5Hex(extended);
    const std::string main =
        xmpWith("\n    xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"\n    xmpNote:HasExtendedXMP=\"" + guid + "\"",
                "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Most</rdf:li></rdf:Alt></dc:title>\n");
    std::string segments = segment(0xE1, kXmpHeader + main);
    for (std::size_t offset = 0; offset < extended.size(); offset += chunkSize)
        segments += segment(0xE1, kExtendedXmpHeader + guid + bigEndian(std::uint32_t(extended.size()), 4)
                                      + bigEndian(std::uint32_t(offset), 4) + extended.substr(offset, chunkSize));
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// A packet with a property given twice, as a camera wrote it: XML parsers refuse it.
inline std::string brokenXmpPacket()
{
    return xmpWith("\n    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n    xmp:Rating=\"3\"\n    xmp:Rating=\"3\"", "");
}

// Where the photo was taken and what it shows, with positions, in IPTC's
// XMP structures, besides exif:GPS properties.
inline std::string locationXmpPacket()
{
    const auto location = [](const char* city) {
        return std::string("<rdf:Bag><rdf:li rdf:parseType=\"Resource\"><Iptc4xmpExt:City>") + city
               + "</Iptc4xmpExt:City><exif:GPSLatitude>50,5.2057N</exif:GPSLatitude>"
                 "<exif:GPSLongitude>14,25.1645E</exif:GPSLongitude><exif:GPSAltitude>190/1</exif:GPSAltitude>"
                 "</rdf:li></rdf:Bag>";
    };
    return xmpWith("\n    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
                   "    xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\"\n"
                   "    exif:GPSLatitude=\"50,5.2057N\"\n    exif:GPSLongitude=\"14,25.1645E\"",
                   "   <Iptc4xmpExt:LocationCreated>" + location("Praha") + "</Iptc4xmpExt:LocationCreated>\n"
                       "   <Iptc4xmpExt:LocationShown>" + location("Brno") + "</Iptc4xmpExt:LocationShown>\n");
}

// `jpeg` with a multi-picture index (APP2 "MPF") after its first segment
// and `preview` after its end, as a camera stores a large preview.
inline std::string withMultiPicturePreview(const std::string& jpeg, const std::string& preview)
{
    // The index: a big-endian TIFF structure with one IFD of three entries.
    const auto entry = [](int tag, int type, std::uint32_t count, const std::string& value) {
        std::string field = bigEndian(std::uint32_t(tag), 2) + bigEndian(std::uint32_t(type), 2) + bigEndian(count, 4);
        return field + value + std::string(4 - std::min<std::size_t>(4, value.size()), '\0');
    };
    const std::uint32_t ifdSize = 2 + 3 * 12 + 4;
    const std::uint32_t entriesAt = 8 + ifdSize;  // the MP entries, after the IFD
    const std::size_t payloadSize = 4 + entriesAt + 32;
    const std::size_t insertAt = 2;
    const std::size_t tiffStart = insertAt + 4 + 4;  // after the marker, length and "MPF\0"
    const std::size_t firstSize = jpeg.size() + 4 + payloadSize;
    const std::uint32_t previewOffset = std::uint32_t(firstSize - tiffStart);
    std::string tiff = std::string("MM\0*", 4) + bigEndian(8, 4) + bigEndian(3, 2)
                       + entry(0xB000, 7, 4, "0100") + entry(0xB001, 4, 1, bigEndian(2, 4))
                       + entry(0xB002, 7, 32, bigEndian(entriesAt, 4)) + bigEndian(0, 4);
    tiff += bigEndian(0x20030000, 4) + bigEndian(std::uint32_t(firstSize), 4) + bigEndian(0, 4) + bigEndian(0, 4);
    tiff += bigEndian(0x00010001, 4) + bigEndian(std::uint32_t(preview.size()), 4) + bigEndian(previewOffset, 4)
            + bigEndian(0, 4);
    const std::string withIndex = jpeg.substr(0, insertAt) + segment(0xE2, "MPF" + std::string(1, '\0') + tiff)
                                  + jpeg.substr(insertAt);
    return withIndex + preview;
}

}  // namespace testing_support
