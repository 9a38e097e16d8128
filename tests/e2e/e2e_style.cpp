// The caption's outline through the menu 文字, with the real keyboard.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

namespace {

// The start-up box and how far its outline may reach beyond it.
const QRect kBox(100, 80, 125, 28);
constexpr int kReach = 4;

int luma(QRgb pixel)
{
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

// Alt+T opens the menu on its first item, 描邊; Enter chooses it.
void toggleOutline(const e2e::App& app)
{
    app.focusWindow(app.windowId());
    e2e::App::pressKeys("alt+t");
    app.settle();
    e2e::App::pressKeys("Return");
    app.settle();
}

TEST(CaptionStyle, OutlineFromTheTextMenuRingsTheCaptionInDark)
{
    e2e::App app;
    const QPoint origin = app.pictureOrigin();
    const QImage before = app.screenshot();

    toggleOutline(app);
    const QImage outlined = app.screenshot();

    // Newly dark pixels around the caption, each beside a light caption pixel.
    const QRect around = kBox.adjusted(-kReach, -kReach, kReach, kReach);
    int ring = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            if (luma(outlined.pixel(at)) >= 60 || luma(before.pixel(at)) < 60)
                continue;
            bool besideCaption = false;
            for (int dy = -4; dy <= 4 && !besideCaption; ++dy)
                for (int dx = -4; dx <= 4 && !besideCaption; ++dx)
                    besideCaption = luma(outlined.pixel(at + QPoint(dx, dy))) >= 200;
            EXPECT_TRUE(besideCaption) << "dark pixel away from the glyphs at " << x << "," << y;
            ++ring;
        }
    EXPECT_GT(ring, 150) << "the outline shows round the caption";

    // Nothing changed on the picture away from the caption.
    for (int y = 0; y < e2e::kShownHeight; ++y)
        for (int x = 0; x < e2e::kShownWidth; ++x) {
            if (around.contains(x, y))
                continue;
            const QPoint at = origin + QPoint(x, y);
            ASSERT_EQ(outlined.pixel(at), before.pixel(at)) << "changed far from the caption at " << x << "," << y;
        }

    // Chosen again, the outline goes and the caption looks as it did.
    toggleOutline(app);
    const QImage plain = app.screenshot();
    for (int y = 0; y < e2e::kShownHeight; ++y)
        for (int x = 0; x < e2e::kShownWidth; ++x) {
            const QPoint at = origin + QPoint(x, y);
            ASSERT_EQ(plain.pixel(at), before.pixel(at)) << "at " << x << "," << y;
        }
}

}  // namespace
