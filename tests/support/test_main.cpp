#include "platform/application.h"

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    // Widgets are tested for real, on Qt's offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    static char programName[] = "photocaption";
    static char* fakeArgv[] = {programName, nullptr};
    int fakeArgc = 1;
    platform::Application app(fakeArgc, fakeArgv);
    app.Initialize();
    return RUN_ALL_TESTS();
}
