// The caption commands on the real window, offscreen: confirming the text,
// changing the face, changing the colour, and text from input methods and pastes.
#include "app/form1.h"
#include "core/codepage.h"
#include "platform/image_control.h"
#include "core/input_method.h"
#include "platform/shape.h"
#include "tests/support/form_fixture.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testing_support::PrintTo;

using platform::Bitmap;
using platform::ColorRef;
using testing_support::HandleState;
using testing_support::answerColourDialog;

// The byte order is the reverse of a QRgb, where 0xFF0000 would be red.
constexpr ColorRef kBlue = 0xFF0000;  // 0x00BBGGRR
constexpr ColorRef kGreen = 0x00FF00;
const QString kStartStatus = QStringLiteral("Rect Position: (100,80) (225,108)");
// Installed by the packages the tests need; each has CJK and Latin glyphs.
const QStringList kFaces{QStringLiteral("AR PL UKai TW"), QStringLiteral("WenQuanYi Micro Hei")};

platform::LogFont captionFont(int height, const QString& face)
{
    platform::LogFont font;
    font.height = height;
    font.faceName = face;
    return font;
}

// The caption text drawn on `picture` as the renderer must draw it.
Bitmap withCaption(Bitmap picture, int x, int y, int height, const QString& face, const QString& text, ColorRef colour)
{
    // The picture came in by value, so drawing here leaves the caller's bitmap as it was and the
    // same clean picture can serve several expectations.
    platform::Canvas canvas(&picture);
    canvas.setFont(captionFont(height, face));
    canvas.setTextColor(colour);
    canvas.TextOut(x, y, text);
    return picture;
}

// The clean picture with the selection frame, stated as pixels: the outline
// of the box (right and bottom edges excluded), walked clockwise from the
// top-left corner, white on every even step and red on every odd one. A box
// without width or height has no frame.
Bitmap withFrame(Bitmap picture, int left, int top, int right, int bottom)
{
    if (left == right || top == bottom)
        return picture;
    const platform::Rgb red = platform::makeRgb(255, 0, 0);
    const platform::Rgb white = platform::makeRgb(255, 255, 255);
    std::vector<QPoint> outline;
    // Each of the four loops skips the corner that the one before it has already added, so no
    // pixel is listed twice. A box 4 wide and 3 high gives 4 + 2 + 3 + 1 = 10 points.
    for (int x = left; x < right; ++x)
        outline.emplace_back(x, top);
    for (int y = top + 1; y < bottom; ++y)
        outline.emplace_back(right - 1, y);
    for (int x = right - 2; x >= left; --x)
        outline.emplace_back(x, bottom - 1);
    for (int y = bottom - 2; y > top; --y)
        outline.emplace_back(left, y);
    // The step count runs on around the corners instead of restarting on each side. With the
    // start-up box the top edge takes steps 0 to 124, so the right side begins at step 125, which
    // is red.
    for (std::size_t step = 0; step < outline.size(); ++step)
        picture.setPixel(outline[step].x(), outline[step].y(), step % 2 == 0 ? white : red);
    return picture;
}

// Measures with the same font settings that withCaption draws with, so the expected box edge and
// the expected glyphs belong together.
int textWidth(int height, const QString& face, const QString& text)
{
    platform::Canvas canvas;
    canvas.setFont(captionFont(height, face));
    return canvas.TextWidth(text);
}

// Base of the caption tests. Its helpers bring the form into a state, and the expectations rebuild
// the whole picture from the clean one with withFrame and withCaption, so a stray pixel anywhere
// fails the comparison.
class CaptionCommands : public testing_support::FormTest {
protected:
    // What the double-click on the selected box does before the user types.
    void startEditing(const QString& text)
    {
        // Setting the text does not refit the box or redraw the picture; both stay as they were
        // until the text is confirmed or another command runs.
        form->Edit1->setText(text);
        form->Edit1->setEnabled(true);
        form->BitBtn1->setEnabled(true);
        form->Edit1->end(false);
        // Qt gives keyboard focus only within the active window, so the window is activated before
        // the field asks for focus.
        form->activateWindow();
        form->Edit1->setFocus();
    }

    void addFaces()
    {
        form->ComboBox1->addItems(kFaces);
        // Qt makes the first entry current when items are added to an empty list. Clearing that
        // lets chooseFace(0) be a real step down from -1 to 0.
        form->ComboBox1->setCurrentIndex(-1);
    }

