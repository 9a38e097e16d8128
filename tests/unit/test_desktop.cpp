// The window on the desktop: a picture named on the command line or dropped
// on the window, the picture copied to the clipboard, and the question about
// unsaved changes when the window closes.
#include "app/open_requests.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/picture_fingerprint.h"
#include "platform/application.h"
#include "platform/beep.h"
#include "core/bitmap_qimage.h"
#include "platform/image_control.h"
#include "platform/shape.h"
#include "files/picture_readers.h"
#include "tests/support/file_command_fixture.h"
#include "tests/support/picture_makers.h"
#include "tests/support/printers.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <span>

namespace {

// ---- Which file the desktop asks for (no window) ----

struct ArgumentsCase {
    const char* name;
    QStringList arguments;
    // Holds nullopt when the arguments name no path. The test compares whole optionals, so an
    // optional holding an empty string would not pass for "nothing to open".
    std::optional<QString> path;
};

class PathFromArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(PathFromArguments, TakesTheFirstPathAndSkipsOptionsUntilDoubleDash)
{
    EXPECT_EQ(app::pathFromArguments(GetParam().arguments), GetParam().path);
}

// The first argument is skipped as the program's name, and an empty list must give nullopt instead
// of reading past its end. A lone "-" counts as an option. After the first "--" every argument is
// a path: in {"photocaption", "--", "--", "a.jpg"} the second "--" is therefore the path found,
// and a.jpg is not reached.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, PathFromArguments,
    ::testing::Values(
        ArgumentsCase{"none", {"photocaption"}, std::nullopt},
        ArgumentsCase{"no_program_name", {}, std::nullopt},
        ArgumentsCase{"one", {"photocaption", "/pics/a.jpg"}, "/pics/a.jpg"},
        ArgumentsCase{"relative", {"photocaption", "a b.BMP"}, "a b.BMP"},
        ArgumentsCase{"several_take_the_first", {"photocaption", "a.jpg", "b.bmp", "c.jpg"}, "a.jpg"},
        ArgumentsCase{"option_skipped", {"photocaption", "-v", "a.jpg"}, "a.jpg"},
        ArgumentsCase{"only_options", {"photocaption", "-v", "--help", "-"}, std::nullopt},
        ArgumentsCase{"dash_path_after_double_dash", {"photocaption", "--", "-a.jpg"}, "-a.jpg"},
        ArgumentsCase{"double_dash_after_double_dash", {"photocaption", "--", "--", "a.jpg"}, "--"},
        ArgumentsCase{"path_before_double_dash", {"photocaption", "a.jpg", "--", "-b.jpg"}, "a.jpg"},
        ArgumentsCase{"nothing_after_double_dash", {"photocaption", "--"}, std::nullopt},
        ArgumentsCase{"empty_argument_skipped", {"photocaption", "", "a.jpg"}, "a.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UrlsCase {
    const char* name;
    QList<QUrl> urls;
    std::optional<QString> path;
};

class FirstLocalFile : public ::testing::TestWithParam<UrlsCase> {};

TEST_P(FirstLocalFile, TakesTheFirstLocalFileOnly)
{
    EXPECT_EQ(app::firstLocalFile(GetParam().urls), GetParam().path);
}

// Remote addresses are passed over instead of ending the search, so "remote_first" finds /b.jpg at
// the second place. "file:" has the scheme of a local file but no path, and must give nullopt and
// not an empty path.
INSTANTIATE_TEST_SUITE_P(
    Drops, FirstLocalFile,
    ::testing::Values(
        UrlsCase{"none", {}, std::nullopt},
        UrlsCase{"one", {QUrl::fromLocalFile("/pics/風景 1.jpg")}, "/pics/風景 1.jpg"},
        UrlsCase{"several", {QUrl::fromLocalFile("/a.bmp"), QUrl::fromLocalFile("/b.jpg")}, "/a.bmp"},
        UrlsCase{"remote_first", {QUrl("https://example.org/a.jpg"), QUrl::fromLocalFile("/b.jpg")}, "/b.jpg"},
        UrlsCase{"remote_only", {QUrl("https://example.org/a.jpg"), QUrl("sftp://host/a.jpg")}, std::nullopt},
        UrlsCase{"empty_file_url", {QUrl("file:")}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureFingerprint, FollowsEveryChangeASaveWouldWrite)
{
    const Bitmap picture = makeTestPicture(33, 21);
    const std::uint64_t original = files::pictureFingerprint(picture);
    // A copy must give the same value, so the fingerprint may depend only on the content and not
    // on where the pixels lie in memory.
    EXPECT_EQ(files::pictureFingerprint(Bitmap(picture)), original);

    Bitmap onePixel = picture;
    // Flips the lowest bit of blue in the last pixel, the bottom right corner of 33 x 21. It is
    // the smallest change a pixel can have, at the place a loop that stops too early would miss.
    onePixel.setPixel(32, 20, picture.pixel(32, 20) ^ 1u);
    Bitmap resolution = picture;
    // Only the resolution differs here; every pixel stays equal. A save writes that number too, so
    // it has to count.
    resolution.xPelsPerMeter = 2835;
    Bitmap paletted = makeTestPicture(33, 21, PixelFormat::Indexed8);
    Bitmap otherPalette = paletted;
    platform::Palette palette = paletted.palette();
    // The pixel indexes stay as they are and one bit of a single colour table entry changes, so
    // only a fingerprint that reads the palette can tell the two apart.
    palette[200] ^= 0x010000u;
    otherPalette.setPalette(palette);
    for (const Bitmap* changed : {&onePixel, &resolution, &paletted, &otherPalette})
        EXPECT_NE(files::pictureFingerprint(*changed), original);
    // The loop above can't prove that the palette counts, because both paletted pictures already
    // differ from the 24 bit original in their format. They have to be compared with each other.
    EXPECT_NE(files::pictureFingerprint(otherPalette), files::pictureFingerprint(paletted));
    // Same bytes, other shape.
    EXPECT_NE(files::pictureFingerprint(Bitmap(4, 2, PixelFormat::Bgr24)),
              files::pictureFingerprint(Bitmap(2, 4, PixelFormat::Bgr24)));
}

// ---- The window ----

class DesktopTest : public testing_support::FileCommandTest {
protected:
    QString writePicture(const QString& name, const Bitmap& picture)
    {
        const QString path = dir.file(name);
        // The name alone picks the encoder, in upper or lower case: "b.JPG" is written as JPEG,
        // and a name with any other ending gets BMP bytes.
        const bool jpeg = name.endsWith(".jpg", Qt::CaseInsensitive);
        writeFileBytes(path, bytesAsString(jpeg ? files::encodeJpeg(picture) : files::encodeBmp(picture)));
        return path;
    }

    // The state a successful open of `path` holding `picture` leaves.
    void expectOpened(const QString& path, const Bitmap& picture)
    {
        // For JPEG and HEIC the caller passes the picture decoded from the file's bytes, not the
        // one it was made from: the encoding loses detail and the comparison below is exact.
        EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        // No beep at all is allowed here, so a test that saved first has to set the counter back
        // to 0 before calling this.
        EXPECT_EQ(beeps, 0);
        EXPECT_EQ(form->windowTitle(), path);
        // The background must equal the file's picture exactly, without the frame. The frame is
        // looked for further down in Image1, whose picture has it drawn in.
        EXPECT_TRUE(form->BackImage->picture() == picture);
        EXPECT_EQ(form->Image1->size(), QSize(picture.width(), picture.height()));
        EXPECT_EQ(form->TextColor, platform::clWhite);
        for (platform::Shape* handle : form->Shap)
            EXPECT_TRUE(handle->isVisible());
        // The caption box framed on the new picture: its top line red and white.
        ASSERT_GE(picture.width(), 225);
        // Together with the width check this keeps the pixel reads below inside the picture. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_GE(picture.height(), 108);
        int red = 0;
        for (int x = 100; x < 225; ++x) {
            const platform::Rgb pixel = form->Image1->picture().pixel(x, 80);
            EXPECT_TRUE(pixel == 0xFF0000u || pixel == 0xFFFFFFu) << x;
            // The comparison adds 1 for a red pixel and 0 for a white one. Of the 125 pixels from
            // x = 100 to 224 more than 30 must be red, since a wholly white line would pass the
            // check on each pixel.
            red += pixel == 0xFF0000u;
        }
        EXPECT_GT(red, 30);
    }

    struct DropResult {
        bool enterAccepted = false;
        Qt::DropAction enterAction = Qt::IgnoreAction;
        bool dropAccepted = false;
    };
    // Drags `data` over the window and drops it, as a file manager does.
    DropResult dropOnWindow(const QMimeData& data)
    {
        // The centre of the client area, so both events fall well inside the window whatever its
        // size.
        const QPoint inside = form->rect().center();
        // Three actions are offered so that the window has to choose. Copy is the one the tests
        // expect: a move would tell the source that it may remove the file.
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(inside, offered, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared before sending, so that an accepted event afterwards can only be the window's
        // own doing. The same goes for the drop below.
        enter.setAccepted(false);
        // sendEvent returns only when the handler is done. If the drop brings up a modal box, its
        // answer must be queued before this helper is called.
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent drop(QPointF(inside), offered, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(form.get(), &drop);
        return {enter.isAccepted(), enter.dropAction(), drop.isAccepted()};
    }
};

// ---- Opening from the command line ----

struct CommandLineCase {
    const char* name;
    QStringList files;      // written into the test's folder (".jpg" or ".bmp", by name)
    QStringList arguments;  // after the program's name; "@" stands for the test's folder
    // Refused means a message box with a beep, Error means an entry in the error list without a
    // box, and Nothing means that neither appears and the window stays as it was.
    enum { Opens, Nothing, Refused, Error } outcome;
    const char* opened;  // the argument that ends up opened, or the one in the message
};

class CommandLine : public DesktopTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, OpensTheFirstPathAsTheOpenDialogWould)
{
    const CommandLineCase& c = GetParam();
    std::map<QString, Bitmap> pictures;
    // Each a size of its own, all larger than the caption box.
    int width = 240;
    for (const QString& name : c.files) {
        // The first file is 240 wide, the second 260 and so on, so opening the wrong one shows at
        // once in the size of the picture.
        pictures[name] = makeTestPicture(width, 150);
        writePicture(name, pictures[name]);
        width += 20;
    }
    // Relative paths, the way a shell passes them, from inside the folder.
    const QString oldCurrent = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back right after the call,
    // before any check that could leave the test early.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QStringList arguments{"photocaption"};
    for (const QString& argument : c.arguments)
        arguments << QString(argument).replace("@", dir.path());
    // A successful open is expected to set the text colour to white. Starting from another colour
    // makes that reset visible.
    form->TextColor = kBlue;
    const State before = state();
    SeenBox seen;
    // The message box is modal and blocks the call below, so its answer has to be waiting
    // beforehand. The other outcomes show no box and queue no answer.
    if (c.outcome == CommandLineCase::Refused)
        answerInTurn({pressInBox("OK", &seen)});

    form->OpenCommandLineFile(arguments);
    QDir::setCurrent(oldCurrent);

    // Only "@" is replaced, so for "Photo.BMP" the expected title stays the relative name: the
    // window shows the path as it was given, not made absolute.
    const QString opened = QString::fromUtf8(c.opened).replace("@", dir.path());
    switch (c.outcome) {
    case CommandLineCase::Opens: {
        const QString name = QFileInfo(opened).fileName();
        // Stops here when the case names a file it never wrote. The lookup below would otherwise
        // insert an empty picture and compare with that.
        ASSERT_TRUE(pictures.count(name)) << name.toStdString();
        const Bitmap& picture = pictures[name];
        // JPEG loses detail, so the expected picture is decoded from the very bytes on disk. A BMP
        // gives back the pixels that were written and can be compared with the source.
        if (name.endsWith(".jpg", Qt::CaseInsensitive)) {
            const std::string bytes = readFileBytes(dir.file(name));
            const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            expectOpened(opened, files::decodeJpeg(data));
        } else {
            expectOpened(opened, picture);
        }
        EXPECT_FALSE(form->HasUnsavedChanges()) << "a picture just opened counts as saved";
        break;
    }
    case CommandLineCase::Nothing:
        EXPECT_TRUE(state() == before);
        EXPECT_EQ(form->windowTitle(), "Form1");
        EXPECT_EQ(beeps, 0);
        EXPECT_TRUE(errors.isEmpty());
        break;
    case CommandLineCase::Refused:
        EXPECT_EQ(seen.text, kWrongFormat);
        EXPECT_EQ(seen.buttons, QStringList{"OK"});
        EXPECT_EQ(beeps, 1);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_TRUE(state() == before);
        break;
    case CommandLineCase::Error:
        EXPECT_EQ(errors, QStringList{"Cannot open file " + opened});
        EXPECT_EQ(beeps, 0);
        EXPECT_TRUE(state() == before);
        break;
    }
}

// In the option cases -x.bmp really exists in the folder, so it is skipped for its dash and not
// because it is missing. With "@/gone.bmp" first, the error is reported and the good second path
// is not tried instead.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        CommandLineCase{"jpeg", {"photo.jpg"}, {"@/photo.jpg"}, CommandLineCase::Opens, "@/photo.jpg"},
        CommandLineCase{"bitmap_relative", {"Photo.BMP"}, {"Photo.BMP"}, CommandLineCase::Opens, "Photo.BMP"},
        CommandLineCase{"no_argument", {"photo.jpg"}, {}, CommandLineCase::Nothing, ""},
        CommandLineCase{"other_extension", {"photo.jpg"}, {"@/photo.gif"}, CommandLineCase::Refused, ""},
        CommandLineCase{"missing_file", {}, {"@/missing.jpg"}, CommandLineCase::Error, "@/missing.jpg"},
        CommandLineCase{"several_paths", {"a.bmp", "b.jpg"}, {"@/a.bmp", "@/b.jpg"}, CommandLineCase::Opens,
                        "@/a.bmp"},
        CommandLineCase{"several_paths_first_missing", {"b.jpg"}, {"@/gone.bmp", "@/b.jpg"},
                        CommandLineCase::Error, "@/gone.bmp"},
        CommandLineCase{"option_skipped", {"-x.bmp", "b.bmp"}, {"-x.bmp", "b.bmp"}, CommandLineCase::Opens,
                        "b.bmp"},
        CommandLineCase{"only_options", {"-x.bmp"}, {"-x.bmp", "-v"}, CommandLineCase::Nothing, ""},
        CommandLineCase{"dash_name_after_double_dash", {"-x.bmp", "b.bmp"}, {"--", "-x.bmp", "b.bmp"},
                        CommandLineCase::Opens, "-x.bmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Dropping files on the window ----

struct DropCase {
    const char* name;
    QStringList localFiles;  // in the test's folder; written when they end in .bmp
    QStringList otherUrls;   // put in front of the local files
    QString text;
    bool accepted;
    const char* opened;  // file name, "" when nothing opens
};

class Drop : public DesktopTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(Drop, ALocalFileOpensAnythingElseIsRefused)
{
    const DropCase& c = GetParam();
    std::map<QString, Bitmap> pictures;
    QList<QUrl> urls;
    for (const QString& url : c.otherUrls)
        urls << QUrl(url);
    int width = 240;
    for (const QString& name : c.localFiles) {
        if (name.endsWith(".bmp")) {
            pictures[name] = makeTestPicture(width, 150);
            writePicture(name, pictures[name]);
            width += 20;
        }
        urls << QUrl::fromLocalFile(dir.file(name));
    }
    QMimeData data;
    // An empty list is not set at all, so the case "nothing" carries data without any format, and
    // "text_only" has text but no list of addresses.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!c.text.isEmpty())
        data.setText(c.text);
    const State before = state();

    const DropResult result = dropOnWindow(data);
    EXPECT_EQ(result.enterAccepted, c.accepted);
    EXPECT_EQ(result.dropAccepted, c.accepted);
    if (c.accepted) {
        EXPECT_EQ(result.enterAction, Qt::CopyAction);
    } else {
        // Qt delivers no drop after a refused enter; the window refuses one all the same.
        QDropEvent drop(QPointF(50, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        // Calls the handler directly, past any check Qt might make on the way, so the refusal has
        // to come from the handler itself. It must not rely on the earlier enter event.
        form->dropEvent(&drop);
        EXPECT_FALSE(drop.isAccepted());
    }

    const QString opened = QString::fromUtf8(c.opened);
    if (opened.isEmpty()) {
        EXPECT_TRUE(state() == before);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(beeps, 0);
    } else {
        expectOpened(dir.file(opened), pictures[opened]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contents, Drop,
    ::testing::Values(DropCase{"one_file", {"a.bmp"}, {}, {}, true, "a.bmp"},
                      DropCase{"several_files_first_opens", {"a.bmp", "b.bmp"}, {}, {}, true, "a.bmp"},
                      DropCase{"remote_then_local", {"b.bmp"}, {"https://example.org/a.jpg"}, {}, true, "b.bmp"},
                      DropCase{"remote_only", {}, {"https://example.org/a.jpg"}, {}, false, ""},
                      DropCase{"text_only", {}, {}, QStringLiteral("/tmp/a.bmp"), false, ""},
                      DropCase{"nothing", {}, {}, {}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, AHeicFromTheCommandLineOrDroppedOpensAsFromTheOpenCommand)
{
    // The source is wider than high, so a quarter turn that was left out shows in the size: 320 x
    // 240 upright becomes 240 x 320 turned. The turned width of 240 still meets the 225 that
    // expectOpened needs.
    const testing_support::SourcePicture source = testing_support::blockPicture(320, 240, 3, 8);
    testing_support::Extras turned;
    turned.orientation = 6;  // the container's quarter turn
    const std::vector<std::uint8_t> upright = testing_support::makeHeif(source, testing_support::HeifCodec::Hevc);
    const std::vector<std::uint8_t> portrait =
        testing_support::makeHeif(source, testing_support::HeifCodec::Hevc, turned);
    writeFileBytes(dir.file("IMG_1234.HEIC"), std::string(upright.begin(), upright.end()));
    writeFileBytes(dir.file("portrait.heic"), std::string(portrait.begin(), portrait.end()));

    form->OpenCommandLineFile({"photocaption", dir.file("IMG_1234.HEIC")});
    // The expected picture comes from decoding the same bytes, since the codec does not promise
    // the source pixels back. This checks the way into the window, while the size check below
    // covers the orientation.
    expectOpened(dir.file("IMG_1234.HEIC"), files::decodeHeifPhoto(upright, "").picture);
    EXPECT_EQ(form->Image1->size(), QSize(320, 240));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.file("portrait.heic"))});
    EXPECT_TRUE(dropOnWindow(data).dropAccepted);
    expectOpened(dir.file("portrait.heic"), files::decodeHeifPhoto(portrait, "").picture);
    EXPECT_EQ(form->Image1->size(), QSize(240, 320));
}

TEST_F(DesktopTest, ADroppedFileOfAnotherKindOrMissingIsToldAsByTheOpenCommand)
{
    const State before = state();
    QMimeData gif;
    // The file is never written, yet the message is about the format and not about opening: the
    // ending is judged before the file is touched.
    gif.setUrls({QUrl::fromLocalFile(dir.file("photo.gif"))});
    SeenBox seen;
    answerInTurn({pressInBox("OK", &seen)});
    // The drop is accepted even though nothing opens. Acceptance says only that the data held a
    // local file; what is wrong with that file is told by the box or the error list.
    EXPECT_TRUE(dropOnWindow(gif).dropAccepted);
    EXPECT_EQ(seen.text, kWrongFormat);
    EXPECT_EQ(beeps, 1);

    QMimeData missing;
    missing.setUrls({QUrl::fromLocalFile(dir.file("missing.bmp"))});
    EXPECT_TRUE(dropOnWindow(missing).dropAccepted);
    EXPECT_EQ(errors, QStringList{"Cannot open file " + dir.file("missing.bmp")});
    EXPECT_TRUE(state() == before);
}

// ---- Copying the picture ----

class CopyPicture : public DesktopTest, public ::testing::WithParamInterface<PixelFormat> {};

TEST_P(CopyPicture, PutsExactlyWhatASaveWritesOnTheClipboard)
{
    // For Bgr24 the test uses the picture the window already has. The other formats come in
    // through a BMP opened by the menu command, and the ASSERT makes sure the open kept the
    // format, or the case would test 24 bit again.
    if (GetParam() != PixelFormat::Bgr24) {
        answerInTurn({typeName(writePicture("opened.bmp", makeTestPicture(200, 150, GetParam())))});
        form->N1->trigger();
        ASSERT_EQ(form->Image1->picture().format(), GetParam());
    }
    // The plain look: the frame leaves the picture.
    form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, 5, 5);
    form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 5, 5);
    const QString saved = dir.file("saved.bmp");
    answerInTurn({typeName(saved)});
    form->N2->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    // Emptied first, so an image left by an earlier test can't pass for the copy.
    QGuiApplication::clipboard()->clear();
    form->CopyPicture1->trigger();

    const QImage copied = QGuiApplication::clipboard()->image();
    const std::string bytes = readFileBytes(saved);
    const Bitmap written =
        files::decodeBmp(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_EQ(copied.size(), QSize(written.width(), written.height()));
    // The clipboard's pixels carry alpha in the top byte and the bitmap's values do not, so the
    // mask leaves red, green and blue. Counting the differences gives one failure with a number
    // instead of one for each pixel.
    int differing = 0;
    for (int y = 0; y < written.height(); ++y)
        for (int x = 0; x < written.width(); ++x)
            differing += (copied.pixel(x, y) & 0xFFFFFFu) != written.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, CopyPicture,
                         ::testing::Values(PixelFormat::Bgr24, PixelFormat::Indexed8, PixelFormat::Indexed4,
                                           PixelFormat::Rgb555, PixelFormat::Rgb565, PixelFormat::Bgrx32),
                         [](const auto& info) { return "format" + std::to_string(int(info.param)); });

TEST_F(DesktopTest, CtrlCInTheCaptionFieldCopiesTextCtrlShiftCThePicture)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    form->Image1DblClick();  // the caption field opens for editing
    ASSERT_TRUE(form->Edit1->isEnabled());
    form->activateWindow();
    form->Edit1->setFocus();
    // Selects the first three characters of the five in the field, so the text copied differs from
    // the whole caption.
    form->Edit1->setSelection(0, 3);
    clipboard->clear();

    QTest::keyClick(form->Edit1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("布拉格"));
    EXPECT_TRUE(clipboard->image().isNull());

    // The focus is still in the field, which handles Ctrl+C itself. The added Shift has to reach
    // the window's command instead, and an image on the clipboard shows that it did.
    QTest::keyClick(form->Edit1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QImage copied = clipboard->image();
    ASSERT_EQ(copied.size(), QSize(690, 404));
    // QImage counts two images of different formats as unequal, so the copy is brought to RGB32
    // before the comparison.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), platform::imageFromBitmap(form->PictureToSave()));
    EXPECT_EQ(form->Edit1->text(), QString::fromUtf8("布拉格風景")) << "the field is left as it was";
    EXPECT_TRUE(form->Edit1->hasFocus());
}

// Each image format a paste may ask for, as the bytes a program gets.
struct PastedFormatCase {
    const char* name;
    const char* mimeType;
    // The picture the pasted bytes decode to, or what they must be.
    std::function<void(const QByteArray&, const Bitmap&)> check;
};

void expectSamePixels(const QImage& image, const Bitmap& picture)
{
    // A different size ends the helper here, before the loops could ask for pixels outside the
    // smaller image.
    ASSERT_EQ(image.size(), QSize(picture.width(), picture.height()));
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            differing += (image.pixel(x, y) & 0xFFFFFFu) != picture.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

std::string asString(const QByteArray& bytes)
{
    return bytes.toStdString();
}

// PNG is lossless but may be packed in many ways, so its pixels are compared. BMP and JPEG must
// match the program's own encoders byte for byte. The last entry ignores the bytes and asks the
// clipboard for the image itself.
const std::vector<PastedFormatCase> kPastedFormats{
    {"png", "image/png",
     [](const QByteArray& bytes, const Bitmap& picture) {
         expectSamePixels(QImage::fromData(bytes, "png"), picture);
     }},
    {"bmp", "image/bmp",
     [](const QByteArray& bytes, const Bitmap& picture) {
         EXPECT_EQ(asString(bytes), bytesAsString(files::encodeBmp(picture)));
     }},
    {"jpeg", "image/jpeg",
     [](const QByteArray& bytes, const Bitmap& picture) {
         EXPECT_EQ(asString(bytes), bytesAsString(files::encodeJpeg(picture)));
     }},
    {"qt_image", "application/x-qt-image",
     [](const QByteArray&, const Bitmap& picture) {
         expectSamePixels(QGuiApplication::clipboard()->image(), picture);
     }},
};

class PastedFormat : public DesktopTest, public ::testing::WithParamInterface<PastedFormatCase> {};

TEST_P(PastedFormat, GivesThePictureWithoutFrameEvenAfterTheWindowDrawsAgain)
{
    const PastedFormatCase& c = GetParam();
    form->Image1DblClick();  // the caption field opens, the frame is on the picture
    // Makes sure the frame really is in the picture on show. Without it the test could not tell a
    // copy that leaves the frame out from one that takes everything.
    ASSERT_FALSE(form->SavedPicture() == form->Image1->picture()) << "the frame is drawn into the picture";
    const Bitmap expected = form->PictureToSave();
    QGuiApplication::clipboard()->clear();
    form->CopyPicture1->trigger();
    // The clipboard owns this object, and it is read again at the end of the test, so nothing in
    // between may put other data on the clipboard.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasImage());
    EXPECT_TRUE(data->formats().contains(QString::fromLatin1(c.mimeType)));

    // What the window draws after the copy is not on the clipboard.
    form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, 150, 90);
    form->Image1MouseMove(platform::ssLeft, 190, 140);
    form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 190, 140);
    // Proves that the drag changed the picture. Otherwise a clipboard that follows the window
    // would still match the expected picture and pass.
    ASSERT_FALSE(form->PictureToSave() == expected);
    c.check(data->data(QString::fromLatin1(c.mimeType)), expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, PastedFormat, ::testing::ValuesIn(kPastedFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Closing with unsaved work ----

struct ChangeCase {
    const char* name;
    std::function<void(testing_support::FormProbe&)> change;
};

// Each command that changes what a save writes, by name.
const std::vector<ChangeCase> kChanges{
    {"text",
     [](testing_support::FormProbe& form) {
         // Setting the field's text is only the first half; the button's click handler then
         // applies it to the picture.
         form.Edit1->setText(QString::fromUtf8("查理大橋"));
         form.BitBtn1Click();
     }},
    {"face",
     [](testing_support::FormProbe& form) {
         ASSERT_GE(form.ComboBox1->count(), 2);
         // Picks an entry that is surely another one: from 0 it goes to 1, from any other it goes
         // to 0. That is why two entries are required above.
         form.ComboBox1->setCurrentIndex(form.ComboBox1->currentIndex() == 0 ? 1 : 0);
         form.ComboBox1Click();
     }},
    {"colour",
     [](testing_support::FormProbe& form) {
         // The colour dialog blocks the click below until it closes, so the code that answers it
         // has to be in place first.
         answerNextModal([](QWidget* modal) {
             auto* dialog = qobject_cast<QColorDialog*>(modal);
             ASSERT_NE(dialog, nullptr);
             dialog->setCurrentColor(Qt::blue);
             dialog->accept();
         });
         form.SpeedButton1Click();
     }},
    {"box_moved",
     [](testing_support::FormProbe& form) {
         form.Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, 150, 90);
         form.Image1MouseMove(platform::ssLeft, 190, 140);
         form.Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 190, 140);
     }},
    {"box_resized",
     [](testing_support::FormProbe& form) {
         platform::Shape* handle = form.Shap[4];  // right middle
         form.Shap_MouseDown(handle, platform::MouseButton::Left, platform::ssLeft, 3, 3);
         // The pointer goes from x = 3 to x = 60 and y stays at 3, so the handle is pulled 57 to
         // the right with no movement up or down.
         form.Shap_MouseMove(handle, platform::ssLeft, 60, 3);
         form.Shap_MouseUp(handle, platform::MouseButton::Left, platform::ssLeft, 60, 3);
     }},
};

void change(testing_support::FormProbe& form, const char* name)
{
    for (const ChangeCase& c : kChanges)
        if (std::string(c.name) == name)
            return c.change(form);
    // A misspelt name fails the test here instead of leaving the picture unchanged unnoticed. FAIL
    // returns from this function only, so the caller runs on.
    FAIL() << "no change " << name;
}

// Notes the text of every message box shown while it lives, and closes the
// box, so that an unexpected question fails the test instead of waiting.
class BoxWatch : public QObject {
public:
    // Installed on the application, the filter sees the events of its widgets, including boxes
    // that don't exist yet. It must therefore be created before the action that might ask.
    BoxWatch() { qApp->installEventFilter(this); }
    ~BoxWatch() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (auto* box = qobject_cast<QMessageBox*>(watched); box && event->type() == QEvent::Show) {
            shown << box->text();
            // Queued, because the box is still being shown at this moment. The close then runs
            // from the event loop once the box is up and lets the blocked call return.
            QMetaObject::invokeMethod(box, &QWidget::close, Qt::QueuedConnection);
        }
        // The event is passed on in every case, so watching does not keep a box from showing.
        return false;
    }
};

class CloseQuestion : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        form->askAboutUnsavedChanges = true;
    }

    void TearDown() override
    {
        // A window a test left open goes without the question.
        form->askAboutUnsavedChanges = false;
        DesktopTest::TearDown();
    }

    // Closes the window as its close box does, answering the coming windows;
    // returns the question's text, empty when none was asked.
    QString closeWindow(std::vector<Answer> answers)
    {
        QString asked;
        if (!answers.empty()) {
            // The answer is copied before its place is taken by the wrapper; a wrapper that looked
            // into the list would find and call itself. It notes the text first, because the
            // answer may close the box. If the first window is no message box, the text stays
            // empty.
            const Answer first = answers.front();
            answers.front() = [first, &asked](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    asked = box->text();
                first(modal);
            };
        }
        answerInTurn(std::move(answers));
        form->close();
        return asked;
    }

    // A closed window is hidden and has also let go of its background picture. This and open() are
    // not opposites: a window only half closed fails both.
    bool closed() const { return !form->isVisible() && form->BackImage == nullptr; }
    bool open() const { return form->isVisible() && form->BackImage != nullptr; }
};

TEST_F(CloseQuestion, WithoutChangesTheWindowClosesAtOnce)
{
    const BoxWatch watch;
    form->close();
    EXPECT_TRUE(watch.shown.isEmpty());
    EXPECT_TRUE(closed());
}

TEST_F(CloseQuestion, EachKindOfChangeIsAskedAboutAndCancelKeepsTheWindow)
{
    // One window goes through all the changes in turn. Cancel keeps the work, so each change is
    // compared with the picture the one before it left.
    for (const ChangeCase& change : kChanges) {
        SCOPED_TRACE(change.name);
        const Bitmap before = form->PictureToSave();
        change.change(*form);
        ASSERT_FALSE(form->PictureToSave() == before) << "the change shows in the picture";
        EXPECT_TRUE(form->HasUnsavedChanges());

        SeenBox seen;
        EXPECT_EQ(closeWindow({pressInBox(kCancel, &seen)}), kSaveChanges);
        // In the order of their roles, which the platform's style decides.
        QStringList expectedButtons{kSave, kDiscard, kCancel};
        expectedButtons.sort();
        seen.buttons.sort();
        EXPECT_EQ(seen.buttons, expectedButtons);
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.caption, platform::Application::instance()->Title());
        EXPECT_TRUE(open()) << "取消 keeps the window and the work";
        EXPECT_TRUE(form->HasUnsavedChanges());
    }
}

TEST_F(CloseQuestion, DiscardClosesAsWithoutChanges)
{
    change(*form, "text");
    EXPECT_EQ(closeWindow({pressInBox(kDiscard)}), kSaveChanges);
    EXPECT_TRUE(closed());
    // Discarding must not write a file anywhere in the test's folder, not even an empty one.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(CloseQuestion, TheCloseBoxOfTheQuestionKeepsTheWindow)
{
    change(*form, "text");
    EXPECT_EQ(closeWindow({pressInBox("")}), kSaveChanges);
    EXPECT_TRUE(open());
}

TEST_F(CloseQuestion, EscapeKeepsTheWindowAndSaveIsTheDefault)
{
    change(*form, "text");
    QString defaultButton;
    // The default button is read while the box is still up, and Escape then ends it. Without the
    // key press the modal call would keep waiting.
    closeWindow({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        QTest::keyClick(box, Qt::Key_Escape);
    }});
    EXPECT_EQ(defaultButton, kSave);
    EXPECT_TRUE(open());
}

TEST_F(CloseQuestion, SaveWritesThePictureThenCloses)
{
    change(*form, "text");
    // Taken before closing, because the window gives up its picture when it closes.
    const Bitmap picture = form->PictureToSave();
    const QString path = dir.file("closing.bmp");
    // The answers are used in the order the windows appear: first the question, then the save
    // dialog that its Save button leads to.
    EXPECT_EQ(closeWindow({pressInBox(kSave), typeName(path)}), kSaveChanges);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(readFileBytes(path), bytesAsString(files::encodeBmp(picture)));
    EXPECT_TRUE(closed());
}

struct FailedSaveCase {
    const char* name;
    // A function and not a finished answer, because the path lies in the test's own folder, which
    // is known only once the test runs.
    std::function<Answer(const TempDir&)> saveDialog;
    // Answers for windows that come after the save dialog, such as the message about a refused
    // ending. Empty when nothing more is shown.
    std::vector<Answer> thenAnswers;
    int beeps;
    int errors;
};

class CloseQuestionFailedSave : public CloseQuestion, public ::testing::WithParamInterface<FailedSaveCase> {};

TEST_P(CloseQuestionFailedSave, KeepsTheWindowOpenWithItsWork)
{
    const FailedSaveCase& c = GetParam();
    change(*form, "text");
    std::vector<Answer> answers{pressInBox(kSave), c.saveDialog(dir)};
    answers.insert(answers.end(), c.thenAnswers.begin(), c.thenAnswers.end());
    EXPECT_EQ(closeWindow(answers), kSaveChanges);
    EXPECT_TRUE(open());
    EXPECT_TRUE(form->HasUnsavedChanges());
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(errors.size(), c.errors);

    // Asked again on the next close; this time the work is dropped.
    EXPECT_EQ(closeWindow({pressInBox(kDiscard)}), kSaveChanges);
    EXPECT_TRUE(closed());
}

// A cancelled dialog gives neither beep nor error. A refused ending shows a box that needs its own
// OK. For "gone/shot.bmp" the folder in between does not exist, so the file can't be created and
// one error is noted without a box.
INSTANTIATE_TEST_SUITE_P(
    Saves, CloseQuestionFailedSave,
    ::testing::Values(
        FailedSaveCase{"cancelled", [](const TempDir&) { return cancelDialog(); }, {}, 0, 0},
        FailedSaveCase{"refused_extension", [](const TempDir& dir) { return typeName(dir.file("shot.png")); },
                       {pressInBox("OK")}, 2, 0},
        FailedSaveCase{"cannot_create", [](const TempDir& dir) { return typeName(dir.file("gone/shot.bmp")); }, {},
                       0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloseQuestion, OpeningOrSavingMakesTheWorkSaved)
{
    // After a save, closing asks nothing.
    change(*form, "text");
    answerInTurn({typeName(dir.file("kept.jpg"))});
    form->N2->trigger();
    EXPECT_FALSE(form->HasUnsavedChanges());

    // After an open too, until the next change.
    change(*form, "box_moved");
    EXPECT_TRUE(form->HasUnsavedChanges());
    // The open asks first, as closing does.
    answerInTurn({pressInBox(kDiscard), typeName(writePicture("next.bmp", makeTestPicture(300, 200)))});
    form->N1->trigger();
    EXPECT_FALSE(form->HasUnsavedChanges());

    // A failed open keeps the unsaved work unsaved.
    change(*form, "colour");
    // Discard is answered before the file is chosen, yet the open then fails and the work is still
    // there. Agreeing to drop it must not mark it as saved, so closing asks once more.
    answerInTurn({pressInBox(kDiscard), typeName(dir.file("missing.bmp"))});
    form->N1->trigger();
    EXPECT_TRUE(form->HasUnsavedChanges());
    EXPECT_EQ(closeWindow({pressInBox(kDiscard)}), kSaveChanges);
    EXPECT_TRUE(closed());
}

TEST_F(CloseQuestion, ADragThatPutsTheBoxBackChangesNothing)
{
    form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, 150, 90);
    form->Image1MouseMove(platform::ssLeft, 190, 140);
    // The box goes 40 right and 50 down and back to its start before the button is released. What
    // counts is the resulting picture, not that a drag took place.
    form->Image1MouseMove(platform::ssLeft, 150, 90);
    form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, 150, 90);
    EXPECT_FALSE(form->HasUnsavedChanges());
    const BoxWatch watch;
    form->close();
    EXPECT_TRUE(watch.shown.isEmpty());
    EXPECT_TRUE(closed());
}

// ---- Opening another picture with unsaved work ----

enum class OpenRoute { Dialog, Drop, CommandLine };

struct OpenQuestionCase {
    const char* name;
    OpenRoute route;
    QString answer;
};

class OpenQuestion : public DesktopTest, public ::testing::WithParamInterface<OpenQuestionCase> {};

TEST_P(OpenQuestion, AskedAsOnClosingAndCancelKeepsEverything)
{
    const OpenQuestionCase& c = GetParam();
    const Bitmap next = makeTestPicture(300, 200);
    const QString nextPath = writePicture("next.bmp", next);
    // A change that keeps the box where an open leaves it.
    change(*form, "colour");
    const Bitmap work = form->PictureToSave();
    const State before = state();
    const QString savedPath = dir.file("work.bmp");

    SeenBox seen;
    // The list follows the windows in the order they come. "dialog_save" needs three answers: the
    // question, the name work.bmp and the name next.bmp. "drop_cancel" needs only the first, and a
    // drop never needs the last.
    std::vector<Answer> answers{pressInBox(c.answer, &seen)};
    if (c.answer == kSave)
        answers.push_back(typeName(savedPath));
    // The open dialog comes only after the question.
    if (c.answer != kCancel && c.route == OpenRoute::Dialog)
        answers.push_back(typeName(nextPath));
    answerInTurn(answers);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(nextPath)});
    switch (c.route) {
    case OpenRoute::Dialog:
        form->N1->trigger();
        break;
    case OpenRoute::Drop:
        // Accepted for every answer, Cancel included: the drop event tells whether the data was
        // suitable, not whether the picture was opened in the end.
        EXPECT_TRUE(dropOnWindow(data).dropAccepted);
        break;
    case OpenRoute::CommandLine:
        form->OpenCommandLineFile({"photocaption", nextPath});
        break;
    }

    EXPECT_EQ(seen.text, kSaveChanges);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    QStringList expectedButtons{kSave, kDiscard, kCancel};
    expectedButtons.sort();
    seen.buttons.sort();
    EXPECT_EQ(seen.buttons, expectedButtons);
    if (c.answer == kCancel) {
        EXPECT_TRUE(state() == before);
        EXPECT_TRUE(form->HasUnsavedChanges());
        // After Cancel there must be no trace of a save, and the comparison with the earlier state
        // shows that the new picture was not loaded either.
        EXPECT_FALSE(QFileInfo::exists(savedPath));
        EXPECT_TRUE(form->Undo1->isEnabled()) << "the history stays too";
        return;
    }
    if (c.answer == kSave) {
        // The file must hold the work as it was before the open, so the save has to finish before
        // the new picture replaces it.
        EXPECT_EQ(readFileBytes(savedPath), bytesAsString(files::encodeBmp(work)));
        EXPECT_EQ(beeps, 1);  // the save's
        // expectOpened allows no beep at all, so the one the save gave is checked first and then
        // taken off the count.
        beeps = 0;
    } else {
        EXPECT_FALSE(QFileInfo::exists(savedPath));
    }
    expectOpened(nextPath, next);
    EXPECT_FALSE(form->HasUnsavedChanges());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OpenQuestion,
    ::testing::Values(OpenQuestionCase{"dialog_save", OpenRoute::Dialog, kSave},
                      OpenQuestionCase{"dialog_discard", OpenRoute::Dialog, kDiscard},
                      OpenQuestionCase{"dialog_cancel", OpenRoute::Dialog, kCancel},
                      OpenQuestionCase{"drop_save", OpenRoute::Drop, kSave},
                      OpenQuestionCase{"drop_discard", OpenRoute::Drop, kDiscard},
                      OpenQuestionCase{"drop_cancel", OpenRoute::Drop, kCancel},
                      OpenQuestionCase{"command_line_discard", OpenRoute::CommandLine, kDiscard},
                      OpenQuestionCase{"command_line_cancel", OpenRoute::CommandLine, kCancel}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, WithoutUnsavedWorkAnOpenAsksNothing)
{
    const Bitmap next = makeTestPicture(300, 200);
    const QString nextPath = writePicture("next.bmp", next);
    // Saved first: the work is no longer unsaved.
    change(*form, "colour");
    answerInTurn({typeName(dir.file("kept.bmp"))});
    form->N2->trigger();
    // The save's beep is cleared, or expectOpened would take it for one made by the open.
    beeps = 0;
    // Set up only after the save, so it watches the drop alone. A question that comes up by
    // mistake is closed and noted, and the test fails instead of hanging.
    const BoxWatch watch;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(nextPath)});
    dropOnWindow(data);
    EXPECT_TRUE(watch.shown.isEmpty());
    expectOpened(nextPath, next);
}

}  // namespace
