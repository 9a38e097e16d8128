#include "files/thumbnails.h"

#include "files/bmp_codec.h"
#include "files/desktop_thumbnails.h"
#include "files/jpeg_codec.h"
#include "files/picture_format.h"
#include "files/whole_file.h"
#include "platform/bitmap_qimage.h"
#include "platform/exception.h"
#include "platform/qt_internals.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QListView>
#include <QGridLayout>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <pthread.h>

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

// Reads the fields of a TIFF structure in its own byte order; every read is
// checked against the end.
class TiffReader {
public:
    explicit TiffReader(std::span<const std::uint8_t> bytes) : bytes_(bytes)
    {
        if (bytes.size() >= 8 && bytes[0] == 'I' && bytes[1] == 'I')
            littleEndian_ = true;
        else if (bytes.size() < 8 || bytes[0] != 'M' || bytes[1] != 'M')
            valid_ = false;
        if (valid_ && u16(2) != 42)
            valid_ = false;
    }

    bool valid() const { return valid_; }
    std::uint64_t size() const { return bytes_.size(); }

    std::uint32_t u16(std::uint64_t at)
    {
        return std::uint32_t(read(at, 2));
    }
    std::uint32_t u32(std::uint64_t at)
    {
        return std::uint32_t(read(at, 4));
    }

private:
    std::uint64_t read(std::uint64_t at, int count)
    {
        if (!valid_ || at > bytes_.size() || std::uint64_t(count) > bytes_.size() - at) {
            valid_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t byte = bytes_[at + std::uint64_t(littleEndian_ ? count - 1 - i : i)];
            value = (value << 8) | byte;
        }
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    bool littleEndian_ = false;
    bool valid_ = true;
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

std::optional<std::span<const std::uint8_t>> embeddedThumbnail(std::span<const std::uint8_t> jpeg)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return std::nullopt;
    // The segments before the picture data, each with its length.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)  // picture data or end: no Exif block before
            return std::nullopt;
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || length > jpeg.size() - at - 2)
            return std::nullopt;
        const std::span<const std::uint8_t> segment = jpeg.subspan(at + 4, length - 2);
        static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && segment.size() > sizeof kExif
            && std::equal(std::begin(kExif), std::end(kExif), segment.begin()))
            return exifThumbnail(segment.subspan(sizeof kExif));
        at += 2 + length;
    }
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

platform::Bitmap decodeForThumbnail(const QString& path, int side)
{
    const PictureFormat format = pictureFormatOf(path);
    if (format == PictureFormat::Unsupported)
        throw platform::Exception("Unknown picture file extension");
    const std::string localPath = QFile::encodeName(path).toStdString();
    // A thumbnail is not worth reading hundreds of megabytes.
    if (QFileInfo(path).size() > kMaxThumbnailFileBytes)
        throw platform::Exception(platform::formatMessage("File too large for a thumbnail: %s", localPath));
    const std::vector<std::uint8_t> bytes = readWholeFile(localPath);
    if (format == PictureFormat::Bitmap)
        return decodeBmp(bytes);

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
    if (pictureFormatOf(path) == PictureFormat::Unsupported)
        throw platform::Exception("Unknown picture file extension");
    // A thumbnail the desktop has made already costs one small PNG to read.
    if (const std::optional<QImage> cached = desktopCachedThumbnail(path))
        return fittedThumbnail(*cached, side);
    const platform::Bitmap picture = decodeForThumbnail(path, side);
    // A view of the decoded pixels: the result is always a copy.
    return fittedThumbnail(platform::paintableImage(picture, QRect(0, 0, picture.width(), picture.height())).image,
                           side);
}

// ---- Thumbnailer ----

namespace {
constexpr int kCacheKilobytes = 64 * 1024;

QString cacheId(const ThumbnailKey& key)
{
    return QStringLiteral("%1\n%2\n%3").arg(key.path).arg(key.modifiedMs).arg(key.size);
}
}  // namespace

Thumbnailer::Thumbnailer(int side, QObject* parent) : QObject(parent), side_(side), ready_(kCacheKilobytes)
{
    // Below the UI thread, so that scrolling stays smooth while they work.
    workers_.setThreadPriority(QThread::LowPriority);
}

Thumbnailer::~Thumbnailer()
{
    stopping_ = true;
    workers_.clear();
    workers_.waitForDone();
}

std::optional<Thumbnailer::State> Thumbnailer::state(const ThumbnailKey& key) const
{
    const QString id = cacheId(key);
    if (ready_.contains(id))
        return State::Ready;
    if (failed_.contains(id))
        return State::Failed;
    if (pending_.contains(id))
        return State::Pending;
    return std::nullopt;
}

