// Exif and XMP through Exiv2, the colour profile through libjpeg; putting
// new Exif and XMP blocks into a file's header segment by segment.
//
// Metadata comes from cameras and from every program that touched the file
// since, so it is often damaged and sometimes hostile. None of it may stop a
// picture from opening or saving: each block is read on its own, and a block
// that fails in any way (Exiv2 errors, anything else thrown) is left out.
#include "files/metadata.h"

#include "files/exiv2_compat.h"
#include "files/jpeg_markers.h"
#include "files/jpeg_segments.h"
#include "files/orientation.h"
#include "files/splice_error.h"
#include "files/whole_file.h"
#include "core/large_buffer.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace files {

namespace {

// Exiv2 reports what it skips in damaged metadata on stderr. Skipping is what
// we want, so its log stays quiet.
void prepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

bool isValidOrientation(long value)
{
    return value >= 1 && value <= 8;
}

bool isIntegerType(Exiv2::TypeId type)
{
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
        return true;
    default:
        return false;
    }
}

// The decoded Exif data, or nothing when the block does not hold together.
bool decodeExif(const std::vector<std::uint8_t>& block, Exiv2::ExifData& exif, Exiv2::ByteOrder& order)
{
    if (block.empty() || block.size() > kMaxExifBytes)
        return false;
    order = Exiv2::ExifParser::decode(exif, block.data(), static_cast<std::uint32_t>(block.size()));
    return order != Exiv2::invalidByteOrder && !exif.empty();
}

bool decodeXmp(const std::string& packet, Exiv2::XmpData& xmp)
{
    return !packet.empty() && packet.size() <= kMaxXmpBytes && Exiv2::XmpParser::decode(xmp, packet) == 0;
}

// 0 when the Exif data has no usable orientation.
long exifOrientation(const Exiv2::ExifData& exif)
{
    const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == exif.end() || found->count() < 1 || !isIntegerType(found->typeId()))
        return 0;
    return static_cast<long>(exiv2::integerAt(*found, 0));
}

long xmpOrientation(const Exiv2::XmpData& xmp)
{
    const auto found = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (found == xmp.end())
        return 0;
    try {
        return std::stol(found->toString());
    } catch (const std::exception&) {
        return 0;
    }
}

// The picture a save writes: upright, or (a save keeping the blocks) as
// stored, its orientation tags as the file gives them; of this size.
struct Written {
    bool asStored = false;
    int width = 0;
    int height = 0;
};

// A maker note's tag that holds or points at a preview picture of the
// photo (Exif.Minolta.ThumbnailOffset, Exif.Pentax.PreviewOffset,
// Exif.NikonPreview.*...), with its length and format.
bool isMakerNoteTag(const Exiv2::Exifdatum& datum)
{
    static const std::string kStandard[] = {"Image", "Photo", "GPSInfo", "Iop", "Thumbnail"};
    return std::find(std::begin(kStandard), std::end(kStandard), datum.groupName()) == std::end(kStandard);
}

bool isMakerNotePreview(const Exiv2::Exifdatum& datum)
{
    if (!isMakerNoteTag(datum))
        return false;
    const std::string group = datum.groupName();
    if (group.find("Preview") != std::string::npos)
        return true;
    const std::string name = datum.tagName();
    return name.find("Preview") != std::string::npos || name.find("Thumbnail") != std::string::npos;
}

