/*
 * Prepares the process that the tests run in and gives them pictures, comparisons and answers to
 * dialogs. runTestProgram changes the environment first, because what starts later reads it, then
 * creates the application and runs the tests. answerNextModal needs that application, as its timer
 * fires only while an event loop runs. The picture makers depend on nothing but their arguments,
 * so a test can make the same picture twice and compare the two with samePixels.
 */
#include "tests/support/test_support.h"

#include "core/exception.h"
#include "platform/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPoint>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace testing_support {

int runTestProgram(int argc, char** argv, const std::function<void()>& beforeTests)
{
    // Widgets are tested for real, on Qt's offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setlocale(LC_ALL, "");
    // Qt's settings (the file dialog's state among them), the thumbnail
    // cache and the temporary folders in a folder of this program's own: test
    // programs running side by side must not change each other's dialogs,
    // nor write into the home. A file dialog showing a folder in a shared
    // /tmp also follows every folder the other programs make and remove
    // there, which can keep it from showing its own for a long time.
    QTemporaryDir home(QDir::tempPath() + "/photocaption-home-XXXXXX");
    const QString tmp = home.filePath("tmp");
    // QTemporaryDir opens its folder to the owner alone, so 0755 is needed to let another user
    // through to `tmp`.
    if (!home.isValid() || !QDir().mkpath(tmp)
        || ::chmod(QFile::encodeName(home.path()).constData(), 0755) != 0
        || ::chmod(QFile::encodeName(tmp).constData(), 01777) != 0)  // like /tmp: tests also run as another user
        throw std::runtime_error("cannot create a temporary folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
    // QDir::tempPath() follows TMPDIR, so this comes after `home` was made in the old place and
    // before any test makes a folder.
    qputenv("TMPDIR", QFile::encodeName(tmp));
    ::testing::InitGoogleTest(&argc, argv);
    // gtest has taken its flags by now, and tests must be registered before RUN_ALL_TESTS to run.
    if (beforeTests)
        beforeTests();
    static char programName[] = "photocaption";
    static char* fakeArgv[] = {programName, nullptr};
    int fakeArgc = 1;
    // Declared after `home`, so it is destroyed first, while its folders still exist.
    platform::Application app(fakeArgc, fakeArgv);
    app.Initialize();
    return RUN_ALL_TESTS();
}

void answerNextModal(std::function<void(QWidget* modal)> answer, int timeoutMs)
{
    auto* timer = new QTimer(qApp);
    // The lambda cannot change its own copies, so the count sits behind a pointer.
    auto waited = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, answer, timeoutMs] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            // Stopped before answering: if the answer runs an event loop of its own, the timer
            // must not fire again there.
            timer->stop();
            timer->deleteLater();
            answer(modal);
            return;
        }
        *waited += 10;
        // At 5000 ms the 501st tick without a dialog gives up silently, and `answer` never runs.
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

platform::Bitmap makeTestPicture(int width, int height, platform::PixelFormat format)
{
    platform::Bitmap picture(width, height, platform::PixelFormat::Bgr24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At width 256 red equals x; std::max keeps a width of 1 from dividing by zero.
            const int r = (x * 255) / std::max(1, width - 1);
            const int g = (y * 255) / std::max(1, height - 1);
            // A checkerboard of 8-pixel squares gives the hard edges.
            const int b = ((x / 8 + y / 8) % 2) ? 200 : 40;
            picture.setPixel(x, y, platform::makeRgb(r, g, b));
        }
    if (format == platform::PixelFormat::Bgr24)
        return picture;
    platform::Palette palette;
    if (platform::isIndexed(format))
        for (int i = 0; i < platform::paletteCapacity(format); ++i) {
            // With 16 entries the step is 17, so entry 1 is (17, 238, 119).
            const int level = (i * 255) / std::max(1, platform::paletteCapacity(format) - 1);
            palette.push_back(platform::makeRgb(level, 255 - level, (level * 7) & 0xFF));
        }
    return platform::convertFormat(picture, format, palette);
}

std::string messageOf(const std::function<void()>& action)
{
    try {
        // Exceptions of other types pass through to the test.
        action();
    } catch (const platform::Exception& error) {
        return error.message();
    }
    return "(no error)";
}

::testing::AssertionResult samePixels(const platform::Bitmap& actual, const platform::Bitmap& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    if (actual.width() != expected.width() || actual.height() != expected.height())
        return ::testing::AssertionFailure() << "sizes differ";
    int differing = 0;
    QPoint first;
    // Sizes are equal here, so both reads stay in range.
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
    if (differing == 0)
        return ::testing::AssertionFailure() << "the pixels agree but the stored bytes differ";
    return ::testing::AssertionFailure() << differing << " pixels differ, the first at (" << first.x() << ","
                                         << first.y() << ")";
}

platform::Bitmap makePhotoLikePicture(int width, int height)
{
    platform::Bitmap photo(width, height, platform::PixelFormat::Bgr24);
    std::vector<double> wideX(width), fineX(width), wideY(height), fineY(height);
    // The waves are worked out once per column and row, not per pixel.
    for (int x = 0; x < width; ++x) {
        wideX[std::size_t(x)] = std::sin(x / 700.0);
        fineX[std::size_t(x)] = std::sin(x / 23.0);
    }
    for (int y = 0; y < height; ++y) {
        wideY[std::size_t(y)] = std::cos(y / 900.0);
        fineY[std::size_t(y)] = std::cos(y / 31.0);
    }
    std::uint32_t noise = 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = photo.row(y);
        for (int x = 0; x < width; ++x) {
            const double light = 110 + 70 * wideX[std::size_t(x)] * wideY[std::size_t(y)];
            const double texture = 25 * fineX[std::size_t(x)] * fineY[std::size_t(y)];
            for (int channel = 0; channel < 3; ++channel) {
                // The fixed start value and unsigned wrap-around repeat the same noise; its top
                // four bits, less 8, give -8 to 7.
                noise = noise * 1664525u + 1013904223u;
                // Channel 2 could reach 180 + 37.5 + 7 + 40 = 264.5, hence the clamp before the
                // conversion to a byte.
                const double value = light + texture * (channel + 1) / 2 + double(noise >> 28) - 8 + channel * 20;
                row[3 * x + channel] = std::uint8_t(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return photo;
}

}  // namespace testing_support
