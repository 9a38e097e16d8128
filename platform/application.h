#pragma once

#include "core/exception.h"

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

namespace platform {

// Runs an event handler; an exception leaving it is shown in the error box and
// the program goes on.
void runHandler(const std::function<void()>& handler);

// The application object: owns the main window, runs the message loop and
// shows any exception that escapes a handler in the standard error box.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    static Application* instance();

    void Initialize();

    // Creates the window, stores it in `form`, then runs its FormCreate; an
    // exception there is shown and the window lives on. The first form
    // created is the main window.
    template <class Form>
    void CreateForm(Form*& form)
    {
        form = new Form();
        if (!mainForm_)
            mainForm_ = form;
        runHandler([&] { form->FormCreate(); });
    }

    // Shows the main window and runs the message loop until it is closed.
    void Run();

    // The program file's name without folder and extension, with every letter
    // after the first lower-cased.
    QString Title() const { return title_; }

    // Shows the message of an exception in the standard error box; anything not
    // derived from Exception shows an empty message.
    void ShowException(std::exception_ptr error);
    void ShowException(const Exception& error);

    // Lets tests observe the error box instead of answering a modal dialog.
    using ExceptionObserver = std::function<void(const QString& message)>;
    static void setExceptionObserver(ExceptionObserver observer);

    bool notify(QObject* receiver, QEvent* event) override;

    QWidget* mainForm() const { return mainForm_; }

private:
    QString title_;
    // Cleared when the window goes, so that nothing shows a deleted window.
    QPointer<QWidget> mainForm_;
};

// Runs the start-up steps of the process: an escaping exception is shown (an
// empty message for a type not derived from Exception). Always returns 0.
int runProcessEntry(const std::function<void()>& steps);

// Wraps a member function as a slot that runs it through runHandler.
template <class Object, class... Args>
auto guardedSlot(Object* object, void (Object::*method)(Args...))
{
    return [object, method](Args... args) { runHandler([&] { (object->*method)(args...); }); };
}

QString applicationTitleFor(const QString& programPath);

}  // namespace platform
