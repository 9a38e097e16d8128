// The program started the way the desktop starts it: with a file to open,
// with Qt's own arguments, in the user's language.
#include "core/bitmap_qimage.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// A picture unlike the start-up one, saved as a 24-bit BMP so that the screen
// shows its pixels exactly.
QString writePicture(const testing_support::TempDir& dir, const QString& name, platform::Bitmap* shown)
{
    QImage image(400, 300, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 5) % 256, (y * 40 + x) % 256, (x * 7 + y * 13) % 256));
    const QString path = dir.file(name);
    if (!image.save(path, "BMP"))
        throw std::runtime_error("cannot write the test picture");
    *shown = platform::bitmapFromImage(image);
    return path;
}

// Where the window shows `picture`, if it does.
std::optional<QPoint> pictureOnScreen(e2e::App& app, const platform::Bitmap& picture)
{
    const QRect window = app.windowGeometry();
    return e2e::findPicture(app.screenshot(), picture, QRect(window.left(), window.top(), 64, 160));
}

struct StartCase {
    const char* name;
    QStringList before;  // arguments in front of the picture's path
};

class OpenAtStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(OpenAtStart, ThePictureNamedOnTheCommandLineIsShownWithItsPathAsTitle)
{
    const testing_support::TempDir dir;
    platform::Bitmap picture;
    const QString path = writePicture(dir, QString::fromUtf8("布拉格 風景.bmp"), &picture);

    e2e::App app(e2e::Launch{.arguments = GetParam().before + QStringList{path}, .title = path});
    EXPECT_EQ(app.windowTitle(), path);
    app.settle();
    // Only the main window: no error or message box.
    EXPECT_EQ(app.visibleWindows(), QStringList{app.windowId()});
    const std::optional<QPoint> origin = pictureOnScreen(app, picture);
    ASSERT_TRUE(origin) << "the opened picture is not on the screen";
    // The caption box, framed, where it stands at start-up, on the new picture.
    const std::optional<QRect> frame = e2e::frameOnScreen(app.screenshot(), *origin, &picture);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->topLeft(), QPoint(100, 80));

    // Nothing changed since the open: the window closes without a question.
    EXPECT_EQ(app.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Arguments, OpenAtStart,
                         ::testing::Values(StartCase{"path_alone", {}},
                                           // Qt takes its own options out before the program looks.
                                           StartCase{"after_qts_own_options", {"-platform", "xcb", "-style", "fusion"}},
                                           StartCase{"after_double_dash", {"--"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenAtStart, AnotherExtensionIsRefusedAsTheOpenDialogWould)
{
    const testing_support::TempDir dir;
    platform::Bitmap picture;
    const QString bmp = writePicture(dir, "photo.bmp", &picture);
    const QString gif = dir.file("photo.gif");
    ASSERT_TRUE(QFile::copy(bmp, gif));

    e2e::App app(e2e::Launch{.arguments = {gif}});
    // The message box carries the application's title; Enter answers it.
    const QString message = app.waitForWindow("photocaption");
    app.settle();
    app.focusWindow(message);
    e2e::App::pressKeys("Return");
    ASSERT_TRUE(e2e::App::waitUntil([&] { return app.visibleWindows() == QStringList{app.windowId()}; }, 10000));
    EXPECT_EQ(app.windowTitle(), "Form1");
    EXPECT_NO_THROW(app.pictureOrigin()) << "the start-up picture stays";
    EXPECT_EQ(app.close(), 0);
}

TEST(Language, QtsOwnDialogsSpeakTheUsersLanguage)
{
    // The open dialog's title, which Qt gives it, as Qt's Traditional Chinese
    // translation has it.
    QTranslator translator;
    ASSERT_TRUE(translator.load(QLocale(QLocale::Chinese, QLocale::Taiwan), "qtbase", "_",
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    const QString openTitle = translator.translate("QFileDialog", "Open");
    ASSERT_FALSE(openTitle.isEmpty());
    ASSERT_NE(openTitle, "Open");

    e2e::App app(e2e::Launch{.environment = {"LANG=zh_TW.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="}});
    // The program's own title stays.
    EXPECT_EQ(app.windowTitle(), "Form1");
    app.focusWindow(app.windowId());
    e2e::App::pressKeys("ctrl+o");
    const QString dialog = app.waitForWindow(openTitle);
    app.settle();
    app.focusWindow(dialog);
    e2e::App::pressKeys("Escape");
    ASSERT_TRUE(e2e::App::waitUntil([&] { return app.visibleWindows() == QStringList{app.windowId()}; }, 10000));
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
