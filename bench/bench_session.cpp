// The memory of a whole editing session on a 6000 x 4000 photo: open it, move
// the caption, save it (regular JPEG save), save it keeping its blocks, copy
// it to the clipboard. Reported above the idle program, as times the
// picture's bytes (6000 x 4000 x 3):
//
//   peak_x_picture: the highest the program's memory went during the session
//   held_x_picture: what it holds once the session is over
//
// Goals: peak at most 2.5, held at most 2.2, for a photo as cameras code it
// (own_file:0). A file as this program saves it (own_file:1) is several
// times larger: the open holds it beside both pictures while its blocks are
// indexed, and the save keeping the blocks holds it and the spliced file
// while it works. The session runs in a fresh
// process of this program (--session-once), so that neither the fixture's
// memory nor an earlier session's pages count.
#include "files/jpeg_codec.h"
#include "platform/application.h"
#include "platform/image_control.h"
#include "tests/support/form_probe.h"
#include "tests/support/test_support.h"
#include "bench_photo_folder.h"
#include "bench_process.h"

#include "dialogs/picture_dialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kPictureBytes = double(kWidth) * kHeight * 3;

// ---- The child: one session in a fresh program ----

// Types `path` into the next picture dialog and presses Enter.
void answerDialogWith(const QString& path)
{
    testing_support::answerNextModal([path](QWidget* modal) {
        auto* dialog = qobject_cast<dialogs::PictureDialog*>(modal);
        if (!dialog)
            return;
        // Let the dialog finish its thumbnails first, as a user looking at them would.
        QTest::qWait(1500);
        dialog->fileNameEdit()->setText(path);
        QTest::keyClick(dialog->fileNameEdit(), Qt::Key_Return);
    });
}

int sessionOnce(int argc, char** argv, const QString& photo, const QString& folder, const std::string& resultFile)
{
    platform::Application application(argc, argv);
    application.Initialize();
    testing_support::FormProbe form;
    if (!bench::showWindow(form))
        return 1;
    QTest::qWait(200);

    // Idle: the window shown with its start-up picture. From here the peak counts anew.
    const long idleKb = bench::statusKilobytes("VmRSS:");
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }

    answerDialogWith(photo);
    form.N1->trigger();
    if (form.Image1->picture().width() != kWidth)
        return 1;
    form.Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, 150, 90);
    form.Image1MouseMove(platform::ssLeft, 190, 140);
    form.Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 190, 140);
    answerDialogWith(folder + "/saved.jpg");
    form.N2->trigger();
    answerDialogWith(folder + "/kept.jpg");
    form.SaveKeepingBlocks1->trigger();
    form.CopyPicture1->trigger();
    QTest::qWait(200);

    const long peakKb = bench::statusKilobytes("VmHWM:");
    const long heldKb = bench::statusKilobytes("VmRSS:");
    if (!std::filesystem::exists((folder + "/saved.jpg").toStdString())
        || !std::filesystem::exists((folder + "/kept.jpg").toStdString()))
        return 1;
    std::ofstream(resultFile) << (peakKb - idleKb) << " " << (heldKb - idleKb) << "\n";
    form.close();
    return 0;
}

// ---- The parent ----

// Argument 0: a camera-like photo; 1: a file as this program saves it,
// several times larger for the same picture.
void EditingSession(benchmark::State& state)
{
    const bench::PhotoCoding coding = state.range(0) == 0 ? bench::PhotoCoding::CameraLike : bench::PhotoCoding::ProgramsOwn;
    bench::PhotoFolder f(coding == bench::PhotoCoding::CameraLike ? "photocaption-session-camera" : "photocaption-session-own",
                         kWidth, kHeight, coding);
    double peak = 0, held = 0;
    for (auto _ : state) {
        std::filesystem::remove(f.result());
        std::filesystem::remove(f.folder / "saved.jpg");
        std::filesystem::remove(f.folder / "kept.jpg");
        if (!bench::runTool({"/proc/self/exe", "--session-once", f.photo(), f.folder.string(), f.result()})) {
            state.SkipWithError("the session in a fresh program failed");
            return;
        }
        double peakKb = 0, heldKb = 0;
        std::ifstream(f.result()) >> peakKb >> heldKb;
        peak = std::max(peak, peakKb * 1024);
        held = std::max(held, heldKb * 1024);
    }
    state.counters["peak_x_picture"] = peak / kPictureBytes;
    state.counters["held_x_picture"] = held / kPictureBytes;
}
BENCHMARK(EditingSession)->ArgName("own_file")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 5 && std::strcmp(argv[1], "--session-once") == 0) {
        int childArgc = 1;
        return sessionOnce(childArgc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), argv[4]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
