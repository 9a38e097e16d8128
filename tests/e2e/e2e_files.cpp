// Opening and saving a picture with the keyboard, as a user does.
#include "tests/e2e/e2e_support.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The id of the program's visible window with exactly this title, once it
// shows ("--all": xdotool otherwise takes any window that meets one condition).
QString waitForWindow(e2e::App& app, const QString& title)
{
    return e2e::run("xdotool",
                    {"search", "--all", "--sync", "--onlyvisible", "--pid", QString::number(app.process().processId()),
                     "--name", "^" + title + "$"},
                    20000)
        .split('\n')
        .first();
}

// Keys go where the focus is: give it to the window once it has settled on
// the screen, then type as the hands do.
void focus(e2e::App& app, const QString& window)
{
    app.settle();
    e2e::run("xdotool", {"windowfocus", "--sync", window});
}

void pressKeys(const QString& keys)
{
    e2e::run("xdotool", {"key", "--clearmodifiers", keys});
}

// Starts a command from the main window with its shortcut, then types the path
// into its dialog's name field and presses Enter. Keys go through the keyboard
// itself to the focused window, as the user's do.
void runDialogCommand(e2e::App& app, const QString& shortcut, const QString& dialogTitle, const QString& path)
{
    focus(app, app.windowId());
    pressKeys(shortcut);
    focus(app, waitForWindow(app, dialogTitle));
    app.type(path);
    pressKeys("Return");
}

QStringList visibleWindows(e2e::App& app)
{
    return e2e::run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app.process().processId())})
        .split('\n', Qt::SkipEmptyParts);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool near(QRgb a, QColor b, int tolerance = 24)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

TEST(Files, OpenWithCtrlOThenSaveOverAnExistingFileWithCtrlAltS)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = dir.filePath("photo.jpg");
    const QString output = dir.filePath("saved.jpg");
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(20, 60, 200));
    ASSERT_TRUE(picture.save(input, "JPEG", 95));
    const QByteArray old("not the picture yet");
    {
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }

    e2e::App app;
    const QPoint origin = app.pictureOrigin();

    // Open: Ctrl+O, the path typed into the name field, Enter.
    runDialogCommand(app, "ctrl+o", "Open", input);
    ASSERT_TRUE(e2e::App::waitUntil([&] { return app.windowTitle() == input; }, 10000)) << app.windowTitle().toStdString();
    app.settle();
    // Only the main window is left: no stray completion list of the dialog.
    EXPECT_EQ(visibleWindows(app), QStringList{app.windowId()});
    // The new picture is on screen, the caption box framed on it.
    const QImage opened = app.screenshot();
    EXPECT_TRUE(near(opened.pixel(origin + QPoint(20, 20)), QColor(20, 60, 200)));
    EXPECT_TRUE(near(opened.pixel(origin + QPoint(300, 220)), QColor(20, 60, 200)));

    // Save: Ctrl+Alt+S, the name of an existing file, Enter, then Yes to the question.
    runDialogCommand(app, "ctrl+alt+s", "Save As", output);
    const QString question = waitForWindow(app, "Confirm");
    focus(app, question);
    EXPECT_EQ(fileBytes(output), old) << "nothing is written before the answer";
    pressKeys("Return");  // Yes is the default answer

    ASSERT_TRUE(e2e::App::waitUntil([&] { return app.windowTitle() == output; }, 10000))
        << app.windowTitle().toStdString();
    const QImage saved = QImage::fromData(fileBytes(output), "JPEG");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(320, 240));
    EXPECT_TRUE(near(saved.pixel(20, 20), QColor(20, 60, 200)));
    // The caption box's frame was saved with the picture.
    EXPECT_TRUE(near(saved.pixel(150, 80), QColor(255, 0, 0), 80) || near(saved.pixel(150, 80), Qt::white, 80));

    EXPECT_EQ(app.close(), 0);
}

}  // namespace
