// The caption's outline and a saved style through the menu 文字, with the
// real keyboard and mouse.
#include "styles/settings.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/temp_dir.h"

#include <QImage>
#include <gtest/gtest.h>
#include <optional>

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


// Alt+T, then `downs` items further down the menu 文字.
void textMenuItem(const e2e::App& app, int downs)
{
    app.focusWindow(app.windowId());
    e2e::App::pressKeys("alt+t");
    app.settle(80);
    for (int i = 0; i < downs; ++i)
        e2e::App::pressKeys("Down");
}

TEST(CaptionStyle, AStyleSavedOnOnePictureCaptionsALargePhotoOpenedLaterAtTheLowerRight)
{
    const testing_support::TempDir config;
    const testing_support::TempDir dir;
    const QString settingsFile = config.file("photocaption/settings.json");
    const QString input = dir.file("large.jpg");
    const QString output = dir.file("captioned.bmp");
    constexpr int kWidth = 3000;
    constexpr int kHeight = 2000;
    QImage photo(kWidth, kHeight, QImage::Format_RGB32);
    photo.fill(QColor(20, 60, 30));
    ASSERT_TRUE(photo.save(input, "JPEG", 95));

    styles::Placement placement;
    {
        e2e::App app(e2e::Launch{.environment = {"XDG_CONFIG_HOME=" + config.path()}});
        // The box dragged from its start-up place to the lower right of the picture.
        app.drag(app.screenPoint(160, 94), app.screenPoint(160 + 400, 94 + 262));
        app.settle();
        const std::optional<QRect> frame = e2e::frameOnScreen(app.screenshot(), app.pictureOrigin());
        ASSERT_TRUE(frame) << "no frame after the drag";
        ASSERT_GT(frame->left(), 690 / 2);
        ASSERT_GT(frame->top(), 404 / 2);

        // 儲存樣式… is the fourth item; its dialog asks the name.
        textMenuItem(app, 3);
        e2e::App::pressKeys("Return");
        const QString question = app.waitForWindow(QStringLiteral("儲存樣式"));
        app.settle(80);
        app.focusWindow(question);
        app.type("corner");
        e2e::App::pressKeys("Return");
        ASSERT_TRUE(e2e::App::waitUntil([&] { return styles::loadSettings(settingsFile).settings.styles.size() == 1; }))
            << "the style was not written";

        // 開啟圖片時套用 is the seventh item; the style stands after 不套用 in it.
        textMenuItem(app, 6);
        e2e::App::pressKeys("Right");
        app.settle(80);
        e2e::App::pressKeys("Down");
        e2e::App::pressKeys("Return");
        ASSERT_TRUE(e2e::App::waitUntil([&] {
            return styles::loadSettings(settingsFile).settings.applyOnOpen == "corner";
        })) << "the choice was not written";
        const styles::Settings settings = styles::loadSettings(settingsFile).settings;
        placement = settings.styles.at(0).placement;
        EXPECT_EQ(placement.anchor, styles::Anchor::BottomRight);
        // Ended without a word: everything was written as it was chosen.
    }

    // The next start opens the large photo from the command line.
    e2e::App app(
        e2e::Launch{.arguments = {input}, .environment = {"XDG_CONFIG_HOME=" + config.path()}, .title = input});
    // Fitted into the window, the whole photo shows with the box at the lower right.
    app.focusWindow(app.windowId());
    e2e::App::pressKeys("ctrl+0");
    app.settle();
    const QImage shot = app.screenshot();
    const QRect window = app.windowGeometry();
    const auto isPhoto = [](QRgb p) {
        return std::abs(qRed(p) - 20) <= 12 && std::abs(qGreen(p) - 60) <= 12 && std::abs(qBlue(p) - 30) <= 12;
    };
    const std::optional<QRect> shown = e2e::boundsOf(shot, window, isPhoto);
    ASSERT_TRUE(shown);
    const double zoom = double(shown->width()) / kWidth;
    const std::optional<QRect> shownFrame =
        e2e::boundsOf(shot, *shown, [](QRgb p) { return qRed(p) > 220 && qGreen(p) < 40 && qBlue(p) < 40; });
    ASSERT_TRUE(shownFrame) << "no frame on the fitted photo";
    // The box's place as fractions of the picture, as saved, in window pixels.
    const double right = kWidth * (1 + placement.offsetX) * zoom;
    const double bottom = kHeight * (1 + placement.offsetY) * zoom;
    EXPECT_NEAR(shownFrame->right() + 1 - shown->left(), right, 3);
    EXPECT_NEAR(shownFrame->bottom() + 1 - shown->top(), bottom, 3);
    EXPECT_NEAR(shownFrame->height(), kHeight * placement.height * zoom, 3);

    // In the saved photo: the caption's glyphs inside the box at its new size.
    ASSERT_TRUE(app.runDialogCommandToTitle("ctrl+alt+s", "Save As", output));
    ASSERT_TRUE(e2e::App::waitUntil([&] { return QFile::exists(output); }, 5000));
    const QImage saved(output, "BMP");
    ASSERT_EQ(saved.size(), QSize(kWidth, kHeight));
    const std::optional<QRect> glyphs =
        e2e::boundsOf(saved, saved.rect(), [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; });
    ASSERT_TRUE(glyphs) << "no caption in the saved photo";
    const double height = kHeight * placement.height;
    EXPECT_LE(glyphs->right(), kWidth * (1 + placement.offsetX) + 1);
    EXPECT_LE(glyphs->bottom(), kHeight * (1 + placement.offsetY) + 1);
    EXPECT_GE(glyphs->top(), kHeight * (1 + placement.offsetY) - height - 1);
    EXPECT_GT(glyphs->height(), height / 2) << "the caption has the style's height";
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
