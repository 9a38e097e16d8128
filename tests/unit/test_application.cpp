// The application object: its title, and the exceptions that escape the
// program's entry points and handlers.
#include "platform/application.h"
#include "core/exception.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;

namespace {

TEST(Application, TitleIsTheProgramNameWithTheRestLowerCased)
{
    // The folder goes, and so does everything from the first dot on; the first letter keeps its
    // case, so P stays a capital.
    EXPECT_EQ(applicationTitleFor("/usr/bin/photocaption"), "photocaption");
    EXPECT_EQ(applicationTitleFor("/opt/PhotoCaption.Tool.bin"), "Photocaption");
    EXPECT_EQ(applicationTitleFor("x"), "x");
}

struct EntryCase {
    const char* name;
    std::function<void()> steps;
    QString shown;
    int boxes;
};

TEST(Application, ProcessEntryShowsEscapingExceptionsAndReturnsZero)
{
    // Only the program's own exception brings its text along. The int and the standard one still
    // give one message each, but an empty one.
    const EntryCase cases[] = {
        {"program error", [] { throw Exception("Cannot open file x"); }, "Cannot open file x", 1},
        {"foreign exception", [] { throw 42; }, "", 1},
        {"standard exception", [] { throw std::runtime_error("boom"); }, "", 1},
        {"no exception", [] {}, "", 0},
    };
    for (const EntryCase& c : cases) {
        QStringList shown;
        Application::setExceptionObserver([&](const QString& message) { shown << message; });
        EXPECT_EQ(runProcessEntry(c.steps), 0) << c.name;
        ASSERT_EQ(shown.size(), c.boxes) << c.name;
        // first() needs a list with an entry in it.
        if (c.boxes) {
            EXPECT_EQ(shown.first(), c.shown) << c.name;
        }
        Application::setExceptionObserver({});
    }
}

TEST(Application, HandlerExceptionsAreShownAndTheProgramGoesOn)
{
    QStringList shown;
    Application::setExceptionObserver([&](const QString& message) { shown << message; });
    // The exception has to end inside runHandler, or the next call would never be reached.
    runHandler([] { throw Exception("JPEG error #42"); });
    runHandler([] {});
    // Removed before the list that it refers to goes out of scope.
    Application::setExceptionObserver({});
    EXPECT_EQ(shown, QStringList{"JPEG error #42"});
}

}  // namespace
