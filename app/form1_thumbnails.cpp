// The open dialog's file list starts in its thumbnail view.
#include "app/form1.h"
#include "dialogs/thumbnail_view.h"
#include "files/thumbnails.h"
#include "platform/qt_internals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QListView>
#include <QMainWindow>
#include <QPointer>

namespace {

// UM_THUMBNAILS, carrying the dialog to switch. The pointer is guarded: a
// dialog deleted before the event is handled reads as null, never as a
// dangling window.
class ThumbnailsEvent : public QEvent {
public:
    explicit ThumbnailsEvent(QWidget* dialog) : QEvent(TForm1::UM_THUMBNAILS), dialog_(dialog) {}
    QWidget* dialog() const { return dialog_; }

private:
    QPointer<QWidget> dialog_;
};

}  // namespace

void TForm1::OpenDialogShow(QWidget* dialog)
{
    // Posted, not sent: the dialog finishes showing first, and its own modal
    // loop delivers the event.
    QCoreApplication::postEvent(this, new ThumbnailsEvent(dialog));
}

bool TForm1::WndProc(QEvent* event)
{
    if (event->type() == UM_THUMBNAILS) {
        const auto* thumbnails = dynamic_cast<const ThumbnailsEvent*>(event);
        auto* dialog = qobject_cast<QFileDialog*>(thumbnails ? thumbnails->dialog() : nullptr);
        // Qt's file dialog keeps its file list in this list view; a dialog
        // without one is left as it is.
        namespace qt = platform::qt_internals;
        if (auto* fileList = dialog ? qt::findChild<QListView>(*dialog, qt::kFileListView) : nullptr) {
            dialog->setViewMode(QFileDialog::List);
            dialogs::ThumbnailView::of(*dialog, *fileList)->enter();
        }
    }
    return QMainWindow::event(event);
}