std::vector<std::uint8_t> exifForSaving(const std::vector<std::uint8_t>& block, Written written, bool removeLocation)
{
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    if (!decodeExif(block, exif, order))
        return {};

    Exiv2::ExifThumb(exif).erase();
    // Nor may a maker note's preview survive: it too shows the photo
    // without its caption, and Exiv2 cannot always move it with the note.
    bool previewErased = false;
    for (auto it = exif.begin(); it != exif.end();) {
        if (isMakerNotePreview(*it)) {
            it = exif.erase(it);
            previewErased = true;
        } else {
            ++it;
        }
    }
    if (previewErased) {
        // The note as stored still holds the preview: Exiv2 writes it anew
        // from its tags, or leaves it out when nothing else was in it.
        const bool tagsLeft = std::any_of(exif.begin(), exif.end(), [](const Exiv2::Exifdatum& datum) {
            return isMakerNoteTag(datum) && datum.groupName() != "MakerNote";
        });
        for (auto it = exif.begin(); it != exif.end();) {
            if (it->key() == "Exif.Photo.MakerNote" || (!tagsLeft && it->groupName() == "MakerNote"))
                it = exif.erase(it);
            else
                ++it;
        }
    }
    if (!written.asStored)
        exif["Exif.Image.Orientation"] = std::uint16_t(1);
    const int width = written.width;
    const int height = written.height;
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(width);
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(height);
    // Only JPEG-less files need these; where a writer put them anyway they must agree.
    for (const auto& [key, value] : {std::pair{"Exif.Image.ImageWidth", width}, std::pair{"Exif.Image.ImageLength", height}}) {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        if (found != exif.end())
            *found = std::uint32_t(value);
    }
    if (removeLocation) {
        for (auto it = exif.begin(); it != exif.end();) {
            if (it->groupName() == "GPSInfo" || it->key() == "Exif.Image.GPSTag")
                it = exif.erase(it);
            else
                ++it;
        }
    }

    // Exiv2 updates the old block in place where it can, which keeps maker
    // notes intact; but removed data must not linger in it, so without the
    // location or a maker note's preview the block is written anew.
    Exiv2::Blob encoded;
    if (removeLocation || previewErased) {
        Exiv2::ExifParser::encode(encoded, order, exif);
    } else {
        // In place means in this copy; the result is in the blob otherwise.
        std::vector<std::uint8_t> updated = block;
        if (Exiv2::ExifParser::encode(encoded, updated.data(), static_cast<std::uint32_t>(updated.size()), order, exif)
            == Exiv2::wmNonIntrusive)
            return updated;
    }
    if (encoded.empty() || encoded.size() > kMaxExifBytes)
        return {};
    return encoded;
}

// A property that holds a position: exif:GPS* at the top level, and the
// GPS fields of structures such as Iptc4xmpExt:LocationCreated and
// LocationShown (Xmp.iptcExt.LocationShown[1]/exif:GPSLatitude).
bool isLocation(const std::string& key)
{
    const std::size_t name = key.find_last_of(":/.");
    return name != std::string::npos && key.compare(name + 1, 3, "GPS") == 0;
}

