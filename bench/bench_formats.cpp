// Opening a 6000 x 4000 PNG, WebP, HEIC and AVIF photo against the library's
// own plain decode of the same bytes to RGB, in the same iteration, so both
// see the same machine load. Reported as ours / library ("ratio", wall time
// summed over the iterations; "cpu_ratio", user and system time).
//
//   PNG:  decodePngPhoto against libpng's simplified read to RGB
//   WebP: decodeWebpPhoto against WebPDecodeRGB
//   HEIC, AVIF: decodeHeifPhoto against heif_decode_image to interleaved RGB
//
// Both start from the file's bytes in memory; ours also reads the metadata
// and makes the program's 24-bit picture. The files are made once by the
// formats' own encoders from a noisy photo-like picture (HEIC and AVIF at the
// encoders' fastest settings, which only changes how long making them takes).
#include "files/picture_readers.h"
#include "tests/support/jpeg_tools.h"
#include "tests/support/picture_makers.h"
#include "bench_process.h"

#include <benchmark/benchmark.h>

#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <time.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

enum class Kind { Png, Webp, Heic, Avif };

testing_support::SourcePicture photoLike()
{
    const platform::Bitmap photo = testing_support::makeNoisyPhoto(kWidth, kHeight);
    testing_support::SourcePicture source{kWidth, kHeight, 3, 8, {}};
    source.samples.reserve(std::size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = photo.row(y);
        for (int x = 0; x < kWidth; ++x)
            source.samples.insert(source.samples.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
    }
    return source;
}

const Bytes& file(Kind kind)
{
    static std::map<Kind, Bytes> files;
    auto found = files.find(kind);
    if (found != files.end())
        return found->second;
    static const testing_support::SourcePicture source = photoLike();
    Bytes bytes;
    switch (kind) {
    case Kind::Png: bytes = testing_support::makePng(source); break;
    case Kind::Webp: bytes = testing_support::makeWebp(source, {}, 90); break;
    case Kind::Heic: bytes = testing_support::makeHeif(source, testing_support::HeifCodec::Hevc, {}, false, true); break;
    case Kind::Avif: bytes = testing_support::makeHeif(source, testing_support::HeifCodec::Av1, {}, false, true); break;
    }
    return files.emplace(kind, std::move(bytes)).first->second;
}

void libraryDecode(Kind kind, const Bytes& bytes)
{
    switch (kind) {
    case Kind::Png: {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            throw std::runtime_error("libpng");
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
            throw std::runtime_error("libpng");
        benchmark::DoNotOptimize(rgb.data());
        break;
    }
    case Kind::Webp: {
        int width = 0;
        int height = 0;
        std::uint8_t* rgb = WebPDecodeRGB(bytes.data(), bytes.size(), &width, &height);
        if (!rgb)
            throw std::runtime_error("libwebp");
        benchmark::DoNotOptimize(rgb);
        WebPFree(rgb);
        break;
    }
    case Kind::Heic:
    case Kind::Avif: {
        heif_context* context = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        if (heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code
                != heif_error_Ok
            || heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok
            || heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
                   != heif_error_Ok)
            throw std::runtime_error("libheif");
        int stride = 0;
        benchmark::DoNotOptimize(heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride));
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
        break;
    }
    }
}

void ourOpen(Kind kind, const Bytes& bytes)
{
    files::Photo photo;
    switch (kind) {
    case Kind::Png: photo = files::decodePngPhoto(bytes, "bench"); break;
    case Kind::Webp: photo = files::decodeWebpPhoto(bytes, "bench"); break;
    case Kind::Heic: photo = files::decodeHeifPhoto(bytes, "bench", "HEIF"); break;
    case Kind::Avif: photo = files::decodeHeifPhoto(bytes, "bench", "AVIF"); break;
    }
    if (photo.picture.width() != kWidth || photo.picture.height() != kHeight)
        throw std::runtime_error("wrong size");
    benchmark::DoNotOptimize(photo.picture.bits());
}

using bench::Seconds;
using bench::timed;

void BM_OpenVsLibrary(benchmark::State& state, Kind kind)
{
    const Bytes& bytes = file(kind);
    Seconds ours;
    Seconds library;
    for (auto _ : state) {
        const Seconds o = timed([&] { ourOpen(kind, bytes); });
        const Seconds l = timed([&] { libraryDecode(kind, bytes); });
        state.SetIterationTime(o.wall);
        ours += o;
        library += l;
    }
    bench::reportAgainst(state, "library", ours, library);
    state.counters["file_mb"] = double(bytes.size()) / 1e6;
}

}  // namespace

BENCHMARK_CAPTURE(BM_OpenVsLibrary, png, Kind::Png)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenVsLibrary, webp, Kind::Webp)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenVsLibrary, heic, Kind::Heic)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenVsLibrary, avif, Kind::Avif)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
