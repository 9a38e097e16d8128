#include "app/form1.h"
#include "platform/application.h"
#include "platform/input_method.h"

int main(int argc, char** argv)
{
    platform::chooseInputMethodModule();
    platform::Application application(argc, argv);
    const int result = platform::runProcessEntry([&] {
        application.Initialize();
        application.CreateForm(Form1);
        application.Run();
    });
    delete Form1;
    Form1 = nullptr;
    return result;
}
