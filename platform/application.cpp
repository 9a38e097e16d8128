/*
 * Turns exceptions into error boxes where they could otherwise escape: Qt's event delivery,
 * handlers run through runHandler, and the start-up steps of the process. The exception is reduced
 * to its text, which goes to showErrorBox; that hands it to the observer when one is set and
 * otherwise opens a modal box. The observer lives in a function-local static, so it can be set
 * before an Application exists.
 */
#include "platform/application.h"

#include "platform/mouse.h"
#include "core/large_buffer.h"

#include <QFileInfo>
#include <QMessageBox>

namespace platform {

namespace {
Application::ExceptionObserver& exceptionObserver()
{
    static Application::ExceptionObserver observer;
    return observer;
}

QString messageOf(std::exception_ptr error)
{
    // Rethrowing is how the type behind the pointer is found out. The pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

void showErrorBox(const QString& message)
{
    if (exceptionObserver()) {
        exceptionObserver()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, Application::instance() ? Application::instance()->Title() : QString(),
                    message, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
}  // namespace

QString applicationTitleFor(const QString& programPath)
{
    QString name = QFileInfo(programPath).fileName();
    // Cuts at the first dot, not the last: "MyTool.v2.exe" becomes "MyTool" here and "Mytool"
    // below. A name that starts with a dot ends up empty.
    if (const int dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), title_(applicationTitleFor(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString()))
{
    giveBigBlocksBackWhenFreed();
    qRegisterMetaType<platform::MouseButton>();
}

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::Initialize()
{
    setApplicationName(title_);
    setQuitOnLastWindowClosed(true);
}

void Application::Run()
{
    if (mainForm_)
        mainForm_->show();
    exec();
}

void Application::ShowException(std::exception_ptr error)
{
    showErrorBox(messageOf(error));
}

void Application::ShowException(const Exception& error)
{
    showErrorBox(QString::fromUtf8(error.what()));
}

void Application::setExceptionObserver(ExceptionObserver observer)
{
    exceptionObserver() = std::move(observer);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Qt does not support exceptions passing through its event loop, so they stop here; false
        // reports the event as not handled.
        ShowException(std::current_exception());
        return false;
    }
}

void runHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        showErrorBox(messageOf(std::current_exception()));
    }
}

int runProcessEntry(const std::function<void()>& steps)
{
    try {
        steps();
    } catch (const Exception& e) {
        showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        // Anything else is shown as an Exception without a message.
        showErrorBox(messageOf(std::make_exception_ptr(Exception(""))));
    }
    return 0;
}

}  // namespace platform
