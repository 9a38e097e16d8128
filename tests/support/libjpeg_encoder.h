#pragma once

// JPEG files coded by libjpeg itself, in the settings that the program's own
// encoder never uses (another quality, sampling, colour space or coding):
// files as other programs write them.
#include "tests/support/file_bytes.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <optional>
#include <vector>

namespace testing_support {

struct LibjpegCoding {
    J_COLOR_SPACE input = JCS_RGB;  // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK samples
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's choice for the input
    int quality = 90;
    bool fullSampling = false;  // every component 1 x 1 instead of libjpeg's 4:2:0
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartInterval = 0;
    // Per scan, in scan order (the last one for the scans after): as a
    // camera writes a DRI segment before each scan. Empty: restartInterval
    // for every scan.
    std::vector<unsigned> restartPerScan{};
    std::optional<bool> adobeMarker{};  // unset: libjpeg's choice for the colour space
};

// `samples` holds the picture's rows top to bottom, each `width` pixels of
// interleaved samples (1, 3 or 4 a pixel as `coding.input` says). Throws
// std::runtime_error with libjpeg's message when libjpeg fails.
Bytes encodeWithLibjpeg(const std::uint8_t* samples, int width, int height, const LibjpegCoding& coding = {});

}  // namespace testing_support
