// Opening and saving pictures through the window's commands, with the dialogs
// and message boxes answered by the test.
#include "app/form1.h"
#include "app/keep_quality_messages.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/jpeg_splice.h"
#include "files/orientation.h"
#include "dialogs/picture_dialog.h"
#include "platform/application.h"
#include "platform/beep.h"
#include "platform/image_control.h"
#include "platform/shape.h"
#include "tests/support/codec_checks.h"
#include "tests/support/default_box.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/file_command_fixture.h"
#include "tests/support/jpeg_tools.h"
#include "tests/support/jpeg_metadata.h"
#include "tests/support/modal_answers.h"
#include "tests/support/picture_makers.h"
#include "tests/support/ppm.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"
#include "tests/support/unwritten_pipe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QAction>
#include <QLineEdit>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

using testing_support::kDefaultBox;
using testing_support::runImageTool;

namespace {

// Drives the main window's open and save commands end to end and checks what the user would
// notice: pictures, title, beeps, message boxes, error texts and files on disk. A test writes
// files into the fixture's folder, queues one answer for each dialog or box it expects, triggers
// the command, and then reads the results from the shared `form`, `errors` and `beeps`. Later
// fixtures build on this one: some add parameters, and the one for saving with the original's
// blocks also remembers the bytes of the JPEG it opened. Expected pictures and files come mostly
// from calling the codecs directly on the same input, so coding loss appears on both sides of a
// comparison.
class FileCommandsTest : public testing_support::FileCommandTest {
protected:
    // Pitch and length are checked here once, so the tests themselves need only compare the number
    // of beeps.
    void heardBeep(unsigned frequency, unsigned duration) override
    {
        EXPECT_EQ(frequency, 2200u);
        EXPECT_EQ(duration, 50u);
    }

    // Runs the menu commands the way the menu does.
    void open(std::vector<Answer> answers)
    {
        // The answers must be waiting before the command is triggered: the dialogs run inside
        // trigger(), and the tests look at the outcome as soon as it returns.
        answerInTurn(std::move(answers));
        form->N1->trigger();
    }
    void save(std::vector<Answer> answers)
    {
        answerInTurn(std::move(answers));
        form->N2->trigger();
    }

