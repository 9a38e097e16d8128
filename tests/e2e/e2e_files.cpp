// Opening and saving a picture with the keyboard, as a user does.
#include "tests/e2e/e2e_support.h"
#include "tests/support/temp_dir.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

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
    const testing_support::TempDir dir;
    const QString input = dir.file("photo.jpg");
    const QString output = dir.file("saved.jpg");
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
    ASSERT_TRUE(app.runDialogCommandToTitle("ctrl+o", "Open", input));
    app.settle();
    // Only the main window is left: no stray completion list of the dialog.
    EXPECT_EQ(app.visibleWindows(), QStringList{app.windowId()});
    // The new picture is on screen, the caption box framed on it.
    const QImage opened = app.screenshot();
    EXPECT_TRUE(near(opened.pixel(origin + QPoint(20, 20)), QColor(20, 60, 200)));
    EXPECT_TRUE(near(opened.pixel(origin + QPoint(300, 220)), QColor(20, 60, 200)));

    // Save: Ctrl+Alt+S, the name of an existing file, Enter, then Yes to the question.
    app.runDialogCommand("ctrl+alt+s", "Save As", output);
    const QString question = app.waitForWindow("Confirm");
    app.settle();
    app.focusWindow(question);
    EXPECT_EQ(fileBytes(output), old) << "nothing is written before the answer";
    e2e::App::pressKeys("Return");  // Yes is the default answer

    ASSERT_TRUE(e2e::App::waitUntil([&] { return app.windowTitle() == output; }, 10000))
        << app.windowTitle().toStdString();
    const QImage saved = QImage::fromData(fileBytes(output), "JPEG");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(320, 240));
    EXPECT_TRUE(near(saved.pixel(20, 20), QColor(20, 60, 200)));
    // The caption box's frame stays a mark on the screen: the file holds the
    // picture where the frame's top line is shown.
    for (const int x : {101, 150, 201})
        EXPECT_TRUE(near(saved.pixel(x, 80), QColor(20, 60, 200), 60)) << "x " << x;
    // The screen keeps it: red and white dots along the top line, away from the handles.
    app.settle();
    const QImage after = app.screenshot();
    EXPECT_TRUE(near(after.pixel(origin + QPoint(121, 80)), QColor(255, 0, 0)));
    EXPECT_TRUE(near(after.pixel(origin + QPoint(122, 80)), Qt::white));

    EXPECT_EQ(app.close(), 0);
}

// A picture with fine detail everywhere, so that a recoded block would show.
QImage detailedPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    std::uint32_t noise = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28);
            picture.setPixel(x, y, qRgb((x * 3 + grain * 4) & 0xFF, (y * 5 + grain * 2) & 0xFF, (x + y + grain * 8) & 0xFF));
        }
    return picture;
}

TEST(Files, SaveKeepingTheOriginalsBlocksWithCtrlShiftS)
{
    const testing_support::TempDir dir;
    const QString input = dir.file("photo.jpg");
    const QString output = dir.file("kept.jpg");
    ASSERT_TRUE(detailedPicture(320, 240).save(input, "JPEG", 90));

    e2e::App app;
    ASSERT_TRUE(app.runDialogCommandToTitle("ctrl+o", "Open", input));
    app.settle();

    ASSERT_TRUE(app.runDialogCommandToTitle("ctrl+shift+s", "Save As", output));

    const QByteArray original = fileBytes(input);
    const QByteArray kept = fileBytes(output);
    ASSERT_FALSE(kept.isEmpty());
    // The coded data of the MCU rows above the caption box is the original's
    // byte for byte: the file was not coded again.
    const auto firstDifference = std::mismatch(original.begin(), original.end(), kept.begin(), kept.end());
    EXPECT_GT(firstDifference.first - original.begin(), original.size() / 5);

    // Decoded, it is the original outside the box (and the MCUs next to it)
    // and the captioned picture inside.
    const QImage before = QImage::fromData(original, "JPEG");
    const QImage after = QImage::fromData(kept, "JPEG");
    ASSERT_EQ(after.size(), before.size());
    const QRect nearTheBox = QRect(QPoint(100, 80), QPoint(224, 107)).adjusted(-32, -32, 32, 32);
    int differentOutside = 0;
    int differentInside = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const bool different = before.pixel(x, y) != after.pixel(x, y);
            if (nearTheBox.contains(x, y))
                differentInside += different;
            else
                differentOutside += different;
        }
    EXPECT_EQ(differentOutside, 0);
    EXPECT_GT(differentInside, 100);

    EXPECT_EQ(app.close(), 0);
}

}  // namespace
