#pragma once

// Picture files of the formats that are opened but never saved, made by the
// formats' own libraries: PNG, WebP, TIFF, HEIC and AVIF, from samples given
// here, with the metadata a test asks for.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Samples row by row, `channels` a pixel: 1 gray, 2 gray and alpha, 3 RGB,
// 4 RGBA; values up to 255, or up to 65535 when `depth` is 16.
struct SourcePicture {
    int width = 0;
    int height = 0;
    int channels = 3;
    int depth = 8;
    std::vector<std::uint16_t> samples;

    std::uint16_t at(int x, int y, int channel) const
    {
        return samples[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels)
                       + std::size_t(channel)];
    }
};

// A picture of flat blocks of distinct colours (and alphas, for 2 and 4
// channels) with at most 16 different pixels: lossy coders keep it nearly
// as is, and a palette holds it.
SourcePicture blockPicture(int width, int height, int channels, int depth);

// The 0x00RRGGBB a reader is to make of a pixel: samples rounded to 8
// bits, gray as colour, alpha laid over white.
std::uint32_t expectedRgb(const SourcePicture& picture, int x, int y);

struct Extras {
    std::string exif;  // the TIFF structure of an Exif block
    std::string xmp;
    std::string icc;
    int orientation = 1;  // TIFF's tag, HEIF's container turn
};

struct PngOptions {
    bool palette = false;  // 8-bit palette, alpha through tRNS
    bool interlaced = false;
    bool metadataAfterPicture = false;
};
std::vector<std::uint8_t> makePng(const SourcePicture& picture, const Extras& extras = {},
                                  const PngOptions& options = {});

// Lossless unless `quality` is given.
std::vector<std::uint8_t> makeWebp(const SourcePicture& picture, const Extras& extras = {}, int quality = -1);
// An animation of the frames (all of one size), each shown 100 ms.
std::vector<std::uint8_t> makeAnimatedWebp(const std::vector<SourcePicture>& frames);

struct TiffOptions {
    bool palette = false;
    bool deflate = true;
    int pages = 1;  // further pages are flat black
    int tileSide = 0;
};
// IFD0 carries Make "Testmaker", Artist "Test Artist" and the DateTime beside
// what `extras` ask.
std::vector<std::uint8_t> makeTiff(const SourcePicture& picture, const Extras& extras = {},
                                   const TiffOptions& options = {});

// HEIC (HEVC) or AVIF (AV1), quality 90, 8-bit, or 10-bit from 16-bit
// samples (HEVC only: this AV1 encoder fails on it); with a second image that is
// not the primary one when `secondImage` is set. `quick` trades size for the
// encoder's fastest setting, for big pictures.
enum class HeifCodec { Hevc, Av1 };
std::vector<std::uint8_t> makeHeif(const SourcePicture& picture, HeifCodec codec, const Extras& extras = {},
                                   bool secondImage = false, bool quick = false);

}  // namespace testing_support
