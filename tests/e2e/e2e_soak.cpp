// A long session as a user might have it: many drags and resizes, many opens
// and saves of JPEG and BMP files mixed with broken files. The program must
// never fail, end with 0, and not grow in memory from cycle to cycle.
#include "tests/e2e/e2e_support.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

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

// The right middle handle. The three right handles (two corners and the
// middle) share a column; the rightmost black pixels of the rows around the
// box are their rings' right ends, three columns right of their centres, and
// the middle one of those rows belongs to the middle handle. The pictures here
// have no pure black of their own.
std::optional<QPoint> rightHandleCentre(const QImage& shot, QPoint origin)
{
    int rightmost = -1;
    std::vector<int> rows;
    for (int row = 60; row <= 130; ++row)
        for (int x = 600; x > 110; --x)
            if ((shot.pixel(origin + QPoint(x, row)) & 0xFFFFFF) == 0) {
                if (x > rightmost) {
                    rightmost = x;
                    rows.clear();
                }
                if (x == rightmost)
                    rows.push_back(row);
                break;
            }
    if (rows.empty())
        return std::nullopt;
    return QPoint(rightmost - 3, rows[rows.size() / 2]);
}

TEST(Soak, TwoHundredDragsAndFiftyOpensAndSavesWithBrokenFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString jpeg = dir.filePath("photo.jpg");
    const QString bitmap = dir.filePath("picture.bmp");
    ASSERT_TRUE(photoLike(800, 600).save(jpeg, "JPEG", 90));
    // An 8-bit paletted picture of a few exact colours (no dithering, no black).
    QImage stripes(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, qRgb(80 + (x / 40) * 10, 120 + (y / 60) * 10, 200));
    ASSERT_TRUE(stripes.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).save(bitmap, "BMP"));
    const QString brokenJpeg = dir.filePath("broken.jpg");
    const QString brokenBitmap = dir.filePath("broken.bmp");
    writeBytes(brokenJpeg, "this is not a picture at all");
    QFile bitmapFile(bitmap);
    ASSERT_TRUE(bitmapFile.open(QIODevice::ReadOnly));
    writeBytes(brokenBitmap, bitmapFile.read(40));  // a header cut short

    e2e::App app;
    const QPoint origin = app.pictureOrigin();
    long memoryAfterFirstCycle = 0;

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const bool jpegTurn = cycle % 2 == 0;
        app.runDialogCommand("ctrl+o", "Open", jpegTurn ? jpeg : bitmap);
        ASSERT_TRUE(e2e::App::waitUntil([&] { return app.windowTitle() == (jpegTurn ? jpeg : bitmap); }, 10000))
            << "cycle " << cycle << ": " << app.windowTitle().toStdString();

        // Drags on the opened picture, which has no pure black of its own.
        for (int drag = 0; drag < kDragsPerCycle; ++drag) {
            // The handles come back when the program has handled the last release.
            std::optional<QPoint> handle;
            e2e::App::waitUntil([&] { return bool(handle = rightHandleCentre(app.screenshot(), origin)); }, 5000);
            ASSERT_TRUE(handle) << "cycle " << cycle << ", drag " << drag;
            if (drag % 2 == 0) {
                // Move the box away and back, pressed on its middle row a
                // quarter of the way in, clear of every handle.
                const QPoint from = origin + QPoint(100 + (handle->x() - 100) / 4, handle->y());
                app.drag(from, from + QPoint(60, 40), 4);
                app.drag(from + QPoint(60, 40), from, 4);
            } else {
                // Pull the right middle handle out, then push it back in the
                // next drag; each release fits the box to its text.
                app.drag(origin + *handle, origin + *handle + QPoint(drag == 1 ? 12 : -12, 0), 3);
            }
        }

        const QString output = dir.filePath(jpegTurn ? "out.bmp" : "out.jpg");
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
    EXPECT_LE(memoryAtEnd, memoryAfterFirstCycle * 11 / 10)
        << "after the first cycle " << memoryAfterFirstCycle << " kB, at the end " << memoryAtEnd << " kB";
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
