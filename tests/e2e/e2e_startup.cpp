#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

namespace {

// The handles of the start-up box (Left, Top in the panel); each covers picture
// columns Left - 1 .. Left + 5 and rows Top - 1 .. Top + 5.
constexpr QPoint kHandles[] = {{98, 92}, {159, 78}, {222, 92}, {159, 105}, {98, 78}, {222, 78}, {222, 105}, {98, 105}};

bool underHandle(int x, int y)
{
    for (const QPoint handle : kHandles)
        if (x >= handle.x() - 1 && x <= handle.x() + 5 && y >= handle.y() - 1 && y <= handle.y() + 5)
            return true;
    return false;
}

bool isFramePixel(QRgb pixel)
{
    const QRgb rgb = pixel & 0xFFFFFF;
    return rgb == 0xFF0000 || rgb == 0xFFFFFF;
}

TEST(Startup, ShowsTheDefaultPictureWithTheFramedCaptionBox)
{
    e2e::App app;
    EXPECT_EQ(app.windowTitle(), "Form1");

    const QPoint origin = app.pictureOrigin();
    const QImage shot = app.screenshot();
    // The frame's lines lie on columns 100 and 224 and rows 80 and 107, alternating red and white.
    int red = 0;
    const auto checkFrame = [&](int x, int y) {
        if (underHandle(x, y))
            return;
        const QRgb pixel = shot.pixel(origin + QPoint(x, y));
        EXPECT_TRUE(isFramePixel(pixel)) << "at " << x << "," << y;
        red += (pixel & 0xFFFFFF) == 0xFF0000;
    };
    for (int x = 100; x <= 224; ++x) {
        checkFrame(x, 80);
        checkFrame(x, 107);
    }
    for (int y = 80; y <= 107; ++y) {
        checkFrame(100, y);
        checkFrame(224, y);
    }
    EXPECT_GT(red, 80);
    // A handle: white inside with a black ring, centred on the frame's top-left corner.
    EXPECT_EQ(shot.pixel(origin + QPoint(100, 80)) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shot.pixel(origin + QPoint(97, 80)) & 0xFFFFFF, 0x000000u);
}

TEST(Startup, ClosingTheWindowEndsTheProcessWithZero)
{
    e2e::App app;
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
