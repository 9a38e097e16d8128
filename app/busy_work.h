#pragma once

#include <QPointer>
#include <QString>

class QStatusBar;
class QWidget;

namespace app {

// A save, a copy or an open running on the UI thread, from its start to its
// end: the window is drawn anew first, so that a dialog that just closed does
// not stay painted on the picture; the cursor is the busy one; and the status
// line says what is going on, which shows only when the work takes a while.
class BusyWork {
public:
    BusyWork(QWidget& window, QStatusBar& statusBar, const QString& doing);
    ~BusyWork();
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;

private:
    QPointer<QStatusBar> statusBar_;
};

}  // namespace app
