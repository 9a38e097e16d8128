// A long session as a user might have it: many drags and resizes, many opens
// and saves of JPEG and BMP files mixed with broken files. The program must
// never fail, end with 0, and not grow in memory from cycle to cycle.
#include "tests/e2e/e2e_support.h"
#include "tests/support/temp_dir.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int kCycles = 50;
constexpr int kDragsPerCycle = 4;  // 200 drags and resizes in all (box drags go there and back)

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(60 + x * 150 / width, 90 + y * 120 / height, 200 - (x + y) % 50));
    return image;
}

TEST(Soak, TwoHundredDragsAndFiftyOpensAndSavesWithBrokenFiles)
{
    const testing_support::TempDir dir;
    const QString jpeg = dir.file("photo.jpg");
    const QString bitmap = dir.file("picture.bmp");
    ASSERT_TRUE(photoLike(800, 600).save(jpeg, "JPEG", 90));
    // An 8-bit paletted picture of exact stripe colours. Its palette also holds
    // the frame's red and white, which drawing on it then uses.
    QImage stripes(640, 480, QImage::Format_RGB32);
    QList<QRgb> palette{qRgb(255, 0, 0), qRgb(255, 255, 255)};
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x) {
            const QRgb colour = qRgb(80 + (x / 40) * 10, 120 + (y / 60) * 10, 200);
            stripes.setPixel(x, y, colour);
            if (!palette.contains(colour))
                palette.append(colour);
        }
    ASSERT_TRUE(stripes.convertToFormat(QImage::Format_Indexed8, palette).save(bitmap, "BMP"));
    const QString brokenJpeg = dir.file("broken.jpg");
    const QString brokenBitmap = dir.file("broken.bmp");
    writeBytes(brokenJpeg, "this is not a picture at all");
    QFile bitmapFile(bitmap);
    ASSERT_TRUE(bitmapFile.open(QIODevice::ReadOnly));
    writeBytes(brokenBitmap, bitmapFile.read(40));  // a header cut short

    e2e::App app;
    const QPoint origin = app.pictureOrigin();
    long memoryAfterFirstCycle = 0;

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const bool jpegTurn = cycle % 2 == 0;
        ASSERT_TRUE(app.runDialogCommandToTitle("ctrl+o", "Open", jpegTurn ? jpeg : bitmap)) << "cycle " << cycle;

        // Drags on the opened picture, which has no pure red of its own.
        for (int drag = 0; drag < kDragsPerCycle; ++drag) {
            // The frame as two screenshots in a row show it: on a busy
            // machine one may catch the window half repainted.
            std::optional<QRect> frame;
            std::optional<QRect> previous;
            e2e::App::waitUntil(
                [&] {
                    previous = std::exchange(frame, e2e::frameOnScreen(app.screenshot(), origin));
                    return frame && frame == previous;
                },
                5000);
            ASSERT_TRUE(frame && frame == previous) << "cycle " << cycle << ", drag " << drag;
            ASSERT_GE(frame->height(), 20) << "cycle " << cycle << ", drag " << drag << ": " << frame->left() << ","
                                           << frame->top() << " " << frame->width() << "x" << frame->height();
            const int middleRow = frame->top() + (frame->bottom() + 1 - frame->top()) / 2;
            if (drag % 2 == 0) {
                // Move the box away and back, pressed on its middle row a
                // quarter of the way in, clear of every handle.
                // A move ends where the pointer does, so the screen is
                // watched for that frame instead of waiting for stillness.
                const QPoint from = origin + QPoint(frame->left() + frame->width() / 4, middleRow);
                const auto frameShows = [&](const QRect& expected) {
                    return e2e::App::waitUntil(
                        [&] { return e2e::frameOnScreen(app.screenshot(), origin) == expected; }, 5000);
                };
                app.sendDrag(from, from + QPoint(60, 40), 4);
                EXPECT_TRUE(frameShows(frame->translated(60, 40))) << "cycle " << cycle << ", drag " << drag;
                app.sendDrag(from + QPoint(60, 40), from, 4);
                EXPECT_TRUE(frameShows(*frame)) << "cycle " << cycle << ", drag " << drag;
            } else {
                // Pull the right middle handle (centred on the frame's right
                // column) out, then push it back in; each release fits the box
                // to its text, a little narrower than the dragged width, and
                // keeps the left edge. Out further than in keeps the box near
                // 150 pixels wide, where its edges show between the handles.
                const QPoint handle = origin + QPoint(frame->right(), middleRow);
                app.drag(handle, handle + QPoint(drag == 1 ? 60 : -12, 0), 4);
                const std::optional<QRect> resized = e2e::frameOnScreen(app.screenshot(), origin);
                ASSERT_TRUE(resized) << "cycle " << cycle << ", drag " << drag;
                EXPECT_EQ(resized->left(), frame->left()) << "cycle " << cycle << ", drag " << drag;
            }
        }

        const QString output = dir.file(jpegTurn ? "out.bmp" : "out.jpg");
        const bool exists = QFileInfo::exists(output);
        app.runDialogCommand("ctrl+alt+s", "Save As", output);
        if (exists) {
            const QString question = app.waitForWindow("Confirm");
            app.focusWindow(question);
            e2e::App::pressKeys("Return");
        }
        ASSERT_TRUE(e2e::App::waitUntil([&] { return app.windowTitle() == output; }, 10000))
            << "cycle " << cycle << ": " << app.windowTitle().toStdString();

        // A broken file: the error box, dismissed, and nothing changed.
        app.runDialogCommand("ctrl+o", "Open", jpegTurn ? brokenJpeg : brokenBitmap);
        const QString error = app.waitForWindow("photocaption");
        app.focusWindow(error);
        e2e::App::pressKeys("Return");
        ASSERT_TRUE(e2e::App::waitUntil([&] { return app.visibleWindows().size() == 1; }, 10000)) << "cycle " << cycle;
        EXPECT_EQ(app.windowTitle(), output) << "cycle " << cycle;
        ASSERT_EQ(app.process().state(), QProcess::Running) << "cycle " << cycle;

        if (cycle == 0)
            memoryAfterFirstCycle = app.residentKilobytes();
    }

    const long memoryAtEnd = app.residentKilobytes();
    ASSERT_GT(memoryAfterFirstCycle, 0);
    RecordProperty("memory_after_first_cycle_kB", std::to_string(memoryAfterFirstCycle));
    RecordProperty("memory_at_end_kB", std::to_string(memoryAtEnd));
    EXPECT_LE(memoryAtEnd, memoryAfterFirstCycle * 11 / 10)
        << "after the first cycle " << memoryAfterFirstCycle << " kB, at the end " << memoryAtEnd << " kB";
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
