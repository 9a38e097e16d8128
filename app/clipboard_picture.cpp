#include "app/clipboard_picture.h"

#include "core/bitmap_qimage.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/png_codec.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace app {

namespace {

const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");
const QString kJpeg = QStringLiteral("image/jpeg");
// What QMimeData::imageData() asks for: a paste into this program.
const QString kQtImage = QStringLiteral("application/x-qt-image");

QByteArray asByteArray(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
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
        return asByteArray(files::encodeBmp(picture()));
    if (mimeType == kJpeg)
        return asByteArray(files::encodeJpeg(picture()));
    if (mimeType != kPng)
        return {};
    const platform::Bitmap shown = picture();
    if (files::encodesPngFast(shown.format()))
        return asByteArray(files::encodePngFast(shown));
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