    // The title as the window shows it, which is what the user reads.
    QString shownTitle() const { return form->windowHandle() ? form->windowHandle()->title() : QString(); }
};

// The flag decides the coding, not the extension in the path, so a test can store a JPEG under a
// ".png" or ".gif" name. Returning the path lets a call stand directly inside typeName().
QString writePicture(const QString& path, const Bitmap& picture, bool asJpeg)
{
    writeFileBytes(path, bytesAsString(asJpeg ? files::encodeJpeg(picture) : files::encodeBmp(picture)));
    return path;
}

// ---- Opening ----

struct OpenCase {
    const char* name;
    // How the file is really coded. It need not agree with the name: "jpeg named.png" holds a JPEG
    // and "bitmap named.tiff" a BMP, and both must open.
    bool jpeg;
};

class OpenReads : public FileCommandsTest, public ::testing::WithParamInterface<OpenCase> {};

// The expected picture is decoded from the very bytes on disk, not taken from makeTestPicture(),
// because a JPEG does not give back the pixels it was made from. With that as the clean picture,
// the test then checks that the working picture differs from it only where the frame and the
// caption belong.
TEST_P(OpenReads, ReadsByExtensionAndRedrawsTheCaptionInWhite)
{
    const bool jpeg = GetParam().jpeg;
    const QString path = writePicture(dir.file(GetParam().name), makeTestPicture(320, 200), jpeg);
    const std::string bytes = readFileBytes(path);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const Bitmap expected = jpeg ? files::decodeJpeg(data) : files::decodeBmp(data);
    // Opening must set the caption back to white. Starting from blue makes that visible; with
    // white before the command, the check below would pass even if nothing were reset.
    form->TextColor = kBlue;
    std::vector<QPoint> handlesBefore;
    for (platform::Shape* handle : form->Shap)
        handlesBefore.push_back(handle->pos());

    open({typeName(path)});

    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(shownTitle(), path);
    EXPECT_EQ(form->BackImage->picture(), expected);
    EXPECT_EQ(form->Image1->size(), QSize(320, 200));
    EXPECT_EQ(form->TextColor, platform::clWhite);
    // The box goes back to its default place: it starts at x 100 and y 80 and is 125 wide and 28
    // high, so its right edge is 225. The pixel loops below use those numbers directly and must
    // follow if the default box changes.
    EXPECT_EQ((caption::Box{form->BoxLeft, form->BoxTop, form->BoxRight, form->BoxBottom}), kDefaultBox);
    EXPECT_EQ(form->BoxWidth, 125);
    EXPECT_EQ(form->BoxHeight, 28);
    for (std::size_t i = 0; i < form->Shap.size(); ++i) {
        EXPECT_TRUE(form->Shap[i]->isVisible()) << i;
        EXPECT_EQ(form->Shap[i]->pos(), handlesBefore[i]) << i;
    }
    // The working picture: the new clean picture with the frame and the caption.
    const Bitmap& working = form->Image1->picture();
    ASSERT_EQ(working.width(), 320);
    // The frame's top line: red and white dots only, over the new picture.
    int redDots = 0;
    // Of the 125 pixels on this line, the 62 at odd distances from the left end are red when
    // nothing covers them. The caption may paint white over some, so the test asks for more than
    // 30 and accepts either colour at each place.
    for (int x = 100; x < 225; ++x) {
        const platform::Rgb pixel = working.pixel(x, 80);
        EXPECT_TRUE(pixel == 0xFF0000u || pixel == 0xFFFFFFu) << x;
        redDots += pixel == 0xFF0000u;
    }
    EXPECT_GT(redDots, 30);
    // Two pixels well outside the box, one near each end of the picture, show that drawing the
    // caption left the rest alone.
    EXPECT_EQ(working.pixel(10, 10), expected.pixel(10, 10));
    EXPECT_EQ(working.pixel(300, 190), expected.pixel(300, 190));
    // Counts caption pixels inside the frame lines, rows 81 to 106 and columns 101 to 223. A pixel
    // counts only if it is white now and was not white in the clean picture, so bright spots of
    // the picture itself cannot pass for text.
    int whiteInBox = 0;
    for (int y = 81; y < 107; ++y)
        for (int x = 101; x < 224; ++x)
            whiteInBox += working.pixel(x, y) == 0xFFFFFFu && expected.pixel(x, y) != 0xFFFFFFu;
    EXPECT_GT(whiteInBox, 20);
}

// The names cover upper and mixed case, spaces, Chinese characters and the wildcard signs "[" and
// "*", which must be taken literally. Test names may hold only letters, digits and underscores,
// which is why the cases are labelled by index and not by file name.
INSTANTIATE_TEST_SUITE_P(Names, OpenReads,
                         ::testing::Values(OpenCase{"photo.jpg", true}, OpenCase{"PHOTO.JPG", true},
                                           OpenCase{"Photo.Jpg", true}, OpenCase{"photo.bmp", false},
                                           OpenCase{"PHOTO.BMP", false}, OpenCase{"photo.Bmp", false},
                                           OpenCase{"風景 照片.jpg", true}, OpenCase{"a[*]b [*][*].jpg", true},
                                           OpenCase{"[*].bmp", false}, OpenCase{"shot.jpeg", true},
                                           OpenCase{"SHOT.JPE", true}, OpenCase{"shot.jfif", true},
                                           OpenCase{"jpeg named.png", true}, OpenCase{"bitmap named.tiff", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Drawing the frame and caption must not turn the working picture into full colour: it stays
// Indexed8, the format in which a later bitmap save writes it.
TEST_F(FileCommandsTest, OpenKeepsAPalettedBitmapAsItIs)
{
    const Bitmap paletted = makeTestPicture(64, 48, PixelFormat::Indexed8);
    open({typeName(writePicture(dir.file("p.bmp"), paletted, false))});
    EXPECT_EQ(form->BackImage->picture(), paletted);
    EXPECT_EQ(form->Image1->picture().format(), PixelFormat::Indexed8);
}

// A 40 x 30 picture ends before the box begins at (100, 80). The box keeps its place outside the
// picture, nothing of the frame or caption lands on it, and so the working and the clean picture
// are equal.
TEST_F(FileCommandsTest, OpenAPictureSmallerThanTheBoxKeepsTheBox)
{
    open({typeName(writePicture(dir.file("tiny.bmp"), makeTestPicture(40, 30), false))});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(form->Image1->size(), QSize(40, 30));
    EXPECT_EQ((caption::Box{form->BoxLeft, form->BoxTop, form->BoxRight, form->BoxBottom}), kDefaultBox);
    EXPECT_EQ(form->Image1->picture(), form->BackImage->picture());
}

TEST_F(FileCommandsTest, OpenAPictureLargerThanTheWindowKeepsItWhole)
{
    const Bitmap large = makeTestPicture(1500, 1100);
    open({typeName(writePicture(dir.file("large.bmp"), large, false))});
    EXPECT_EQ(form->BackImage->picture(), large);
    EXPECT_EQ(form->Image1->size(), QSize(1500, 1100));
    // The last pixel of the last row, far from the box, would be missing or different if the
    // picture were cropped or scaled to the window.
    EXPECT_EQ(form->Image1->picture().pixel(1499, 1099), large.pixel(1499, 1099));
}

TEST_F(FileCommandsTest, OpenAJpegCutShortShowsWhatItHolds)
{
    const QString path = writePicture(dir.file("cut.jpg"), makeTestPicture(320, 200), true);
    const std::string whole = readFileBytes(path);
    // Keeps the first six tenths of the bytes, so the header and part of the image data are there
    // but the end is not. Such a file counts as opened: no error, the new title and the full
    // width. The other formats behave differently, as ACutFileIsToldAndChangesNothing shows.
    writeFileBytes(path, whole.substr(0, whole.size() * 6 / 10));
    open({typeName(path)});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(shownTitle(), path);
    EXPECT_EQ(form->BackImage->picture().width(), 320);
}

// A BMP header that claims 20000 x 20000 pixels and carries none of them.
std::string hugeBitmapHeader()
{
    // 54 bytes are the 14-byte file header and the 40-byte info header with no pixel after them.
    // At 24 bits, 20000 x 20000 pixels would need 1.2 thousand million bytes, so the size has to
    // be refused from the header alone.
    std::string bytes(54, '\0');
    // BMP numbers are stored lowest byte first. 20000 is 0x4E20, so the four bytes written are 20
    // 4E 00 00.
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 20000);
    put32(22, 20000);
    // The plane count and the bits per pixel are 16-bit fields. Both values fit in the low byte,
    // and the high byte is already zero from the fill above.
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

struct FailureCase {
    const char* name;
    const char* file;
    // None writes no file, so the path is missing when the command runs. Inside this struct the
    // name Bitmap means this enumerator, not the picture class.
    enum { None, Garbage, Bitmap, Huge, Pipe } content;
    const char* message;  // "%s" stands for the path; a prefix when it ends in "..."
};

class OpenFails : public FileCommandsTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed open must leave the window as it was. The state is recorded after the file is prepared
// and before the command runs, and is compared as a whole afterwards; the caption colour is set to
// blue first, since a successful open would have made it white.
TEST_P(OpenFails, ShowsTheErrorAndChangesNothing)
{
    const FailureCase& c = GetParam();
    const QString path = dir.file(c.file);
    if (c.content == FailureCase::Garbage)
        writeFileBytes(path, "this is not a picture");
    else if (c.content == FailureCase::Bitmap)
        writePicture(path, makeTestPicture(30, 20), false);
    else if (c.content == FailureCase::Huge)
        writeFileBytes(path, hugeBitmapHeader());
    // A pipe that nobody writes to must be refused without waiting for data.
    std::optional<testing_support::UnwrittenPipe> pipe;
    // The pipe has to exist at the path before the command runs, and it lives in the optional
    // until the test ends, so it is still there when the checks ask about it.
    if (c.content == FailureCase::Pipe)
        pipe.emplace(path);
    form->TextColor = kBlue;
    const State before = state();

    open({typeName(path)});

    if (pipe) {
        EXPECT_FALSE(pipe->wasReleased()) << "the command waited on the pipe";
    }
    ASSERT_EQ(errors.size(), 1);
    // "Cannot open file %s" becomes the full text with the path in it and is compared exactly.
    // "JPEG error #..." loses its three dots and is compared as a prefix, which leaves the number
    // and the wording after it free.
    QString expected = QString::fromUtf8(c.message).replace("%s", path);
    if (expected.endsWith("..."))
        EXPECT_TRUE(errors[0].startsWith(expected.chopped(3))) << errors[0].toStdString();
    else
        EXPECT_EQ(errors[0], expected);
    EXPECT_TRUE(state() == before);
    // A file that cannot be read is reported without a beep. That differs from a refused
    // extension, which beeps once.
    EXPECT_EQ(beeps, 0);
}

// A bitmap under the name "fake.jpg" fails with a JPEG error, while OpenReads opens a bitmap named
// ".tiff" and a JPEG named ".png". So ".jpg" commits the program to the JPEG decoder, but those
// other names still allow different contents. Garbage gets the message of the format its name
// suggests, and a missing file or a pipe gets the same text whatever the extension.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenFails,
    ::testing::Values(
        FailureCase{"missing_jpeg", "missing.jpg", FailureCase::None, "Cannot open file %s"},
        FailureCase{"missing_bitmap", "missing.BMP", FailureCase::None, "Cannot open file %s"},
        FailureCase{"bitmap_named_jpeg", "fake.jpg", FailureCase::Bitmap, "JPEG error #..."},
        FailureCase{"garbage_jpeg", "garbage.JPG", FailureCase::Garbage, "JPEG error #..."},
        FailureCase{"garbage_bitmap", "garbage.bmp", FailureCase::Garbage, "Bitmap image is not valid"},
        FailureCase{"over_the_pixel_budget", "huge.bmp", FailureCase::Huge, "The picture is too large..."},
        FailureCase{"named_pipe_jpeg", "x.jpg", FailureCase::Pipe, "Cannot open file %s"},
        FailureCase{"named_pipe_bitmap", "x.bmp", FailureCase::Pipe, "Cannot open file %s"},
        FailureCase{"missing_png", "missing.png", FailureCase::None, "Cannot open file %s"},
        FailureCase{"garbage_png", "garbage.PNG", FailureCase::Garbage, "無法讀取 PNG 圖檔 %s"},
        FailureCase{"garbage_webp", "garbage.webp", FailureCase::Garbage, "無法讀取 WebP 圖檔 %s"},
        FailureCase{"garbage_tiff", "garbage.tif", FailureCase::Garbage, "無法讀取 TIFF 圖檔 %s"},
        FailureCase{"garbage_heic", "garbage.heic", FailureCase::Garbage, "無法讀取 HEIF 圖檔 %s"},
        FailureCase{"garbage_avif", "garbage.avif", FailureCase::Garbage, "無法讀取 AVIF 圖檔 %s"},
        FailureCase{"garbage_dot_jpeg", "garbage.jpeg", FailureCase::Garbage, "JPEG error #..."},
        FailureCase{"named_pipe_heic", "x.heic", FailureCase::Pipe, "Cannot open file %s"}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenRefuses : public FileCommandsTest, public ::testing::WithParamInterface<const char*> {};

// The content is a good JPEG on purpose: the refusal can then come only from the name. It arrives
// as a message box with one beep, not through the error path, so `errors` stays empty.
TEST_P(OpenRefuses, OtherExtensionsAreNotReadAndTheUserIsTold)
{
    // A readable JPEG under a name the program does not open.
    const QString path = writePicture(dir.file(GetParam()), makeTestPicture(30, 20), true);
    form->TextColor = kBlue;
    const State before = state();
    SeenBox seen;

    open({typeName(path), pressInBox("OK", &seen)});

    EXPECT_EQ(seen.text, kWrongFormat);
    EXPECT_EQ(seen.caption, platform::Application::instance()->Title());
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(state() == before);
}

// Covers known but unsupported picture types, a name without an extension, and "shot.png.txt",
// where a supported extension inside the name must not count because only the last one decides.
INSTANTIATE_TEST_SUITE_P(Names, OpenRefuses,
                         ::testing::Values("icon.ico", "draw.emf", "draw.wmf", "photo", "photo.gif", "shot.png.txt"));

// ---- The formats that are opened only ----

struct NewFormatCase {
    const char* file;
    // Builds the file from a source picture whose pixels can be computed and from the metadata to
    // embed, so one test body serves the five formats.
    std::function<testing_support::Bytes(const testing_support::SourcePicture&, const testing_support::Extras&)> make;
    int tolerance;  // lossy coders: within this much inside the blocks
    const char* formatName;
};

class OpenNewFormat : public FileCommandsTest, public ::testing::WithParamInterface<NewFormatCase> {};

// The box and the frame are drawn on the picture: compare the corner far from them.
int largestCornerDifference(const Bitmap& picture, const testing_support::SourcePicture& source)
{
    int largest = 0;
    // For the 320 x 240 source this walks x from 244 to 315 and y from 184 to 235, beyond the
    // default box, which ends at x 225. The result is the worst single channel, so one wrong
    // colour cannot be averaged away by many good pixels.
    for (int y = source.height * 3 / 4 + 4; y < source.height - 4; ++y)
        for (int x = source.width * 3 / 4 + 4; x < source.width - 4; ++x) {
            const platform::Rgb got = picture.pixel(x, y);
            const platform::Rgb want = testing_support::expectedRgb(source, x, y);
            largest = std::max({largest, std::abs(platform::redOf(got) - platform::redOf(want)),
                                std::abs(platform::greenOf(got) - platform::greenOf(want)),
                                std::abs(platform::blueOf(got) - platform::blueOf(want))});
        }
    return largest;
}

// Checks both halves of opening a format that cannot be saved back: the picture arrives upright in
// full colour, and its metadata survives into a JPEG. The source's pixels are known, so they are
// compared directly within the tolerance of each format's coder.
TEST_P(OpenNewFormat, OpensUprightAndSavesItsMetadataAsJpeg)
{
    const NewFormatCase& c = GetParam();
    const testing_support::SourcePicture source = testing_support::blockPicture(320, 240, 4, 8);
    testing_support::Extras extras;
    extras.exif = testing_support::exifBytes(testing_support::cameraExif(1));
    extras.icc = testing_support::makeIccProfile(600);
    // In an ICC header, bytes 64 to 67 hold the rendering intent, and zero means perceptual. The
    // profile read back from the saved JPEG is compared with this one byte for byte, so the value
    // set here has to survive too.
    extras.icc.replace(64, 4, std::string(4, '\0'));
    const QString path = dir.file(QString::fromUtf8(c.file));
    writeFileBytes(path, bytesAsString(c.make(source, extras)));
    form->TextColor = kBlue;

    open({typeName(path)});

    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(shownTitle(), path);
    EXPECT_EQ(form->Image1->size(), QSize(320, 240));
    EXPECT_EQ(form->BackImage->picture().format(), PixelFormat::Bgr24);
    EXPECT_LE(largestCornerDifference(form->BackImage->picture(), source), c.tolerance);
    EXPECT_EQ(form->TextColor, platform::clWhite);
    // Not a JPEG: no blocks to keep.
    EXPECT_FALSE(form->SaveKeepingBlocks1->isEnabled());

    const QString saved = dir.file("saved.jpg");
    save({typeName(saved)});
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    const testing_support::ReadBack back = testing_support::readBackMetadata(readFileBytes(saved));
    EXPECT_EQ(testing_support::exifValue(back.exif, "Exif.Image.Make"), "Testmaker");
    EXPECT_EQ(testing_support::exifValue(back.exif, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(back.icc, extras.icc);
}

// Half of the file is written, enough to recognise the format but not to read the picture. Unlike
// a shortened JPEG, which is shown as far as it goes, these are refused with the format's name in
// the message and the window keeps its state.
TEST_P(OpenNewFormat, ACutFileIsToldAndChangesNothing)
{
    const NewFormatCase& c = GetParam();
    const QString path = dir.file(QString::fromUtf8(c.file));
    const testing_support::Bytes whole = c.make(testing_support::blockPicture(64, 48, 3, 8), {});
    writeFileBytes(path, bytesAsString(whole).substr(0, whole.size() / 2));
    form->TextColor = kBlue;
    const State before = state();

    open({typeName(path)});

    // Comparing the whole list checks the wording and also that the failure is reported exactly
    // once. The format name is the proper one, not the extension: "web.WEBP" is reported as WebP
    // and "phone.heic" as HEIF.
    EXPECT_EQ(errors, QStringList{QString::fromUtf8("無法讀取 %1 圖檔 %2").arg(QLatin1String(c.formatName), path)});
    EXPECT_TRUE(state() == before);
    EXPECT_EQ(beeps, 0);
}

using testing_support::Extras;
using testing_support::SourcePicture;
INSTANTIATE_TEST_SUITE_P(
    Formats, OpenNewFormat,
    ::testing::Values(
        NewFormatCase{"screen.png", [](const SourcePicture& p, const Extras& e) { return testing_support::makePng(p, e); },
                      1, "PNG"},
        NewFormatCase{"web.WEBP", [](const SourcePicture& p, const Extras& e) { return testing_support::makeWebp(p, e); },
                      1, "WebP"},
        NewFormatCase{"scan.tiff", [](const SourcePicture& p, const Extras& e) {
                          // A TIFF's Exif is its own tags: the camera's go into IFD0 by Exiv2 here.
                          (void)e;
                          Extras tiff;
                          tiff.icc = e.icc;
                          return testing_support::makeTiff(p, tiff);
                      }, 2, "TIFF"},
        NewFormatCase{"phone.heic", [](const SourcePicture& p, const Extras& e) {
                          return testing_support::makeHeif(p, testing_support::HeifCodec::Hevc, e);
                      }, 12, "HEIF"},
        NewFormatCase{"web.avif", [](const SourcePicture& p, const Extras& e) {
                          return testing_support::makeHeif(p, testing_support::HeifCodec::Av1, e);
                      }, 12, "AVIF"}),
    [](const auto& info) {
        // Test names allow only letters, digits and underscores, so "screen.png" becomes
        // "screen_png". The cast is needed because isalnum() has undefined behaviour for negative
        // char values.
        std::string name = info.param.file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(FileCommandsTest, CancelledOpenChangesNothing)
{
    form->TextColor = kBlue;
    const State before = state();
    open({cancelDialog()});
    EXPECT_TRUE(state() == before);
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(errors.isEmpty());
}

// ---- Saving ----

struct SaveCase {
    const char* file;
    bool jpeg;
};

class SaveWrites : public FileCommandsTest, public ::testing::WithParamInterface<SaveCase> {};

// The file must equal, byte for byte, what the codec gives for SavedPicture(). The expected bytes
// are made before the command runs, so a save that changed the picture first would be noticed. The
// built-in picture brings no metadata, so nothing has to be added to the encoder's output.
TEST_P(SaveWrites, WritesTheWorkingPictureByExtension)
{
    const QString path = dir.file(GetParam().file);
    const State before = state();
    // The working picture as saved: without the selection frame.
    const Bitmap saved = form->SavedPicture();
    const std::string expected = bytesAsString(GetParam().jpeg ? files::encodeJpeg(saved) : files::encodeBmp(saved));

    save({typeName(path)});

    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(readFileBytes(path), expected);
    // A successful save is confirmed by exactly one beep.
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(shownTitle(), path);
    // Saving must not touch the window's own pictures: the frame is left out of the file but stays
    // in the working picture.
    EXPECT_TRUE(form->Image1->picture() == before.working && form->BackImage->picture() == before.clean);
}

INSTANTIATE_TEST_SUITE_P(Names, SaveWrites,
                         ::testing::Values(SaveCase{"shot.jpg", true}, SaveCase{"SHOT.JPG", true},
                                           SaveCase{"shot.bmp", false}, SaveCase{"shot.Bmp", false},
                                           SaveCase{"shot [*].jpg", true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

class SaveRefuses : public FileCommandsTest, public ::testing::WithParamInterface<const char*> {};

// A refused save beeps, shows the box and beeps again once it is closed. To prove the order and
// not just the total, the second answer notes the count while the box is still open and then
// presses OK. The title takes the typed path even though no file is written.
TEST_P(SaveRefuses, BeepsTellsBeepsAndWritesNothing)
{
    const QString path = dir.file(GetParam());
    SeenBox seen;
    // Starts at a count that cannot occur, so the check fails if the message box never appears.
    int beepsBeforeMessage = -1;
    save({typeName(path), [&](QWidget* modal) {
              beepsBeforeMessage = beeps;
              pressInBox("OK", &seen)(modal);
          }});
    EXPECT_EQ(seen.text, kWrongFormat);
    EXPECT_EQ(seen.caption, platform::Application::instance()->Title());
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(beepsBeforeMessage, 1);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(shownTitle(), path);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(errors.isEmpty());
}

// Fewer names are accepted than when opening: "shot.jpeg" and "shot.png" can be opened but not
// written. "shot[*][*]" has no extension, and its wildcard signs do not stand for one.
INSTANTIATE_TEST_SUITE_P(Names, SaveRefuses,
                         ::testing::Values("shot.jpeg", "shot", "shot.png", "shot.ico", "shot[*][*]"));

// What happens to an existing file for each answer to the question.
struct OverwriteCase {
    const char* name;
    const char* file;
    const char* answer;  // button text; "" closes the box
    bool replaced;
    // Beeps expected in the whole run: 1 for a completed save, 2 for a refused type, and 0 when
    // the question is not answered with Yes. The title check below also reads it as a sign that
    // the command got past the dialog.
    int beeps;
};

class SaveOverExisting : public FileCommandsTest, public ::testing::WithParamInterface<OverwriteCase> {};

// The question is asked while the save dialog is still open, so the answer decides which window
// comes next. After "&Yes" the dialog is finished, and either the file is written or the
// wrong-format box follows. After "&No" or a closed question box the save dialog is in front again
// and needs an answer of its own.
TEST_P(SaveOverExisting, AsksFirst)
{
    const OverwriteCase& c = GetParam();
    const QString path = dir.file(c.file);
    writeFileBytes(path, "old contents");
    const QString titleBefore = form->windowTitle();
    SeenBox question;
    bool dialogStayed = false;

    std::vector<Answer> answers{typeName(path), pressInBox(c.answer, &question)};
    if (QString(c.answer) == "&Yes") {
        if (!c.replaced)
            answers.push_back(pressInBox("OK"));  // the wrong-format message
    } else {
        answers.push_back([&](QWidget* modal) {
            // Proves that the window in front is the save dialog again and still visible, not
            // another message. It is then cancelled, so that the save command can return.
            dialogStayed = qobject_cast<dialogs::PictureDialog*>(modal) != nullptr && modal->isVisible();
            cancelDialog()(modal);
        });
    }
    save(answers);

    EXPECT_EQ(question.text, kOverwrite);
    EXPECT_EQ(question.caption, "Confirm");
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(dialogStayed, QString(c.answer) != "&Yes");
    if (c.replaced)
        EXPECT_EQ(readFileBytes(path), bytesAsString(files::encodeJpeg(form->SavedPicture())));
    else
        EXPECT_EQ(readFileBytes(path), "old contents");
    EXPECT_EQ(beeps, c.beeps);
    // After "&Yes" the title shows the typed path, even where the type is then refused; without it
    // the title stays as it was.
    EXPECT_EQ(form->windowTitle(), c.beeps ? path : titleBefore);
    EXPECT_TRUE(errors.isEmpty());
}

// The last case fixes the order of the checks: for an existing "old.jpeg" the question about
// replacing comes first, and only after "&Yes" is the type refused. The old contents remain and
// two beeps are heard.
INSTANTIATE_TEST_SUITE_P(
    Answers, SaveOverExisting,
    ::testing::Values(OverwriteCase{"yes_replaces", "old.jpg", "&Yes", true, 1},
                      OverwriteCase{"no_keeps_the_dialog_open", "old.jpg", "&No", false, 0},
                      OverwriteCase{"close_box_is_no", "old.jpg", "", false, 0},
                      OverwriteCase{"refused_type_is_asked_first", "old.jpeg", "&Yes", false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The selection frame is a mark on the screen, never saved ----

Bitmap decodedBmp(const std::string& bytes)
{
    return files::decodeBmp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A colour as a picture of that format and palette stores it.
platform::Rgb storedAs(const Bitmap& picture, platform::Rgb colour)
{
    // A 16-bit or paletted picture may not hold the exact colour, so comparing its pixels with
    // 0xFFFFFF or 0xFF0000 could fail on a correct frame. Writing the colour into one pixel of the
    // same format and reading it back gives the value to compare with.
    Bitmap pixel(1, 1, picture.format(), picture.palette());
    pixel.setPixel(0, 0, colour);
    return pixel.pixel(0, 0);
}

// The frame's top line from `left` to `right` - 1 on row `top`: white on the
// left column and every second pixel after it, red between.
::testing::AssertionResult showsFrameTopLine(const Bitmap& picture, int left, int top, int right)
{
    // From 100 to 225 this expects white at 100, 102 and so on up to 224, and red at 101 up to
    // 223. One differing pixel ends the search with a failure. EXPECT_FALSE on the result
    // therefore proves only that the line is not whole, which is why the tests also compare
    // complete pictures.
    const platform::Rgb white = storedAs(picture, 0xFFFFFFu);
    const platform::Rgb red = storedAs(picture, 0xFF0000u);
    for (int x = left; x < right; ++x) {
        const platform::Rgb want = (x - left) % 2 == 0 ? white : red;
        if (picture.pixel(x, top) != want)
            return ::testing::AssertionFailure() << "no frame at (" << x << "," << top << ")";
    }
    return ::testing::AssertionSuccess();
}

// Answers the next colour dialog with `colour`.
void chooseColour(const QColor& colour)
{
    // This must be set up before the command that opens the colour dialog, because that dialog is
    // answered while the command is still running.
    testing_support::answerNextModal([colour](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(colour);
        dialog->accept();
    });
}

struct FramelessCase {
    const char* name;
    PixelFormat format;  // of the picture opened first; Bgr24 keeps the built-in one
};

class SavedWithoutFrame : public FileCommandsTest, public ::testing::WithParamInterface<FramelessCase> {
protected:
    // The base class must come first because it makes the form the open command needs. The
    // built-in picture is already Bgr24, so only the other formats open a file. The assertion
    // stops a case that would otherwise repeat the Bgr24 one without anyone noticing.
    void SetUp() override
    {
        FileCommandsTest::SetUp();
        if (GetParam().format != PixelFormat::Bgr24)
            open({typeName(writePicture(dir.file("in.bmp"), makeTestPicture(320, 200, GetParam().format), false))});
        ASSERT_EQ(form->Image1->picture().format(), GetParam().format);
    }

    Bitmap saveBmp(const QString& name)
    {
        save({typeName(dir.file(name))});
        return decodedBmp(readFileBytes(dir.file(name)));
    }

    // Clicks at (10, 10), outside the box that starts at (100, 80). That deselects it and redraws
    // the working picture without its frame.
    void deselect() { QTest::mouseClick(form->Image1, Qt::LeftButton, {}, QPoint(10, 10)); }
};

// Each test saves once: the dialog's remembered file would be a second save's
// rival for the name typed.
TEST_P(SavedWithoutFrame, WhileSelectedTheFileHoldsThePlainLook)
{
    // The save must come before deselect(), because deselecting redraws the working picture. The
    // order gives both sides of the comparison: the file written while the frame was showing, and
    // afterwards the picture the window itself draws without a frame.
    const Bitmap selected = saveBmp("selected.bmp");
    // The screen keeps the frame.
    EXPECT_TRUE(showsFrameTopLine(form->Image1->picture(), 100, 80, 225));
    EXPECT_FALSE(showsFrameTopLine(selected, 100, 80, 225));

    deselect();
    ASSERT_TRUE(form->Deselected);
    EXPECT_TRUE(samePixels(selected, form->Image1->picture()));
}

// With no frame in the working picture there is nothing to take out, so the file must be the plain
// encoding of that picture and not a redrawn version of it.
TEST_P(SavedWithoutFrame, DeselectedTheFileIsTheWorkingPictureByteForByte)
{
    deselect();
    ASSERT_TRUE(form->Deselected);
    save({typeName(dir.file("plain.bmp"))});
    EXPECT_EQ(readFileBytes(dir.file("plain.bmp")), bytesAsString(files::encodeBmp(form->Image1->picture())));
}

// Here the flag and the screen disagree: Deselected stays true, but the face change has drawn the
// frame again. A save that trusted the flag alone would write the frame into the file, so what
// counts is what the working picture really shows.
TEST_P(SavedWithoutFrame, AFaceChangeOnADeselectedBoxShowsTheFrameButDoesNotSaveIt)
{
    form->ComboBox1->clear();
    // The list is replaced by two known faces so that one press of the Down key moves from index 0
    // to index 1, whichever fonts the machine offers.
    form->ComboBox1->addItems({QStringLiteral("AR PL UKai TW"), QStringLiteral("DejaVu Sans")});
    form->ComboBox1->setCurrentIndex(0);
    deselect();
    ASSERT_TRUE(form->Deselected);
    ASSERT_FALSE(showsFrameTopLine(form->Image1->picture(), 100, 80, 225));

    // The user picks the next face with the keyboard.
    QTest::keyClick(form->ComboBox1, Qt::Key_Down);
    ASSERT_EQ(form->ComboBox1->currentIndex(), 1);
    // The face change redraws the selected look and leaves the flag.
    EXPECT_TRUE(form->Deselected);
    EXPECT_TRUE(showsFrameTopLine(form->Image1->picture(), form->BoxLeft, form->BoxTop, form->BoxRight));
    for (platform::Shape* handle : form->Shap)
        EXPECT_TRUE(handle->isVisible());
    const Bitmap saved = saveBmp("face.bmp");
    EXPECT_TRUE(showsFrameTopLine(form->Image1->picture(), form->BoxLeft, form->BoxTop, form->BoxRight));

    // What the plain look of the same box shows.
    deselect();
    // The second click outside redraws the plain look although the flag was already set. The saved
    // file must match that redraw, new face included.
    EXPECT_TRUE(samePixels(saved, form->Image1->picture()));
}

// Caption pixels that lie on the frame's own lines are the hard case. Painting the clean picture
// back over those lines would cut pieces out of the letters, so the saved file is compared with
// the box as the window draws it deselected.
TEST_P(SavedWithoutFrame, CaptionPixelsOverTheFrameLinesAreSavedAsTheyAreWithoutTheFrame)
{
    // A full block reaches the cell's top and left edges, which the frame
    // shares; the letters after it blend into the frame's right line.
    form->ComboBox1->clear();
    form->ComboBox1->addItem(QStringLiteral("DejaVu Sans"));
    form->ComboBox1->setCurrentIndex(0);
    form->Edit1->setText(QStringLiteral("█Jg布拉格"));
    form->RedrawSelected();
    form->BoxRight = form->BoxLeft + 90;  // the text runs over the right line
    form->RedrawSelected();
    const Bitmap& working = form->Image1->picture();
    // The frame by itself puts white at x 100 and red at x 101. Equal pixels show that the block
    // glyph covers the corner; without that, the test would not reach the case it is meant for.
    ASSERT_EQ(working.pixel(100, 80), working.pixel(101, 80)) << "the block covers the frame's corner";

    const Bitmap selected = saveBmp("selected.bmp");
    deselect();
    EXPECT_TRUE(samePixels(selected, form->Image1->picture()));
}

// A colour change draws the new text without clearing the old, so the picture depends on the steps
// taken and cannot be rebuilt from the current caption alone. A second window goes through the
// same steps without ever showing a frame during them, and its picture is the expected file.
TEST_P(SavedWithoutFrame, AColourChangeOverTheFrameKeepsTheOldGlyphsInTheFile)
{
    // The same steps on a second window whose box is deselected first give
    // the picture a save must hold.
    testing_support::FormProbe reference;
    reference.FormCreate();
    reference.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
    // Both windows start from the same clean picture. The reference draws its caption on it and is
    // then deselected, so its frame is gone before the colour changes.
    reference.Image1->setPicture(form->BackImage->picture());
    reference.BackImage->setPicture(form->BackImage->picture());
    reference.RedrawSelected();
    QTest::mouseClick(reference.Image1, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(reference.Deselected);

    // A short new text, not confirmed: the old caption's glyphs stay around it.
    for (testing_support::FormProbe* window : {form.get(), &reference}) {
        // The form comes first in the list, so its own index is merely set again; the reference
        // then takes over the same face, without which the glyphs could not match.
        window->ComboBox1->setCurrentIndex(form->ComboBox1->currentIndex());
        window->Edit1->setText(QStringLiteral("-"));
        chooseColour(Qt::blue);
        window->SpeedButton1Click();
        ASSERT_EQ(window->TextColor, kBlue);
    }
    EXPECT_TRUE(showsFrameTopLine(form->Image1->picture(), 100, 80, 225));

    const Bitmap saved = saveBmp("colour.bmp");
    EXPECT_TRUE(samePixels(saved, reference.Image1->picture()));
    const platform::Rgb white = storedAs(saved, 0xFFFFFFu);
    // The new text is blue, so white pixels in the box that are not white in the clean picture can
    // only be left from the old caption. More than 50 of them show that the old glyphs really
    // reached the file.
    int oldGlyphPixels = 0;
    for (int y = 81; y < 107; ++y)
        for (int x = 101; x < 224; ++x)
            oldGlyphPixels += saved.pixel(x, y) == white && form->BackImage->picture().pixel(x, y) != white;
    EXPECT_GT(oldGlyphPixels, 50);
    EXPECT_TRUE(showsFrameTopLine(form->Image1->picture(), 100, 80, 225)) << "the screen keeps the frame";
    reference.close();
}

INSTANTIATE_TEST_SUITE_P(Pictures, SavedWithoutFrame,
                         ::testing::Values(FramelessCase{"BuiltIn", PixelFormat::Bgr24},
                                           FramelessCase{"Paletted", PixelFormat::Indexed8},
                                           FramelessCase{"Sixteen", PixelFormat::Rgb565}),
                         [](const auto& info) { return std::string(info.param.name); });

// A JPEG has no palette, so the indexed picture is saved in full colour while the window keeps its
// format. The 64 x 48 picture lies wholly outside the box, which is why the file can be compared
// with the working picture directly, with no frame to leave out.
TEST_F(FileCommandsTest, SavingAPalettedPictureAsJpegGivesFullColour)
{
    open({typeName(writePicture(dir.file("p.bmp"), makeTestPicture(64, 48, PixelFormat::Indexed8), false))});
    ASSERT_EQ(form->Image1->picture().format(), PixelFormat::Indexed8);
    const QString path = dir.file("p.jpg");
    save({typeName(path)});
    const std::string bytes = readFileBytes(path);
    const Bitmap saved =
        files::decodeJpeg(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(saved.format(), PixelFormat::Bgr24);
    EXPECT_EQ(bytes, bytesAsString(files::encodeJpeg(form->Image1->picture())));
}

// The picture again ends before the box begins, so no frame or caption can blur the question. The
// saved file must decode to an equal picture in the same format, from one bit per pixel up to 32.
class SaveBitmapKeepsFormat : public FileCommandsTest, public ::testing::WithParamInterface<PixelFormat> {};

TEST_P(SaveBitmapKeepsFormat, WrittenInTheWorkingPicturesOwnFormat)
{
    open({typeName(writePicture(dir.file("in.bmp"), makeTestPicture(64, 48, GetParam()), false))});
    const QString path = dir.file("out.bmp");
    save({typeName(path)});
    const std::string bytes = readFileBytes(path);
    const Bitmap saved =
        files::decodeBmp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(saved.format(), GetParam());
    EXPECT_EQ(saved, form->Image1->picture());
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveBitmapKeepsFormat,
                         ::testing::Values(PixelFormat::Indexed1, PixelFormat::Indexed4, PixelFormat::Indexed8,
                                           PixelFormat::Rgb565, PixelFormat::Bgr24, PixelFormat::Bgrx32));

// The old file's 5000 bytes fit under the limit of 8192 but the new picture does not, so writing
// fails part of the way. Afterwards the old file must be intact, with no beep and the old title.
// The limit is held by an object in an inner block and ends before the checks run.
TEST_F(FileCommandsTest, AFailedSaveLeavesTheOldFileByteForByte)
{
    const QString path = dir.file("keep.jpg");
    const std::string old(5000, '\x42');
    writeFileBytes(path, old);
    const QString titleBefore = form->windowTitle();
    {
        // The new file outgrows what the disk takes.
        const testing_support::FileSizeLimit diskFull(8192);
        save({typeName(path), pressInBox("&Yes")});
    }
    // The error names the file and the reason the system gave.
    EXPECT_EQ(errors, QStringList{"Cannot write file " + path + ": File too large"});
    EXPECT_EQ(readFileBytes(path), old);
    // The listing includes hidden files, so a half-written temporary file left beside the old one
    // would be found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.jpg"});
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(form->windowTitle(), titleBefore);
}

// The folder "gone" does not exist and the save must not make it. This failure has its own
// wording, "Cannot create file", apart from the "Cannot write file" of a write that breaks off.
TEST_F(FileCommandsTest, SavingIntoAMissingFolderCannotCreateTheFile)
{
    const QString path = dir.file("gone/shot.bmp");
    const QString titleBefore = form->windowTitle();
    save({typeName(path)});
    EXPECT_EQ(errors, QStringList{"Cannot create file " + path});
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(form->windowTitle(), titleBefore);
}

TEST_F(FileCommandsTest, CancelledSaveIsSilent)
{
    const QString titleBefore = form->windowTitle();
    save({cancelDialog()});
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(form->windowTitle(), titleBefore);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FileCommandsTest, TheOpenDialogAnnouncesEachShowing)
{
    // The signal is watched on the dialog that belongs to the form. Two commands must give two
    // signals from that one object, so the same dialog is shown again and the signal does not fire
    // only the first time.
    QSignalSpy shown(form->OpenPictureDialog(), &dialogs::PictureDialog::shown);
    open({cancelDialog()});
    open({cancelDialog()});
    EXPECT_EQ(shown.count(), 2);
}

// ---- Saving with the original's blocks kept ----

class KeepQualityTest : public FileCommandsTest {
protected:
    void saveKeepingQuality(std::vector<Answer> answers)
    {
        answerInTurn(std::move(answers));
        form->SaveKeepingBlocks1->trigger();
    }
    // Writes a JPEG made by cjpeg and opens it.
    void openJpeg(const testing_support::Bytes& jpeg)
    {
        // Kept before the open, so that later tests can splice against exactly the bytes the
        // program was given, even after the file on disk has been changed or removed.
        original = jpeg;
        writeFileBytes(dir.file("photo.jpg"), std::string(jpeg.begin(), jpeg.end()));
        open({typeName(dir.file("photo.jpg"))});
        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    }
    // The options replace the default list instead of adding to it, so a caller that passes its
    // own and still cares about the quality has to name it.
    testing_support::Bytes photo(const QStringList& options = {"-quality", "90"})
    {
        return testing_support::cjpeg(dir, testing_support::makeNoisyPhoto(320, 200), options,
                                      QString::fromUtf8("布拉格"));
    }

    testing_support::Bytes original;
};

// Walks through the changes in order: built-in picture, bitmap, JPEG, refused open, bitmap again.
// The refused open matters most, because the item must follow the picture in the window and not
// the last name typed.
TEST_F(KeepQualityTest, TheItemIsEnabledOnlyWhileThePictureCameFromAnOpenedJpeg)
{
    // The built-in picture has no blocks to keep, nor has a bitmap.
    EXPECT_FALSE(form->SaveKeepingBlocks1->isEnabled());
    open({typeName(writePicture(dir.file("p.bmp"), makeTestPicture(64, 48), false))});
    EXPECT_FALSE(form->SaveKeepingBlocks1->isEnabled());
    openJpeg(photo());
    EXPECT_TRUE(form->SaveKeepingBlocks1->isEnabled());
    // A refused open changes nothing.
    open({typeName(dir.file("photo.gif")), pressInBox("OK")});
    EXPECT_TRUE(form->SaveKeepingBlocks1->isEnabled());
    open({typeName(writePicture(dir.file("q.bmp"), makeTestPicture(64, 48), false))});
    EXPECT_FALSE(form->SaveKeepingBlocks1->isEnabled());
    // Disabled, the command does nothing: no dialog, no beep. (A dialog would
    // be closed by the guard, which ends with this test.)
    const int beepsBefore = beeps;
    bool dialogShown = false;
    // If the command did open a dialog, trigger() would block and the test would hang. The timer
    // fires after 200 ms inside that dialog's event loop, notes the dialog and closes it. With no
    // dialog, the wait below lets the timer run out before the check, so one that appears late is
    // noticed as well.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    guard.start(200);
    form->SaveKeepingBlocks1->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard.isActive(); }));
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(beeps, beepsBefore);
}

// The name the JPEG was opened under must make no difference to the saved file. The first round,
// ".jpg", supplies the reference and the later ones must give the same bytes.
TEST_F(KeepQualityTest, AJpegOfAnyOfItsNamesOrNamedPngKeepsItsBlocks)
{
    const testing_support::Bytes jpeg = photo();
    // Each saved keeping its blocks exactly as when it is named ".jpg".
    std::optional<std::string> asJpg;
    for (const char* name : {"shot.jpg", "shot.jpeg", "shot.JPE", "shot.jfif", "shot.png"}) {
        SCOPED_TRACE(name);
        // A bitmap is opened in between to turn the item off. Without it, the check after the next
        // open would pass on the state left by the round before.
        open({typeName(writePicture(dir.file("p.bmp"), makeTestPicture(64, 48), false))});
        ASSERT_FALSE(form->SaveKeepingBlocks1->isEnabled());
        writeFileBytes(dir.file(name), std::string(jpeg.begin(), jpeg.end()));
        open({typeName(dir.file(name))});
        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        ASSERT_TRUE(form->SaveKeepingBlocks1->isEnabled());
        // The name opened goes into the name saved, for example "kept shot.jpeg.jpg". The file is
        // therefore new in each round and no question about replacing comes up.
        const QString saved = dir.file(QStringLiteral("kept %1.jpg").arg(QLatin1String(name)));
        saveKeepingQuality({typeName(saved)});
        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        const std::string written = readFileBytes(saved);
        if (!asJpg)
            asJpg = written;
        EXPECT_TRUE(written == *asJpg);
    }
}

// Checks the result twice. First the file must equal what spliceJpeg() gives for the opened bytes,
// the picture to save and the cells that changed. Then, without relying on the splice code, the
// coefficients of both files are read and compared block by block, and only blocks near the
// caption box may differ.
TEST_F(KeepQualityTest, SavesTheOpenedJpegWithItsUntouchedBlocks)
{
    openJpeg(photo());
    const Bitmap shown = form->Image1->picture();
    // What a save writes: the picture without the selection frame.
    const Bitmap working = form->SavedPicture();
    const QString path = dir.file("kept.jpg");

    saveKeepingQuality({typeName(path)});

    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(form->windowTitle(), path);
    EXPECT_EQ(form->Image1->picture(), shown);
    const std::string saved = readFileBytes(path);
    const testing_support::Bytes savedBytes(saved.begin(), saved.end());
    const QSize cell = files::jpegCellSize(original);
    EXPECT_EQ(savedBytes, files::spliceJpeg(original, working,
                                            files::changedCells(form->BackImage->picture(), working, cell)));
    // The blocks outside the caption box (frame and text) are the file's own.
    const testing_support::JpegCoefficients before = testing_support::readJpegCoefficients(original);
    const testing_support::JpegCoefficients after = testing_support::readJpegCoefficients(savedBytes);
    const QRect box(form->BoxLeft, form->BoxTop, form->BoxRight - form->BoxLeft, form->BoxBottom - form->BoxTop);
    int keptChanged = 0;
    int boxChanged = 0;
    for (std::size_t c = 0; c < before.components.size(); ++c) {
        const auto& b = before.components[c];
        for (int y = 0; y < b.down; ++y)
            for (int x = 0; x < b.across; ++x) {
                // Finds the picture area of the cell a block belongs to. A component with b.h of 2
                // has two blocks across in each cell: if the cells are 16 pixels wide, blocks 12
                // and 13 both give 12 / 2 * 16 = 96. A component with b.h of 1 reaches the same
                // cell with block 6. The division must come first, or block 13 would give 104.
                const QRect cellArea(x / b.h * cell.width(), y / b.v * cell.height(), cell.width(), cell.height());
                const bool same = std::equal(b.block(x, y), b.block(x, y) + 64, after.components[c].block(x, y));
                if (!same)
                    ++(cellArea.intersects(box) ? boxChanged : keptChanged);
            }
    }
    EXPECT_EQ(keptChanged, 0);
    EXPECT_GT(boxChanged, 0);
    EXPECT_EQ(after.markers, before.markers);
}

// Follows the rules of the regular save with a narrower choice of types. The refused name accounts
// for both beeps; answering No and cancelling adds none, so the count stays at 2.
TEST_F(KeepQualityTest, OtherNamesAreRefusedAndExistingFilesAskedAbout)
{
    openJpeg(photo());
    // Only JPEG keeps blocks: a bitmap name is the wrong format here.
    SeenBox seen;
    saveKeepingQuality({typeName(dir.file("shot.bmp")), pressInBox("OK", &seen)});
    EXPECT_EQ(seen.text, kWrongFormat);
    EXPECT_EQ(beeps, 2);
    EXPECT_FALSE(QFileInfo::exists(dir.file("shot.bmp")));

    // The same question as the regular save; No keeps the dialog open.
    const QString existing = dir.file("old.jpg");
    writeFileBytes(existing, "old contents");
    SeenBox question;
    bool dialogStayed = false;
    saveKeepingQuality({typeName(existing), pressInBox("&No", &question), [&](QWidget* modal) {
                            dialogStayed = qobject_cast<dialogs::PictureDialog*>(modal) != nullptr;
                            cancelDialog()(modal);
                        }});
    EXPECT_EQ(question.text, kOverwrite);
    EXPECT_TRUE(dialogStayed);
    EXPECT_EQ(readFileBytes(existing), "old contents");
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(errors.isEmpty());
}

// This photo opens normally and the item is enabled, so the obstacle shows only when the save
// tries to write it. The user gets the reason in the error box, and nothing of the attempt may
// remain in the folder.
TEST_F(KeepQualityTest, AnOriginalWhoseCodingCannotBeKeptLeavesTheOldFileAsItWas)
{
    openJpeg(testing_support::withQuantTableChangedBetweenScans(dir, testing_support::makeNoisyPhoto(320, 200)));
    ASSERT_TRUE(form->SaveKeepingBlocks1->isEnabled());
    const QString path = dir.file("keep.jpg");
    writeFileBytes(path, "old contents");
    const QString titleBefore = form->windowTitle();
    // Taken after "keep.jpg" is written and just before the command, so files the test itself made
    // do not count and a leftover of the failed save does.
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    saveKeepingQuality({typeName(path), pressInBox("&Yes")});
    EXPECT_EQ(errors, QStringList{QString::fromUtf8(
                          "無法保留原畫質另存：這個 JPEG 檔在掃描之間換了量化表，無法照原樣寫回。請改用「另存圖檔」。")});
    EXPECT_EQ(readFileBytes(path), "old contents");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(form->windowTitle(), titleBefore);
}

// Pins the text for the reasons a splice can be refused. Most share one sentence with the cause
// put in the middle, which fileIs() builds. A changed picture size and a changed source have
// sentences of their own, because neither describes a way of coding the JPEG. Precision puts its
// number in the text: 12 gives "12 位元".
TEST(KeepQualityMessages, EachReasonIsWordedAsTheErrorBoxShowsIt)
{
    using Reason = files::SpliceError::Reason;
    const auto fileIs = [](const std::string& what) {
        return "無法保留原畫質另存：這個 JPEG 檔" + what + "，無法照原樣寫回。請改用「另存圖檔」。";
    };
    const struct {
        files::SpliceError error;
        std::string message;
    } cases[] = {
        {files::SpliceError(Reason::BrokenSegments), fileIs("的標記區段殘缺")},
        {files::SpliceError(Reason::SizeChanged), "無法保留原畫質另存：圖片的大小和原來的 JPEG 檔不同。"},
        {files::SpliceError(Reason::Precision, 12), fileIs("的樣本是 12 位元")},
        {files::SpliceError(Reason::Precision, 16), fileIs("的樣本是 16 位元")},
        {files::SpliceError(Reason::NotEightBit), fileIs("的樣本不是 8 位元")},
        {files::SpliceError(Reason::Lossless), fileIs("使用無失真編碼")},
        {files::SpliceError(Reason::Hierarchical), fileIs("使用階層式編碼")},
        {files::SpliceError(Reason::HeightAfterData), fileIs("的高度記在影像資料之後")},
        {files::SpliceError(Reason::QuantTablesChanged), fileIs("在掃描之間換了量化表")},
        {files::SpliceError(Reason::UnusualScanOrder), fileIs("的掃描順序特殊")},
        {files::SpliceError(Reason::Arithmetic), fileIs("使用算術編碼")},
        {files::SpliceError(Reason::UnusualCoding), fileIs("的編碼方式特殊")},
        {files::SpliceError(Reason::UnusualColourSpace), fileIs("的色彩空間特殊")},
        {files::SpliceError(Reason::UnusualSampling), fileIs("的色度取樣比例特殊")},
        {files::SpliceError(Reason::UnusualBlockLayout), fileIs("的區塊排列特殊")},
        {files::SpliceError(Reason::SourceChanged),
         "無法保留原畫質另存：原來的 JPEG 檔在開啟後已被更改或移走。請改用「另存圖檔」。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::keepQualityMessage(c.error), c.message) << int(c.error.reason());
}

// The opened file is read again by the save: what happened to it on disk
// since it was opened decides whether its blocks can be kept.
struct SourceOnDiskCase {
    const char* name;
    // Runs between opening the JPEG and saving it, and gets the path of the opened file.
    std::function<void(const QString& source)> meddle;
    bool saved;
};

// Changes the bytes of a file and then puts its old times back, nanoseconds included. Size and
// modification time then look the same after a one-byte change, so a check of those two alone
// would miss it.
void rewriteKeepingTime(const QString& path, const std::function<void(std::string&)>& change)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(local.constData(), &before), 0);
    std::string bytes = readFileBytes(path);
    change(bytes);
    writeFileBytes(path, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, local.constData(), times, 0), 0);
}

// Bytes and modification time both have to match. A flipped byte with the old time is refused, and
// so is a touched file whose bytes are the same. The "same_bytes_same_time" case must still save
// although rewriting the file and resetting its times changes the system's own status time, so
// that time must not count.
const std::vector<SourceOnDiskCase> kSourcesOnDisk{
    {"unchanged", [](const QString&) {}, true},
    {"same_bytes_same_time", [](const QString& source) { rewriteKeepingTime(source, [](std::string&) {}); }, true},
    {"one_byte_changed_size_and_time_kept",
     [](const QString& source) { rewriteKeepingTime(source, [](std::string& bytes) { bytes[bytes.size() / 2] ^= 1; }); },
     false},
    {"shortened", [](const QString& source) { rewriteKeepingTime(source, [](std::string& bytes) { bytes.pop_back(); }); },
     false},
    {"touched",
     [](const QString& source) {
         // UTIME_OMIT leaves the access time alone. Only the modification time moves, to a fixed
         // moment in the past, and the contents stay the same.
         const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
     },
     false},
    {"removed", [](const QString& source) { ASSERT_TRUE(QFile::remove(source)); }, false},
};

class KeepQualitySource : public KeepQualityTest, public ::testing::WithParamInterface<SourceOnDiskCase> {};

// The blocks have to come from the file as it was when opened. If that file is no longer the same,
// coding the picture from scratch or splicing into the new contents would both be wrong, so the
// command reports it, writes nothing and does not beep.
TEST_P(KeepQualitySource, KeepsTheBlocksOnlyOfTheFileAsItWasOpened)
{
    const SourceOnDiskCase& c = GetParam();
    openJpeg(photo());
    const Bitmap working = form->SavedPicture();
    c.meddle(dir.file("photo.jpg"));
    const QString path = dir.file("kept.jpg");
    saveKeepingQuality({typeName(path)});

    if (c.saved) {
        EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        const std::string saved = readFileBytes(path);
        EXPECT_EQ(testing_support::Bytes(saved.begin(), saved.end()),
                  files::spliceJpeg(original, working,
                                    files::changedCells(form->BackImage->picture(), working,
                                                        files::jpegCellSize(original))));
        EXPECT_EQ(beeps, 1);
    } else {
        // Never the blocks of another file: the user is told and nothing is written.
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(
                              "無法保留原畫質另存：原來的 JPEG 檔在開啟後已被更改或移走。請改用「另存圖檔」。")});
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(beeps, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Meddling, KeepQualitySource, ::testing::ValuesIn(kSourcesOnDisk),
                         [](const auto& info) { return std::string(info.param.name); });

// Saves over the opened file itself: the next save keeping blocks still
// takes them from the file as it was opened.
struct OverTheSourceCase {
    const char* name;
    bool keepingBlocks;  // the first save; the regular one otherwise
};

class KeepQualityOverSource : public KeepQualityTest, public ::testing::WithParamInterface<OverTheSourceCase> {};

// The first save writes over the source, which in KeepQualitySource would be reason to refuse.
// When the program did the writing itself, the next save must still work, and from the blocks as
// opened. Otherwise each save would build on the last one and keep the old caption's damage under
// it.
TEST_P(KeepQualityOverSource, TheNextSaveStillKeepsTheOpenedBlocks)
{
    openJpeg(photo());
    const QString source = dir.file("photo.jpg");
    if (GetParam().keepingBlocks)
        saveKeepingQuality({typeName(source), pressInBox("&Yes")});
    else
        save({typeName(source), pressInBox("&Yes")});
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    // Makes sure the first save really changed the file. If it were still the original, the second
    // save would prove nothing.
    ASSERT_NE(readFileBytes(source), std::string(original.begin(), original.end()));

    const Bitmap before = form->SavedPicture();
    // Drags the caption from (150, 90), inside the box, by 40 pixels to the right and 50 down. The
    // place it leaves must show the original blocks again, which the first save's file no longer
    // holds there.
    form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, 150, 90);
    form->Image1MouseMove(platform::ssLeft, 190, 140);
    form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 190, 140);
    const Bitmap working = form->SavedPicture();
    ASSERT_FALSE(working == before) << "the caption moved";
    saveKeepingQuality({typeName(source), pressInBox("&Yes")});

    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    const std::string saved = readFileBytes(source);
    EXPECT_EQ(testing_support::Bytes(saved.begin(), saved.end()),
              files::spliceJpeg(original, working,
                                files::changedCells(form->BackImage->picture(), working,
                                                    files::jpegCellSize(original))));
}

INSTANTIATE_TEST_SUITE_P(FirstSaves, KeepQualityOverSource,
                         ::testing::Values(OverTheSourceCase{"keeping_blocks", true},
                                           OverTheSourceCase{"regular", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same limit as for the regular save: 5000 old bytes fit under 8192. Quality 100 makes the
// JPEG large enough that the spliced file does not fit.
TEST_F(KeepQualityTest, AFailedWriteLeavesTheOldFileByteForByte)
{
    openJpeg(photo({"-quality", "100"}));
    const QString path = dir.file("keep.jpg");
    const std::string old(5000, '\x42');
    writeFileBytes(path, old);
    {
        const testing_support::FileSizeLimit diskFull(8192);
        saveKeepingQuality({typeName(path), pressInBox("&Yes")});
    }
    EXPECT_EQ(errors, QStringList{"Cannot write file " + path + ": File too large"});
    EXPECT_EQ(readFileBytes(path), old);
    EXPECT_EQ(beeps, 0);
}

// A phone photo saved keeping its blocks: its metadata is written as the
// regular save writes it, with the location left out when asked.
class KeepQualityMetadata : public KeepQualityTest, public ::testing::WithParamInterface<bool> {};

// The file is checked in two parts. With the metadata segments removed from both, it must equal
// the plain splice, so adding metadata changed no picture data. The metadata is then read back and
// compared with what the photo carried, apart from the values that have to change.
TEST_P(KeepQualityMetadata, IsWrittenAsTheRegularSaveWritesIt)
{
    using namespace testing_support;
    const bool removeLocation = GetParam();
    const std::string thumbnail = bytesAsString(files::encodeJpeg(makeTestPicture(32, 24)));
    const std::string profile = makeIccProfile(3000);
    const Bytes plain = photo();
    const std::string withEverything =
        withExif(withXmp(withIccProfile(std::string(plain.begin(), plain.end()), profile), xmpPacket(0, true)),
                 exifBytes(cameraExif(1, thumbnail)));
    openJpeg(Bytes(withEverything.begin(), withEverything.end()));
    ASSERT_TRUE(form->SaveKeepingBlocks1->isEnabled());
    if (removeLocation)
        form->LeaveOutLocation1->trigger();
    form->Edit1->setText(QStringLiteral("Praha"));
    // Applies the new text to the caption. The picture to compare with is taken after this, so
    // that it holds what the save will write.
    form->BitBtn1Click();
    const Bitmap working = form->SavedPicture();
    const QString path = dir.file("kept.jpg");

    saveKeepingQuality({typeName(path)});

    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    const std::string saved = readFileBytes(path);
    // The picture's blocks as the splice makes them; the metadata on top.
    const Bytes spliced = files::spliceJpeg(
        original, working,
        files::changedCells(form->BackImage->picture(), working, files::jpegCellSize(original)));
    EXPECT_EQ(withoutMetadataSegments(saved), withoutMetadataSegments(std::string(spliced.begin(), spliced.end())));
    const ReadBack back = readBackMetadata(saved);
    EXPECT_EQ(exifValue(back.exif, "Exif.Image.Make"), "Testmaker");
    EXPECT_EQ(exifValue(back.exif, "Exif.Photo.DateTimeOriginal"), "2023:05:17 14:03:59");
    EXPECT_EQ(exifValue(back.exif, "Exif.Photo.PixelXDimension"), std::to_string(working.width()));
    // The thumbnail was made before the caption existed, so it must be gone from the saved file
    // instead of showing the old look.
    EXPECT_EQ(files::exiv2::sizeOf(Exiv2::ExifThumbC(back.exif).copy()), 0u) << "the old thumbnail shows no caption";
    if (removeLocation) {
        EXPECT_EQ(countGroup(back.exif, "GPSInfo"), 0);
        EXPECT_EQ(countKeysStartingWith(back.xmp, "Xmp.exif.GPS"), 0);
        // Searches the raw file for the map datum text of the location data. That also finds
        // remains which are no longer reachable through the tags and which the two counts above
        // would miss.
        EXPECT_EQ(saved.find("WGS-84"), std::string::npos);
    } else {
        // The same place written in two ways: 50 degrees, 5 minutes and 12.34 seconds here, and 50
        // degrees and 5.2057 minutes in the XMP below, since 12.34 / 60 is about 0.2057.
        EXPECT_EQ(exifValue(back.exif, "Exif.GPSInfo.GPSLatitude"), "50/1 5/1 1234/100");
        EXPECT_EQ(xmpValue(back.xmp, "Xmp.exif.GPSLatitude"), "50,5.2057N");
    }
    EXPECT_EQ(xmpValue(back.xmp, "Xmp.dc.title"), "lang=\"x-default\" Karlův most");
    EXPECT_EQ(back.icc, profile);
}

INSTANTIATE_TEST_SUITE_P(Location, KeepQualityMetadata, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "left_out" : "kept"; });

// ---- Photo metadata ----

std::span<const std::uint8_t> bytesOf(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Takes the worst of the three channels, not their sum. 0xFF0000 against 0xF00A00 differs by 15 in
// red and 10 in green, and the result is 15.
int largestDifference(platform::Rgb a, platform::Rgb b)
{
    return std::max({std::abs(platform::redOf(a) - platform::redOf(b)), std::abs(platform::greenOf(a) - platform::greenOf(b)),
                     std::abs(platform::blueOf(a) - platform::blueOf(b))});
}

// A second open in one test: the dialog comes with the last file selected in
// its list, and a typed name takes the place of that selection only while the
// name field has the focus, as it has for the user. Wait for the focus first.
Answer typeNameWithFocus(const QString& path)
{
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<dialogs::PictureDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // A field can take the keyboard focus only in the active window, so the dialog is
        // activated first. The wait below is needed because both changes arrive through events.
        dialog->activateWindow();
        dialog->fileNameEdit()->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return dialog->fileNameEdit()->hasFocus(); }, 5000));
        typeName(path)(modal);
    };
}

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// A photo seen upright: 48 x 32, grey, its top-left corner marked red (white
// in grayscale) and its top-right one green (black). Each tag names where
// those two corners lie in the picture as the camera stored it.
struct OrientationCase {
    int tag;
    Corner red;
    Corner green;
};

void PrintTo(const OrientationCase& c, std::ostream* out)
{
    *out << "tag " << c.tag;
}

constexpr int kUprightWidth = 48;
constexpr int kUprightHeight = 32;
constexpr int kMark = 10;

Bitmap storedPhoto(const OrientationCase& c, bool grayscale)
{
    // Exif tags 5 to 8 exchange rows and columns. Such a photo is stored 32 wide and 48 high, and
    // becomes 48 x 32 only when it is turned upright.
    const bool turned = c.tag >= 5;
    const int width = turned ? kUprightHeight : kUprightWidth;
    const int height = turned ? kUprightWidth : kUprightHeight;
    Bitmap picture(width, height, PixelFormat::Bgr24);
    // Paints a 10 x 10 square inwards from the given corner. For a right-hand corner in a picture
    // 48 wide, x runs from 47 down to 38, so the square stays inside the picture.
    const auto mark = [&](Corner corner, platform::Rgb colour) {
        const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
        const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
        for (int y = 0; y < kMark; ++y)
            for (int x = 0; x < kMark; ++x)
                picture.setPixel(right ? width - 1 - x : x, bottom ? height - 1 - y : y, colour);
    };
    // The grey has to go on first, since painted later it would cover both marks.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, 0x808080);
    mark(c.red, grayscale ? 0xFFFFFF : 0xFF0000);
    mark(c.green, grayscale ? 0x000000 : 0x00FF00);
    return picture;
}

class OpenOrientation : public FileCommandsTest, public ::testing::WithParamInterface<OrientationCase> {
protected:
    // The stored photo as a JPEG with the tag in its Exif block.
    std::string photoFile(bool grayscale)
    {
        const Bitmap stored = storedPhoto(GetParam(), grayscale);
        std::string jpeg;
        // The grayscale photo needs a JPEG with a single component, which cjpeg makes from a PPM
        // file. The colour one comes straight from the program's own encoder.
        if (grayscale) {
            testing_support::writePpm(dir.file("stored.ppm"), stored);
            runImageTool("cjpeg", {"-grayscale", "-quality", "95", "-outfile", dir.file("stored.jpg"), dir.file("stored.ppm")});
            jpeg = readFileBytes(dir.file("stored.jpg"));
        } else {
            jpeg = bytesAsString(files::encodeJpeg(stored));
        }
        return testing_support::withExif(jpeg, testing_support::exifBytes(testing_support::cameraExif(GetParam().tag)));
    }
};

// Opens the photo once in colour and once in grayscale. The red and green corners, or white and
// black, show whether it was turned and also whether it was mirrored, which one mark alone could
// not tell. The colour picture is compared with ImageMagick's upright version as well.
TEST_P(OpenOrientation, ShowsAndEditsThePhotoUpright)
{
    for (const bool grayscale : {false, true}) {
        SCOPED_TRACE(grayscale ? "grayscale" : "colour");
        const QString path = dir.file(grayscale ? "gray.jpg" : "colour.jpg");
        const std::string file = photoFile(grayscale);
        writeFileBytes(path, file);

        open({typeName(path)});

        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        const Bitmap& clean = form->BackImage->picture();
        ASSERT_EQ(clean.width(), kUprightWidth);
        ASSERT_EQ(clean.height(), kUprightHeight);
        EXPECT_EQ(form->Image1->size(), QSize(kUprightWidth, kUprightHeight));
        const platform::Rgb grey = 0x808080;
        const platform::Rgb topLeft = grayscale ? 0xFFFFFF : 0xFF0000;
        const platform::Rgb topRight = grayscale ? 0x000000 : 0x00FF00;
        // The middle of each corner's mark: near is 5, farX is 48 - 1 - 5 = 42 and farY is 32 - 1
        // - 5 = 26. Away from the edges of the mark, JPEG loss stays within the tolerances below,
        // wider for the strong colours than for the plain grey.
        const int near = kMark / 2, farX = kUprightWidth - 1 - kMark / 2, farY = kUprightHeight - 1 - kMark / 2;
        EXPECT_LE(largestDifference(clean.pixel(near, near), topLeft), 40);
        EXPECT_LE(largestDifference(clean.pixel(farX, near), topRight), 40);
        EXPECT_LE(largestDifference(clean.pixel(near, farY), grey), 16);
        EXPECT_LE(largestDifference(clean.pixel(farX, farY), grey), 16);

        const Bitmap decoded = files::decodeJpeg(bytesOf(file));
        if (grayscale) {
            // The index plane is turned, the palette kept.
            EXPECT_EQ(clean.format(), PixelFormat::Indexed8);
            EXPECT_EQ(clean.palette(), decoded.palette());
        }
        if (GetParam().tag == 1) {
            // Exactly the decoder's picture, as without a tag.
            EXPECT_EQ(clean, decoded);
        } else if (!grayscale) {
            // As another viewer shows the photo upright.
            runImageTool("convert", {path, "-auto-orient", "-depth", "8", "PPM:" + dir.file("viewer.ppm")});
            const Bitmap viewer = testing_support::readPnm(dir.file("viewer.ppm"));
            ASSERT_EQ(viewer.width(), kUprightWidth);
            int worst = 0;
            for (int y = 0; y < kUprightHeight; ++y)
                for (int x = 0; x < kUprightWidth; ++x)
                    worst = std::max(worst, largestDifference(clean.pixel(x, y), viewer.pixel(x, y)));
            // Allows for small differences between two JPEG decoders. A wrong turn would put a
            // mark on grey and give a difference of over 100.
            EXPECT_LE(worst, 6);
        }
    }
}

// Tag 6 as an example: the stored picture has red at the bottom left and green at the top left. A
// quarter turn clockwise brings the bottom left corner to the top left and the top left to the top
// right, which is where the upright photo has red and green.
INSTANTIATE_TEST_SUITE_P(
    EveryTag, OpenOrientation,
    ::testing::Values(OrientationCase{1, Corner::TopLeft, Corner::TopRight},
                      OrientationCase{2, Corner::TopRight, Corner::TopLeft},
                      OrientationCase{3, Corner::BottomRight, Corner::BottomLeft},
                      OrientationCase{4, Corner::BottomLeft, Corner::BottomRight},
                      OrientationCase{5, Corner::TopLeft, Corner::BottomLeft},
                      OrientationCase{6, Corner::BottomLeft, Corner::TopLeft},
                      OrientationCase{7, Corner::BottomRight, Corner::TopRight},
                      OrientationCase{8, Corner::TopRight, Corner::BottomRight}),
    [](const auto& info) { return "tag" + std::to_string(info.param.tag); });

// The box is measured on the picture as shown, not as stored, and stays at its default place even
// though its right edge at 225 lies past the 200 columns of the turned photo.
TEST_F(FileCommandsTest, TheBoxAndStatusLineStayOnTheUprightPicture)
{
    const QString path = dir.file("portrait.jpg");
    // Stored 300 x 200, shown 200 x 300.
    writeFileBytes(path, testing_support::withExif(bytesAsString(files::encodeJpeg(makeTestPicture(300, 200))),
                                                   testing_support::exifBytes(testing_support::cameraExif(6))));
    const QString status = form->StatusPanels[0]->text();

    open({typeName(path)});

    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(form->Image1->size(), QSize(200, 300));
    EXPECT_EQ((caption::Box{form->BoxLeft, form->BoxTop, form->BoxRight, form->BoxBottom}), kDefaultBox);
    EXPECT_EQ(form->StatusPanels[0]->text(), status);
    // The frame is drawn on the upright picture where the box says.
    int red = 0;
    // The frame is cut off by the picture's edge, so the loop stops at 200 and not at 225. Up to
    // 50 red dots fit there, and the text may cover some.
    for (int x = 100; x < 200; ++x)
        red += form->Image1->picture().pixel(x, 80) == 0xFF0000u;
    EXPECT_GT(red, 20);
}

// A phone's portrait photo, stored turned: the item is offered, the blocks
// stay as stored, the tags as they were, and the file opens upright with
// the caption.
TEST_F(KeepQualityTest, ATurnedPhotoKeepsItsBlocksAndItsOrientation)
{
    using namespace testing_support;
    // 3 is a half turn, 6 and 8 are the two quarter turns. With the last two, width and height are
    // exchanged between the stored blocks and the picture the caption was drawn on.
    for (const int orientation : {3, 6, 8}) {
        SCOPED_TRACE(orientation);
        const Bytes coded = photo();
        const std::string file = withXmp(withExif(std::string(coded.begin(), coded.end()), exifBytes(cameraExif(orientation))),
                                         xmpPacket(orientation, false));
        openJpeg(Bytes(file.begin(), file.end()));
        ASSERT_TRUE(form->SaveKeepingBlocks1->isEnabled());
        form->Edit1->setText(QStringLiteral("Praha"));
        form->BitBtn1Click();
        const Bitmap working = form->SavedPicture();
        const QString path = dir.file(QStringLiteral("kept %1.jpg").arg(orientation));

        saveKeepingQuality({typeName(path)});

        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        const std::string saved = readFileBytes(path);
        const ReadBack back = readBackMetadata(saved);
        // The tag must stay as it was because the blocks stay turned as stored. The regular save
        // is the opposite: it writes upright pixels and sets the tag to 1, as PhotoRoundTrip
        // checks.
        EXPECT_EQ(exifValue(back.exif, "Exif.Image.Orientation"), std::to_string(orientation));
        EXPECT_EQ(xmpValue(back.xmp, "Xmp.tiff.Orientation"), std::to_string(orientation));
        const files::Photo reopened = files::decodeJpegPhoto(bytesOf(saved));
        ASSERT_EQ(reopened.picture.width(), working.width());
        ASSERT_EQ(reopened.picture.height(), working.height());
        // The caption shows upright where it was drawn: the box's pixels are
        // near the working picture's, far from the clean picture's.
        const QRect box(form->BoxLeft, form->BoxTop, form->BoxRight - form->BoxLeft, form->BoxBottom - form->BoxTop);
        long nearWorking = 0;
        long changed = 0;
        for (int y = box.top(); y < box.bottom(); ++y)
            for (int x = box.left(); x < box.right(); ++x) {
                // Only pixels that the caption changed can tell whether it was saved in the right
                // place. The rest of the box would match in either case.
                if (working.pixel(x, y) == form->BackImage->picture().pixel(x, y))
                    continue;
                ++changed;
                nearWorking += largestDifference(reopened.picture.pixel(x, y), working.pixel(x, y)) < 64;
            }
        ASSERT_GT(changed, 0);
        // More than nine tenths of the changed pixels must come close: with 1000 changed, at least
        // 901. Sharp letter edges lose more in a JPEG than the limit of 64 allows, so a few may
        // miss. The count of changed pixels is checked first, so an unchanged box fails with a
        // clear cause.
        EXPECT_GT(nearWorking * 10, changed * 9);
        // Away from the box, the picture is the opened one.
        EXPECT_EQ(reopened.picture.pixel(2, working.height() - 3), form->BackImage->picture().pixel(2, working.height() - 3));
    }
}

// A phone photo opened, captioned and saved as JPEG.
struct RoundTripCase {
    const char* name;
    int exifOrientation;
    int xmpOrientation;  // 0: none in the packet
    bool removeLocation;
};

class PhotoRoundTrip : public FileCommandsTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Follows one photo through opening, captioning, saving and opening again. The picture is coded
// anew and upright, so tags that describe it have to change with it: orientation, size and
// thumbnail. What describes the shot, such as camera, date, title and colour profile, must come
// through unchanged.
TEST_P(PhotoRoundTrip, TheSavedPhotoKeepsWhatItCarried)
{
    using namespace testing_support;
    const RoundTripCase& c = GetParam();
    const std::string thumbnail = bytesAsString(files::encodeJpeg(makeTestPicture(32, 24)));
    const std::string packet = xmpPacket(c.xmpOrientation, true);
    // The length of a JPEG segment is a 16-bit number, so 70000 bytes cannot fit in one. The
    // profile has to be joined from its parts on opening and split again on saving.
    const std::string profile = makeIccProfile(70000);  // two segments
    const std::string photo = withExif(withXmp(withIccProfile(bytesAsString(files::encodeJpeg(makeTestPicture(300, 200))), profile), packet),
                                       exifBytes(cameraExif(c.exifOrientation, thumbnail)));
    const QString source = dir.file("phone.jpg");
    writeFileBytes(source, photo);

    open({typeName(source)});
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    if (c.removeLocation)
        form->LeaveOutLocation1->trigger();
    ASSERT_EQ(form->LeaveOutLocation1->isChecked(), c.removeLocation);
    form->Edit1->setText(QStringLiteral("Praha"));
    form->BitBtn1Click();
    const QString target = dir.file("captioned.jpg");
    save({typeName(target)});
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    const std::string saved = readFileBytes(target);
    const Bitmap working = form->SavedPicture();
    // The picture is encoded as ever; the blocks come on top.
    EXPECT_EQ(withoutMetadataSegments(saved), bytesAsString(files::encodeJpeg(working)));

    const ReadBack back = readBackMetadata(saved);
    EXPECT_EQ(exifValue(back.exif, "Exif.Image.Make"), "Testmaker");
    EXPECT_EQ(exifValue(back.exif, "Exif.Image.Model"), "Phone 7");
    EXPECT_EQ(exifValue(back.exif, "Exif.Photo.DateTimeOriginal"), "2023:05:17 14:03:59");
    // The saved pixels are already upright. If the tag still said 6, a viewer would turn them a
    // second time.
    EXPECT_EQ(exifValue(back.exif, "Exif.Image.Orientation"), "1");
    // The size tags follow the picture as saved: a 300 x 200 photo with tag 6 is written as 200 x
    // 300.
    EXPECT_EQ(exifValue(back.exif, "Exif.Photo.PixelXDimension"), std::to_string(working.width()));
    EXPECT_EQ(exifValue(back.exif, "Exif.Photo.PixelYDimension"), std::to_string(working.height()));
    EXPECT_EQ(files::exiv2::sizeOf(Exiv2::ExifThumbC(back.exif).copy()), 0u) << "the old thumbnail shows no caption";
    if (c.removeLocation) {
        EXPECT_EQ(countGroup(back.exif, "GPSInfo"), 0);
        EXPECT_EQ(countKeysStartingWith(back.xmp, "Xmp.exif.GPS"), 0);
        EXPECT_EQ(saved.find("WGS-84"), std::string::npos);
    } else {
        EXPECT_EQ(exifValue(back.exif, "Exif.GPSInfo.GPSLatitude"), "50/1 5/1 1234/100");
        EXPECT_EQ(exifValue(back.exif, "Exif.GPSInfo.GPSLongitude"), "14/1 25/1 987/100");
        EXPECT_EQ(xmpValue(back.xmp, "Xmp.exif.GPSLatitude"), "50,5.2057N");
    }
    EXPECT_EQ(xmpValue(back.xmp, "Xmp.dc.title"), "lang=\"x-default\" Karlův most");
    // An orientation in the packet is set to 1 in step with the Exif tag, but where there was
    // none, none is added.
    EXPECT_EQ(xmpValue(back.xmp, "Xmp.tiff.Orientation"), c.xmpOrientation ? "1" : "(none)");
    // With no orientation to correct and the location kept, nothing in the packet needs changing,
    // so it must come back byte for byte and not in a rewritten form.
    if (c.xmpOrientation == 0 && !c.removeLocation) {
        EXPECT_EQ(back.xmpPacket, packet);
    }
    EXPECT_EQ(back.icc, profile);

    // Opened again, it stands as it was saved.
    open({typeNameWithFocus(target)});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(form->windowTitle(), target);
    EXPECT_EQ(form->BackImage->picture(), files::decodeJpeg(bytesOf(saved)));
}

INSTANTIATE_TEST_SUITE_P(Photos, PhotoRoundTrip,
                         ::testing::Values(RoundTripCase{"upright", 1, 0, false},
                                           RoundTripCase{"turned", 6, 6, false},
                                           RoundTripCase{"turned_without_location", 6, 6, true},
                                           RoundTripCase{"upright_without_location", 1, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What was opened last, and whether the location option is on: a picture
// that carried nothing is saved byte for byte as before.
struct NothingCarriedCase {
    const char* name;
    // The extension also decides how the test codes this second picture: as a JPEG for ".jpg" and
    // as a bitmap otherwise.
    const char* openedLast;  // nullptr: the built-in picture
    bool removeLocation;
};

class SaveWithoutMetadata : public FileCommandsTest, public ::testing::WithParamInterface<NothingCarriedCase> {};

// Metadata belongs to the picture in the window. A photo with Exif and a profile is opened first
// and then replaced by one with neither. Had anything been left behind from the photo, the saved
// file would be longer than the encoder's plain output. Leaving out the location must add nothing
// either when there is none.
TEST_P(SaveWithoutMetadata, IsByteForByteAsBefore)
{
    using namespace testing_support;
    const NothingCarriedCase& c = GetParam();
    if (c.openedLast) {
        // A photo with everything first, then the picture that carries nothing.
        const QString photo = dir.file("phone.jpg");
        writeFileBytes(photo, withExif(withIccProfile(bytesAsString(files::encodeJpeg(makeTestPicture(90, 60))),
                                                      makeIccProfile(4000)),
                                       exifBytes(cameraExif(6))));
        open({typeName(photo)});
        // Confirms that the photo really brought metadata, so that finding none after the next
        // open means it was cleared.
        ASSERT_FALSE(form->PictureMetadata.empty());
        open({typeNameWithFocus(
            writePicture(dir.file(c.openedLast), makeTestPicture(80, 50), QString(c.openedLast).endsWith(".jpg")))});
        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        EXPECT_TRUE(form->PictureMetadata.empty());
    }
    if (c.removeLocation)
        form->LeaveOutLocation1->trigger();
    for (const char* name : {"out.jpg", "out.bmp"}) {
        save({typeName(dir.file(name))});
        const Bitmap working = form->SavedPicture();
        const bool jpeg = QString(name).endsWith(".jpg");
        EXPECT_EQ(readFileBytes(dir.file(name)), bytesAsString(jpeg ? files::encodeJpeg(working) : files::encodeBmp(working)))
            << name;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pictures, SaveWithoutMetadata,
                         ::testing::Values(NothingCarriedCase{"builtin", nullptr, false},
                                           NothingCarriedCase{"builtin_location_option_on", nullptr, true},
                                           NothingCarriedCase{"bitmap_after_a_photo", "plain.bmp", false},
                                           NothingCarriedCase{"plain_jpeg_after_a_photo", "plain.jpg", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileCommandsTest, APhotoWithDamagedExifOpensAndKeepsTheRest)
{
    using namespace testing_support;
    const std::string jpeg = bytesAsString(files::encodeJpeg(makeTestPicture(120, 80)));
    const std::string packet = xmpPacket(0, false);
    // A TIFF header whose first directory lies far past the block's end.
    const std::string file = withExif(withXmp(jpeg, packet), std::string("II*\0\xF0\xFF\xFF\x7F", 8));
    const QString path = dir.file("damaged.jpg");
    writeFileBytes(path, file);

    open({typeName(path)});

    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(form->windowTitle(), path);
    // The picture is compared with the same JPEG before any metadata was added: a damaged Exif
    // block must neither stop the open nor turn the photo.
    EXPECT_EQ(form->BackImage->picture(), files::decodeJpeg(bytesOf(jpeg)));
    save({typeName(dir.file("saved.jpg"))});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    const std::string saved = readFileBytes(dir.file("saved.jpg"));
    EXPECT_EQ(readBackMetadata(saved).xmpPacket, packet);
    // The unreadable Exif is dropped from the saved file and not copied along, while the XMP
    // packet beside it is kept byte for byte.
    EXPECT_EQ(readBackMetadata(saved).exif.count(), 0);
}

// The metadata must be replaced only together with the picture. After the failed open the window
// still shows the photo, so the next save has to write that photo's camera data.
TEST_F(FileCommandsTest, AFailedOpenKeepsThePhotosMetadata)
{
    using namespace testing_support;
    const QString photo = dir.file("phone.jpg");
    writeFileBytes(photo, withExif(bytesAsString(files::encodeJpeg(makeTestPicture(90, 60))), exifBytes(cameraExif(1))));
    open({typeName(photo)});
    ASSERT_FALSE(form->PictureMetadata.empty());
    writeFileBytes(dir.file("broken.jpg"), "not a picture");
    open({typeNameWithFocus(dir.file("broken.jpg"))});
    ASSERT_EQ(errors.size(), 1);

    save({typeName(dir.file("saved.jpg"))});

    EXPECT_EQ(exifValue(readBackMetadata(readFileBytes(dir.file("saved.jpg"))).exif, "Exif.Image.Model"), "Phone 7");
}

}  // namespace
