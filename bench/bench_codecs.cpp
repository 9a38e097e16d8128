// Opening and saving a 6000 x 4000 photo against libjpeg-turbo's own tools
// with the same settings, on the same files.
//
// Each iteration runs our code and the tool back to back, so both see the
// same machine load, and reports ours / tool as the counter "ratio" (wall
// time, summed over all iterations) and "cpu_ratio" (user + system time, which
// other work on a busy machine disturbs less). The tools are timed as whole
// runs, process start included: starting djpeg or cjpeg costs about a
// millisecond against the quarter second or so of the work, so nothing is
// subtracted.
//
//   open: loadJpegFile (read the file, decode into a bitmap) against
//         djpeg -dct float (decode, PPM written to /dev/null)
//   save: encodeJpeg and write the file against
//         cjpeg -quality 100 -dct float -baseline (read the PPM, encode, write)
//   open turned: loadJpegPhoto of the photo tagged as turned a quarter
//         (decode, read the metadata, turn upright) against djpeg -dct float,
//         which shows it as stored; the ratio above open's is what turning costs
//
// And saving with the original's blocks kept against the regular save of the
// same captioned picture (both ours, in the same iteration):
//
//   keep blocks: changedCells (the whole picture compared with the clean
//         one), spliceJpeg with the index made after opening, write the file
//   regular: encodeJpeg, write the file
//
// And the same save on files as cameras write them, made by cjpeg from the
// same photo at quality 92 with 4:2:2 sampling, in one run each:
//
//   camera files/0 progressive: against jpegtran -copy all on the same file
//         (counter tool_ratio) and against the regular save (ratio)
//   camera files/1 baseline with optimised (trimmed) Huffman tables: ratio
//         (the tables given room by their rarest codes, only those rewritten)
//   camera files/2 baseline with the standard tables: ratio
//
// The photo is the fixture's photo.jpg (our regular save, quality 100, 4:2:0)
// with a caption box a tenth of the picture high: a red and white frame and
// five glyph-like characters of white strokes. Besides the ratios it reports
// size_ratio (new file / original), index_ratio (making the index, done once
// after opening, / the regular save) and no_index_ratio (the same save when
// the index is not ready and spliceJpeg makes it itself / the regular save).
#include "files/jpeg_codec.h"
#include "files/jpeg_splice.h"
#include "files/metadata.h"
#include "files/whole_file.h"
#include "tests/support/ppm.h"
#include "tests/support/test_support.h"
#include "bench_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>


