// A large photo captioned in the fitted view, with the real keyboard, menu
// and mouse: the caption lands where the user put it in the saved file.
#include "tests/e2e/e2e_support.h"
#include "tests/support/temp_dir.h"
#include "view/zoom.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 1500;
const QColor kBlue(20, 60, 200);

bool near(QRgb a, QColor b, int tolerance)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}


TEST(View, LargePhotoCaptionedInTheFittedViewIsSavedWithTheCaptionWherePut)
{
    const testing_support::TempDir dir;
    const QString input = dir.file("large.jpg");
    const QString output = dir.file("captioned.bmp");
    QImage photo(kWidth, kHeight, QImage::Format_RGB32);
    photo.fill(kBlue);
    ASSERT_TRUE(photo.save(input, "JPEG", 95));

    e2e::App app;
    app.pictureOrigin();
    ASSERT_TRUE(app.runDialogCommandToTitle("ctrl+o", "Open", input));
    app.settle();

    // View menu with Alt+V; its second item is the fitted view.
    app.focusWindow(app.windowId());
    e2e::App::pressKeys("alt+v");
    app.settle(80);
    e2e::App::pressKeys("Down");
    e2e::App::pressKeys("Return");
    app.settle();

    // The whole photo shows, shrunk into the panel.
    const QRect window = app.windowGeometry();
    QImage shot = app.screenshot();
    const std::optional<QRect> shown = e2e::boundsOf(shot, window, [](QRgb p) { return near(p, kBlue, 12); });
    ASSERT_TRUE(shown);
    ASSERT_LT(shown->width(), kWidth / 3) << "the photo is not shrunk";
    const view::Zoom zoom = view::makeZoom(shown->width(), kWidth);
    EXPECT_NEAR(shown->height(), kHeight * zoom.value(), 2) << "the proportions are kept";
    const auto toScreen = [&](int x, int y) {
        return shown->topLeft() + QPoint(int(view::windowPixel(x, zoom)), int(view::windowPixel(y, zoom)));
    };
    // The frame is drawn over the shrunk photo in window pixels: red next to the box's place.
    const QRect frameArea(toScreen(100, 80) - QPoint(4, 4), toScreen(225, 108) + QPoint(4, 4));
    EXPECT_TRUE(e2e::boundsOf(shot, frameArea, [](QRgb p) { return near(p, Qt::red, 10); }))
        << "no frame on the shrunk photo";

    // Drag the box to the lower right part of the photo. Shrunk, the box is
    // only a few window pixels high and its handles cover much of it: it is
    // taken between the left corner and the middle handles.
    app.drag(toScreen(130, 94), toScreen(2400, 1150));
    app.settle();
    shot = app.screenshot();
    const std::optional<QRect> frame = e2e::boundsOf(shot, *shown, [](QRgb p) { return near(p, Qt::red, 10); });
    ASSERT_TRUE(frame) << "no frame after the drag";
    EXPECT_GT(frame->left(), toScreen(kWidth / 2, 0).x());
    EXPECT_GT(frame->top(), toScreen(0, kHeight / 2).y());
    // Deselect with a click on the photo away from the box.
    app.click(toScreen(600, 300));
    app.settle();
    shot = app.screenshot();
    EXPECT_FALSE(e2e::boundsOf(shot, *shown, [](QRgb p) { return near(p, Qt::red, 10); })) << "the frame is still shown";

    ASSERT_TRUE(app.runDialogCommandToTitle("ctrl+alt+s", "Save As", output));
    ASSERT_TRUE(e2e::App::waitUntil([&] { return QFile::exists(output); }, 5000));

    const QImage saved(output, "BMP");
    ASSERT_EQ(saved.size(), QSize(kWidth, kHeight));
    // The caption's white glyphs are in the lower right part, and only there.
    const std::optional<QRect> caption =
        e2e::boundsOf(saved, saved.rect(), [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; });
    ASSERT_TRUE(caption) << "no caption in the saved photo";
    EXPECT_GT(caption->left(), kWidth / 2);
    EXPECT_GT(caption->top(), kHeight / 2);
    EXPECT_GT(caption->width(), 60);
    EXPECT_LT(caption->width(), 200);
    // Deselected: no frame was saved.
    EXPECT_FALSE(e2e::boundsOf(saved, saved.rect(), [](QRgb p) { return near(p, Qt::red, 40); }));

    EXPECT_EQ(app.close(), 0);
}

}  // namespace
