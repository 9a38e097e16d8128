#pragma once

// Pictures checked against independent readers and writers: ImageMagick's
// convert and libjpeg-turbo's own tools, which scripts/test installs.
#include "core/bitmap.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_support.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

namespace testing_support {

// Every pixel format a picture can have, and a test name for each.
inline constexpr platform::PixelFormat kEveryFormat[] = {
    platform::PixelFormat::Indexed1, platform::PixelFormat::Indexed4, platform::PixelFormat::Indexed8,
    platform::PixelFormat::Rgb555,   platform::PixelFormat::Rgb565,   platform::PixelFormat::Bgr24,
    platform::PixelFormat::Bgrx32};
std::string formatName(const ::testing::TestParamInfo<platform::PixelFormat>& info);

Bytes toBytes(const std::string& text);
Bytes readBytes(const QString& path);
void writeBytes(const QString& path, const Bytes& bytes);

// Runs a tool to the end, a failure of the test when it does not: a missing
// tool too. djpeg exits with 2 after warnings (a cut file).
void runImageTool(const QString& program, const QStringList& arguments, bool warningsAllowed = false);

// How another reader sees a file: ImageMagick's rendering as 24-bit pixels.
platform::Bitmap renderedByImageMagick(const TempDir& dir, const QString& file);

// Every pixel within `tolerance` in each colour; the first few that are not
// are reported.
void expectSamePixels(const platform::Bitmap& actual, const platform::Bitmap& expected, int tolerance = 0);

}  // namespace testing_support
