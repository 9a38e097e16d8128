#pragma once

// Builds JPEG files that carry metadata the way cameras and photo programs
// write it: an Exif block (written by Exiv2), an XMP packet and a colour
// profile split over APP2 segments. Header-only; whoever includes it links
// Exiv2 (PkgConfig::EXIV2).
#include "files/exiv2_compat.h"

#include <exiv2/exiv2.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

inline const std::string kExifHeader("Exif\0\0", 6);
inline const std::string kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
inline const std::string kIccHeader("ICC_PROFILE\0", 12);

inline std::string segment(unsigned char marker, const std::string& payload)
{
    const std::size_t length = payload.size() + 2;
    std::string bytes{'\xFF', char(marker), char(length >> 8), char(length & 0xFF)};
    return bytes + payload;
}

// `jpeg` with one segment more, right after its start marker.
inline std::string withSegment(const std::string& jpeg, unsigned char marker, const std::string& payload)
{
    return jpeg.substr(0, 2) + segment(marker, payload) + jpeg.substr(2);
}

inline std::string withExif(const std::string& jpeg, const std::string& tiff)
{
    return withSegment(jpeg, 0xE1, kExifHeader + tiff);
}

inline std::string withXmp(const std::string& jpeg, const std::string& packet)
{
    return withSegment(jpeg, 0xE1, kXmpHeader + packet);
}

// The profile in numbered chunks of at most chunkSize bytes, in order.
inline std::string withIccProfile(const std::string& jpeg, const std::string& profile, std::size_t chunkSize = 65519)
{
    const std::size_t count = (profile.size() + chunkSize - 1) / chunkSize;
    std::string segments;
    for (std::size_t i = 0; i < count; ++i)
        segments += segment(0xE2, kIccHeader + char(i + 1) + char(count) + profile.substr(i * chunkSize, chunkSize));
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// A profile of `size` bytes (at least 132) that readers take as one: a
// display RGB profile's header with its own length, no tags, then a fixed
// pattern.
inline std::string makeIccProfile(std::size_t size)
{
    std::string profile(size, '\0');
    std::uint32_t state = 12345;
    for (char& byte : profile) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            profile[at + std::size_t(i)] = char((value >> (8 * (3 - i))) & 0xFF);
    };
    put32(0, std::uint32_t(size));
    put32(8, 0x04300000);  // version 4.3
    profile.replace(12, 12, "mntrRGB XYZ ");
    profile.replace(36, 4, "acsp");
    put32(68, 0x0000F6D6);  // D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 0);  // tag count
    return profile;
}

// The TIFF structure of an Exif block, as Exiv2 writes it.
inline std::string exifBytes(const Exiv2::ExifData& exif, Exiv2::ByteOrder order = Exiv2::littleEndian)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exif);
    return std::string(blob.begin(), blob.end());
}

// What a phone writes: camera, date, orientation, position and, when
// given, a thumbnail (a small JPEG).
inline Exiv2::ExifData cameraExif(int orientation, const std::string& thumbnail = {})
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Testmaker";
    exif["Exif.Image.Model"] = "Phone 7";
    exif["Exif.Image.Orientation"] = std::uint16_t(orientation);
    exif["Exif.Photo.DateTimeOriginal"] = "2023:05:17 14:03:59";
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(4032);
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(3024);
    exif["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "50/1 5/1 1234/100";
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    exif["Exif.GPSInfo.GPSLongitude"] = "14/1 25/1 987/100";
    exif["Exif.GPSInfo.GPSMapDatum"] = "WGS-84";
    if (!thumbnail.empty())
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                                                long(thumbnail.size()));
    return exif;
}

// An XMP packet with a title, and optionally an orientation and a position.
inline std::string xmpPacket(int orientation, bool withLocation)
{
    std::string attributes;
    if (orientation)
        attributes += "\n    tiff:Orientation=\"" + std::to_string(orientation) + "\"";
    if (withLocation)
        attributes += "\n    exif:GPSLatitude=\"50,5.2057N\"\n    exif:GPSLongitude=\"14,25.1645E\"";
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
           "    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
           + attributes
           + ">\n"
             "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Karlův most</rdf:li></rdf:Alt></dc:title>\n"
             "  </rdf:Description>\n"
             " </rdf:RDF>\n"
             "</x:xmpmeta>\n"
             "<?xpacket end=\"w\"?>";
}

// The segments before the picture data, as (marker, payload) in file order.
inline std::vector<std::pair<int, std::string>> segmentsOf(const std::string& jpeg)
{
    std::vector<std::pair<int, std::string>> segments;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == '\xFF') {
        const int marker = std::uint8_t(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const std::size_t length = std::size_t(std::uint8_t(jpeg[at + 2])) << 8 | std::uint8_t(jpeg[at + 3]);
        segments.emplace_back(marker, jpeg.substr(at + 4, length - 2));
        at += 2 + length;
    }
    return segments;
}

// `jpeg` without its APP1 and APP2 segments: what remains of a file written
// with metadata must be the file written without.
inline std::string withoutMetadataSegments(const std::string& jpeg)
{
    std::string kept = jpeg.substr(0, 2);
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == '\xFF') {
        const int marker = std::uint8_t(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const std::size_t length = std::size_t(std::uint8_t(jpeg[at + 2])) << 8 | std::uint8_t(jpeg[at + 3]);
        if (marker != 0xE1 && marker != 0xE2)
            kept += jpeg.substr(at, 2 + length);
        at += 2 + length;
    }
    return kept + jpeg.substr(at);
}

// A file's metadata as Exiv2 reads it from the whole file.
struct ReadBack {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    std::string xmpPacket;  // as the file holds it
    std::string icc;
};

inline ReadBack readBackMetadata(const std::string& jpeg)
{
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), long(jpeg.size()));
    image->readMetadata();
    // Exiv2 gives its packet re-serialised: the file's own comes from its segment.
    ReadBack back{image->exifData(), image->xmpData(), {}, {}};
    for (const auto& [marker, payload] : segmentsOf(jpeg))
        if (marker == 0xE1 && payload.rfind(kXmpHeader, 0) == 0) {
            back.xmpPacket = payload.substr(kXmpHeader.size());
            break;
        }
    if (image->iccProfileDefined()) {
        const Exiv2::DataBuf* icc = image->iccProfile();
        back.icc.assign(reinterpret_cast<const char*>(files::exiv2::bytesOf(*icc)), files::exiv2::sizeOf(*icc));
    }
    return back;
}

inline std::string exifValue(const Exiv2::ExifData& exif, const char* key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    return found == exif.end() ? std::string("(none)") : found->toString();
}

inline std::string xmpValue(const Exiv2::XmpData& xmp, const char* key)
{
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    return found == xmp.end() ? std::string("(none)") : found->toString();
}

inline int countGroup(const Exiv2::ExifData& exif, const std::string& group)
{
    int count = 0;
    for (const Exiv2::Exifdatum& datum : exif)
        count += datum.groupName() == group;
    return count;
}

inline int countKeysStartingWith(const Exiv2::XmpData& xmp, const std::string& prefix)
{
    int count = 0;
    for (const Exiv2::Xmpdatum& datum : xmp)
        count += datum.key().rfind(prefix, 0) == 0;
    return count;
}

}  // namespace testing_support
