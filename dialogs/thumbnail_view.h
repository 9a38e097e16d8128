#pragma once

#include "files/thumbnails.h"

#include <QCache>
#include <QHash>
#include <QListView>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class QFileDialog;

namespace dialogs {

// The name the thumbnail workers' threads carry (at most 15 characters).
inline constexpr char kWorkerThreadName[] = "thumbnailer";

// Identifies one version of a file: a file changed in the meantime is made again.
struct ThumbnailKey {
    QString path;
    std::int64_t modifiedMs = 0;
    std::int64_t size = 0;
};

// Makes thumbnails on worker threads and keeps them, so that the UI thread
// never waits for a decoder. The latest requests run first: the files in view
// come before those scrolled past.
class Thumbnailer : public QObject {
    Q_OBJECT

public:
    enum class State { Pending, Ready, Failed };

    explicit Thumbnailer(int side = files::kThumbnailSide, QObject* parent = nullptr);
    // Drops the queued work and waits for the running jobs, so none outlives us.
    ~Thumbnailer() override;

    // Where the file's thumbnail stands, with the picture when it is ready. A
    // file not asked for before is queued and Pending.
    State request(const ThumbnailKey& key, QPixmap* thumbnail = nullptr);
    // The same without queueing anything; nullopt for a file never asked for.
    std::optional<State> state(const ThumbnailKey& key) const;
    // Drops the work not started yet and forgets it was asked for, so that a
    // file asked for again is queued anew; the running jobs finish.
    void dropQueued();

signals:
    // A requested thumbnail is ready or has failed.
    void finished(const QString& path);

private:
    void deliver(const QString& id, const QString& path, const QImage& image, bool made);

    int side_;
    // Thumbnails are small, but a folder can hold thousands of pictures:
    // the least recently shown ones go first, and are made again if needed.
    QCache<QString, QPixmap> ready_;
    QSet<QString> failed_;
    // The files asked for and not made yet, each with whether its job has
    // started (set by the worker).
    QHash<QString, std::shared_ptr<std::atomic<bool>>> pending_;
    int order_ = 0;
    std::atomic<bool> stopping_ = false;
    QThreadPool workers_;  // last: destroyed, and so waited for, first
};

// Paints the picture files of a file list with their thumbnails, and a
// placeholder while one is made or when the file cannot be shown.
class ThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ThumbnailDelegate(Thumbnailer* thumbnailer, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The placeholders: an empty frame while the thumbnail is being made, a
    // crossed one for a file that cannot be shown.
    QPixmap placeholder(Thumbnailer::State state) const;

private:
    Thumbnailer* thumbnailer_;
    mutable QPixmap waiting_;
    mutable QPixmap broken_;
};

// Switches a file dialog's list to large icons with thumbnails. Made at the
// first switch as a child of the list, so that the thumbnails are kept for
// the dialog's life. The dialog's "List View" button brings its own list back.
// When the dialog hides or goes to another folder, the thumbnails not started
// yet are dropped: the list asks again for those it shows.
class ThumbnailView : public QObject {
    Q_OBJECT

public:
    // At its first switch the dialog grows, where the screen allows, until
    // its list shows at least this many thumbnails across and down, with
    // room beside it for the preview pane. When the pane first shows and
    // takes more than that room, the dialog grows again, unless the user has
    // sized it since.
    static constexpr int kColumnsShown = 3;
    static constexpr int kRowsShown = 2;

    // The list's thumbnail view, made at the first call.
    static ThumbnailView* of(QFileDialog& dialog, QListView& fileList);

    void enter();
    void leave();

    Thumbnailer* thumbnailer() const { return thumbnailer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThumbnailView(QFileDialog& dialog, QListView& fileList);
    void makeRoomForTheGrid();

    QFileDialog* dialog_;
    QListView* fileList_;
    Thumbnailer* thumbnailer_;
    ThumbnailDelegate* delegate_;
    // The list's own look, for leave().
    QPointer<QAbstractItemDelegate> ownDelegate_;
    QSize ownIconSize_;
    QSize ownGridSize_;
    bool ownWordWrap_;
    bool ownUniformSizes_;
    QListView::Flow ownFlow_;
    bool ownWrapping_;
    QListView::ResizeMode ownResizeMode_;
    QListView::Movement ownMovement_;
    bool sized_ = false;
    // The dialog's size as makeRoomForTheGrid left it.
    QSize grownTo_;
    QPointer<QWidget> preview_;
};

}  // namespace dialogs
