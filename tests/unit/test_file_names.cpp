// Picture file names: the extension and the format it stands for, the path
// shown in the window's title, and which names are files.
#include "files/picture_format.h"
#include "files/path_title.h"
#include "core/file_names.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"

#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using files::PictureFormat;
using testing_support::TempDir;
using testing_support::writeFileBytes;

namespace {

// One row of the table below. The strings are UTF-8 literals, so copying a row copies pointers
// that stay valid for the whole run.
struct ExtensionCase {
    const char* path;
    const char* extension;
    PictureFormat format;
};

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

// The extension keeps its dot and its letters as written, while the format ignores case:
// "/pics/PHOTO.JPG" gives ".JPG" and Jpeg. Both checks are EXPECT, so a failure of the first does
// not hide the second.
TEST_P(ExtensionTest, ExtensionAndFormat)
{
    const QString path = QString::fromUtf8(GetParam().path);
    EXPECT_EQ(platform::ExtractFileExt(path), QString::fromUtf8(GetParam().extension));
    EXPECT_EQ(files::pictureFormatOf(path), GetParam().format);
}

// The last dot counts, and only within the last path component: "/pics/a.bmp.jpg" gives ".jpg",
// but "/a.jpg/photo" gives nothing. A lone trailing dot is an extension of its own, and a trailing
// space stays part of it, which makes ".jpg " unsupported.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExtensionTest,
    ::testing::Values(ExtensionCase{"/pics/photo.jpg", ".jpg", PictureFormat::Jpeg},
                      ExtensionCase{"/pics/PHOTO.JPG", ".JPG", PictureFormat::Jpeg},
                      ExtensionCase{"/pics/Photo.Jpg", ".Jpg", PictureFormat::Jpeg},
                      ExtensionCase{"/pics/PHOTO.BMP", ".BMP", PictureFormat::Bitmap},
                      ExtensionCase{"/pics/photo.Bmp", ".Bmp", PictureFormat::Bitmap},
                      ExtensionCase{"/pics/a.bmp.jpg", ".jpg", PictureFormat::Jpeg},
                      ExtensionCase{"/pics/shot.jpeg", ".jpeg", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/icon.ico", ".ico", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/draw.emf", ".emf", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/draw.wmf", ".wmf", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/photo", "", PictureFormat::Unsupported},
                      ExtensionCase{"/a.jpg/photo", "", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/photo.", ".", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/photo.jpg ", ".jpg ", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/.jpg", ".jpg", PictureFormat::Jpeg},
                      ExtensionCase{"/圖片/風景.JPG", ".JPG", PictureFormat::Jpeg}));

// Qt reads "[*]" in a window title as the place for the modified mark: it becomes "*" or vanishes,
// and a doubled "[*][*]" stands for the literal text. A path holding it must therefore be escaped
// before it is set.
TEST(WindowTitle, ShowsThePathExactly)
{
    QWidget window;
    // Until this call creates the native window, windowHandle() is null and the check in the loop
    // could not read a title.
    window.winId();  // the platform window, whose title is what is shown
    for (const char* path : {"/pics/photo.jpg", "/pics/[*].jpg", "/a[*]b/c [*][*].bmp", "/[*[*]]/x.jpg",
                             "/x[*]]*]/[*][*][*].jpg", "/[/*]/[*.jpg", "/圖片[*]/風景.JPG"}) {
        for (const bool modified : {false, true}) {
            window.setWindowModified(modified);
            window.setWindowTitle(files::titleShowingPath(QString::fromUtf8(path)));
            EXPECT_EQ(window.windowHandle()->title(), QString::fromUtf8(path)) << path << " modified " << modified;
        }
    }
}

TEST(FileExists, OnlyForFiles)
{
    TempDir dir;
    writeFileBytes(dir.file("a.jpg"), "x");
    EXPECT_TRUE(platform::FileExists(dir.file("a.jpg")));
    EXPECT_FALSE(platform::FileExists(dir.file("missing.jpg")));
    // A directory exists on disk but does not count as a file.
    EXPECT_FALSE(platform::FileExists(dir.path()));
    EXPECT_FALSE(platform::FileExists(QString()));
}

}  // namespace
