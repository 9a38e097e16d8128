#include "dialogs/picture_preview.h"

#include "files/picture_format.h"
#include "files/thumbnails.h"
#include "files/whole_file.h"
#include "core/bitmap.h"
#include "core/exception.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>

#include <new>

namespace dialogs {

PicturePreview::PicturePreview(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PicturePreview"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("PreviewPicture"));
    picture_->setFixedSize(kPictureSide, kPictureSide);
    picture_->setAlignment(Qt::AlignCenter);
    size_ = new QLabel(this);
    size_->setObjectName(QStringLiteral("PreviewSize"));
    size_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture_);
    layout->addWidget(size_);
    layout->addStretch();
    reader_.setMaxThreadCount(1);
}

void PicturePreview::clear()
{
    ++reading_;
    readingPending_ = false;
    picture_->clear();
    size_->clear();
}

void PicturePreview::showFile(const QString& path)
{
    clear();
    const files::OpenFormat format = files::openFormatOf(path);
    if (format == files::OpenFormat::Unsupported)
        return;
    if (files::opensByContent(format)) {
        // Qt reads none of these for us: the program's own reader does.
        showOwnRead(path);
        return;
    }
    // Opened by us, so that a named pipe or a device is refused at once
    // instead of holding the dialog while the reader waits for data.
    QFile file;
    try {
        files::FileDescriptor opened = files::openRegularFile(QFile::encodeName(path).toStdString());
        if (!file.open(opened.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return;
        opened.release();
    } catch (const platform::Exception&) {
        return;
    }

    // The header alone gives the size; the picture is decoded already scaled
    // down where the format allows, so browsing large photos stays quick.
    QImageReader reader(&file, format == files::OpenFormat::Jpeg ? "jpeg" : "bmp");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return;
    size_->setText(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
    if (std::int64_t(size.width()) * size.height() > platform::kMaxPixels)
        return;

    QSize fitted = size;
    if (size.width() > kPictureSide || size.height() > kPictureSide)
        fitted = size.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(fitted);
    const QImage image = reader.read();
    if (!image.isNull())
        picture_->setPixmap(QPixmap::fromImage(image));
}

void PicturePreview::showOwnRead(const QString& path)
{
    const quint64 reading = reading_;
    readingPending_ = true;
    reader_.start([this, path, reading] {
        QImage image;
        QSize size;
        try {
            // Read as a regular file only: a named pipe or a device is refused at once.
            image = files::previewPicture(path, kPictureSide, size);
        } catch (const platform::Exception&) {
            image = QImage();
        } catch (const std::bad_alloc&) {
            image = QImage();
        }
        QMetaObject::invokeMethod(
            this, [this, reading, image, size] { showRead(reading, image, size); }, Qt::QueuedConnection);
    });
}

void PicturePreview::showRead(quint64 reading, const QImage& image, QSize size)
{
    if (reading != reading_)
        return;
    readingPending_ = false;
    if (image.isNull())
        return;
    size_->setText(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
    picture_->setPixmap(QPixmap::fromImage(image));
}

bool PicturePreview::waitForReading(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (readingPending_ && !deadline.hasExpired()) {
        reader_.waitForDone(10);
        QCoreApplication::processEvents();
    }
    return !readingPending_;
}

QString PicturePreview::sizeText() const
{
    return size_->text();
}

QPixmap PicturePreview::shownPicture() const
{
    return picture_->pixmap();
}

}  // namespace dialogs
