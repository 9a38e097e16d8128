#include "dialogs/thumbnail_view.h"

#include "files/picture_format.h"
#include "files/thumbnails.h"
#include "platform/qt_internals.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <pthread.h>

namespace dialogs {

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

    const auto started = std::make_shared<std::atomic<bool>>(false);
    pending_.insert(id, started);
    workers_.start(
        [this, id, path = key.path, side = side_, started] {
            if (stopping_)
                return;
            *started = true;
            // Told apart from other pooled threads in a debugger or a process list.
            ::pthread_setname_np(::pthread_self(), kWorkerThreadName);
            QImage image;
            bool made = false;
            try {
                image = files::makeThumbnail(path, side);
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

void Thumbnailer::dropQueued()
{
    workers_.clear();
    // A job taken by a worker just before the clear may not have marked
    // itself yet: it is forgotten too, delivers all the same, and at worst is
    // made twice when asked for again meanwhile.
    for (auto entry = pending_.begin(); entry != pending_.end();) {
        if (entry.value()->load())
            ++entry;
        else
            entry = pending_.erase(entry);
    }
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
    if (path.isEmpty() || files::openFormatOf(path) == files::OpenFormat::Unsupported)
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
    const QSize size = QSize(4, 3).scaled(files::kThumbnailSide, files::kThumbnailSide, Qt::KeepAspectRatio);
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
      thumbnailer_(new Thumbnailer(files::kThumbnailSide, this)),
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
    // Thumbnails queued for a folder no longer shown would only hold back
    // those of the next one; a hidden dialog needs none.
    dialog.installEventFilter(this);
    if (auto* files = qobject_cast<QFileSystemModel*>(fileList.model()))
        connect(files, &QFileSystemModel::rootPathChanged, thumbnailer_, &Thumbnailer::dropQueued);
}

bool ThumbnailView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dialog_ && event->type() == QEvent::Hide)
        thumbnailer_->dropQueued();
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
    fileList_->setIconSize(QSize(files::kThumbnailSide, files::kThumbnailSide));
    fileList_->setGridSize(QSize(files::kThumbnailSide + 4 * textHeight, files::kThumbnailSide + 2 * textHeight + 12));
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

}  // namespace dialogs
