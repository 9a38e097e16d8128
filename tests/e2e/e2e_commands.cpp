// Typing and confirming a new caption with the real keyboard and mouse.
#include "core/canvas.h"
#include "resources/builtin.h"
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

namespace {

bool isFramePixel(QRgb pixel)
{
    const QRgb rgb = pixel & 0xFFFFFF;
    return rgb == 0xFF0000 || rgb == 0xFFFFFF;
}

// The caption's width in the face the program starts with (none chosen) at the box height.
int captionWidth(const QString& text)
{
    platform::LogFont font;
    font.height = 28;
    platform::Canvas canvas;
    canvas.setFont(font);
    return canvas.TextWidth(text);
}

TEST(CaptionCommands, DoubleClickTypeAndEnterFitTheBoxToTheNewCaption)
{
    e2e::App app;
    const QPoint origin = app.pictureOrigin();
    const QRect window = app.windowGeometry();
    const QRect statusLine(window.left(), window.bottom() - 18, window.width(), 19);
    const QImage before = app.screenshot();

    app.doubleClick(app.screenPoint(150, 95));
    app.settle();
    app.key("ctrl+a");
    app.type("Praha");
    app.key("Return");
    app.settle();
    const QImage after = app.screenshot();

    const int right = 100 + captionWidth("Praha");
    ASSERT_LT(right, 224) << "the new caption must be narrower than the start-up box for this test";
    // The frame's right line now stands on the text's end; the left line and the rows stay.
    for (int y = 84; y <= 103; ++y) {
        if (y >= 91 && y <= 97)
            continue;  // under the side handles; the corner handles cover the rows above and below
        EXPECT_TRUE(isFramePixel(after.pixel(origin + QPoint(right - 1, y)))) << "right line at y " << y;
        EXPECT_TRUE(isFramePixel(after.pixel(origin + QPoint(100, y)))) << "left line at y " << y;
    }
    // Where the old right line was, the picture shows through again.
    const platform::Bitmap& picture = resources::defaultPicture();
    for (int y = 82; y <= 88; ++y)
        EXPECT_EQ(after.pixel(origin + QPoint(224, y)) & 0xFFFFFF, picture.pixel(224, y)) << "y " << y;
    // The right middle handle moved with the edge: its black ring's right end.
    EXPECT_EQ(after.pixel(origin + QPoint(right + 2, 94)) & 0xFFFFFF, 0x000000u);

    // Confirming does not write the status line: it still shows the start-up box.
    EXPECT_EQ(after.copy(statusLine), before.copy(statusLine));
}

}  // namespace
