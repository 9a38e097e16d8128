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
#include "files/orientation.h"
#include "files/splice_error.h"
#include "files/whole_file.h"
#include "core/large_buffer.h"

#include <exiv2/exiv2.hpp>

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

std::vector<std::uint8_t> exifForSaving(const std::vector<std::uint8_t>& block, int width, int height,
                                        bool removeLocation)
{
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    if (!decodeExif(block, exif, order))
        return {};

    Exiv2::ExifThumb(exif).erase();
    exif["Exif.Image.Orientation"] = std::uint16_t(1);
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
    // location the block is written anew.
    Exiv2::Blob encoded;
    if (removeLocation) {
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

std::string xmpForSaving(const std::string& packet, bool removeLocation)
{
    Exiv2::XmpData xmp;
    if (!decodeXmp(packet, xmp))
        return {};

    bool changed = false;
    const auto orientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (orientation != xmp.end() && orientation->toString() != "1") {
        orientation->setValue("1");
        changed = true;
    }
    if (removeLocation) {
        for (auto it = xmp.begin(); it != xmp.end();) {
            if (it->key().rfind("Xmp.exif.GPS", 0) == 0) {
                it = xmp.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
    // Unchanged, the packet goes back exactly as it came.
    if (!changed)
        return packet;
    std::string encoded;
    if (Exiv2::XmpParser::encode(encoded, xmp, Exiv2::XmpParser::useCompactFormat) != 0 || encoded.size() > kMaxXmpBytes)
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

        const bool xmpReadable = orNothing<bool>([&] {
            Exiv2::XmpData xmp;
            if (!decodeXmp(found.xmp, xmp))
                return false;
            // The Exif value counts first, as it does for cameras and viewers.
            if (!isValidOrientation(orientation))
                orientation = xmpOrientation(xmp);
            return true;
        });
        if (xmpReadable)
            metadata.blocks.xmp = std::move(found.xmp);

        metadata.blocks.icc = std::move(found.icc);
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

JpegMetadataBlocks metadataForSaving(const PhotoMetadata& metadata, int width, int height, bool removeLocation) noexcept
{
    try {
        prepareExiv2();
        JpegMetadataBlocks blocks;
        blocks.exif = orNothing<std::vector<std::uint8_t>>(
            [&] { return exifForSaving(metadata.blocks.exif, width, height, removeLocation); });
        blocks.xmp = orNothing<std::string>([&] { return xmpForSaving(metadata.blocks.xmp, removeLocation); });
        blocks.icc = metadata.blocks.icc;
        return blocks;
    } catch (...) {
        return {};
    }
}

void writeWithExifAndXmp(std::span<const std::uint8_t> file, const JpegMetadataBlocks& blocks, ByteSink& sink)
{
    // The header's segments up to the first scan, without the old Exif and
    // XMP ones; the new blocks go where the first of those was.
    std::vector<std::span<const std::uint8_t>> kept;
    std::optional<std::size_t> firstReplaced;
    std::size_t afterApp0 = 0;  // the place when nothing is replaced
    bool inApp0Run = true;
    jpeg::SegmentWalker walker(file, jpeg::SegmentWalker::Mode::Header);
    while (const std::optional<jpeg::Segment> segment = walker.next()) {
        if (isExifOrXmp(*segment)) {
            firstReplaced = firstReplaced.value_or(kept.size());
        } else {
            kept.push_back(file.subspan(segment->offset, 2 + segment->length));
            inApp0Run = inApp0Run && segment->marker == jpeg::kApp0;
            if (inApp0Run)
                afterApp0 = kept.size();
        }
    }
    if (walker.broken())
        throw SpliceError(SpliceError::Reason::BrokenSegments);
    const std::size_t at = firstReplaced.value_or(afterApp0);

    // The new header is small: made whole, then the rest goes as it is.
    std::vector<std::uint8_t> header{0xFF, jpeg::kSoi};
    for (std::size_t i = 0; i <= kept.size(); ++i) {
        if (i == at) {
            if (!blocks.exif.empty() && blocks.exif.size() <= kMaxExifBytes)
                appendSegment(header, kExifSegmentHeader, blocks.exif);
            if (!blocks.xmp.empty() && blocks.xmp.size() <= kMaxXmpBytes)
                appendSegment(header, kXmpSegmentHeader,
                              {reinterpret_cast<const std::uint8_t*>(blocks.xmp.data()), blocks.xmp.size()});
        }
        if (i < kept.size())
            header.insert(header.end(), kept[i].begin(), kept[i].end());
    }
    sink.write(header);
    // From the start of scan on, the rest is copied as it is.
    sink.write(file.subspan(walker.position()));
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
