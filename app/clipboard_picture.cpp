#include "app/clipboard_picture.h"

#include "core/bitmap_qimage.h"
#include "core/large_buffer.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/png_codec.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstring>

namespace app {

namespace {

const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");
const QString kJpeg = QStringLiteral("image/jpeg");
// What QMimeData::imageData() asks for: a paste into this program.
const QString kQtImage = QStringLiteral("application/x-qt-image");

// The encoders write straight into what the paste gets: a big photo's file
// is made once, not made and then copied.
class ByteArraySink final : public files::ByteSink {
public:
    // Sized ahead and written in place: appending to a QByteArray copies it
    // again and again.
    explicit ByteArraySink(std::size_t expected) : bytes_(qsizetype(expected), Qt::Uninitialized)
    {
        platform::adviseHugePages(bytes_.data(), expected);
    }
    void write(std::span<const std::uint8_t> bytes) override
    {
        const qsizetype needed = used_ + qsizetype(bytes.size());
        if (needed > bytes_.size())
            bytes_.resize(std::max(needed, 2 * bytes_.size()));
        std::memcpy(bytes_.data() + used_, bytes.data(), bytes.size());
        used_ = needed;
    }
    QByteArray take()
    {
        bytes_.truncate(used_);
        return std::move(bytes_);
    }

private:
    QByteArray bytes_;
    qsizetype used_ = 0;
};

// About the size of an uncompressed file of the picture.
std::size_t pixelBytes(const platform::Bitmap& picture)
{
    return std::size_t(picture.width()) * std::size_t(picture.height()) * 3 + 4096;
}

template <typename Encode>
QByteArray encodedWith(const platform::Bitmap& picture, Encode encode)
{
    ByteArraySink sink(pixelBytes(picture));
    encode(picture, sink);
    return sink.take();
}

}  // namespace

ClipboardPicture::ClipboardPicture(const platform::Bitmap& picture, const render::FramelessCopy& frameless)
    : picture_(picture), frameless_(frameless)
{
}

QStringList ClipboardPicture::formats() const
{
    return {kQtImage, kPng, kBmp, kJpeg};
}

bool ClipboardPicture::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

platform::Bitmap ClipboardPicture::picture() const
{
    return frameless_.withoutFrame(picture_);
}

QByteArray ClipboardPicture::encoded(const QString& mimeType) const
{
    if (mimeType == kBmp)
        return encodedWith(picture(), [](const platform::Bitmap& p, files::ByteSink& s) { files::encodeBmp(p, s); });
    if (mimeType == kJpeg)
        return encodedWith(picture(), [](const platform::Bitmap& p, files::ByteSink& s) { files::encodeJpeg(p, {}, s); });
    if (mimeType != kPng)
        return {};
    const platform::Bitmap shown = picture();
    if (files::encodesPngFast(shown.format())) {
        // Its size is known ahead: made in place, in what the paste gets.
        QByteArray png(qsizetype(files::pngFastFileSize(shown)), Qt::Uninitialized);
        platform::adviseHugePages(png.data(), std::size_t(png.size()));
        files::encodePngFast(shown, std::span(reinterpret_cast<std::uint8_t*>(png.data()), std::size_t(png.size())));
        return png;
    }
    // Other pixel formats come from small pictures: Qt's writer at its
    // fastest level is quick enough for them.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(kPngQuality);
    if (!writer.write(platform::sharedImage(shown)))
        return {};
    return bytes;
}

QVariant ClipboardPicture::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == kQtImage || (type.id() == QMetaType::QImage && hasFormat(mimeType)))
        return platform::sharedImage(picture());
    if (hasFormat(mimeType))
        return encoded(mimeType);
    return QMimeData::retrieveData(mimeType, type);
}

}  // namespace app
