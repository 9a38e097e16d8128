// Opening a 6000 x 4000 photo in the window: from the open dialog's close to
// the picture on the screen (decoding, both pictures, the first paint),
// against `djpeg -dct float -bmp` on the same file as a whole process; and the
// memory the open picture takes above the idle program.
//
// Goals: open / djpeg at most 1.3; peak memory above the idle program at
// most 2.2 times the picture's bytes (6000 x 4000 x 3).
//
// Every open runs in a fresh process of this program (--open-once), so that
// neither the fixture's memory nor a previous open's pages count; djpeg runs
// right after it, so both see the same machine load.
#include "files/jpeg_codec.h"
#include "platform/application.h"
#include "platform/image_control.h"
#include "tests/support/form_probe.h"
#include "tests/support/test_support.h"
#include "bench_photo_folder.h"
#include "bench_process.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "dialogs/picture_dialog.h"


namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kPictureBytes = double(kWidth) * kHeight * 3;

// ---- The child: one open in a fresh program ----

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

int openOnce(int argc, char** argv, const QString& path, bool fit, const std::string& resultFile)
{
    platform::Application application(argc, argv);
    application.Initialize();
    testing_support::FormProbe form;
    if (!bench::showWindow(form))
        return 1;
    if (fit)
        form.FitWindow1->trigger();
    QTest::qWait(200);

    // Idle: the window shown with its start-up picture. From here the peak counts anew.
    const long idleKb = bench::statusKilobytes("VmRSS:");
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }

    PaintCounter counter;
    form.Image1->installEventFilter(&counter);
    QElapsedTimer timer;
    testing_support::answerNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<dialogs::PictureDialog*>(modal);
        // Let the dialog finish its thumbnails first: they are not part of opening.
        QTest::qWait(1500);
        dialog->fileNameEdit()->setText(path);
        counter.paints = 0;
        timer.start();
        QTest::keyClick(dialog->fileNameEdit(), Qt::Key_Return);
    });
    form.N1->trigger();
    while (counter.paints == 0 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const long peakKb = bench::statusKilobytes("VmHWM:");
    const long openKb = bench::statusKilobytes("VmRSS:");
    if (form.Image1->picture().width() != kWidth || counter.paints == 0)
        return 1;
    std::ofstream(resultFile) << ms << " " << (peakKb - idleKb) << " " << (openKb - idleKb) << "\n";
    form.close();
    return 0;
}

// ---- The parent ----

bench::PhotoFolder& fixture()
{
    static bench::PhotoFolder instance("photocaption-open", kWidth, kHeight);
    return instance;
}

void OpenVsDjpeg(benchmark::State& state)
{
    const bench::PhotoFolder& f = fixture();
    const bool fit = state.range(0) != 0;
    double ours = 0, tool = 0, peak = 0, held = 0;
    for (auto _ : state) {
        std::filesystem::remove(f.result());
        if (!bench::runTool({"/proc/self/exe", "--open-once", f.photo(), fit ? "fit" : "actual", f.result()})) {
            state.SkipWithError("the open in a fresh program failed");
            return;
        }
        double ms = 0, peakKb = 0, heldKb = 0;
        std::ifstream(f.result()) >> ms >> peakKb >> heldKb;
        const std::optional<bench::Seconds> djpeg =
            bench::runTool({"djpeg", "-dct", "float", "-bmp", "-outfile", "/dev/null", f.photo()});
        if (!djpeg) {
            state.SkipWithError("cannot run djpeg");
            return;
        }
        state.SetIterationTime(ms / 1000);
        ours += ms / 1000;
        tool += djpeg->wall;
        peak = std::max(peak, peakKb * 1024);
        held = std::max(held, heldKb * 1024);
    }
    const double iterations = double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / iterations;
    state.counters["djpeg_ms"] = 1000 * tool / iterations;
    state.counters["ratio"] = ours / tool;
    state.counters["peak_x_picture"] = peak / kPictureBytes;
    state.counters["held_x_picture"] = held / kPictureBytes;
}
BENCHMARK(OpenVsDjpeg)->ArgName("fit")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 5 && std::strcmp(argv[1], "--open-once") == 0) {
        int childArgc = 1;
        return openOnce(childArgc, argv, QString::fromLocal8Bit(argv[2]), std::strcmp(argv[3], "fit") == 0, argv[4]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
