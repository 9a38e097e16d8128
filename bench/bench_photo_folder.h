#pragma once

// A scratch folder holding one camera-sized JPEG, for the benchmarks that
// run a fresh program on it; the window such a program shows and the memory
// figures it reports.
#include "files/jpeg_codec.h"
#include "tests/support/form_probe.h"
#include "tests/support/libjpeg_encoder.h"
#include "tests/support/test_support.h"

#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

// A field of /proc/self/status in kilobytes ("VmRSS:", "VmHWM:"), -1 if absent.
inline long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Creates and shows the window; false, said on stderr, when it never shows.
inline bool showWindow(testing_support::FormProbe& form)
{
    form.FormCreate();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was not shown\n");
        return false;
    }
    return true;
}

// How the folder's photo is coded: as this program saves (quality 100,
// full colour resolution: a file about half the picture's bytes), or as a
// camera or phone does (quality 92, colour halved both ways: about a tenth).
enum class PhotoCoding { ProgramsOwn, CameraLike };

inline std::vector<std::uint8_t> codedPhoto(int width, int height, PhotoCoding coding)
{
    const platform::Bitmap picture = testing_support::makePhotoLikePicture(width, height);
    if (coding == PhotoCoding::ProgramsOwn)
        return files::encodeJpeg(picture);
    std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const platform::Rgb colour = picture.pixel(x, y);
            std::uint8_t* at = rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            at[0] = std::uint8_t(platform::redOf(colour));
            at[1] = std::uint8_t(platform::greenOf(colour));
            at[2] = std::uint8_t(platform::blueOf(colour));
        }
    testing_support::LibjpegCoding camera;
    camera.quality = 92;
    return testing_support::encodeWithLibjpeg(rgb.data(), width, height, camera);
}

class PhotoFolder {
public:
    PhotoFolder(const std::string& name, int width, int height, PhotoCoding coding = PhotoCoding::ProgramsOwn)
        : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(folder);
        const std::vector<std::uint8_t> jpeg = codedPhoto(width, height, coding);
        std::ofstream(photo(), std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                       std::streamsize(jpeg.size()));
    }
    ~PhotoFolder() { std::filesystem::remove_all(folder); }
    PhotoFolder(const PhotoFolder&) = delete;
    PhotoFolder& operator=(const PhotoFolder&) = delete;

    std::string photo() const { return (folder / "photo.jpg").string(); }
    std::string result() const { return (folder / "result.txt").string(); }

    const std::filesystem::path folder;
};

}  // namespace bench
