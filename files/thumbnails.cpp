#include "files/thumbnails.h"

#include "core/bitmap_qimage.h"
#include "core/exception.h"
#include "files/bmp_codec.h"
#include "files/byte_fields.h"
#include "files/desktop_thumbnails.h"
#include "files/jpeg_codec.h"
#include "files/jpeg_markers.h"
#include "files/picture_format.h"
#include "files/picture_readers.h"
#include "files/whole_file.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace files {

unsigned thumbnailScaleDenominator(int width, int height, int side)
{
    const std::int64_t longer = std::max(width, height);
    for (unsigned denominator : {8u, 4u, 2u})
        if ((longer + denominator - 1) / denominator >= side)
            return denominator;
    return 1;
}

namespace {
// Full quality settings make no visible difference at thumbnail size.
JpegDecodeOptions fastDecode(unsigned scaleDenominator)
{
    JpegDecodeOptions options;
    options.scaleDenom = scaleDenominator;
    options.floatIdct = false;
    options.blockSmoothing = false;
    return options;
}
}  // namespace

QSize thumbnailSize(int width, int height, int side)
{
    const QSize size(width, height);
    if (width <= side && height <= side)
        return size;
    return size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

namespace {

// Reads the fields of a TIFF structure in its own byte order. A read past the
// end makes the structure not valid, and every read after it gives 0.
class TiffReader {
public:
    explicit TiffReader(std::span<const std::uint8_t> bytes) : TiffReader(bytes, byteOrderOf(bytes)) {}

    bool valid() const { return valid_; }
    std::uint64_t size() const { return fields_.size(); }

    std::uint32_t u16(std::uint64_t at) { return checked(valid_ ? fields_.u16(at) : std::nullopt); }
    std::uint32_t u32(std::uint64_t at) { return checked(valid_ ? fields_.u32(at) : std::nullopt); }

private:
    // "II" or "MM" starts the structure, then 42 in that order.
    static std::optional<ByteOrder> byteOrderOf(std::span<const std::uint8_t> bytes)
    {
        if (bytes.size() >= 8 && bytes[0] == 'I' && bytes[1] == 'I')
            return ByteOrder::LittleEndian;
        if (bytes.size() >= 8 && bytes[0] == 'M' && bytes[1] == 'M')
            return ByteOrder::BigEndian;
        return std::nullopt;
    }
    TiffReader(std::span<const std::uint8_t> bytes, std::optional<ByteOrder> order)
        : fields_(bytes, order.value_or(ByteOrder::BigEndian)), valid_(order.has_value())
    {
        valid_ = valid_ && u16(2) == 42;
    }

    std::uint32_t checked(std::optional<std::uint32_t> field)
    {
        valid_ = valid_ && field;
        return field.value_or(0);
    }

    ByteFields fields_;
    bool valid_;
};

constexpr std::uint32_t kTagThumbnailOffset = 0x0201;
constexpr std::uint32_t kTagThumbnailLength = 0x0202;
constexpr std::uint64_t kIfdEntrySize = 12;

// The thumbnail that the second image directory of an Exif block points to.
std::optional<std::span<const std::uint8_t>> exifThumbnail(std::span<const std::uint8_t> tiffBytes)
{
    TiffReader tiff(tiffBytes);
    const std::uint64_t first = tiff.u32(4);
    const std::uint64_t second = tiff.u32(first + 2 + tiff.u16(first) * kIfdEntrySize);
    if (!tiff.valid() || second == 0)
        return std::nullopt;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    const std::uint32_t entries = tiff.u16(second);
    for (std::uint32_t i = 0; i < entries && tiff.valid(); ++i) {
        const std::uint64_t entry = second + 2 + i * kIfdEntrySize;
        const std::uint32_t tag = tiff.u16(entry);
        // LONG values fill the value field; a SHORT one sits at its start.
        const bool isShort = tiff.u16(entry + 2) == 3;
        const std::uint64_t value = isShort ? tiff.u16(entry + 8) : tiff.u32(entry + 8);
        if (tag == kTagThumbnailOffset)
            offset = value;
        else if (tag == kTagThumbnailLength)
            length = value;
    }
    if (!tiff.valid() || offset == 0 || length == 0 || offset > tiff.size() || length > tiff.size() - offset)
        return std::nullopt;
    return tiffBytes.subspan(offset, length);
}

}  // namespace

std::optional<std::span<const std::uint8_t>> embeddedThumbnail(std::span<const std::uint8_t> file)
{
    static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    jpeg::SegmentWalker walker(file, jpeg::SegmentWalker::Mode::Header);
    while (const std::optional<jpeg::Segment> segment = walker.next()) {
        if (segment->marker == jpeg::kEoi)  // the end: no Exif block before
            return std::nullopt;
        const std::span<const std::uint8_t> payload = segment->payload;
        if (segment->marker == jpeg::kApp1 && payload.size() > sizeof kExif
            && std::equal(std::begin(kExif), std::end(kExif), payload.begin()))
            return exifThumbnail(payload.subspan(sizeof kExif));
    }
    // The picture data came first, or the segments do not hold together.
    return std::nullopt;
}

namespace {

// An embedded thumbnail is used when it is big enough and shows the same
// proportions: one left over from before the picture was cropped does not.
std::optional<platform::Bitmap> decodeEmbedded(std::span<const std::uint8_t> thumbnail, const JpegSize& picture,
                                               int side)
{
    try {
        const JpegSize size = jpegPictureSize(thumbnail);
        const double shape = double(size.width) * picture.height;
        const double pictureShape = double(picture.width) * size.height;
        if (std::max(size.width, size.height) < side || std::abs(shape - pictureShape) > 0.03 * pictureShape)
            return std::nullopt;
        platform::checkPictureSize(size.width, size.height);
        return decodeJpeg(thumbnail, fastDecode(thumbnailScaleDenominator(size.width, size.height, side)));
    } catch (const platform::Exception&) {
        // A damaged thumbnail: the picture itself is decoded instead.
        return std::nullopt;
    }
}

// A file read for a thumbnail or a preview, refused when it is too large to be worth it.
std::vector<std::uint8_t> readForView(const QString& path)
{
    const std::string localPath = QFile::encodeName(path).toStdString();
    // A thumbnail is not worth reading hundreds of megabytes.
    if (QFileInfo(path).size() > kMaxThumbnailFileBytes)
        throw platform::Exception(platform::formatMessage("File too large for a thumbnail: %s", localPath));
    return readWholeFile(localPath);
}

platform::Bitmap decodeForThumbnail(const QString& path, int side)
{
    const OpenFormat byName = openFormatOf(path);
    if (byName == OpenFormat::Unsupported)
        throw platform::Exception("Unknown picture file extension");
    const std::vector<std::uint8_t> bytes = readForView(path);
    const OpenFormat format = readerFor(byName, bytes);
    if (format == OpenFormat::Bitmap)
        return decodeBmp(bytes);
    // The other formats have no reduced decode: the whole picture, upright.
    if (format != OpenFormat::Jpeg)
        return decodePhoto(format, bytes, path.toStdString()).picture;

    // The scaled decode alone would let a crafted header through: the
    // budget holds for the full picture, as when opening it.
    const JpegSize size = jpegPictureSize(bytes);
    platform::checkPictureSize(size.width, size.height);
    // Even at 1/8 scale all of the picture's data must be unpacked; the
    // thumbnail that cameras store beside it is far quicker.
    if (const auto thumbnail = embeddedThumbnail(bytes))
        if (std::optional<platform::Bitmap> picture = decodeEmbedded(*thumbnail, size, side))
            return std::move(*picture);
    return decodeJpeg(bytes, fastDecode(thumbnailScaleDenominator(size.width, size.height, side)));
}

}  // namespace

namespace {

QImage fittedThumbnail(const QImage& pixels, int side)
{
    const QSize size = thumbnailSize(pixels.width(), pixels.height(), side);
    QImage fitted = size == pixels.size() ? pixels.copy()
                                          : pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (fitted.hasAlphaChannel()) {
        // On white, as the list's own background would show through.
        QImage opaque(fitted.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, fitted);
        return opaque;
    }
    return fitted.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

QImage makeThumbnail(const QString& path, int side)
{
    if (openFormatOf(path) == OpenFormat::Unsupported)
        throw platform::Exception("Unknown picture file extension");
    // A thumbnail the desktop has made already costs one small PNG to read.
    if (const std::optional<QImage> cached = desktopCachedThumbnail(path))
        return fittedThumbnail(*cached, side);
    const platform::Bitmap picture = decodeForThumbnail(path, side);
    // A view of the decoded pixels: the result is always a copy.
    return fittedThumbnail(platform::paintableImage(picture, QRect(0, 0, picture.width(), picture.height())).image,
                           side);
}

QImage previewPicture(const QString& path, int side, QSize& fullSize)
{
    const OpenFormat byName = openFormatOf(path);
    if (byName == OpenFormat::Unsupported)
        throw platform::Exception("Unknown picture file extension");
    const std::vector<std::uint8_t> bytes = readForView(path);
    const platform::Bitmap picture = decodePhoto(readerFor(byName, bytes), bytes, path.toStdString()).picture;
    fullSize = QSize(picture.width(), picture.height());
    return fittedThumbnail(platform::paintableImage(picture, QRect(0, 0, picture.width(), picture.height())).image,
                           side);
}

}  // namespace files
