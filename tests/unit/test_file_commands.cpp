// Opening and saving pictures through the window's commands, with the dialogs
// and message boxes answered by the test.
#include "app/form1.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/picture_dialog.h"
#include "platform/application.h"
#include "platform/beep.h"
#include "platform/image_control.h"
#include "platform/shape.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/form_fixture.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QAction>
#include <QLineEdit>
#include <QDir>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

using platform::Bitmap;
using platform::PixelFormat;
using testing_support::answerNextModal;
using testing_support::makeTestPicture;
using testing_support::readFileBytes;
using testing_support::TempDir;
using testing_support::writeFileBytes;

namespace {

const QString kWrongFormat = QString::fromUtf8("非正確檔案格式?");
const QString kOverwrite = QString::fromUtf8("檔案已存在，是否覆蓋？");
constexpr platform::ColorRef kBlue = 0xFF0000;

using Answer = std::function<void(QWidget* modal)>;

// Answers the coming modal windows one after the other: each answer is ready
// before the previous one acts, since acting may open the next window.
void answerInTurn(std::vector<Answer> answers)
{
    if (answers.empty())
        return;
    Answer first = answers.front();
    answers.erase(answers.begin());
    answerNextModal([first, rest = std::move(answers)](QWidget* modal) {
        answerInTurn(rest);
        first(modal);
    });
}

// Types a path into the picture dialog's name field and presses Enter.
Answer typeName(const QString& path)
{
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<files::PictureDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->activateWindow();
        dialog->fileNameEdit()->setFocus();
        dialog->fileNameEdit()->setText(path);
        QTest::keyClick(dialog->fileNameEdit(), Qt::Key_Return);
    };
}

Answer cancelDialog()
{
    return [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); };
}

struct SeenBox {
    QString caption;
    QString text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Notes a message box and presses its button with the given text.
Answer pressInBox(const QString& buttonText, SeenBox* seen = nullptr)
{
    return [buttonText, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        if (seen) {
            *seen = {box->windowTitle(), box->text(), {}, box->icon()};
            for (QAbstractButton* button : box->buttons())
                seen->buttons << button->text();
        }
        for (QAbstractButton* button : box->buttons())
            if (button->text() == buttonText) {
                button->click();
                return;
            }
        box->close();  // "" or no such button: the close box
    };
}

std::string bytesAsString(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class FileCommandsTest : public testing_support::FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        platform::setBeepObserver([this](unsigned frequency, unsigned duration) {
            EXPECT_EQ(frequency, 2200u);
            EXPECT_EQ(duration, 50u);
            ++beeps;
        });
        platform::Application::setExceptionObserver([this](const QString& message) { errors << message; });
    }

    void TearDown() override
    {
        platform::setBeepObserver({});
        platform::Application::setExceptionObserver({});
        FormTest::TearDown();
    }

    // Runs the menu commands the way the menu does.
    void open(std::vector<Answer> answers)
    {
        answerInTurn(std::move(answers));
        form->N1->trigger();
    }
    void save(std::vector<Answer> answers)
    {
        answerInTurn(std::move(answers));
        form->N2->trigger();
    }

    struct State {
        Bitmap working;
        Bitmap clean;
        QString title;
        platform::ColorRef colour;
        bool operator==(const State&) const = default;
    };
    State state() const
    {
        return {form->Image1->picture(), form->BackImage->picture(), form->windowTitle(), form->TextColor};
    }

    TempDir dir;
    int beeps = 0;
    QStringList errors;
};

QString writePicture(const QString& path, const Bitmap& picture, bool asJpeg)
{
    writeFileBytes(path, bytesAsString(asJpeg ? files::encodeJpeg(picture) : files::encodeBmp(picture)));
    return path;
}

// ---- Opening ----

struct OpenCase {
    const char* name;
    bool jpeg;
};

