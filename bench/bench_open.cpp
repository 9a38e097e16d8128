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

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files/picture_dialog.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kPictureBytes = double(kWidth) * kHeight * 3;

// ---- The child: one open in a fresh program ----

long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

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
    form.FormCreate();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    if (fit)
        form.FitWindow1->trigger();
    QTest::qWait(200);

    // Idle: the window shown with its start-up picture. From here the peak counts anew.
    const long idleKb = statusKilobytes("VmRSS:");
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }

    PaintCounter counter;
    form.Image1->installEventFilter(&counter);
    QElapsedTimer timer;
    testing_support::answerNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<files::PictureDialog*>(modal);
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
    const long peakKb = statusKilobytes("VmHWM:");
    const long openKb = statusKilobytes("VmRSS:");
    if (form.Image1->picture().width() != kWidth || counter.paints == 0)
        return 1;
    std::ofstream(resultFile) << ms << " " << (peakKb - idleKb) << " " << (openKb - idleKb) << "\n";
    form.close();
    return 0;
}

// ---- The parent ----

// The same photo-like picture as the codec benchmark: smooth light, some
// texture and a little noise.
platform::Bitmap makePhoto()
{
    platform::Bitmap photo(kWidth, kHeight, platform::PixelFormat::Bgr24);
    std::vector<double> wideX(kWidth), fineX(kWidth), wideY(kHeight), fineY(kHeight);
    for (int x = 0; x < kWidth; ++x) {
        wideX[std::size_t(x)] = std::sin(x / 700.0);
        fineX[std::size_t(x)] = std::sin(x / 23.0);
    }
    for (int y = 0; y < kHeight; ++y) {
        wideY[std::size_t(y)] = std::cos(y / 900.0);
        fineY[std::size_t(y)] = std::cos(y / 31.0);
    }
    std::uint32_t noise = 1;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = photo.row(y);
        for (int x = 0; x < kWidth; ++x) {
            const double light = 110 + 70 * wideX[std::size_t(x)] * wideY[std::size_t(y)];
            const double texture = 25 * fineX[std::size_t(x)] * fineY[std::size_t(y)];
            for (int channel = 0; channel < 3; ++channel) {
                noise = noise * 1664525u + 1013904223u;
                const double value = light + texture * (channel + 1) / 2 + double(noise >> 28) - 8 + channel * 20;
                row[3 * x + channel] = std::uint8_t(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return photo;
}

struct Fixture {
    Fixture() : folder(std::filesystem::temp_directory_path() / ("photocaption-open-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(folder);
        const std::vector<std::uint8_t> jpeg = files::encodeJpeg(makePhoto());
        std::ofstream(photo(), std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                       std::streamsize(jpeg.size()));
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
    std::string photo() const { return (folder / "photo.jpg").string(); }
    std::string result() const { return (folder / "result.txt").string(); }
    std::filesystem::path folder;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Runs a command to its end with its output thrown away; its wall time in
// seconds, or nothing when it failed.
std::optional<double> runToEnd(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void OpenVsDjpeg(benchmark::State& state)
{
    const Fixture& f = fixture();
    const bool fit = state.range(0) != 0;
    double ours = 0, tool = 0, peak = 0, held = 0;
    for (auto _ : state) {
        std::filesystem::remove(f.result());
        if (!runToEnd({"/proc/self/exe", "--open-once", f.photo(), fit ? "fit" : "actual", f.result()})) {
            state.SkipWithError("the open in a fresh program failed");
            return;
        }
        double ms = 0, peakKb = 0, heldKb = 0;
        std::ifstream(f.result()) >> ms >> peakKb >> heldKb;
        const std::optional<double> djpeg =
            runToEnd({"djpeg", "-dct", "float", "-bmp", "-outfile", "/dev/null", f.photo()});
        if (!djpeg) {
            state.SkipWithError("cannot run djpeg");
            return;
        }
        state.SetIterationTime(ms / 1000);
        ours += ms / 1000;
        tool += *djpeg;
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
