// Thumbnails of a folder of 12-megapixel JPEGs against decoding the same files
// at full size, as opening them does. Goal: under 0.15 of the full decode.
//
// Three folders, each of copies of one 4000 x 3000 photo (copies are real
// files and decode as slowly as different photos):
//   camera_q90: quality 90 with a 160 x 120 thumbnail in an Exif block, as
//               cameras and phones write them;
//   plain_q90, plain_q100: no stored thumbnail, so the picture itself is
//               decoded at 1/8 scale; quality 100 is what this program saves.
//
// Each iteration times, back to back on the same files:
//   thumbs: makeThumbnail on one thread, file after file;
//   dialog: the open dialog's Thumbnailer over the whole folder, on its
//           worker threads, until the last thumbnail has reached the UI thread;
//   full:   loadJpegFile on one thread, file after file.
// and reports ratio = thumbs / full and dialog_ratio = dialog / full (wall
// time), cpu_ratio = thumbs / full in CPU time (less disturbed by a busy machine).
//
// 200 files per folder by default; PC_BENCH_THUMBNAIL_FILES=n sets another count.
#include "files/jpeg_codec.h"
#include "dialogs/thumbnail_view.h"
#include "files/thumbnails.h"
#include "tests/support/exif_thumbnail.h"
#include "tests/support/libjpeg_encoder.h"
#include "bench_process.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {


constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

int fileCount()
{
    const char* count = std::getenv("PC_BENCH_THUMBNAIL_FILES");
    return count ? std::max(1, std::atoi(count)) : 200;
}

// Rows of a photo-like picture, R,G,B: broad light, fine texture, sensor noise.
std::vector<std::uint8_t> photoRows()
{
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    std::uint32_t noise = 7;
    for (int y = 0; y < kHeight; ++y) {
        const double shade = std::cos(y / 600.0);
        const double grain = std::sin(y / 17.0);
        for (int x = 0; x < kWidth; ++x) {
            const double light = 120 + 80 * std::sin(x / 500.0) * shade;
            const double texture = 20 * std::cos(x / 13.0) * grain;
            std::uint8_t* pixel = &rgb[(std::size_t(y) * kWidth + std::size_t(x)) * 3];
            for (int channel = 0; channel < 3; ++channel) {
                noise = noise * 1103515245u + 12345u;
                const double value = light + texture * (3 - channel) / 2 + double((noise >> 27) & 15) - 8 + channel * 15;
                pixel[channel] = std::uint8_t(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return rgb;
}

// Encoded with libjpeg directly: the program's own encoder is fixed at quality 100.
std::string encodeRgb(const std::uint8_t* rgb, int width, int height, int quality)
{
    const std::vector<std::uint8_t> encoded = testing_support::encodeWithLibjpeg(rgb, width, height, {.quality = quality});
    return std::string(encoded.begin(), encoded.end());
}

// A camera's 160 x 120 thumbnail of the photo (every 25th pixel).
std::string cameraThumbnail(const std::vector<std::uint8_t>& rgb)
{
    constexpr int kStep = kWidth / 160;
    std::vector<std::uint8_t> small;
    for (int y = 0; y < kHeight; y += kStep)
        for (int x = 0; x < kWidth; x += kStep)
            small.insert(small.end(), &rgb[(std::size_t(y) * kWidth + std::size_t(x)) * 3],
                         &rgb[(std::size_t(y) * kWidth + std::size_t(x)) * 3 + 3]);
    return encodeRgb(small.data(), kWidth / kStep, kHeight / kStep, 90);
}

const std::vector<std::uint8_t>& photo()
{
    static const std::vector<std::uint8_t> rgb = photoRows();
    return rgb;
}

// The files of one case.
struct FolderKind {
    int quality;
    bool cameraThumbnail;
};

// A folder of copies of one photo, removed with the object.
class Folder {
public:
    explicit Folder(const FolderKind& kind) : path_(std::filesystem::temp_directory_path() / "photocaption-thumbs")
    {
        path_ += std::to_string(::getpid());
        std::filesystem::create_directories(path_);
        std::string jpeg = encodeRgb(photo().data(), kWidth, kHeight, kind.quality);
        if (kind.cameraThumbnail)
            jpeg = testing_support::withExifThumbnail(jpeg, cameraThumbnail(photo()));
        const std::filesystem::path first = path_ / "photo0000.jpg";
        std::ofstream(first, std::ios::binary).write(jpeg.data(), std::streamsize(jpeg.size()));
        for (int i = 0; i < fileCount(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%04d.jpg", i);
            if (i > 0)
                std::filesystem::copy_file(first, path_ / name);
            files_.push_back(QString::fromStdString((path_ / name).string()));
        }
        fileBytes_ = double(jpeg.size());
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::vector<QString>& files() const { return files_; }
    double fileBytes() const { return fileBytes_; }

private:
    std::filesystem::path path_;
    std::vector<QString> files_;
    double fileBytes_ = 0;
};

using bench::Seconds;
using bench::timed;

// The dialog's way: every file asked for at once, made on the workers.
void thumbnailsThroughTheDialog(const std::vector<QString>& paths)
{
    dialogs::Thumbnailer thumbnailer;
    int finished = 0;
    QEventLoop loop;
    QObject::connect(&thumbnailer, &dialogs::Thumbnailer::finished, &loop, [&] {
        if (++finished == int(paths.size()))
            loop.quit();
    });
    for (const QString& path : paths) {
        const QFileInfo info(path);
        thumbnailer.request({path, info.lastModified().toMSecsSinceEpoch(), info.size()});
    }
    loop.exec();
}

void BM_FolderThumbnailsVsFullDecode(benchmark::State& state, FolderKind kind)
{
    const Folder folder(kind);
    const std::vector<QString>& paths = folder.files();
    Seconds thumbs, dialog, full;
    for (auto _ : state) {
        const Seconds thumbsOnce = timed([&] {
            for (const QString& path : paths)
                benchmark::DoNotOptimize(files::makeThumbnail(path).constBits());
        });
        dialog += timed([&] { thumbnailsThroughTheDialog(paths); });
        full += timed([&] {
            for (const QString& path : paths)
                benchmark::DoNotOptimize(files::loadJpegFile(path.toStdString()).bits());
        });
        thumbs += thumbsOnce;
        state.SetIterationTime(thumbsOnce.wall);
    }
    const double perFile = 1000.0 / double(state.iterations()) / double(paths.size());
    state.counters["files"] = double(paths.size());
    state.counters["file_MB"] = folder.fileBytes() / 1e6;
    state.counters["thumb_ms_per_file"] = thumbs.wall * perFile;
    state.counters["full_ms_per_file"] = full.wall * perFile;
    state.counters["ratio"] = thumbs.wall / full.wall;
    state.counters["cpu_ratio"] = thumbs.cpu / full.cpu;
    state.counters["dialog_ratio"] = dialog.wall / full.wall;
}

// Photos from a camera: quality 90 and a 160 x 120 thumbnail in the Exif block.
BENCHMARK_CAPTURE(BM_FolderThumbnailsVsFullDecode, camera_q90, FolderKind{90, true})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Without a stored thumbnail, at quality 90 and at 100 as this program saves.
BENCHMARK_CAPTURE(BM_FolderThumbnailsVsFullDecode, plain_q90, FolderKind{90, false})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_FolderThumbnailsVsFullDecode, plain_q100, FolderKind{100, false})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // The thumbnailer hands pixmaps to the UI thread: a GUI application is
    // needed, but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
