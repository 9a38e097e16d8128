// Captioning a folder of twelve 24-megapixel photos (6000 x 4000, coded as a
// camera codes them) with `photocaption --batch`, against a loop of
// ImageMagick's convert doing the same job:
//
//   convert IN -font F -pointsize P -fill white -annotate +X+Y TEXT -quality 100 OUT
//
// each run as a whole process over all twelve, one after the other in one
// iteration so that both see the same machine load. Reported as ratios:
//
//   keep_quality_ratio  --keep-quality --jobs 1 / the convert loop (wall)
//   regular_ratio       the regular save --jobs 1 / the convert loop (wall)
//   jobs2_speedup       --jobs 1 / --jobs 2 (wall, regular save): the throughput gained
//   peak_mb_jobsN       the batch's peak memory (VmHWM) with N jobs, against
//   budget_mb_jobsN     N x 3 x the picture's bytes
//
// Runs only when asked: bench_batch [--benchmark_...].
#include "bench_photo_folder.h"
#include "bench_process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kPhotos = 12;
const char* const kFace = "DejaVu Sans";
const char* const kText = "Holiday 2024";

struct Folder {
    Folder() : photos("photocaption-bench-batch", kWidth, kHeight, bench::PhotoCoding::CameraLike)
    {
        for (int i = 0; i < kPhotos; ++i) {
            std::string file = "p";
            file += std::to_string(i);
            file += ".jpg";
            const std::string name = (photos.folder / file).string();
            std::filesystem::copy_file(photos.photo(), name);
            inputs.push_back(name);
        }
        std::filesystem::remove(photos.photo());
    }
    // A new, empty output folder.
    std::string output(const std::string& name) const
    {
        const std::filesystem::path folder = photos.folder / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder.string();
    }

    bench::PhotoFolder photos;
    std::vector<std::string> inputs;
};

const std::string kFontFile = [] {
    // The face's file, as fontconfig finds it for the program too.
    std::string file;
    if (FILE* pipe = ::popen("fc-match -f '%{file}' 'DejaVu Sans'", "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            file += buffer;
        ::pclose(pipe);
    }
    return file;
}();

std::optional<bench::Seconds> runBatch(const Folder& folder, const std::vector<std::string>& options, long* peak)
{
    std::vector<std::string> command{PC_PHOTOCAPTION_BINARY, "--batch", "--caption", kText, "--font", kFace,
                                     "--output", folder.output("batch"), "--quiet"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), folder.inputs.begin(), folder.inputs.end());
    return bench::runTool(command, peak);
}

// The convert loop: the caption 5 % of the height, at the bottom right.
std::optional<bench::Seconds> runConvertLoop(const Folder& folder)
{
    const std::string output = folder.output("convert");
    const std::string pointSize = std::to_string(kHeight * 5 / 100 * 3 / 4);
    bench::Seconds total;
    for (const std::string& input : folder.inputs) {
        const std::string name = std::filesystem::path(input).filename().string();
        const std::optional<bench::Seconds> one =
            bench::runTool({"/usr/bin/convert", input, "-font", kFontFile, "-pointsize", pointSize, "-fill", "white",
                            "-annotate", "+4900+3830", kText, "-quality", "100", output + "/" + name});
        if (!one)
            return std::nullopt;
        total += *one;
    }
    return total;
}

void BatchAgainstConvert(benchmark::State& state)
{
    const Folder folder;
    const double pictureMb = double(kWidth) * kHeight * 3 / 1e6;
    bench::Seconds keep, regular, jobs2, convert;
    long peak1 = 0, peakKeep = 0, peak2 = 0;
    for (auto _ : state) {
        const auto k = runBatch(folder, {"--keep-quality", "--jobs", "1"}, &peakKeep);
        const auto r = runBatch(folder, {"--jobs", "1"}, &peak1);
        const auto two = runBatch(folder, {"--jobs", "2"}, &peak2);
        const auto c = runConvertLoop(folder);
        if (!k || !r || !two) {
            state.SkipWithError("the batch failed");
            return;
        }
        if (!c) {
            state.SkipWithError("cannot run /usr/bin/convert");
            return;
        }
        keep += *k;
        regular += *r;
        jobs2 += *two;
        convert += *c;
        state.SetIterationTime(k->wall + r->wall + two->wall + c->wall);
    }
    const double n = double(state.iterations());
    state.counters["keep_quality_s"] = keep.wall / n;
    state.counters["regular_s"] = regular.wall / n;
    state.counters["jobs2_s"] = jobs2.wall / n;
    state.counters["convert_s"] = convert.wall / n;
    state.counters["regular_cpu_s"] = regular.cpu / n;
    state.counters["jobs2_cpu_s"] = jobs2.cpu / n;
    state.counters["convert_cpu_s"] = convert.cpu / n;
    state.counters["keep_quality_ratio"] = keep.wall / convert.wall;
    state.counters["regular_ratio"] = regular.wall / convert.wall;
    state.counters["jobs2_speedup"] = regular.wall / jobs2.wall;
    state.counters["peak_mb_keep_jobs1"] = double(peakKeep) * 1024 / 1e6;
    state.counters["peak_mb_jobs1"] = double(peak1) * 1024 / 1e6;
    state.counters["peak_mb_jobs2"] = double(peak2) * 1024 / 1e6;
    // What the last run wrote: every photo, each a whole file.
    double outputs = 0;
    double outputBytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.photos.folder / "batch")) {
        ++outputs;
        outputBytes += double(entry.file_size());
    }
    state.counters["outputs"] = outputs;
    state.counters["output_mb_each"] = outputs > 0 ? outputBytes / outputs / 1e6 : 0;
    state.counters["input_mb_each"] = double(std::filesystem::file_size(folder.inputs.front())) / 1e6;
    state.counters["budget_mb_jobs1"] = 1 * 3 * pictureMb;
    state.counters["budget_mb_jobs2"] = 2 * 3 * pictureMb;
}

}  // namespace

BENCHMARK(BatchAgainstConvert)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