namespace {

using platform::Bitmap;
using platform::PixelFormat;
using Clock = std::chrono::steady_clock;
using bench::runTool;
using bench::Seconds;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The photo, as our encoder writes it and as a PPM for cjpeg, made once.
struct Fixture {
    Fixture()
        : folder(std::filesystem::temp_directory_path() / ("photocaption-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(folder);
        photo = testing_support::makePhotoLikePicture(kWidth, kHeight);
        const std::vector<std::uint8_t> jpeg = files::encodeJpeg(photo);
        writeFile(path("photo.jpg"), jpeg.data(), jpeg.size());
        const std::string ppm = testing_support::ppmBytes(photo);
        writeFile(path("photo.ppm"), reinterpret_cast<const std::uint8_t*>(ppm.data()), ppm.size());
        // An Exif block of one entry: orientation 6, stored a quarter turn anticlockwise.
        const std::uint8_t exif[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                     0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
        std::vector<std::uint8_t> turned(jpeg.begin(), jpeg.begin() + 2);
        turned.insert(turned.end(), std::begin(exif), std::end(exif));
        turned.insert(turned.end(), jpeg.begin() + 2, jpeg.end());
        writeFile(path("turned.jpg"), turned.data(), turned.size());
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
    std::string path(const char* name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    Bitmap photo;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

template <typename Ours>
void compareWithTool(benchmark::State& state, Ours ours, const std::vector<std::string>& tool)
{
    Seconds oursTotal;
    Seconds toolTotal;
    for (auto _ : state) {
        const Seconds oursSeconds = bench::timed(ours);
        const std::optional<Seconds> toolSeconds = runTool(tool);
        if (!toolSeconds) {
            state.SkipWithError(("cannot run " + tool.front()).c_str());
            return;
        }
        state.SetIterationTime(oursSeconds.wall);
        oursTotal += oursSeconds;
        toolTotal += *toolSeconds;
    }
    bench::reportAgainst(state, "tool", oursTotal, toolTotal);
    const double iterations = double(state.iterations());
    state.counters["ours_cpu_ms"] = 1000 * oursTotal.cpu / iterations;
    state.counters["tool_cpu_ms"] = 1000 * toolTotal.cpu / iterations;
}

void BM_OpenJpegVsDjpeg(benchmark::State& state)
{
    const Fixture& f = fixture();
    compareWithTool(
        state,
        [&] {
            Bitmap opened = files::loadJpegFile(f.path("photo.jpg"));
            benchmark::DoNotOptimize(opened.bits());
        },
        {"djpeg", "-dct", "float", "-outfile", "/dev/null", f.path("photo.jpg")});
}

void BM_SaveJpegVsCjpeg(benchmark::State& state)
{
    const Fixture& f = fixture();
    const std::string ours = f.path("ours.jpg");
    compareWithTool(
        state,
        [&] {
            const std::vector<std::uint8_t> encoded = files::encodeJpeg(f.photo);
            writeFile(ours, encoded.data(), encoded.size());
        },
        {"cjpeg", "-quality", "100", "-dct", "float", "-baseline", "-outfile", f.path("tool.jpg"), f.path("photo.ppm")});
}

// ---- Saving with the blocks kept ----

constexpr int kBoxLeft = 870;
constexpr int kBoxTop = 3200;
constexpr int kBoxHeight = kHeight / 10;
constexpr int kCharacters = 5;

void fillRect(Bitmap& picture, int left, int top, int width, int height, std::uint8_t b, std::uint8_t g,
              std::uint8_t r)
{
    for (int y = top; y < top + height; ++y) {
        std::uint8_t* row = picture.row(y);
        for (int x = left; x < left + width; ++x) {
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
}

// The opened photo with a caption: frame, then strokes in each character cell.
Bitmap captioned(const Bitmap& clean)
{
    Bitmap working = clean;
    const int width = kCharacters * kBoxHeight;
    for (int x = kBoxLeft; x < kBoxLeft + width; ++x) {
        const std::uint8_t white = (x / 2) % 2 ? 255 : 0;
        fillRect(working, x, kBoxTop, 1, 1, white, white, 255);
        fillRect(working, x, kBoxTop + kBoxHeight - 1, 1, 1, white, white, 255);
    }
    fillRect(working, kBoxLeft, kBoxTop, 1, kBoxHeight, 0, 0, 255);
    fillRect(working, kBoxLeft + width - 1, kBoxTop, 1, kBoxHeight, 0, 0, 255);
    const int stroke = kBoxHeight / 12;
    for (int c = 0; c < kCharacters; ++c) {
        const int left = kBoxLeft + c * kBoxHeight + kBoxHeight / 10;
        const int top = kBoxTop + kBoxHeight / 10;
        const int size = kBoxHeight * 8 / 10;
        fillRect(working, left, top + (c * 37) % (size / 2), size, stroke, 255, 255, 255);
        fillRect(working, left + size / 2, top, stroke, size, 255, 255, 255);
        fillRect(working, left, top + size - stroke, size, stroke, 255, 255, 255);
        fillRect(working, left + (c * 53) % (size / 2), top + size / 3, stroke, size / 2, 255, 255, 255);
    }
    return working;
}

struct KeptBlocksFixture {
    KeptBlocksFixture()
    {
        const Fixture& f = fixture();
        original = files::readWholeFile(f.path("photo.jpg"));
        clean = files::decodeJpeg(original);
        working = captioned(clean);
        const auto start = Clock::now();
        index = files::indexJpegEntropy(original);
        indexSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!index)
            throw std::runtime_error("the photo has no index");
    }
    std::vector<std::uint8_t> original;
    Bitmap clean;
    Bitmap working;
    std::shared_ptr<const files::JpegEntropyIndex> index;
    double indexSeconds = 0;
};

std::vector<std::uint8_t> saveKeepingBlocks(const KeptBlocksFixture& k, const files::JpegEntropyIndex* index)
{
    const std::vector<QRect> touched = files::changedCells(k.clean, k.working, files::jpegCellSize(k.original));
    files::SpliceOptions options;
    options.index = index;
    return files::spliceJpeg(k.original, k.working, touched, options);
}

void BM_SaveKeepingBlocksVsRegularSave(benchmark::State& state)
{
    const Fixture& f = fixture();
    static const KeptBlocksFixture k;
    const std::string keptPath = f.path("kept.jpg");
    const std::string regularPath = f.path("regular.jpg");
    Seconds oursTotal;
    Seconds regularTotal;
    std::size_t keptSize = 0;
    for (auto _ : state) {
        const Seconds ours = bench::timed([&] {
            const std::vector<std::uint8_t> kept = saveKeepingBlocks(k, k.index.get());
            writeFile(keptPath, kept.data(), kept.size());
            keptSize = kept.size();
        });
        const Seconds theirs = bench::timed([&] {
            const std::vector<std::uint8_t> regular = files::encodeJpeg(k.working);
            writeFile(regularPath, regular.data(), regular.size());
        });
        state.SetIterationTime(ours.wall);
        oursTotal += ours;
        regularTotal += theirs;
    }
    bench::reportAgainst(state, "regular", oursTotal, regularTotal);
    const double regularWall = regularTotal.wall / double(state.iterations());
    state.counters["size_ratio"] = double(keptSize) / double(k.original.size());
    state.counters["index_ratio"] = k.indexSeconds / regularWall;
    const auto start = Clock::now();
    const std::vector<std::uint8_t> withoutIndex = saveKeepingBlocks(k, nullptr);
    writeFile(keptPath, withoutIndex.data(), withoutIndex.size());
    state.counters["no_index_ratio"] = std::chrono::duration<double>(Clock::now() - start).count() / regularWall;
}

// A camera's file of the photo, made by cjpeg, with the index a save gets
// from opening (none for progressive files).
struct CameraFile {
    explicit CameraFile(int kind)
    {
        const Fixture& f = fixture();
        path = f.path(kind == 0 ? "progressive.jpg" : kind == 1 ? "optimised.jpg" : "standard.jpg");
        std::vector<std::string> command{"cjpeg", "-quality", "92", "-sample", "2x1"};
        if (kind == 0)
            command.push_back("-progressive");
        if (kind == 1)
            command.push_back("-optimize");
        command.insert(command.end(), {"-outfile", path, f.path("photo.ppm")});
        if (!runTool(command))
            throw std::runtime_error("cannot run cjpeg");
        original = files::readWholeFile(path);
        clean = files::decodeJpeg(original);
        working = captioned(clean);
        index = files::indexJpegEntropy(original);
    }
    std::string path;
    std::vector<std::uint8_t> original;
    Bitmap clean;
    Bitmap working;
    std::shared_ptr<const files::JpegEntropyIndex> index;
};

void BM_SaveKeepingBlocksOfCameraFiles(benchmark::State& state)
{
    const Fixture& f = fixture();
    const int kind = int(state.range(0));
    const CameraFile camera(kind);
    const std::string keptPath = f.path("kept.jpg");
    const std::string regularPath = f.path("regular.jpg");
    Seconds oursTotal;
    Seconds regularTotal;
    Seconds toolTotal;
    for (auto _ : state) {
        const Seconds ours = bench::timed([&] {
            const std::vector<QRect> touched =
                files::changedCells(camera.clean, camera.working, files::jpegCellSize(camera.original));
            files::SpliceOptions options;
            options.index = camera.index.get();
            const std::vector<std::uint8_t> kept = files::spliceJpeg(camera.original, camera.working, touched, options);
            writeFile(keptPath, kept.data(), kept.size());
        });
        const Seconds regular = bench::timed([&] {
            const std::vector<std::uint8_t> encoded = files::encodeJpeg(camera.working);
            writeFile(regularPath, encoded.data(), encoded.size());
        });
        if (kind == 0) {
            const std::optional<Seconds> tool =
                runTool({"jpegtran", "-copy", "all", "-outfile", f.path("jpegtran.jpg"), camera.path});
            if (!tool) {
                state.SkipWithError("cannot run jpegtran");
                return;
            }
            toolTotal += *tool;
        }
        state.SetIterationTime(ours.wall);
        oursTotal += ours;
        regularTotal += regular;
    }
    bench::reportAgainst(state, "regular", oursTotal, regularTotal);
    if (kind == 0)
        bench::reportAgainst(state, "tool", oursTotal, toolTotal, "tool_");
}

void BM_OpenTurnedPhotoVsDjpeg(benchmark::State& state)
{
    const Fixture& f = fixture();
    compareWithTool(
        state,
        [&] {
            files::JpegPhoto opened = files::loadJpegPhoto(f.path("turned.jpg"));
            if (opened.picture.width() != kHeight)
                throw std::runtime_error("the photo was not turned");
            benchmark::DoNotOptimize(opened.picture.bits());
        },
        {"djpeg", "-dct", "float", "-outfile", "/dev/null", f.path("turned.jpg")});
}

BENCHMARK(BM_OpenJpegVsDjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_OpenTurnedPhotoVsDjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SaveJpegVsCjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SaveKeepingBlocksVsRegularSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SaveKeepingBlocksOfCameraFiles)
    ->Name("camera files")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
