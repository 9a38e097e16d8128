// One step of a caption box drag on a big picture against the same step on
// the built-in picture and against one copy of the whole big picture. A step
// restores only what the last step drew, so its cost must not grow with the
// picture.
//
// Goals: step(6000 x 4000) / step(690 x 404) under 1.5, and
// step(6000 x 4000) / memcpy(6000 x 4000 x 3 bytes) under 0.25. With the
// caption's outline and shadow on, a step costs at most twice the plain step;
// a 400-pixel caption shows how that ratio holds for big captions.
//
// The same steps as the user sees them, each painted on the (offscreen)
// screen: in the fitted view on the 6000 x 4000 picture, with a box one third
// of the picture's width, against the step at actual size on the built-in
// 690 x 404 picture. Goal: at most 3 times. The scaled view paints only what
// a step changed, from a scaled copy of the clean picture and the drawn part
// of the working picture.
//
// Captions of the painted steps:
//   0  the start-up box and caption (125 x 28, five characters);
//   1  a caption of 70 characters at the start-up height, 28: its box is a
//      third of the big picture's width;
//   2  the start-up caption in a box a third of the picture's width, which
//      makes it a fifth of that high (400 on the big picture): drawing such a
//      caption into the picture costs what it costs at any zoom;
//   3  the start-up caption at its height in a box a third of the picture's
//      width (box drags only: a handle step would make the height a fifth of
//      the width at once);
//   4  the start-up caption 200 pixels high on the big picture (a thirtieth
//      of its width) with outline and shadow on (box drags only). A step only
//      paints the caption's kept masks at the new place. Goal: in the fitted
//      view at most 3 times the start-up step on the built-in picture.
#include "tests/support/form_probe.h"
#include "platform/application.h"
#include "platform/image_control.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <algorithm>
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

// The main window on the offscreen platform, showing a picture of the given size.
std::unique_ptr<testing_support::FormProbe> shownWindowWithPicture(int width, int height)
{
    auto form = std::make_unique<testing_support::FormProbe>();
    form->FormCreate();
    form->show();
    QCoreApplication::processEvents();
    const platform::Bitmap picture = gradientPicture(width, height);
    form->Image1->setPicture(picture);
    form->BackImage->setPicture(picture);
    return form;
}

// The same with the default box grabbed for a drag.
std::unique_ptr<testing_support::FormProbe> windowWithPicture(int width, int height)
{
    auto form = shownWindowWithPicture(width, height);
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

// ---- Steps as the user sees them ----

enum Caption { kStartUpCaption = 0, kLongCaption = 1, kLargeCaption = 2, kWideBox = 3, kStyledCaption = 4 };

// Counts the paints of the picture control, to be sure each step was painted.
class PaintCounter : public QObject {
public:
    long paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

std::unique_ptr<testing_support::FormProbe> windowForShownSteps(int width, int height, bool fit, int caption)
{
    auto form = shownWindowWithPicture(width, height);
    if (caption == kLongCaption) {
        form->Edit1->setText(form->Edit1->text().repeated(14));
        form->RedrawSelected();
        form->BoxRight = form->BoxLeft + form->CaptionTextWidth();
    } else if (caption == kLargeCaption) {
        form->BoxRight = form->BoxLeft + width / 3;
        form->BoxBottom = form->BoxTop + width / 15;
    } else if (caption == kWideBox) {
        form->BoxRight = form->BoxLeft + width / 3;
    } else if (caption == kStyledCaption) {
        form->OutlineOn = true;
        form->ShadowOn = true;
        form->BoxBottom = form->BoxTop + width / 30;
        form->RedrawSelected();
        form->BoxRight = form->BoxLeft + form->CaptionTextWidth();
    }
    form->RedrawSelected();
    if (fit)
        form->FitWindow1->trigger();
    QCoreApplication::processEvents();
    return form;
}

// A few window pixels of pointer motion, in picture pixels.
int screenStep(const testing_support::FormProbe& form)
{
    const platform::ImageControl& image = *form.Image1;
    return image.isScaled() ? int(3 / image.zoom().value()) : 3;
}

void paintNow(benchmark::State& state, const PaintCounter& counter, long before)
{
    QCoreApplication::processEvents();
    if (counter.paints == before)
        state.SkipWithError("a step was not painted");
}

void ShownDragStep(benchmark::State& state)
{
    const auto form = windowForShownSteps(int(state.range(0)), int(state.range(1)), state.range(2) != 0,
                                          int(state.range(3)));
    PaintCounter counter;
    form->Image1->installEventFilter(&counter);
    const int step = screenStep(*form);
    const int x = form->BoxLeft + 20, y = form->BoxTop + 10;
    form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, x, y);
    QCoreApplication::processEvents();
    bool forth = false;
    for (auto _ : state) {
        forth = !forth;
        const long before = counter.paints;
        form->Image1MouseMove(platform::ssLeft, x + (forth ? step : 0), y + (forth ? step : 0));
        paintNow(state, counter, before);
    }
    form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, x, y);
    form->close();
}