// Without the location's properties; whether any went.
bool eraseLocation(Exiv2::XmpData& xmp)
{
    bool erased = false;
    for (auto it = xmp.begin(); it != xmp.end();) {
        if (isLocation(it->key())) {
            it = xmp.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    return erased;
}

// `extensionGuid`: the GUID of the extended packet saved with this one,
// which the packet must name; empty when there is none.
std::string xmpForSaving(const std::string& packet, Written written, bool removeLocation,
                         const std::string& extensionGuid)
{
    Exiv2::XmpData xmp;
    if (!decodeXmp(packet, xmp)) {
        // Unreadable, it is kept byte for byte; it may hold a location, so
        // without the location it goes whole.
        return removeLocation ? std::string() : packet;
    }

    bool changed = false;
    const auto orientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (!written.asStored && orientation != xmp.end() && orientation->toString() != "1") {
        orientation->setValue("1");
        changed = true;
    }
    if (removeLocation)
        changed = eraseLocation(xmp) || changed;
    if (!extensionGuid.empty() && jpeg::namedExtension(packet) != extensionGuid) {
        xmp["Xmp.xmpNote.HasExtendedXMP"] = extensionGuid;
        changed = true;
    }
    // Unchanged, the packet goes back exactly as it came.
    if (!changed)
        return packet;
    std::string encoded;
    if (Exiv2::XmpParser::encode(encoded, xmp, Exiv2::XmpParser::useCompactFormat) != 0 || encoded.size() > kMaxXmpBytes)
        return {};
    return encoded;
}

// The extended packet as saved: as it came, or without its location; left
// out when it cannot be read then.
std::string extendedXmpForSaving(const std::string& packet, bool removeLocation)
{
    if (packet.empty() || !removeLocation)
        return packet;
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, packet) != 0)
        return {};
    if (!eraseLocation(xmp))
        return packet;
    std::string encoded;
    if (Exiv2::XmpParser::encode(encoded, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
        return {};
    return encoded;
}

// Runs one block's work; a failure of any kind gives the empty block.
template <typename Block, typename Work>
Block orNothing(Work work) noexcept
{
    try {
        return work();
    } catch (...) {
        return Block{};
    }
}

bool isExifOrXmp(const jpeg::Segment& segment)
{
    const auto startsWith = [&](std::string_view header) {
        return segment.payload.size() >= header.size()
               && std::memcmp(segment.payload.data(), header.data(), header.size()) == 0;
    };
    return segment.marker == jpeg::kApp1 && (startsWith(kExifSegmentHeader) || startsWith(kXmpSegmentHeader));
}

void appendSegment(std::vector<std::uint8_t>& out, std::string_view header, std::span<const std::uint8_t> body)
{
    const std::size_t length = 2 + header.size() + body.size();
    out.insert(out.end(), {0xFF, jpeg::kApp1, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)});
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

PhotoMetadata readPhotoMetadata(std::span<const std::uint8_t> jpeg) noexcept
{
    try {
        return photoMetadataFromBlocks(readJpegMetadataBlocks(jpeg));
    } catch (...) {
        return {};
    }
}

PhotoMetadata photoMetadataFromBlocks(JpegMetadataBlocks found) noexcept
{
    try {
        prepareExiv2();
        PhotoMetadata metadata;
        long orientation = 0;

        const bool exifReadable = orNothing<bool>([&] {
            Exiv2::ExifData exif;
            Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
            if (!decodeExif(found.exif, exif, order))
                return false;
            orientation = exifOrientation(exif);
            return true;
        });
        if (exifReadable)
            metadata.blocks.exif = std::move(found.exif);

        orNothing<bool>([&] {
            Exiv2::XmpData xmp;
            if (!decodeXmp(found.xmp, xmp))
                return false;
            // The Exif value counts first, as it does for cameras and viewers.
            if (!isValidOrientation(orientation))
                orientation = xmpOrientation(xmp);
            return true;
        });
        // A packet that cannot be parsed still goes back as it came.
        if (found.xmp.size() <= kMaxXmpBytes)
            metadata.blocks.xmp = std::move(found.xmp);

        metadata.blocks.icc = std::move(found.icc);
        metadata.blocks.extendedXmp = std::move(found.extendedXmp);
        metadata.blocks.photoshop = std::move(found.photoshop);
        metadata.blocks.comments = std::move(found.comments);
        metadata.orientation = isValidOrientation(orientation) ? int(orientation) : 1;
        return metadata;
    } catch (...) {
        return {};
    }
}

namespace {

// An Exif text value without the spaces and NULs cameras pad it with.
std::string exifText(const Exiv2::ExifData& exif, const char* key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->typeId() != Exiv2::asciiString)
        return {};
    std::string text = found->toString();
    const auto isPadding = [](char c) { return c == ' ' || c == '\0' || c == '\t'; };
    while (!text.empty() && isPadding(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isPadding(text[start]))
        ++start;
    return text.substr(start);
}

}  // namespace

ShotDetails readShotDetails(const PhotoMetadata& metadata) noexcept
{
    return orNothing<ShotDetails>([&] {
        prepareExiv2();
        Exiv2::ExifData exif;
        Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
        if (!decodeExif(metadata.blocks.exif, exif, order))
            return ShotDetails{};
        return ShotDetails{exifText(exif, "Exif.Photo.DateTimeOriginal"), exifText(exif, "Exif.Image.Make"),
                           exifText(exif, "Exif.Image.Model")};
    });
}

std::string cameraName(const std::string& make, const std::string& model)
{
    if (model.empty())
        return make;
    if (make.empty())
        return model;
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return text;
    };
    // Only the make's first word counts: "NIKON CORPORATION" makes a "NIKON D750".
    const std::string makeWord = lower(make.substr(0, make.find(' ')));
    if (lower(model).rfind(makeWord, 0) == 0)
        return model;
    return make + " " + model;
}

namespace {

JpegMetadataBlocks blocksForSaving(const PhotoMetadata& metadata, Written written, bool removeLocation) noexcept
{
    try {
        prepareExiv2();
        JpegMetadataBlocks blocks;
        blocks.exif = orNothing<std::vector<std::uint8_t>>(
            [&] { return exifForSaving(metadata.blocks.exif, written, removeLocation); });
        blocks.extendedXmp =
            orNothing<std::string>([&] { return extendedXmpForSaving(metadata.blocks.extendedXmp, removeLocation); });
        const std::string guid = blocks.extendedXmp.empty() ? std::string() : jpeg::extendedXmpGuid(blocks.extendedXmp);
        blocks.xmp = orNothing<std::string>(
            [&] { return xmpForSaving(metadata.blocks.xmp, written, removeLocation, guid); });
        if (blocks.xmp.empty() || jpeg::namedExtension(blocks.xmp) != guid)
            blocks.extendedXmp.clear();
        blocks.icc = metadata.blocks.icc;
        blocks.photoshop = jpeg::cleanedPhotoshopResources(metadata.blocks.photoshop, removeLocation);
        blocks.comments = metadata.blocks.comments;
        return blocks;
    } catch (...) {
        return {};
    }
}

}  // namespace

JpegMetadataBlocks metadataForSaving(const PhotoMetadata& metadata, int width, int height, bool removeLocation) noexcept
{
    return blocksForSaving(metadata, Written{false, width, height}, removeLocation);
}

JpegMetadataBlocks metadataForKeepingBlocks(const PhotoMetadata& metadata, int storedWidth, int storedHeight,
                                            bool removeLocation) noexcept
{
    return blocksForSaving(metadata, Written{true, storedWidth, storedHeight}, removeLocation);
}

namespace {

// Where the picture ends: after its EOI marker (the end of the bytes
// without one). What follows belongs to no decoder: previews of the
// multi-picture format, or anything a program left there.
std::size_t pictureEnd(std::span<const std::uint8_t> file, std::size_t firstScan)
{
    jpeg::SegmentWalker walker(file, jpeg::SegmentWalker::Mode::Tolerant);
    walker.skipTo(firstScan);
    while (const std::optional<jpeg::Segment> segment = walker.next()) {
        if (segment->marker != jpeg::kSos)
            continue;
        // The coded data runs to the first marker that is neither a stuffed zero nor RSTn.
        std::size_t at = segment->end();
        while (at + 1 < file.size()) {
            const std::uint8_t next = file[at + 1];
            if (file[at] == 0xFF && next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7))
                break;
            ++at;
        }
        walker.skipTo(at);
    }
    if (walker.broken())
        return file.size();
    std::size_t at = walker.position();
    while (at < file.size() && file[at] == 0xFF)
        ++at;
    return at < file.size() && file[at] == jpeg::kEoi ? at + 1 : file.size();
}

void appendPayload(std::vector<std::uint8_t>& out, std::uint8_t marker, std::span<const std::uint8_t> payload)
{
    const std::size_t length = 2 + payload.size();
    out.insert(out.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)});
    out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

