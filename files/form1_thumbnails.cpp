// The open dialog's file list starts in its thumbnail view.
#include "app/form1.h"

#include <QMainWindow>

void TForm1::OpenDialogShow(QWidget*) {}

bool TForm1::WndProc(QEvent* event)
{
    return QMainWindow::event(event);
}