class OpenReads : public FileCommandsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenReads, ReadsByExtensionAndRedrawsTheCaptionInWhite)
{
    const bool jpeg = GetParam().jpeg;
    const QString path = writePicture(dir.file(GetParam().name), makeTestPicture(320, 200), jpeg);
    const std::string bytes = readFileBytes(path);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const Bitmap expected = jpeg ? files::decodeJpeg(data) : files::decodeBmp(data);
    form->TextColor = kBlue;
    std::vector<QPoint> handlesBefore;
    for (platform::Shape* handle : form->Shap)
        handlesBefore.push_back(handle->pos());

    open({typeName(path)});

    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(form->windowTitle(), path);
    EXPECT_EQ(form->BackImage->picture(), expected);
    EXPECT_EQ(form->Image1->size(), QSize(320, 200));
    EXPECT_EQ(form->TextColor, platform::clWhite);
    EXPECT_EQ((std::array{form->BoxLeft, form->BoxTop, form->BoxRight, form->BoxBottom}),
              (std::array{100, 80, 225, 108}));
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
    for (int x = 100; x < 225; ++x) {
        const platform::Rgb pixel = working.pixel(x, 80);
        EXPECT_TRUE(pixel == 0xFF0000u || pixel == 0xFFFFFFu) << x;
        redDots += pixel == 0xFF0000u;
    }
    EXPECT_GT(redDots, 30);
    EXPECT_EQ(working.pixel(10, 10), expected.pixel(10, 10));
    EXPECT_EQ(working.pixel(300, 190), expected.pixel(300, 190));
    int whiteInBox = 0;
    for (int y = 81; y < 107; ++y)
        for (int x = 101; x < 224; ++x)
            whiteInBox += working.pixel(x, y) == 0xFFFFFFu && expected.pixel(x, y) != 0xFFFFFFu;
    EXPECT_GT(whiteInBox, 20);
}

