#pragma once

#include "core/bitmap.h"
#include "tests/support/test_support.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

// JPEG files for tests, made and read by libjpeg-turbo's own tools (cjpeg,
// djpeg, wrjpgcom) and by libjpeg directly: independent of the program's codec.
namespace testing_support {

// Runs an installed tool to the end and returns its standard output (or
// writes it to `outputFile`). Throws std::runtime_error when it cannot run or
// fails; scripts/test installs the tools.
QByteArray runTool(const QString& program, const QStringList& arguments, const QString& outputFile = {});

// Smooth light, texture, edges and a little noise, deterministic: codes
// about as a photo does.
platform::Bitmap makeNoisyPhoto(int width, int height);

// The picture as cjpeg codes it with `options` (read from a PPM), with a
// comment segment added by wrjpgcom when `comment` is not empty.
Bytes cjpeg(const TempDir& dir, const platform::Bitmap& picture, const QStringList& options,
            const QString& comment = {});

// The file as djpeg decodes it with `options`, as 24-bit pixels.
platform::Bitmap djpeg(const TempDir& dir, const Bytes& jpeg, const QStringList& options = {});

// A JPEG in three sequential scans, one per component, whose second scan
// comes after a DQT segment that gives table 1 other values: libjpeg decodes
// it, but its coding cannot be written back as it was.
Bytes withQuantTableChangedBetweenScans(const TempDir& dir, const platform::Bitmap& picture);

// Every DCT coefficient of a file, as libjpeg reads them, and how it is coded.
struct JpegCoefficients {
    struct Component {
        int h = 1;
        int v = 1;
        int across = 0;  // blocks
        int down = 0;
        std::vector<std::int16_t> blocks;  // 64 per block, row by row
        const std::int16_t* block(int x, int y) const
        {
            return blocks.data() + (std::size_t(y) * std::size_t(across) + std::size_t(x)) * 64;
        }
    };
    std::vector<Component> components;
    int maxH = 1;
    int maxV = 1;
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartInterval = 0;
    int colourSpace = 0;  // J_COLOR_SPACE
    long warnings = 0;    // libjpeg's warnings while reading (corrupt data, ...)
    // APPn and COM segments in file order: marker code, then contents.
    std::vector<std::pair<int, std::string>> markers;
};
// Throws std::runtime_error with libjpeg's message for a file it cannot read.
JpegCoefficients readJpegCoefficients(const Bytes& jpeg);

}  // namespace testing_support
