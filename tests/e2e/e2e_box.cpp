// Moving, resizing, deselecting and reselecting the caption box with the real
// mouse, checked on screenshots.
#include "resources/builtin.h"
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using e2e::kShownHeight;
using e2e::kShownWidth;

QRgb rgbAt(const QImage& shot, QPoint at)
{
    return shot.pixel(at) & 0xFFFFFF;
}

// The frame without the start-up picture's own red pixels.
std::optional<QRect> frameOnScreen(const QImage& shot, QPoint origin)
{
    const platform::Bitmap picture = resources::defaultPicture();
    return e2e::frameOnScreen(shot, origin, &picture);
}

// Pixels of `area` (picture coordinates) that the screen shows unlike the
// start-up picture.
int changedPixels(const QImage& shot, QPoint origin, const QRect& area)
{
    const platform::Bitmap picture = resources::defaultPicture();
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            changed += rgbAt(shot, origin + QPoint(x, y)) != picture.pixel(x, y);
    return changed;
}

// A handle centred on picture point `centre`: white inside, black ring 3 pixels out.
void expectHandleAt(const QImage& shot, QPoint origin, QPoint centre)
{
    EXPECT_EQ(rgbAt(shot, origin + centre), 0xFFFFFFu) << centre.x() << "," << centre.y();
    EXPECT_EQ(rgbAt(shot, origin + centre - QPoint(3, 0)), 0x000000u) << centre.x() << "," << centre.y();
}

TEST(CaptionBox, DraggedWithTheMouseMovesFrameCaptionAndHandles)
{
    e2e::App app;
    const QPoint origin = app.pictureOrigin();
    ASSERT_EQ(frameOnScreen(app.screenshot(), origin), QRect(QPoint(100, 80), QPoint(224, 107)));

    app.drag(app.screenPoint(150, 90), app.screenPoint(250, 190));
    app.settle();
    const QImage shot = app.screenshot();

    // Box (200, 180)-(325, 208): the grab point went with the pointer.
    EXPECT_EQ(frameOnScreen(shot, origin), QRect(QPoint(200, 180), QPoint(324, 207)));
    expectHandleAt(shot, origin, QPoint(200, 180));
    expectHandleAt(shot, origin, QPoint(324, 207));
    // Nothing is left where the box was, nor anywhere else away from it.
    EXPECT_EQ(changedPixels(shot, origin, QRect(90, 70, 150, 50)), 0);
    EXPECT_EQ(changedPixels(shot, origin, QRect(0, 0, kShownWidth, 170)), 0);
    EXPECT_EQ(changedPixels(shot, origin, QRect(0, 220, kShownWidth, kShownHeight - 220)), 0);
    // The caption went along: the box area differs from the picture.
    EXPECT_GT(changedPixels(shot, origin, QRect(205, 185, 110, 18)), 50);
}

TEST(CaptionBox, RightHandleDraggedWithTheMouseEnlargesBoxAndCaption)
{
    e2e::App app;
    const QPoint origin = app.pictureOrigin();
    const int captionBefore = changedPixels(app.screenshot(), origin, QRect(101, 81, 123, 26));

    // Handle 2 is centred on picture point (224, 94).
    app.drag(app.screenPoint(224, 94), app.screenPoint(274, 94));
    app.settle();
    const QImage shot = app.screenshot();

    const std::optional<QRect> frame = frameOnScreen(shot, origin);
    ASSERT_TRUE(frame);
    // The left edge stays; the height follows the wider box (a fifth of about
    // 175 pixels for five characters) re-centred on the handle's row; the
    // right edge is fitted to the larger caption at the release.
    EXPECT_EQ(frame->left(), 100);
    EXPECT_GE(frame->height(), 32);
    EXPECT_LE(frame->height(), 40);
    EXPECT_NEAR(frame->center().y(), 95, 3);
    EXPECT_GT(frame->width(), 125);
    expectHandleAt(shot, origin, frame->topLeft());
    expectHandleAt(shot, origin, frame->bottomRight());
    EXPECT_GT(changedPixels(shot, origin, frame->adjusted(1, 1, -1, -1)), captionBefore);
    // Nothing changed away from the box.
    EXPECT_EQ(changedPixels(shot, origin, QRect(0, 140, kShownWidth, kShownHeight - 140)), 0);
}

TEST(CaptionBox, ClickOutsideShowsThePlainLookAndADoubleClickSelectsAgain)
{
    e2e::App app;
    const QPoint origin = app.pictureOrigin();

    app.click(app.screenPoint(400, 300));
    app.settle();
    QImage shot = app.screenshot();
    EXPECT_EQ(frameOnScreen(shot, origin), std::nullopt);
    // No handle is left: the top-left handle's ring shows the picture again.
    EXPECT_EQ(changedPixels(shot, origin, QRect(96, 76, 9, 9)), 0);
    EXPECT_GT(changedPixels(shot, origin, QRect(101, 81, 123, 26)), 50);

    app.doubleClick(app.screenPoint(150, 90));
    app.settle();
    shot = app.screenshot();
    EXPECT_EQ(frameOnScreen(shot, origin), QRect(QPoint(100, 80), QPoint(224, 107)));
    expectHandleAt(shot, origin, QPoint(100, 80));
}

}  // namespace
