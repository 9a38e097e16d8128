/*
 * Lets tests check pictures through an outside program: a file is rendered by convert into a PPM,
 * read back as a Bitmap and compared with the expected pixels. Failures are recorded through
 * gtest, and a fatal one leaves only the helper it happens in, so the calling test runs on unless
 * it checks for it.
 */
#include "tests/support/codec_checks.h"

#include "tests/support/ppm.h"

#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace testing_support {

using platform::Bitmap;
using platform::Rgb;

std::string formatName(const ::testing::TestParamInfo<platform::PixelFormat>& info)
{
    return "Bits" + std::to_string(int(info.param));
}

Bytes toBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes readBytes(const QString& path)
{
    return toBytes(readFileBytes(path));
}

void writeBytes(const QString& path, const Bytes& bytes)
{
    writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

void runImageTool(const QString& program, const QStringList& arguments, bool warningsAllowed)
{
    QProcess process;
    process.start(program, arguments);
    // False both when the program cannot start and when it is still running after 60 seconds.
    ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString() << " did not run";
    const int code = process.exitCode();
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString();
    ASSERT_TRUE(code == 0 || (warningsAllowed && code == 2))
        << program.toStdString() << " " << arguments.join(' ').toStdString() << " exited with " << code << ": "
        << process.readAllStandardError().toStdString();
}

Bitmap renderedByImageMagick(const TempDir& dir, const QString& file)
{
    const QString ppm = dir.file("rendered.ppm");
    // Eight bits a sample, and the prefix fixes the output format. A second call with the same
    // folder overwrites the rendering.
    runImageTool("convert", {file, "-depth", "8", "PPM:" + ppm});
    return readPnm(ppm);
}

void expectSamePixels(const Bitmap& actual, const Bitmap& expected, int tolerance)
{
    // Sizes come first, since the loops use the actual picture's bounds to read both.
    ASSERT_EQ(actual.width(), expected.width());
    ASSERT_EQ(actual.height(), expected.height());
    int mismatches = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const Rgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            // The worst channel decides: differences of 3, 0 and 5 give 5, a mismatch at tolerance
            // 4.
            const int difference = std::max({std::abs(platform::redOf(a) - platform::redOf(e)),
                                             std::abs(platform::greenOf(a) - platform::greenOf(e)),
                                             std::abs(platform::blueOf(a) - platform::blueOf(e))});
            // Counting goes on after the fifth message, so twelve bad pixels give five messages
            // and a final count of 12.
            if (difference > tolerance && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << a << ", expected " << e;
        }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace testing_support