INSTANTIATE_TEST_SUITE_P(Names, OpenReads,
                         ::testing::Values(OpenCase{"photo.jpg", true}, OpenCase{"PHOTO.JPG", true},
                                           OpenCase{"Photo.Jpg", true}, OpenCase{"photo.bmp", false},
                                           OpenCase{"PHOTO.BMP", false}, OpenCase{"photo.Bmp", false},
                                           OpenCase{"風景 照片.jpg", true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(FileCommandsTest, OpenKeepsAPalettedBitmapAsItIs)
{
    const Bitmap paletted = makeTestPicture(64, 48, PixelFormat::Indexed8);
    open({typeName(writePicture(dir.file("p.bmp"), paletted, false))});
    EXPECT_EQ(form->BackImage->picture(), paletted);
    EXPECT_EQ(form->Image1->picture().format(), PixelFormat::Indexed8);
}

TEST_F(FileCommandsTest, OpenAPictureSmallerThanTheBoxKeepsTheBox)
{
    open({typeName(writePicture(dir.file("tiny.bmp"), makeTestPicture(40, 30), false))});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(form->Image1->size(), QSize(40, 30));
    EXPECT_EQ((std::array{form->BoxLeft, form->BoxTop, form->BoxRight, form->BoxBottom}),
              (std::array{100, 80, 225, 108}));
    EXPECT_EQ(form->Image1->picture(), form->BackImage->picture());
}

TEST_F(FileCommandsTest, OpenAPictureLargerThanTheWindowKeepsItWhole)
{
    const Bitmap large = makeTestPicture(1500, 1100);
    open({typeName(writePicture(dir.file("large.bmp"), large, false))});
    EXPECT_EQ(form->BackImage->picture(), large);
    EXPECT_EQ(form->Image1->size(), QSize(1500, 1100));
    EXPECT_EQ(form->Image1->picture().pixel(1499, 1099), large.pixel(1499, 1099));
}

TEST_F(FileCommandsTest, OpenAJpegCutShortShowsWhatItHolds)
{
    const QString path = writePicture(dir.file("cut.jpg"), makeTestPicture(320, 200), true);
    const std::string whole = readFileBytes(path);
    writeFileBytes(path, whole.substr(0, whole.size() * 6 / 10));
    open({typeName(path)});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(form->windowTitle(), path);
    EXPECT_EQ(form->BackImage->picture().width(), 320);
}

// A BMP header that claims 20000 x 20000 pixels and carries none of them.
std::string hugeBitmapHeader()
{
    std::string bytes(54, '\0');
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
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

struct FailureCase {
    const char* name;
    const char* file;
    enum { None, Garbage, Bitmap, Huge } content;
    const char* message;  // "%s" stands for the path; a prefix when it ends in "..."
};

class OpenFails : public FileCommandsTest, public ::testing::WithParamInterface<FailureCase> {};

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
    form->TextColor = kBlue;
    const State before = state();

    open({typeName(path)});

    ASSERT_EQ(errors.size(), 1);
    QString expected = QString::fromUtf8(c.message).replace("%s", path);
    if (expected.endsWith("..."))
        EXPECT_TRUE(errors[0].startsWith(expected.chopped(3))) << errors[0].toStdString();
    else
        EXPECT_EQ(errors[0], expected);
    EXPECT_TRUE(state() == before);
    EXPECT_EQ(beeps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFails,
    ::testing::Values(
        FailureCase{"missing_jpeg", "missing.jpg", FailureCase::None, "Cannot open file %s"},
        FailureCase{"missing_bitmap", "missing.BMP", FailureCase::None, "Cannot open file %s"},
        FailureCase{"bitmap_named_jpeg", "fake.jpg", FailureCase::Bitmap, "JPEG error #..."},
        FailureCase{"garbage_jpeg", "garbage.JPG", FailureCase::Garbage, "JPEG error #..."},
        FailureCase{"garbage_bitmap", "garbage.bmp", FailureCase::Garbage, "Bitmap image is not valid"},
        FailureCase{"over_the_pixel_budget", "huge.bmp", FailureCase::Huge, "The picture is too large..."}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenRefuses : public FileCommandsTest, public ::testing::WithParamInterface<const char*> {};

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

INSTANTIATE_TEST_SUITE_P(Names, OpenRefuses,
                         ::testing::Values("shot.jpeg", "icon.ico", "draw.emf", "draw.wmf", "photo", "photo.png"));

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
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(form->windowTitle(), path);
    EXPECT_TRUE(form->Image1->picture() == before.working && form->BackImage->picture() == before.clean);
}

INSTANTIATE_TEST_SUITE_P(Names, SaveWrites,
                         ::testing::Values(SaveCase{"shot.jpg", true}, SaveCase{"SHOT.JPG", true},
                                           SaveCase{"shot.bmp", false}, SaveCase{"shot.Bmp", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

class SaveRefuses : public FileCommandsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SaveRefuses, BeepsTellsBeepsAndWritesNothing)
{
    const QString path = dir.file(GetParam());
    SeenBox seen;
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
    EXPECT_EQ(form->windowTitle(), path);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Names, SaveRefuses, ::testing::Values("shot.jpeg", "shot", "shot.png", "shot.ico"));

// What happens to an existing file for each answer to the question.
struct OverwriteCase {
    const char* name;
    const char* file;
    const char* answer;  // button text; "" closes the box
    bool replaced;
    int beeps;
};

class SaveOverExisting : public FileCommandsTest, public ::testing::WithParamInterface<OverwriteCase> {};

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
            dialogStayed = qobject_cast<files::PictureDialog*>(modal) != nullptr && modal->isVisible();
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
    EXPECT_EQ(form->windowTitle(), c.beeps ? path : titleBefore);
    EXPECT_TRUE(errors.isEmpty());
}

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
    Bitmap pixel(1, 1, picture.format(), picture.palette());
    pixel.setPixel(0, 0, colour);
    return pixel.pixel(0, 0);
}

// The frame's top line from `left` to `right` - 1 on row `top`: white on the
// left column and every second pixel after it, red between.
::testing::AssertionResult showsFrameTopLine(const Bitmap& picture, int left, int top, int right)
{
    const platform::Rgb white = storedAs(picture, 0xFFFFFFu);
    const platform::Rgb red = storedAs(picture, 0xFF0000u);
    for (int x = left; x < right; ++x) {
        const platform::Rgb want = (x - left) % 2 == 0 ? white : red;
        if (picture.pixel(x, top) != want)
            return ::testing::AssertionFailure() << "no frame at (" << x << "," << top << ")";
    }
    return ::testing::AssertionSuccess();
}

// Pixels that differ between a saved picture and the one expected, counted.
::testing::AssertionResult samePixels(const Bitmap& saved, const Bitmap& expected)
{
    if (saved == expected)
        return ::testing::AssertionSuccess();
    if (saved.width() != expected.width() || saved.height() != expected.height())
        return ::testing::AssertionFailure() << "sizes differ";
    int differing = 0;
    QPoint first;
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x)
            if (saved.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
    return ::testing::AssertionFailure() << differing << " pixels differ, the first at (" << first.x() << ","
                                         << first.y() << ")";
}

// Answers the next colour dialog with `colour`.
void chooseColour(const QColor& colour)
{
    answerNextModal([colour](QWidget* modal) {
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

    void deselect() { QTest::mouseClick(form->Image1, Qt::LeftButton, {}, QPoint(10, 10)); }
};

// Each test saves once: the dialog's remembered file would be a second save's
// rival for the name typed.
TEST_P(SavedWithoutFrame, WhileSelectedTheFileHoldsThePlainLook)
{
    const Bitmap selected = saveBmp("selected.bmp");
    // The screen keeps the frame.
    EXPECT_TRUE(showsFrameTopLine(form->Image1->picture(), 100, 80, 225));
    EXPECT_FALSE(showsFrameTopLine(selected, 100, 80, 225));

    deselect();
    ASSERT_TRUE(form->Deselected);
    EXPECT_TRUE(samePixels(selected, form->Image1->picture()));
}

TEST_P(SavedWithoutFrame, DeselectedTheFileIsTheWorkingPictureByteForByte)
{
    deselect();
    ASSERT_TRUE(form->Deselected);
    save({typeName(dir.file("plain.bmp"))});
    EXPECT_EQ(readFileBytes(dir.file("plain.bmp")), bytesAsString(files::encodeBmp(form->Image1->picture())));
}

TEST_P(SavedWithoutFrame, AFaceChangeOnADeselectedBoxShowsTheFrameButDoesNotSaveIt)
{
    form->ComboBox1->clear();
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
    EXPECT_TRUE(samePixels(saved, form->Image1->picture()));
}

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
    ASSERT_EQ(working.pixel(100, 80), working.pixel(101, 80)) << "the block covers the frame's corner";

    const Bitmap selected = saveBmp("selected.bmp");
    deselect();
    EXPECT_TRUE(samePixels(selected, form->Image1->picture()));
}

TEST_P(SavedWithoutFrame, AColourChangeOverTheFrameKeepsTheOldGlyphsInTheFile)
{
    // The same steps on a second window whose box is deselected first give
    // the picture a save must hold.
    TForm1 reference;
    reference.FormCreate();
    reference.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
    reference.Image1->setPicture(form->BackImage->picture());
    reference.BackImage->setPicture(form->BackImage->picture());
    reference.RedrawSelected();
    QTest::mouseClick(reference.Image1, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(reference.Deselected);

    // A short new text, not confirmed: the old caption's glyphs stay around it.
    for (TForm1* window : {form.get(), &reference}) {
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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.jpg"});
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(form->windowTitle(), titleBefore);
}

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
    QSignalSpy shown(form->OpenPictureDialog1, &files::PictureDialog::shown);
    open({cancelDialog()});
    open({cancelDialog()});
    EXPECT_EQ(shown.count(), 2);
}

}  // namespace
