#include "app/form1.h"
#include "app/qt_translations.h"
#include "platform/application.h"
#include "core/input_method.h"

#include <QMetaObject>

int main(int argc, char** argv)
{
    platform::chooseInputMethodModule();
    platform::Application application(argc, argv);
    // Qt's dialogs and buttons in the user's language; without a translation
    // for it they stay in English.
    app::installQtTranslations(application);
    const int result = platform::runProcessEntry([&] {
        application.Initialize();
        application.CreateForm(Form1);
        // A picture named on the command line (a file manager's "Open with")
        // opens once the window is up, as if chosen in the open dialog. Qt has
        // already taken its own arguments (-platform, ...) out of the list.
        QMetaObject::invokeMethod(
            Form1, [arguments = application.arguments()] { Form1->OpenCommandLineFile(arguments); },
            Qt::QueuedConnection);
        application.Run();
    });
    delete Form1;
    Form1 = nullptr;
    return result;
}
