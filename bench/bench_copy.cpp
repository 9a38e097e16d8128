// Copying a 6000 x 4000 photo to the clipboard: the copy itself, and the PNG
// a paste asks for, against saving the same picture as a BMP file.
//
//   png: ClipboardPicture's image/png (fast compression), as a paste gets it
//   bmp save: encodeBmp streamed to the file, as the regular save does
//
// Each iteration runs both back to back, so both see the same machine load;
// "ratio" is png / bmp save (wall time, summed over all iterations). Goal: at
// most 1.5. "copy_ms" is the copy command's own work (no encoding).
#include "app/clipboard_picture.h"
#include "files/bmp_codec.h"
#include "files/save_file.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void PngPasteVsBmpSave(benchmark::State& state)
{
    const platform::Bitmap picture = testing_support::makePhotoLikePicture(kWidth, kHeight);
    const std::filesystem::path bmp =
        std::filesystem::temp_directory_path() / ("photocaption-copy-" + std::to_string(::getpid()) + ".bmp");
    const QString bmpPath = QString::fromStdString(bmp.string());
    double png = 0, save = 0, copy = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const app::ClipboardPicture copied(picture, render::FramelessCopy());
        copy += secondsSince(start);

        start = Clock::now();
        const QByteArray bytes = copied.encoded(QStringLiteral("image/png"));
        const double pngSeconds = secondsSince(start);
        if (bytes.isEmpty()) {
            state.SkipWithError("no PNG");
            return;
        }

        start = Clock::now();
        files::writeFileReplacing(bmpPath, [&](files::ByteSink& sink) { files::encodeBmp(picture, sink); });
        const double saveSeconds = secondsSince(start);

        state.SetIterationTime(pngSeconds);
        png += pngSeconds;
        save += saveSeconds;
        state.counters["png_mb"] = double(bytes.size()) / 1e6;
    }
    std::filesystem::remove(bmp);
    const double iterations = double(state.iterations());
    state.counters["png_ms"] = 1000 * png / iterations;
    state.counters["bmp_save_ms"] = 1000 * save / iterations;
    state.counters["copy_ms"] = 1000 * copy / iterations;
    state.counters["ratio"] = png / save;
}
BENCHMARK(PngPasteVsBmpSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
