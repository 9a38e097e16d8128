/*
 * Folds size, format, resolution, palette and pixel bytes one after another into a running 64-bit
 * value, so the result depends on their order as well.
 */
#include "files/picture_fingerprint.h"

#include <functional>
#include <string_view>

namespace files {

namespace {

// The seed's own shifted bits enter the sum, so a 3 x 2 picture and a 2 x 3 one mix differently.
std::uint64_t combine(std::uint64_t seed, std::uint64_t value)
{
    // The 64-bit form of the usual hash_combine step.
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 12) + (seed >> 4));
}

std::uint64_t hashBytes(const void* data, std::size_t size)
{
    // std::hash promises equal results only within one run of the program, so fingerprints are for
    // comparing in memory, not for storing.
    return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size));
}

}  // namespace

std::uint64_t pictureFingerprint(const platform::Bitmap& picture)
{
    std::uint64_t fingerprint = 0;
    for (const std::int64_t value : {std::int64_t(picture.width()), std::int64_t(picture.height()),
                                     std::int64_t(picture.format()), std::int64_t(picture.xPelsPerMeter),
                                     std::int64_t(picture.yPelsPerMeter)})
        fingerprint = combine(fingerprint, std::uint64_t(value));
    const platform::Palette& palette = picture.palette();
    fingerprint = combine(fingerprint, palette.size());
    fingerprint = combine(fingerprint, hashBytes(palette.data(), palette.size() * sizeof(platform::Rgb)));
    return combine(fingerprint, hashBytes(picture.bits(), picture.byteCount()));
}

}  // namespace files