void writeWithExifAndXmp(std::span<const std::uint8_t> file, const JpegMetadataBlocks& blocks, ByteSink& sink)
{
    // The header's segments up to the first scan. The Exif and XMP ones are
    // replaced where the first of those was; Photoshop's resources and the
    // extended XMP packet only where the blocks differ from them (their
    // thumbnail or a location gone); the multi-picture index goes with the
    // previews after the picture's end. Every other segment stays as it is.
    struct Piece {
        std::span<const std::uint8_t> bytes;  // a segment kept
        int insert = 0;                        // or what goes here instead
    };
    enum Insert { None, Metadata, Photoshop, ExtendedXmp };
    std::vector<Piece> pieces;
    bool metadataPlaced = false;
    std::size_t afterApp0 = 0;  // the place when there was no Exif or XMP
    bool inApp0Run = true;
    std::vector<std::span<const std::uint8_t>> oldPhotoshopSegments;
    std::vector<std::uint8_t> oldPhotoshop;
    std::vector<std::span<const std::uint8_t>> oldExtendedSegments;
    std::vector<std::span<const std::uint8_t>> oldExtendedChunks;
    std::string oldMainPacket;
    jpeg::SegmentWalker walker(file, jpeg::SegmentWalker::Mode::Header);
    while (const std::optional<jpeg::Segment> segment = walker.next()) {
        const std::span<const std::uint8_t> bytes = file.subspan(segment->offset, 2 + segment->length);
        const std::span<const std::uint8_t> payload = segment->payload;
        const auto placeOnce = [&](int insert) {
            if (std::none_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.insert == insert; }))
                pieces.push_back({{}, insert});
        };
        if (isExifOrXmp(*segment)) {
            if (segment->marker == jpeg::kApp1 && jpeg::startsWith(payload, kXmpSegmentHeader) && oldMainPacket.empty())
                oldMainPacket.assign(payload.begin() + std::ptrdiff_t(kXmpSegmentHeader.size()), payload.end());
            placeOnce(Metadata);
            metadataPlaced = true;
        } else if (segment->marker == jpeg::kApp1 && jpeg::startsWith(payload, jpeg::kExtendedXmpHeader)) {
            oldExtendedSegments.push_back(bytes);
            oldExtendedChunks.push_back(payload);
            placeOnce(ExtendedXmp);
        } else if (segment->marker == jpeg::kApp13 && jpeg::startsWith(payload, jpeg::kPhotoshopHeader)) {
            oldPhotoshopSegments.push_back(bytes);
            oldPhotoshop.insert(oldPhotoshop.end(), payload.begin() + std::ptrdiff_t(jpeg::kPhotoshopHeader.size()),
                                payload.end());
            placeOnce(Photoshop);
        } else if (segment->marker == jpeg::kApp2 && jpeg::startsWith(payload, jpeg::kMpfHeader)) {
            // Its previews are dropped below.
        } else {
            pieces.push_back({bytes, None});
        }
        inApp0Run = inApp0Run && segment->marker == jpeg::kApp0;
        if (inApp0Run)
            afterApp0 = pieces.size();
    }
    if (walker.broken())
        throw SpliceError(SpliceError::Reason::BrokenSegments);
    if (!metadataPlaced)
        pieces.insert(pieces.begin() + std::ptrdiff_t(afterApp0), Piece{{}, Metadata});

    const bool extensionNamed = !blocks.extendedXmp.empty() && !blocks.xmp.empty()
                                && jpeg::namedExtension(blocks.xmp) == jpeg::extendedXmpGuid(blocks.extendedXmp);
    const bool extensionAsItWas =
        extensionNamed && jpeg::joinExtendedXmp(oldExtendedChunks, oldMainPacket) == blocks.extendedXmp
        && jpeg::namedExtension(oldMainPacket) == jpeg::namedExtension(blocks.xmp);
    // The new header is small: made whole, then the pictures's data goes as it is.
    std::vector<std::uint8_t> header{0xFF, jpeg::kSoi};
    for (const Piece& piece : pieces) {
        switch (piece.insert) {
        case None:
            header.insert(header.end(), piece.bytes.begin(), piece.bytes.end());
            break;
        case Metadata:
            if (!blocks.exif.empty() && blocks.exif.size() <= kMaxExifBytes)
                appendSegment(header, kExifSegmentHeader, blocks.exif);
            if (!blocks.xmp.empty() && blocks.xmp.size() <= kMaxXmpBytes)
                appendSegment(header, kXmpSegmentHeader,
                              {reinterpret_cast<const std::uint8_t*>(blocks.xmp.data()), blocks.xmp.size()});
            // A new extension follows its packet when the old one had none.
            if (extensionNamed && oldExtendedSegments.empty())
                for (const std::vector<std::uint8_t>& chunk : jpeg::extendedXmpChunks(blocks.extendedXmp))
                    appendPayload(header, jpeg::kApp1, chunk);
            break;
        case ExtendedXmp:
            if (extensionAsItWas) {
                for (const std::span<const std::uint8_t> old : oldExtendedSegments)
                    header.insert(header.end(), old.begin(), old.end());
            } else if (extensionNamed) {
                for (const std::vector<std::uint8_t>& chunk : jpeg::extendedXmpChunks(blocks.extendedXmp))
                    appendPayload(header, jpeg::kApp1, chunk);
            }
            break;
        case Photoshop:
            if (blocks.photoshop == oldPhotoshop) {
                for (const std::span<const std::uint8_t> old : oldPhotoshopSegments)
                    header.insert(header.end(), old.begin(), old.end());
            } else {
                for (const std::vector<std::uint8_t>& segment : jpeg::photoshopSegments(blocks.photoshop))
                    appendPayload(header, jpeg::kApp13, segment);
            }
            break;
        }
    }
    sink.write(header);
    // From the start of scan to the picture's end, as it is.
    const std::size_t scans = walker.position();
    sink.write(file.subspan(scans, pictureEnd(file, scans) - scans));
}

std::vector<std::uint8_t> withExifAndXmp(std::span<const std::uint8_t> file, const JpegMetadataBlocks& blocks)
{
    VectorSink sink;
    platform::reserveLargeBuffer(sink.bytes(), file.size() + blocks.exif.size() + blocks.xmp.size() + 64);
    writeWithExifAndXmp(file, blocks, sink);
    return std::move(sink.bytes());
}

JpegPhoto decodeJpegPhoto(std::span<const std::uint8_t> jpeg)
{
    platform::Bitmap stored = decodeJpeg(jpeg);
    PhotoMetadata metadata = readPhotoMetadata(jpeg);
    platform::Bitmap upright = uprightPicture(std::move(stored), metadata.orientation);
    return {std::move(upright), std::move(metadata)};
}

JpegPhoto loadJpegPhoto(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readWholeFile(path);
    return decodeJpegPhoto(bytes);
}

}  // namespace files
