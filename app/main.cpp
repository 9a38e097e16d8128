#include "app/form1.h"
#include "app/qt_translations.h"
#include "batch/batch_command.h"
#include "batch/batch_options.h"
#include "platform/application.h"
#include "core/input_method.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <cstdio>

namespace {

// The batch needs no display: Qt's offscreen platform draws the captions,
// unless the caller chose a platform.
int runBatchCommand(char* program, const QStringList& arguments)
{
    // Help and usage errors need no fonts, and print nothing of Qt's.
    if (batch::parseArguments(arguments).kind != batch::Parsed::Kind::Run)
        return batch::runCommand(arguments, stdout, stderr);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt would take options of the batch's own as its own (--style): it is
    // given none.
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    const QGuiApplication application(qtArgc, qtArgv);
    return batch::runCommand(arguments, stdout, stderr, batch::stopOnSignals());
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    if (batch::wantsCommand(given))
        return runBatchCommand(argv[0], given);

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
