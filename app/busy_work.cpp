#include "app/busy_work.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QRegion>
#include <QStatusBar>
#include <QWidget>

namespace app {

BusyWork::BusyWork(QWidget& window, QStatusBar& statusBar, const QString& doing) : statusBar_(&statusBar)
{
    // The message stands in for the panels until it is cleared, which gives
    // them back exactly as they were.
    statusBar.showMessage(doing);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Nothing else draws the window until the work is over. Qt's own copy of
    // it is whole (a dialog is a window of its own), but the screen shows it
    // only once the window system's expose event is handled: repaint what is
    // pending and put the whole copy on the screen now.
    window.repaint();
    if (QBackingStore* store = window.backingStore())
        store->flush(QRegion(window.rect()), window.windowHandle());
}

BusyWork::~BusyWork()
{
    QGuiApplication::restoreOverrideCursor();
    if (statusBar_)
        statusBar_->clearMessage();
}

}  // namespace app