    // Moves the closed list one entry down with the keyboard, as a user does.
    void chooseFace(int index)
    {
        // Setting the index from code is not a user's choice and does not emit activated; the key
        // press below is what does. Starting one entry higher makes a single Down land on the
        // wanted index.
        form->ComboBox1->setCurrentIndex(index - 1);
        QTest::keyClick(form->ComboBox1, Qt::Key_Down);
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(form->ComboBox1->currentIndex(), index);
    }

    QString status() const { return form->StatusPanels[0]->text(); }
    // Empty while no entry is chosen; the expected pictures are then drawn with an empty face name
    // as well.
    QString face() const { return form->ComboBox1->currentText(); }

    // The selected look at the current box as a redraw from the clean picture gives it.
    Bitmap expectedSelected(const QString& text, ColorRef colour = platform::clWhite) const
    {
        const testing_support::FormProbe& f = *form;
        // The frame goes on first and the caption over it, since glyphs may cover frame pixels.
        // The box height doubles as the font height, 108 - 80 = 28 for the start-up box.
        return withCaption(withFrame(clean(), f.BoxLeft, f.BoxTop, f.BoxRight, f.BoxBottom), f.BoxLeft, f.BoxTop,
                           f.BoxBottom - f.BoxTop, face(), text, colour);
    }

    // Used after every command that refits the box: left, top and bottom must keep their start-up
    // values, and only the right edge follows the width of the text in the current face.
    void expectBoxSelectedAround(const QString& text) const
    {
        const testing_support::FormProbe& f = *form;
        EXPECT_EQ(f.BoxLeft, 100);
        EXPECT_EQ(f.BoxTop, 80);
        EXPECT_EQ(f.BoxBottom, 108);
        EXPECT_EQ(f.BoxRight, 100 + textWidth(28, face(), text));
        // The form stores width and height beside the edges, so a change that moves an edge has to
        // update them too.
        EXPECT_EQ(f.BoxWidth, f.BoxRight - f.BoxLeft);
        EXPECT_EQ(f.BoxHeight, 28);
        EXPECT_TRUE(picture() == expectedSelected(text));
        for (const HandleState& handle : handles())
            EXPECT_TRUE(handle.visible);
        // Handle 2 sits in the middle of the right edge: three pixels left of it, and 80 + 14 - 2
        // = 92 down. It shows that the handles moved along with the refitted box.
        EXPECT_EQ(form->Shap[2]->pos(), QPoint(f.BoxRight - 3, 92));
        EXPECT_EQ(form->Image1->canvas().font().faceName, face());
    }

};

// ---- Confirming the text ----

enum class Trigger { Button, EnterInEdit, KeypadEnterInEdit, EnterInClosedList };

struct TriggerCase {
    const char* name;
    Trigger trigger;
};

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring that base in a second time.
class ConfirmText : public CaptionCommands, public ::testing::WithParamInterface<TriggerCase> {
protected:
    void confirm()
    {
        switch (GetParam().trigger) {
        case Trigger::Button:
            form->BitBtn1->click();
            break;
        case Trigger::EnterInEdit:
            // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so each
            // needs its own case.
            QTest::keyClick(form->Edit1, Qt::Key_Return);
            break;
        case Trigger::KeypadEnterInEdit:
            QTest::keyClick(form->Edit1, Qt::Key_Enter, Qt::KeypadModifier);
            break;
        case Trigger::EnterInClosedList:
            QTest::keyClick(form->ComboBox1, Qt::Key_Return);
            break;
        }
    }
};

TEST_P(ConfirmText, FitsTheRightEdgeRedrawsSelectedAndEndsEditing)
{
    addFaces();
    // The face is chosen before the new text is typed, because choosing one refits the box by
    // itself and would hide a confirmation that does nothing.
    chooseFace(1);
    startEditing(QStringLiteral("Prague 布拉格 1968"));
    confirm();
    expectBoxSelectedAround(QStringLiteral("Prague 布拉格 1968"));
    EXPECT_FALSE(form->Edit1->isEnabled());
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    EXPECT_EQ(status(), kStartStatus) << "only drag steps write the status line";
}

TEST_P(ConfirmText, EmptyTextChangesNothing)
{
    startEditing(QString());
    const Bitmap before = picture();
    const auto handlesBefore = handles();
    confirm();
    EXPECT_TRUE(picture() == before);
    EXPECT_EQ(handles(), handlesBefore);
    EXPECT_EQ(form->BoxRight, 225);
    // Editing stays open after an empty confirmation, so the user can go on typing.
    EXPECT_TRUE(form->Edit1->isEnabled());
    EXPECT_TRUE(form->BitBtn1->isEnabled());
}