Thumbnailer::State Thumbnailer::request(const ThumbnailKey& key, QPixmap* thumbnail)
{
    const QString id = cacheId(key);
    if (const QPixmap* cached = ready_.object(id)) {
        if (thumbnail)
            *thumbnail = *cached;
        return State::Ready;
    }
    if (failed_.contains(id))
        return State::Failed;
    if (pending_.contains(id))
        return State::Pending;

    pending_.insert(id);
    workers_.start(
        [this, id, path = key.path, side = side_] {
            if (stopping_)
                return;
            // Told apart from other pooled threads in a debugger or a process list.
            ::pthread_setname_np(::pthread_self(), kWorkerThreadName);
            QImage image;
            bool made = false;
            try {
                image = makeThumbnail(path, side);
                made = true;
            } catch (...) {
                // Whatever went wrong, the file shows the broken placeholder.
            }
            // We outlive every job (see the destructor), and a delivery still
            // queued when we go is dropped with us.
            QMetaObject::invokeMethod(
                this, [this, id, path, image, made] { deliver(id, path, image, made); }, Qt::QueuedConnection);
        },
        ++order_);
    return State::Pending;
}

void Thumbnailer::deliver(const QString& id, const QString& path, const QImage& image, bool made)
{
    pending_.remove(id);
    if (made && !image.isNull()) {
        auto* pixmap = new QPixmap(QPixmap::fromImage(image));
        ready_.insert(id, pixmap, std::max(1, int(pixmap->width() * pixmap->height() * 4 / 1024)));
    } else {
        failed_.insert(id);
    }
    emit finished(path);
}

// ---- ThumbnailDelegate ----

namespace {

// The file behind a list entry, when it is a picture file we make thumbnails of.
std::optional<ThumbnailKey> thumbnailKeyOf(const QModelIndex& index)
{
    if (index.column() != 0)
        return std::nullopt;
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    if (path.isEmpty() || pictureFormatOf(path) == PictureFormat::Unsupported)
        return std::nullopt;
    // The dialog's model has the file's details already: no file system call
    // while painting.
    if (const auto* model = qobject_cast<const QFileSystemModel*>(index.model())) {
        if (model->isDir(index))
            return std::nullopt;
        return ThumbnailKey{path, model->lastModified(index).toMSecsSinceEpoch(), model->size(index)};
    }
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return ThumbnailKey{path, info.lastModified().toMSecsSinceEpoch(), info.size()};
}

QPixmap drawPlaceholder(const QPalette& palette, bool broken)
{
    const QSize size = QSize(4, 3).scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio);
    QPixmap pixmap(size);
    pixmap.fill(palette.color(QPalette::Base));
    QPainter painter(&pixmap);
    painter.setPen(palette.color(QPalette::Mid));
    const QRect frame(0, 0, size.width() - 1, size.height() - 1);
    painter.drawRect(frame);
    if (broken) {
        painter.drawLine(frame.topLeft(), frame.bottomRight());
        painter.drawLine(frame.bottomLeft(), frame.topRight());
    }
    return pixmap;
}

}  // namespace

ThumbnailDelegate::ThumbnailDelegate(Thumbnailer* thumbnailer, QObject* parent)
    : QStyledItemDelegate(parent), thumbnailer_(thumbnailer)
{
}

QPixmap ThumbnailDelegate::placeholder(Thumbnailer::State state) const
{
    QPixmap& pixmap = state == Thumbnailer::State::Failed ? broken_ : waiting_;
    if (pixmap.isNull())
        pixmap = drawPlaceholder(QApplication::palette(), state == Thumbnailer::State::Failed);
    return pixmap;
}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Asked for while painting, so only the entries in view are made.
    if (const std::optional<ThumbnailKey> key = thumbnailKeyOf(index)) {
        QPixmap thumbnail;
        const Thumbnailer::State state = thumbnailer_->request(*key, &thumbnail);
        item.icon = QIcon(state == Thumbnailer::State::Ready ? thumbnail : placeholder(state));
        item.features |= QStyleOptionViewItem::HasDecoration;
        // The whole icon square, whatever the proportions, so that the names
        // of a row line up under it.
        item.decorationSize = option.decorationSize;
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}

// ---- ThumbnailView ----

ThumbnailView* ThumbnailView::of(QFileDialog& dialog, QListView& fileList)
{
    if (auto* view = fileList.findChild<ThumbnailView*>(QString(), Qt::FindDirectChildrenOnly))
        return view;
    return new ThumbnailView(dialog, fileList);
}

