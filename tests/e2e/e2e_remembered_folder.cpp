// The file dialogs' folder remembered from an earlier run is /proc, where a
// listing that reads the files would block: the window is still drawn at
// once, and a dialog showing /proc still takes keys.
#include "resources/builtin.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// A settings folder in which Qt's file dialogs remember /proc.
class RememberedProc {
public:
    RememberedProc()
    {
        QFile conf(dir_.file("QtProject.conf"));
        if (!conf.open(QIODevice::WriteOnly)
            || conf.write("[FileDialog]\nlastVisited=file:///proc\nviewMode=Detail\n") < 0)
            throw std::runtime_error("cannot write the settings");
    }
    e2e::Launch launch() const { return {.environment = {"XDG_CONFIG_HOME=" + dir_.path()}}; }

private:
    testing_support::TempDir dir_;
};

bool pictureShown(const e2e::App& app)
{
    const QRect window = app.windowGeometry();
    return e2e::findPicture(app.screenshot(), resources::defaultPicture(), QRect(window.left(), window.top(), 64, 160))
        .has_value();
}

TEST(RememberedFolder, TheWindowIsDrawnAtOnceWhenTheDialogsRememberProc)
{
    const RememberedProc settings;
    e2e::App app(settings.launch());
    EXPECT_TRUE(e2e::App::waitUntil([&] { return pictureShown(app); }, 5000)) << "the window was not drawn";
    EXPECT_EQ(app.close(), 0);
}

TEST(RememberedFolder, TheOpenDialogShowingProcStillTakesKeys)
{
    const testing_support::TempDir dir;
    const QString photo = dir.file("photo.jpg");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(photo, "JPEG"));

    const RememberedProc settings;
    e2e::App app(settings.launch());
    app.focusWindow(app.windowId());
    e2e::App::pressKeys("ctrl+o");
    const QString dialog = app.waitForWindow("Open");
    app.settle(80);
    app.focusWindow(dialog);
    // Into /proc, where the dialog lists what it finds.
    e2e::run("xdotool", {"type", "--delay", "8", "/proc"});
    e2e::App::pressKeys("Return");
    app.settle();
    // Still answering: a name typed now, in place of "/proc", opens the picture.
    app.focusWindow(dialog);
    e2e::App::pressKeys("ctrl+a");
    e2e::run("xdotool", {"type", "--delay", "8", photo});
    e2e::App::pressKeys("Return");
    EXPECT_TRUE(e2e::App::waitUntil([&] { return app.windowTitle() == photo; }, 10000))
        << "the window's title is " << app.windowTitle().toStdString();
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