void ShownHandleStep(benchmark::State& state)
{
    const auto form = windowForShownSteps(int(state.range(0)), int(state.range(1)), state.range(2) != 0,
                                          int(state.range(3)));
    PaintCounter counter;
    form->Image1->installEventFilter(&counter);
    const int step = screenStep(*form);
    platform::Shape* handle = form->Shap[6];
    form->Shap_MouseDown(handle, platform::MouseButton::Left, platform::ssLeft, 3, 3);
    bool forth = false;
    for (auto _ : state) {
        forth = !forth;
        const long before = counter.paints;
        form->Shap_MouseMove(handle, platform::ssLeft, forth ? 3 + step : 3 - step, 3);
        paintNow(state, counter, before);
    }
    form->Shap_MouseUp(handle, platform::MouseButton::Left, platform::ssLeft, 3, 3);
    form->close();
}

// The start-up caption on both pictures, the long and the large caption on
// the big one; the long caption on the built-in picture too for the handle
// step (a box drag with a box wider than the picture breaks its limits at once).
void shownStepArguments(benchmark::internal::Benchmark* benchmark, bool handle)
{
    benchmark->ArgNames({"w", "h", "fit", "caption"});
    benchmark->Args({690, 404, 0, kStartUpCaption});
    if (handle)
        benchmark->Args({690, 404, 0, kLongCaption});
    for (int caption : {kStartUpCaption, kLongCaption, kLargeCaption, kWideBox, kStyledCaption})
        for (int fit : {0, 1})
            if (!handle || (caption != kWideBox && caption != kStyledCaption))
                benchmark->Args({6000, 4000, fit, caption});
    benchmark->Unit(benchmark::kMicrosecond);
}
BENCHMARK(ShownDragStep)->Apply([](auto* b) { shownStepArguments(b, false); });
BENCHMARK(ShownHandleStep)->Apply([](auto* b) { shownStepArguments(b, true); });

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

// Prints as usual and keeps each benchmark's wall and CPU time and its
// counters for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            cpuMicroseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
            for (const auto& [name, counter] : run.counters)
                counters[run.benchmark_name() + ":" + name] = counter.value;
        }
    }

    std::map<std::string, double> microseconds;
    std::map<std::string, double> cpuMicroseconds;
    std::map<std::string, double> counters;
};

// The ratio a / b of wall times against its goal, and beside it the ratio of
// the main thread's CPU times, which other work on a shared machine disturbs less.
void printRatio(const RatioReporter& reporter, const std::string& label, const std::string& a, const std::string& b,
                double goal)
{
    const auto ta = reporter.microseconds.find(a);
    const auto tb = reporter.microseconds.find(b);
    if (ta == reporter.microseconds.end() || tb == reporter.microseconds.end() || tb->second <= 0)
        return;
    const double ratio = ta->second / tb->second;
    const double cpu = reporter.cpuMicroseconds.at(a) / std::max(1e-9, reporter.cpuMicroseconds.at(b));
    std::printf("%-60s %8.3f  cpu %8.3f  (goal < %.2f: %s)\n", label.c_str(), ratio, cpu, goal,
                ratio < goal ? "met" : "NOT MET");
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
    std::printf("\nPainted steps (fit: the fitted view; caption 0 start-up, 1 long, 2 large; see the top):\n");
    const auto shown = [](const std::string& step, const char* args) { return step + "/" + args; };
    const char* const fitLong = "w:6000/h:4000/fit:1/caption:1";
    const char* const startUp = "w:690/h:404/fit:0/caption:0";
    printRatio(reporter, "ShownDragStep fit 6000x4000 wide box / actual 690x404 start-up",
               shown("ShownDragStep", "w:6000/h:4000/fit:1/caption:3"), shown("ShownDragStep", startUp), 3.0);
    printRatio(reporter, "ShownDragStep fit / actual, 6000x4000, caption 3",
               shown("ShownDragStep", "w:6000/h:4000/fit:1/caption:3"),
               shown("ShownDragStep", "w:6000/h:4000/fit:0/caption:3"), 3.0);
    // A 200-pixel caption with outline and shadow, its masks kept from step to step.
    printRatio(reporter, "ShownDragStep fit 6000x4000 styled 200 / actual 690x404 start-up",
               shown("ShownDragStep", "w:6000/h:4000/fit:1/caption:4"), shown("ShownDragStep", startUp), 3.0);
    for (const std::string step : {"ShownDragStep", "ShownHandleStep"}) {
        // A box a third of the big picture's width, at the start-up caption height.
        printRatio(reporter, step + " fit 6000x4000 long / actual 690x404 start-up", shown(step, fitLong),
                   shown(step, startUp), 3.0);
        // The same caption on the built-in picture (a drag there breaks its
        // limits at once and is ignored, so only the handle step compares).
        if (step == "ShownHandleStep")
            printRatio(reporter, step + " fit 6000x4000 long / actual 690x404 long", shown(step, fitLong),
                       shown(step, "w:690/h:404/fit:0/caption:1"), 3.0);
        // The start-up caption grown to a third of the width: 400 pixels high.
        printRatio(reporter, step + " fit 6000x4000 large / actual 690x404 start-up",
                   shown(step, "w:6000/h:4000/fit:1/caption:2"), shown(step, startUp), 3.0);
        // What the fitted view itself adds to the same step on the same picture.
        for (const char* caption : {"0", "1", "2"})
            printRatio(reporter, step + " fit / actual, 6000x4000, caption " + caption,
                       shown(step, ("w:6000/h:4000/fit:1/caption:" + std::string(caption)).c_str()),
                       shown(step, ("w:6000/h:4000/fit:0/caption:" + std::string(caption)).c_str()), 3.0);
    }
    benchmark::Shutdown();
    return 0;
}