ThumbnailView::ThumbnailView(QFileDialog& dialog, QListView& fileList)
    : QObject(&fileList),
      dialog_(&dialog),
      fileList_(&fileList),
      thumbnailer_(new Thumbnailer(kThumbnailSide, this)),
      delegate_(new ThumbnailDelegate(thumbnailer_, this)),
      ownDelegate_(fileList.itemDelegate()),
      ownIconSize_(fileList.iconSize()),
      ownGridSize_(fileList.gridSize()),
      ownWordWrap_(fileList.wordWrap()),
      ownUniformSizes_(fileList.uniformItemSizes()),
      ownFlow_(fileList.flow()),
      ownWrapping_(fileList.isWrapping()),
      ownResizeMode_(fileList.resizeMode()),
      ownMovement_(fileList.movement())
{
    setObjectName(QStringLiteral("ThumbnailView"));
    connect(thumbnailer_, &Thumbnailer::finished, fileList_->viewport(), qOverload<>(&QWidget::update));
    namespace qt = platform::qt_internals;
    if (auto* listButton = qt::findChild<QToolButton>(dialog, qt::kListModeButton))
        connect(listButton, &QToolButton::clicked, this, &ThumbnailView::leave);
    preview_ = dialog.findChild<QWidget*>(QStringLiteral("PicturePreview"));
    if (preview_)
        preview_->installEventFilter(this);
}

bool ThumbnailView::eventFilter(QObject* watched, QEvent* event)
{
    // The pane's room was reckoned from its size hint while hidden; shown,
    // it may take more and leave the list a column short.
    if (watched == preview_ && event->type() == QEvent::Show && sized_
        && fileList_->viewMode() == QListView::IconMode && dialog_->size() == grownTo_)
        QMetaObject::invokeMethod(this, [this] {
            if (dialog_->size() == grownTo_)
                makeRoomForTheGrid();
        }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void ThumbnailView::enter()
{
    const int textHeight = fileList_->fontMetrics().lineSpacing();
    fileList_->setViewMode(QListView::IconMode);
    // Rows of thumbnails in the folder's order, as many across as fit, laid
    // out again when the list changes width; no free placing of icons.
    fileList_->setFlow(QListView::LeftToRight);
    fileList_->setWrapping(true);
    fileList_->setResizeMode(QListView::Adjust);
    fileList_->setMovement(QListView::Static);
    fileList_->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    fileList_->setGridSize(QSize(kThumbnailSide + 4 * textHeight, kThumbnailSide + 2 * textHeight + 12));
    fileList_->setWordWrap(true);
    fileList_->setUniformItemSizes(true);
    fileList_->setItemDelegate(delegate_);
    if (!sized_) {
        sized_ = true;
        makeRoomForTheGrid();
    }
}

void ThumbnailView::makeRoomForTheGrid()
{
    if (QLayout* layout = dialog_->layout())
        layout->activate();
    // Room for the scroll bar too, whether it shows now or not.
    const QSize grid = fileList_->gridSize();
    const int scrollBar = fileList_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fileList_);
    constexpr int kSlack = 8;
    QSize wanted(kColumnsShown * grid.width() + scrollBar + kSlack, kRowsShown * grid.height() + kSlack);
    // The preview pane takes its place beside the list once a picture is selected.
    auto* preview = dialog_->findChild<QWidget*>(QStringLiteral("PicturePreview"));
    if (preview && preview->isHidden()) {
        preview->ensurePolished();  // its style's frame counts in its size
        const auto* grid = qobject_cast<const QGridLayout*>(dialog_->layout());
        wanted.rwidth() += preview->sizeHint().width() + (grid ? std::max(0, grid->horizontalSpacing()) : 0);
    }
    const QSize missing = (wanted - fileList_->contentsRect().size()).expandedTo(QSize(0, 0));
    if (missing.isNull()) {
        grownTo_ = dialog_->size();
        return;
    }

    // Grown about its centre, and kept on the screen.
    QRect geometry = dialog_->geometry().adjusted(-missing.width() / 2, -missing.height() / 2,
                                                   missing.width() - missing.width() / 2,
                                                   missing.height() - missing.height() / 2);
    if (const QScreen* screen = dialog_->screen()) {
        // The window's frame has to fit on the screen too.
        const QRect inner = dialog_->geometry();
        const QRect outer = dialog_->frameGeometry();
        const QRect room = screen->availableGeometry().marginsRemoved(QMargins(
            inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()));
        geometry.setSize(geometry.size().boundedTo(room.size()));
        geometry.moveLeft(std::clamp(geometry.left(), room.left(), room.right() + 1 - geometry.width()));
        geometry.moveTop(std::clamp(geometry.top(), room.top(), room.bottom() + 1 - geometry.height()));
    }
    dialog_->setGeometry(geometry);
    grownTo_ = dialog_->size();
}

void ThumbnailView::leave()
{
    if (fileList_->viewMode() == QListView::ListMode)
        return;
    fileList_->setViewMode(QListView::ListMode);
    fileList_->setFlow(ownFlow_);
    fileList_->setWrapping(ownWrapping_);
    fileList_->setResizeMode(ownResizeMode_);
    fileList_->setMovement(ownMovement_);
    fileList_->setIconSize(ownIconSize_);
    fileList_->setGridSize(ownGridSize_);
    fileList_->setWordWrap(ownWordWrap_);
    fileList_->setUniformItemSizes(ownUniformSizes_);
    fileList_->setItemDelegate(ownDelegate_);
}

}  // namespace files