TEST_P(ConfirmText, DoesNothingWhileTheButtonIsDisabled)
{
    // Only the text is set, without startEditing, so the button keeps its disabled state. The
    // Enter keys have to respect that state just as a click does.
    form->Edit1->setText(QStringLiteral("a much longer caption than before"));
    const Bitmap before = picture();
    confirm();
    EXPECT_TRUE(picture() == before);
    EXPECT_EQ(form->BoxRight, 225);
}

INSTANTIATE_TEST_SUITE_P(Triggers, ConfirmText,
                         ::testing::Values(TriggerCase{"Button", Trigger::Button},
                                           TriggerCase{"EnterInEdit", Trigger::EnterInEdit},
                                           TriggerCase{"KeypadEnterInEdit", Trigger::KeypadEnterInEdit},
                                           TriggerCase{"EnterInClosedList", Trigger::EnterInClosedList}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptionCommands, ConfirmingShowsTheFrameAndHandlesOfADeselectedBoxAndKeepsTheFlag)
{
    // Builds the deselected look by hand. The clean picture must go down first, as it wipes the
    // frame and the old glyphs; the caption is then drawn again without a frame.
    form->Image1->canvas().Draw(0, 0, clean());
    form->DrawCaption(form->BoxLeft, form->BoxTop, form->BoxBottom - form->BoxTop);
    form->ShowHandles(false);
    form->Deselected = true;
    startEditing(QStringLiteral("Vltava"));
    form->BitBtn1Click();
    expectBoxSelectedAround(QStringLiteral("Vltava"));
    // The flag is still true although the frame and handles are back, so it cannot be used to tell
    // whether they are showing.
    EXPECT_TRUE(form->Deselected);
}

// ---- Changing the face ----

struct FaceCase {
    const char* name;
    const char* text;
    // Says whether the field and the OK button are enabled when the face changes; both must be
    // found in the same state afterwards.
    bool editing;
};

class ChangeFace : public CaptionCommands, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(ChangeFace, KeepsTheHeightFitsTheWidthAndLeavesEditingAlone)
{
    const FaceCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    addFaces();
    if (c.editing)
        startEditing(text);
    else
        form->Edit1->setText(text);

    // Each round starts from the box that the previous face left behind, so a height or left edge
    // that drifted a little with each change would show up in the second round.
    for (int index = 0; index < int(kFaces.size()); ++index) {
        chooseFace(index);
        SCOPED_TRACE(face().toStdString());
        expectBoxSelectedAround(text);
        EXPECT_EQ(form->Edit1->isEnabled(), c.editing);
        EXPECT_EQ(form->BitBtn1->isEnabled(), c.editing);
        EXPECT_EQ(status(), kStartStatus);
    }
    // Text of width 0 puts the right edge on the left one, 100, while the height stays 28.
    // withFrame then returns the picture untouched.
    if (text.isEmpty()) {
        EXPECT_EQ(form->BoxRight, form->BoxLeft);
        EXPECT_TRUE(picture() == clean()) << "a box of width 0 has no frame and no glyph";
    }
}

// UnconfirmedText shows that a new face is applied to what the field holds now, without waiting
// for the OK button.
INSTANTIATE_TEST_SUITE_P(Texts, ChangeFace,
                         ::testing::Values(FaceCase{"ConfirmedText", "布拉格風景", false},
                                           FaceCase{"UnconfirmedText", "Karlův most 查理大橋", true},
                                           FaceCase{"EmptyText", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptionCommands, TheFaceCountsOnlyWhenTheUserChoosesIt)
{
    addFaces();
    // Were the form to react to every index change, this line would already refit the box and set
    // the canvas font.
    form->ComboBox1->setCurrentIndex(1);  // as the start-up selects the preferred face
    EXPECT_EQ(form->BoxRight, 225);
    EXPECT_TRUE(form->Image1->canvas().font().faceName.isEmpty());
}

// ---- Changing the colour ----

TEST_F(CaptionCommands, ColourDialogIsQtsOwnAndRemembersOnlyWhatWasChosen)
{
    ASSERT_NE(form->ColorDialog1, nullptr);
    EXPECT_TRUE(form->ColorDialog1->testOption(QColorDialog::DontUseNativeDialog));

    // The answer is arranged before the click because the click does not return until the dialog
    // is closed.
    auto first = answerColourDialog(Qt::blue, true);
    form->SpeedButton1Click();
    EXPECT_EQ(first->openedOn, QColor(Qt::black));
    EXPECT_TRUE(first->customColoursShown);
    EXPECT_EQ(form->TextColor, kBlue);

    // The caption's colour and the dialog's colour are separate: resetting this one to white must
    // not change what the dialog opens on next.
    form->TextColor = platform::clWhite;  // as opening a picture does
    auto cancelled = answerColourDialog(Qt::green, false);
    form->SpeedButton1Click();
    EXPECT_EQ(cancelled->openedOn, QColor(Qt::blue)) << "opens on the last chosen colour, not the caption's";
    EXPECT_EQ(form->TextColor, platform::clWhite);

    auto third = answerColourDialog(Qt::green, true);
    form->SpeedButton1Click();
    EXPECT_EQ(third->openedOn, QColor(Qt::blue)) << "a cancelled run leaves the dialog's colour";
    EXPECT_EQ(form->TextColor, kGreen);
}

TEST_F(CaptionCommands, CancellingTheColourDialogChangesNothing)
{
    const Bitmap before = picture();
    auto visit = answerColourDialog(Qt::blue, false);
    form->SpeedButton1Click();
    EXPECT_TRUE(picture() == before);
    EXPECT_EQ(form->TextColor, platform::clWhite);
}

struct ColourCase {
    const char* name;
    // True for a plain caption without frame or handles, false for the selected look that the form
    // starts with.
    bool deselected;
};

class ChangeColour : public CaptionCommands, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ChangeColour, DrawsTheCurrentTextOverTheCurrentPictureAndKeepsTheOldGlyphs)
{
    if (GetParam().deselected) {
        // Same steps as in the deselected confirmation test: clear to the clean picture, draw the
        // caption alone, hide the handles, set the flag.
        form->Image1->canvas().Draw(0, 0, clean());
        form->DrawCaption(form->BoxLeft, form->BoxTop, form->BoxBottom - form->BoxTop);
        form->ShowHandles(false);
        form->Deselected = true;
    }
    // A new text typed but not confirmed: a short dash covers little of the old glyphs.
    startEditing(QStringLiteral("-"));
    // Taken after the dash is typed but before the colour is chosen, so it still shows the old
    // caption in white.
    const Bitmap before = picture();
    const auto handlesBefore = handles();

    auto visit = answerColourDialog(Qt::blue, true);
    form->SpeedButton1Click();

    EXPECT_EQ(form->TextColor, kBlue);
    // The expected picture is the earlier one with a blue dash on top, not a redraw from the clean
    // picture. The face name is empty because no face was chosen.
    EXPECT_TRUE(picture() == withCaption(before, 100, 80, 28, QString(), QStringLiteral("-"), kBlue));
    EXPECT_EQ(handles(), handlesBefore);
    EXPECT_EQ(form->BoxRight, 225);
    EXPECT_EQ(form->BoxWidth, 125);
    EXPECT_EQ(status(), kStartStatus);
    EXPECT_TRUE(form->Edit1->isEnabled()) << "the colour leaves editing alone";

    // White pixels of the old caption that the new glyph does not cover stay.
    int oldGlyphPixels = 0;
    int newGlyphPixels = 0;
    // The ranges stay inside the frame, which lies on columns 100 and 224 and rows 80 and 107, so
    // its white pixels are not counted as glyphs.
    for (int y = 81; y < 107; ++y)
        for (int x = 101; x < 224; ++x) {
            // Comparing with the clean picture leaves out pixels that were white before any
            // caption was drawn.
            if (picture().pixel(x, y) == platform::makeRgb(255, 255, 255) && clean().pixel(x, y) != picture().pixel(x, y))
                ++oldGlyphPixels;
            if (picture().pixel(x, y) == platform::makeRgb(0, 0, 255))
                ++newGlyphPixels;
        }
    EXPECT_GT(oldGlyphPixels, 50);
    EXPECT_GT(newGlyphPixels, 0);

    // The frame stays only where it was: drawn in the selected look, absent otherwise.
    const Bitmap framed = withFrame(clean(), 100, 80, 225, 108);
    // The point (101,80) is step 1 of the outline, so it is red in the framed picture. The two
    // sides are booleans: the pixel must match the frame exactly when the box is selected.
    EXPECT_EQ(picture().pixel(101, 80) == framed.pixel(101, 80), !GetParam().deselected);
    EXPECT_EQ(picture().pixel(224, 95), GetParam().deselected ? clean().pixel(224, 95) : framed.pixel(224, 95));

    // The next redraw from the clean picture clears the old glyphs.
    form->RedrawSelected();
    // RedrawSelected brings the frame back in both cases, even for the deselected one, and keeps
    // the blue colour.
    EXPECT_TRUE(picture() == expectedSelected(QStringLiteral("-"), kBlue));
}

INSTANTIATE_TEST_SUITE_P(Looks, ChangeColour,
                         ::testing::Values(ColourCase{"Selected", false}, ColourCase{"Deselected", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Focus and length of the edit field ----

struct RefocusCase {
    const char* name;
    Qt::Key key;
    bool fromList;  // Tab from the font list, else Shift+Tab from the OK button
};

class RefocusEdit : public CaptionCommands, public ::testing::WithParamInterface<RefocusCase> {};

// Editing started by the double-click turns AutoSelect off: coming back into
// the field by the keyboard neither selects the caption nor moves the caret.
TEST_P(RefocusEdit, ByTheKeyboardSelectsNothingAndKeepsTheCaret)
{
    const RefocusCase& c = GetParam();
    form->activateWindow();
    // Without an active window the focus checks below would say nothing about the field, so the
    // test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The real double-click handler is used instead of startEditing, since it is the one that
    // turns AutoSelect off.
    form->Image1DblClick();
    ASSERT_EQ(QApplication::focusWidget(), form->Edit1);
    EXPECT_FALSE(form->Edit1->AutoSelect);
    form->Edit1->setCursorPosition(2);

    QWidget* elsewhere = c.fromList ? static_cast<QWidget*>(form->ComboBox1) : form->BitBtn1;
    // Focus is moved away as if by the mouse, so that only the key press below brings it back. On
    // Tab and Shift+Tab a plain QLineEdit selects its whole text.
    elsewhere->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), elsewhere);
    QTest::keyClick(elsewhere, c.key);

    ASSERT_EQ(QApplication::focusWidget(), form->Edit1);
    EXPECT_FALSE(form->Edit1->hasSelectedText()) << form->Edit1->selectedText().toStdString();
    // The selection check alone would miss a caret that jumped to the end, so the position is
    // tested as well.
    EXPECT_EQ(form->Edit1->cursorPosition(), 2);
    // Typing goes in at the caret instead of replacing the caption.
    QTest::keyClicks(form->Edit1, "x");
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("布拉x格風景"));
}

// The two cases enter the field from its neighbours on either side in the tab order: the font list
// before it and the OK button after it.
INSTANTIATE_TEST_SUITE_P(Keys, RefocusEdit,
                         ::testing::Values(RefocusCase{"TabFromTheFontList", Qt::Key_Tab, true},
                                           RefocusCase{"BacktabFromTheOkButton", Qt::Key_Backtab, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptionCommands, APasteLongerThanQtsDefaultLimitIsKeptWhole)
{
    // 40,000 characters, past the 32,767 a line edit takes by default.
    QString text;
    // The piece is 10 characters long, so 4000 rounds reach 40,000 exactly; truncate keeps the
    // size right if the piece is ever changed.
    while (text.size() < 40000)
        text += QStringLiteral("Praha 布拉格 ");
    text.truncate(40000);
    startEditing(QString());
    QApplication::clipboard()->setText(text);
    form->Edit1->paste();
    ASSERT_EQ(form->Edit1->text().size(), 40000);
    EXPECT_EQ(form->Edit1->text(), text);

    QTest::keyClick(form->Edit1, Qt::Key_Return);
    EXPECT_EQ(form->BoxRight, 100 + textWidth(28, face(), text));
    // The box must be wider than the first 32,767 characters alone, which shows that the tail
    // counts in the fitted width too.
    EXPECT_GT(form->BoxRight - form->BoxLeft, textWidth(28, face(), text.left(32767)));
}

// ---- Text from input methods and pastes ----

TEST_F(CaptionCommands, InputMethodPreEditIsShownAndItsCommitIsTheCaption)
{
    startEditing(QString());
    EXPECT_TRUE(form->Edit1->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(form->Edit1->inputMethodQuery(Qt::ImEnabled).toBool());

    // Grabbed while the field is empty and focused, as the reference for whether composing changes
    // what is shown.
    const QImage empty = form->Edit1->grab().toImage();
    const QString preEdit = QStringLiteral("ㄅㄨˋ");
    // Puts the input method's cursor behind the last composed character; the length of 1 keeps it
    // visible, where 0 would hide it.
    QInputMethodEvent composing(preEdit, {{QInputMethodEvent::Cursor, int(preEdit.size()), 1, QVariant()}});
    QCoreApplication::sendEvent(form->Edit1, &composing);
    EXPECT_TRUE(form->Edit1->text().isEmpty()) << "pre-edit text is not yet the caption";
    EXPECT_NE(form->Edit1->grab().toImage(), empty) << "pre-edit text is shown in the field";

    // An event without pre-edit text ends the composition, and its commit string is inserted at
    // the caret. The composed signs must not remain in the text.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("布拉格"));
    QCoreApplication::sendEvent(form->Edit1, &commit);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("布拉格"));

    QTest::keyClick(form->Edit1, Qt::Key_Return);
    expectBoxSelectedAround(QStringLiteral("布拉格"));
    EXPECT_FALSE(form->Edit1->isEnabled());
}

struct ModuleCase {
    const char* qtImModule;
    const char* xmodifiers;
    const char* module;
};

// Needs no window, because the function under test takes the two settings as plain arguments.
class InputMethodModule : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(InputMethodModule, FollowsTheSessionsInputMethodWhenQtIsToldNone)
{
    const ModuleCase& c = GetParam();
    EXPECT_EQ(platform::inputMethodModuleFor(c.qtImModule, c.xmodifiers), c.module);
}

// The version digit of fcitx5 is dropped and anything after a space is ignored. The result is
// empty when Qt already has a module, and when the session names none. GoogleTest numbers these
// cases, as no name function is given.
INSTANTIATE_TEST_SUITE_P(Sessions, InputMethodModule,
                         ::testing::Values(ModuleCase{"", "@im=ibus", "ibus"}, ModuleCase{"", "@im=fcitx", "fcitx"},
                                           ModuleCase{"", "@im=fcitx5", "fcitx"},
                                           ModuleCase{"", "@im=ibus @other", "ibus"},
                                           ModuleCase{"fcitx", "@im=ibus", ""}, ModuleCase{"", "@im=none", ""},
                                           ModuleCase{"", "", ""}, ModuleCase{"", "@im=", ""}));

struct PasteCase {
    const char* name;
    QString text;
    // Counts code points, not the UTF-16 units of QString::size(): the emoji text has 9 characters
    // but 11 units. A combining mark counts on its own, which gives 5 for the last case.
    int characters;  // in UTF-8 and in Big5 alike: what Big5 cannot hold counts as one
};

class PasteText : public CaptionCommands, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PasteText, AnyUnicodeTextIsCountedSensiblyAndDrawnAsItself)
{
    const PasteCase& c = GetParam();
    startEditing(QString());
    QApplication::clipboard()->setText(c.text);
    form->Edit1->paste();
    ASSERT_EQ(form->Edit1->text(), c.text);

    EXPECT_EQ(form->CharCount(c.text), c.characters);
    const std::string utf8 = c.text.toStdString();
    // The text is converted and counted in the same code page, so a character that Big5 lacks must
    // turn into something that counts as one, not into several bytes counted singly.
    for (platform::CodePage codePage : {platform::CodePage::Utf8, platform::CodePage::Big5})
        EXPECT_EQ(platform::charCount(platform::toCodePage(utf8, codePage), codePage), c.characters);
    // Integer division: 120 shared by 9 characters gives 13, by 4 gives 30 and by 5 gives 24.
    EXPECT_EQ(form->CharSize(c.text, 120), 120 / c.characters);

    QTest::keyClick(form->Edit1, Qt::Key_Return);
    expectBoxSelectedAround(c.text);
    EXPECT_GT(form->BoxRight, form->BoxLeft);
    // Compares with the frame alone, since the check above would also pass if neither the form nor
    // the expected picture had drawn a glyph.
    EXPECT_FALSE(picture() == withFrame(clean(), form->BoxLeft, form->BoxTop, form->BoxRight, form->BoxBottom))
        << "glyphs are drawn";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PasteText,
    ::testing::Values(PasteCase{"Emoji", QStringLiteral("😀 Praha 🎉"), 9},
                      PasteCase{"CjkExtensionB", QStringLiteral("𠀀𠀁中文"), 4},
                      PasteCase{"TraditionalAndLatin", QStringLiteral("布拉格 Прага"), 9},
                      PasteCase{"CombiningMarks", QStringLiteral("e\u0301te\u0301"), 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
