// One step of a caption box drag on a big picture against the same step on
// the built-in picture and against one copy of the whole big picture. A step
// restores only what the last step drew, so its cost must not grow with the
// picture.
//
// Goals: step(6000 x 4000) / step(690 x 404) under 1.5, and
// step(6000 x 4000) / memcpy(6000 x 4000 x 3 bytes) under 0.25. With the
// caption's outline and shadow on, a step costs at most twice the plain step;
// a 400-pixel caption shows how that ratio holds for big captions.
#include "tests/support/form_probe.h"
#include "platform/application.h"
#include "platform/image_control.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A photo-like 24-bit picture, filled row by row (fast even for 24 megapixels).
platform::Bitmap gradientPicture(int width, int height)
{
    platform::Bitmap picture(width, height, platform::PixelFormat::Bgr24);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.row(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = std::uint8_t(((x / 8 + y / 8) % 2) ? 200 : 40);
            row[3 * x + 1] = std::uint8_t(y * 255 / height);
            row[3 * x + 2] = std::uint8_t(x * 255 / width);
        }
    }
    return picture;
}

// The main window on the offscreen platform, showing a picture of the given
// size with the default box grabbed for a drag.
std::unique_ptr<testing_support::FormProbe> windowWithPicture(int width, int height)
{
    auto form = std::make_unique<testing_support::FormProbe>();
    form->FormCreate();
    form->show();
    QCoreApplication::processEvents();
    const platform::Bitmap picture = gradientPicture(width, height);
    form->Image1->setPicture(picture);
    form->BackImage->setPicture(picture);
    form->RedrawSelected();
    form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, 150, 90);
    QCoreApplication::processEvents();
    return form;
}

void DragStep(benchmark::State& state)
{
    const auto form = windowWithPicture(int(state.range(0)), int(state.range(1)));
    // A few pixels back and forth, as a hand moves the mouse.
    bool forth = false;
    for (auto _ : state) {
        forth = !forth;
        form->Image1MouseMove(platform::ssLeft, forth ? 303 : 300, forth ? 202 : 200);
    }
    form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 300, 200);
    form->close();
}
BENCHMARK(DragStep)->Args({690, 404})->Args({6000, 4000})->Unit(benchmark::kMicrosecond);

void HandleStep(benchmark::State& state)
{
    const auto form = windowWithPicture(int(state.range(0)), int(state.range(1)));
    form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 150, 90);
    platform::Shape* handle = form->Shap[6];
    form->Shap_MouseDown(handle, platform::MouseButton::Left, platform::ssLeft, 3, 3);
    bool forth = false;
    for (auto _ : state) {
        forth = !forth;
        form->Shap_MouseMove(handle, platform::ssLeft, forth ? 6 : 0, 3);
    }
    form->Shap_MouseUp(handle, platform::MouseButton::Left, platform::ssLeft, 3, 3);
    form->close();
}
BENCHMARK(HandleStep)->Args({690, 404})->Args({6000, 4000})->Unit(benchmark::kMicrosecond);

// The same box drag step with the caption's outline and shadow on against
// it plain, taken in turns on one window and timed on the thread's own CPU
// clock, so that other work on the machine weighs on both alike.
double threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

void StyledOverPlainDragStep(benchmark::State& state)
{
    const auto form = windowWithPicture(int(state.range(0)), int(state.range(1)));
    const int captionHeight = int(state.range(2));
    if (captionHeight != form->BoxBottom - form->BoxTop) {
        // A taller caption, fitted and grabbed again as a user leaves it.
        form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 150, 90);
        form->BoxBottom = form->BoxTop + captionHeight;
        form->RedrawSelected();
        form->BoxRight = form->BoxLeft + form->CaptionTextWidth();
        form->RedrawSelected();
        form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, 150, 90);
    }
    double plain = 0;
    double styled = 0;
    bool forth = false;
    for (auto _ : state) {
        for (const bool withStyle : {forth, !forth}) {
            form->OutlineOn = withStyle;
            form->ShadowOn = withStyle;
            const double start = threadCpuNanoseconds();
            form->Image1MouseMove(platform::ssLeft, forth ? 303 : 300, forth ? 202 : 200);
            (withStyle ? styled : plain) += threadCpuNanoseconds() - start;
            forth = !forth;
        }
    }
    state.counters["plain_us"] = benchmark::Counter(plain / 1000.0 / double(state.iterations()));
    state.counters["styled_us"] = benchmark::Counter(styled / 1000.0 / double(state.iterations()));
    state.counters["styled_over_plain"] = plain > 0 ? styled / plain : 0;
    form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 300, 200);
    form->close();
}
BENCHMARK(StyledOverPlainDragStep)
    ->Args({690, 404, 28})
    ->Args({6000, 4000, 28})
    ->Args({6000, 4000, 400})
    ->Unit(benchmark::kMicrosecond);

void CopyWholePicture(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 3;
    std::vector<std::uint8_t> from(bytes, 7), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CopyWholePicture)->Args({6000, 4000})->Unit(benchmark::kMicrosecond);

// Prints as usual and keeps each benchmark's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters)
                counters[run.benchmark_name() + ":" + name] = counter.value;
        }
    }

    std::map<std::string, double> microseconds;
    std::map<std::string, double> counters;
};

void printRatio(const RatioReporter& reporter, const char* label, const std::string& a, const std::string& b,
                double goal)
{
    const auto ta = reporter.microseconds.find(a);
    const auto tb = reporter.microseconds.find(b);
    if (ta == reporter.microseconds.end() || tb == reporter.microseconds.end() || tb->second <= 0)
        return;
    const double ratio = ta->second / tb->second;
    std::printf("%-40s %8.3f  (goal < %.2f: %s)\n", label, ratio, goal, ratio < goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    platform::Application application(argc, argv);
    application.Initialize();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printRatio(reporter, "drag step 6000x4000 / 690x404", "DragStep/6000/4000", "DragStep/690/404", 1.5);
    printRatio(reporter, "drag step 6000x4000 / memcpy 6000x4000", "DragStep/6000/4000", "CopyWholePicture/6000/4000",
               0.25);
    printRatio(reporter, "handle step 6000x4000 / 690x404", "HandleStep/6000/4000", "HandleStep/690/404", 1.5);
    printRatio(reporter, "handle step 6000x4000 / memcpy 6000x4000", "HandleStep/6000/4000",
               "CopyWholePicture/6000/4000", 0.25);
    for (const char* size : {"690/404/28", "6000/4000/28", "6000/4000/400"}) {
        const auto ratio = reporter.counters.find(std::string("StyledOverPlainDragStep/") + size + ":styled_over_plain");
        if (ratio != reporter.counters.end())
            std::printf("styled / plain drag step %-15s %8.3f  (goal < 2.00: %s)\n", size, ratio->second,
                        ratio->second < 2.0 ? "met" : "NOT MET");
    }
    benchmark::Shutdown();
    return 0;
}
