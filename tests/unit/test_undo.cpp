// Undo and redo of the caption's changes, and nudging the box with the arrow
// keys, on the real window: each step checked on the caption's state, the
// picture drawn, the status line and the handles.
#include "tests/support/form_probe.h"
#include "caption/box_geometry.h"
#include "files/bmp_codec.h"
#include "platform/image_control.h"
#include "platform/shape.h"
#include "tests/support/default_box.h"
#include "tests/support/modal_answers.h"
#include "tests/support/printers.h"
#include "tests/support/reference_window.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using caption::Box;
using testing_support::FormProbe;
using testing_support::kDefaultBox;
using testing_support::samePixels;

// Everything an undo step puts back and draws.
struct Look {
    Box box;
    std::int32_t width = 0;
    std::int32_t height = 0;
    QString text;
    // The index in the font list; -1 is Qt's value for no selection.
    int face = -1;
    platform::ColorRef colour = 0;
    bool outline = false;
    bool shadow = false;
    platform::ColorRef outlineColour = 0;
    // The menu items' check marks are kept apart from the flags, so an undo that puts back the
    // flag but not the mark is caught.
    bool outlineChecked = false;
    bool shadowChecked = false;
    bool deselected = false;
    QString status;
    std::vector<testing_support::HandleState> handles;
    platform::Bitmap picture;
    platform::Bitmap saved;
};

class Undo : public testing_support::ReferenceWindowTest {
protected:
    void SetUp() override
    {
        ReferenceWindowTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the lines below would use a window that may not be there.
        if (HasFatalFailure())
            return;
        form->activateWindow();
        // Key presses reach the menu's shortcuts only while the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    Look look() const
    {
        // The values are matched to Look's fields by position. Several neighbours have the same
        // type, so a new or moved field must change in both places or two values swap without a
        // compile error.
        return {box(),
                form->BoxWidth,
                form->BoxHeight,
                form->Edit1->text(),
                form->ComboBox1->currentIndex(),
                form->TextColor,
                form->OutlineOn,
                form->ShadowOn,
                form->OutlineColor,
                form->Outline1->isChecked(),
                form->Shadow1->isChecked(),
                form->Deselected,
                statusLine(),
                handles(),
                picture(),
                form->SavedPicture()};
    }

    // `sameLook`: the status line, the handles and the pixels too.
    static void expectSame(const Look& actual, const Look& expected, bool sameLook = true)
    {
        EXPECT_EQ(actual.box, expected.box);
        EXPECT_EQ(actual.width, expected.width);
        EXPECT_EQ(actual.height, expected.height);
        EXPECT_EQ(actual.text, expected.text);
        EXPECT_EQ(actual.face, expected.face);
        EXPECT_EQ(actual.colour, expected.colour);
        EXPECT_EQ(actual.outline, expected.outline);
        EXPECT_EQ(actual.shadow, expected.shadow);
        EXPECT_EQ(actual.outlineColour, expected.outlineColour);
        EXPECT_EQ(actual.outlineChecked, expected.outlineChecked);
        EXPECT_EQ(actual.shadowChecked, expected.shadowChecked);
        EXPECT_EQ(actual.deselected, expected.deselected);
        // Steps whose redo draws differently are still held to the caption's state above; the
        // pixels, the handles and the status line are then left out.
        if (sameLook) {
            EXPECT_EQ(actual.status, expected.status);
            EXPECT_TRUE(actual.handles == expected.handles);
            EXPECT_TRUE(samePixels(actual.picture, expected.picture));
            EXPECT_TRUE(samePixels(actual.saved, expected.saved));
        }
    }

    // The selected look composed the long way for the caption as it is now.
    platform::Bitmap composed()
    {
        // The outline and shadow settings are put on the reference before fromScratch is called,
        // and they stay there afterwards. The call therefore has to come after the step whose
        // result is to be checked.
        reference->OutlineOn = form->OutlineOn;
        reference->ShadowOn = form->ShadowOn;
        reference->OutlineColor = form->OutlineColor;
        return fromScratch(true);
    }

    // Turns a position on the picture into one on the form, which is what click() and
    // doubleClick() are given in these tests.
    QPoint onPicture(int x, int y) const { return form->Image1->mapTo(form.get(), QPoint(x, y)); }
};

// ---- The menu ----

TEST_F(Undo, EditMenuStandsBetweenFileAndViewWithBothItemsOff)
{
    const QList<QAction*> menus = form->MainMenu1->actions();
    // Fatal, because the lines below index the list. A menu stands in its bar as its menuAction(),
    // so that is what is compared.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0], form->F1->menuAction());
    EXPECT_EQ(menus[1], form->EditMenu1->menuAction());
    EXPECT_EQ(menus[2], form->View1->menuAction());
    EXPECT_EQ(form->EditMenu1->title(), QStringLiteral("編輯 &E"));

    const QList<QAction*> items = form->EditMenu1->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], form->Undo1);
    EXPECT_EQ(items[1], form->Redo1);
    EXPECT_EQ(form->Undo1->text(), QStringLiteral("復原"));
    EXPECT_EQ(form->Redo1->text(), QStringLiteral("重做"));
    EXPECT_EQ(form->Undo1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The order counts in this comparison: Ctrl+Y is the first shortcut, Ctrl+Shift+Z the second.
    EXPECT_EQ(form->Redo1->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Y),
                                                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}));
    EXPECT_FALSE(form->Undo1->isEnabled());
    EXPECT_FALSE(form->Redo1->isEnabled());
}

// ---- Every kind of step ----

void chooseColour(const QColor& colour)
{
    // Must be called before the action that opens the colour dialog, since that action waits for
    // the dialog to end. The colour is captured by value because the lambda runs after this
    // function has returned.
    testing_support::answerNextModal([colour](QWidget* modal) {
        auto* shown = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(shown, nullptr);
        shown->setCurrentColor(colour);
        shown->accept();
    });
}

void dragBox(FormProbe& form, int toX, int toY)
{
    // The press is at (150, 90), inside the default box {100, 80, 225, 108}. The box moves by the
    // target less that point: a drag to (190, 140) is 40 right and 50 down. A target equal to the
    // press moves nothing.
    form.Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, 150, 90);
    form.Image1MouseMove(platform::ssLeft, toX, toY);
    // The release can correct the box. A drag to x = 52 moves it 98 to the left, from 100 to 2,
    // which is less than the 3 that the last test in these tests finds as the limit; this is the
    // move_corrected_at_release case.
    form.Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, toX, toY);
}

struct StepCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // Brings the window to where the step starts (through steps of its own).
    std::function<void(Undo&, FormProbe&)> prepare;
    // One change to the caption. The test expects a single undo to take back all of it.
    std::function<void(FormProbe&)> step;
    // Whether a redo draws exactly what the step drew. A colour change draws
    // over the caption it replaces, a redo from the clean picture: not the
    // same edge pixels. A drag corrected at its release leaves the caption,
    // the handles and the status line where the pointer took it; a redo
    // shows them at the corrected box.
    bool redoDrawsTheSameLook = true;
};

class UndoStep : public Undo, public ::testing::WithParamInterface<StepCase> {
public:
    // Public so that the lambdas in kSteps, which are not members, can call it.
    void usePictureOf(int width, int height) { usePicture(testing_support::makeTestPicture(width, height)); }
};

TEST_P(UndoStep, UndoPutsBackTheCaptionAndItsPictureRedoTheChange)
{
    const StepCase& c = GetParam();
    // Null for the steps that start from the fresh window.
    if (c.prepare)
        c.prepare(*this, *form);
    // Not always false: the outline_colour case first switches the outline on, which is a step of
    // its own. Undo must then still be available after the tested step is undone.
    const bool undoBefore = form->Undo1->isEnabled();
    const Look before = look();

    c.step(*form);
    const Look after = look();
    // Without this a step that did nothing would pass the comparisons below, as the looks before
    // and after would be equal.
    ASSERT_FALSE(after.box == before.box && after.text == before.text && after.face == before.face
                 && after.colour == before.colour && after.outline == before.outline && after.shadow == before.shadow
                 && after.outlineColour == before.outlineColour)
        << "the step changes the caption";
    EXPECT_TRUE(form->Undo1->isEnabled());
    // A new step leaves nothing to redo, whatever was done in the preparation.
    EXPECT_FALSE(form->Redo1->isEnabled());

    form->Undo1->trigger();
    {
        SCOPED_TRACE("undone");
        // The whole look is compared here for every case; only the redo has exceptions.
        expectSame(look(), before);
    }
    EXPECT_EQ(form->Undo1->isEnabled(), undoBefore);
    EXPECT_TRUE(form->Redo1->isEnabled());

    form->Redo1->trigger();
    {
        SCOPED_TRACE("redone");
        const Look redone = look();
        // Confirming the text, a face and a handle drag leave the status line
        // as the last drag step wrote it; a redo shows the box.
        Look expected = after;
        expected.status = QString::fromStdString(caption::rectPositionText(after.box));
        expectSame(redone, expected, c.redoDrawsTheSameLook);
        // Checked for the cases that skip the pixel comparison too: a redo has to draw what
        // composing the caption afresh gives, even where the step itself drew something else.
        EXPECT_TRUE(samePixels(redone.picture, composed()));
        // expectSame leaves out the status line when redoDrawsTheSameLook is false, so it is
        // checked here against the box actually restored.
        EXPECT_EQ(redone.status, QString::fromStdString(caption::rectPositionText(redone.box)));
        EXPECT_TRUE(handlesShown());
    }
    EXPECT_TRUE(form->Undo1->isEnabled());
    EXPECT_FALSE(form->Redo1->isEnabled());

    // And back once more: the history keeps both ends.
    form->Undo1->trigger();
    SCOPED_TRACE("undone again");
    expectSame(look(), before);
}

const StepCase kSteps[] = {
    {"text", nullptr,
     [](FormProbe& form) {
         // Setting the text only fills the field; the click handler below is what confirms it as a
         // step.
         form.Edit1->setText(QString::fromUtf8("查理大橋"));
         form.BitBtn1Click();
     }},
    {"face", nullptr,
     [](FormProbe& form) {
         // With a single face there would be no other one to choose and no change to undo. The
         // assertion leaves only this lambda, and the test's own check for a change then fails as
         // well.
         ASSERT_GE(form.ComboBox1->count(), 2);
         // Picks a face other than the current one: index 1 when 0 is selected, otherwise 0. Qt's
         // activated() signal is for choices made by the user, so the handler is called by hand.
         form.ComboBox1->setCurrentIndex(form.ComboBox1->currentIndex() == 0 ? 1 : 0);
         form.ComboBox1Click();
     }},
    {"colour", nullptr,
     [](FormProbe& form) {
         // The answer has to be waiting before the click opens the dialog.
         chooseColour(Qt::blue);
         form.SpeedButton1Click();
     },
     false},
    {"outline", nullptr, [](FormProbe& form) { form.Outline1->trigger(); }},
    {"shadow", nullptr, [](FormProbe& form) { form.Shadow1->trigger(); }},
    {"outline_colour", [](Undo&, FormProbe& form) { form.Outline1->trigger(); },
     [](FormProbe& form) {
         // The outline is already on from the preparation, so the colour is the only thing that
         // this step changes.
         chooseColour(Qt::yellow);
         form.OutlineColor1->trigger();
     }},
    {"move", nullptr, [](FormProbe& form) { dragBox(form, 190, 140); }},
    {"move_corrected_at_release", nullptr, [](FormProbe& form) { dragBox(form, 52, 140); }, false},
    {"resize", nullptr,
     [](FormProbe& form) {
         platform::Shape* handle = form.Shap[4];  // right middle
         // From the press to the release only x changes, from 3 to 60, so the handle is pulled 57
         // to the right and not up or down.
         form.Shap_MouseDown(handle, platform::MouseButton::Left, platform::ssLeft, 3, 3);
         form.Shap_MouseMove(handle, platform::ssLeft, 60, 3);
         form.Shap_MouseUp(handle, platform::MouseButton::Left, platform::ssLeft, 60, 3);
     }},
    {"find_box_moving_a_box_off_the_picture",
     [](Undo& test, FormProbe& form) {
         // Moves the box by 400 and 250 to {500, 330, 625, 358}. With the 300 x 200 picture set
         // next it lies wholly outside, which gives FindBox1 something to bring back.
         dragBox(form, 550, 340);
         // The cast holds because UndoStep is the only fixture that runs this table.
         static_cast<UndoStep&>(test).usePictureOf(300, 200);
     },
     [](FormProbe& form) { form.FindBox1->trigger(); }},
    {"nudge", nullptr, [](FormProbe& form) { form.NudgeBox(-10, 1); }},
};

INSTANTIATE_TEST_SUITE_P(Steps, UndoStep, ::testing::ValuesIn(kSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The history ----

TEST_F(Undo, StepsAreUndoneInTurnAndANewStepDropsTheRedoSteps)
{
    // The three states met on the way are the start, the moved box, and the moved box with an
    // outline or a shadow; the first two are kept for comparison.
    const Look start = look();
    dragBox(*form, 190, 140);
    const Look moved = look();
    form->Outline1->trigger();

    form->Undo1->trigger();
    expectSame(look(), moved);
    form->Undo1->trigger();
    expectSame(look(), start);
    EXPECT_FALSE(form->Undo1->isEnabled());
    // Redoes only the first of the two undone steps, so the outline is still waiting to be redone
    // when the shadow is switched on.
    form->Redo1->trigger();
    expectSame(look(), moved);
    EXPECT_TRUE(form->Redo1->isEnabled());

    // Another change: the outline can no longer be redone.
    form->Shadow1->trigger();
    EXPECT_FALSE(form->Redo1->isEnabled());
    // Triggering a disabled action does nothing. The shadow staying on and the outline off show
    // that the dropped step did not come back.
    form->Redo1->trigger();
    EXPECT_TRUE(form->ShadowOn);
    EXPECT_FALSE(form->OutlineOn);
    form->Undo1->trigger();
    expectSame(look(), moved);
    // Walks forward over the shadow and then back over both steps: the move made before the
    // dropped step is still in the history.
    form->Redo1->trigger();
    form->Undo1->trigger();
    form->Undo1->trigger();
    expectSame(look(), start);
}

TEST_F(Undo, NothingChangedIsNoStep)
{
    // A press and release in place; the box selected again.
    dragBox(*form, 150, 90);
    // Selecting and redrawing go through the same drawing as real steps, but they leave the
    // caption as it was and so must not be recorded.
    form->Image1DblClick();
    form->RedrawSelected();
    EXPECT_FALSE(form->Undo1->isEnabled());
}

TEST_F(Undo, OpeningAPictureStartsANewHistory)
{
    dragBox(*form, 190, 140);
    form->Outline1->trigger();
    // Leaves the move to undo and the outline to redo, so that both halves of the history have
    // something to lose when the picture opens.
    form->Undo1->trigger();
    ASSERT_TRUE(form->Undo1->isEnabled());
    ASSERT_TRUE(form->Redo1->isEnabled());

    const testing_support::TempDir dir;
    const QString path = dir.file("next.bmp");
    const std::vector<std::uint8_t> bytes = files::encodeBmp(testing_support::makeTestPicture(400, 300));
    // The encoder gives bytes and the helper is given a string, hence the copy. The string is
    // built from both ends of the range, so zero bytes in the image don't cut it short.
    testing_support::writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
    form->OpenPictureFile(path);
    EXPECT_FALSE(form->Undo1->isEnabled());
    EXPECT_FALSE(form->Redo1->isEnabled());

    // The first step on it goes back to the picture as opened.
    const Look opened = look();
    // If the history still held the old picture's state, the undo below would bring that back
    // instead of the opened one.
    form->NudgeBox(5, 5);
    form->Undo1->trigger();
    expectSame(look(), opened);
    EXPECT_FALSE(form->Undo1->isEnabled());
}

TEST_F(Undo, CtrlZInTheCaptionFieldIsTheFieldsOwnUndo)
{
    dragBox(*form, 190, 140);
    const Box moved = box();
    // A step undone, so that a redo of the caption would show.
    form->NudgeBox(0, 100);
    form->Undo1->trigger();
    ASSERT_TRUE(form->Redo1->isEnabled());
    ASSERT_EQ(box(), moved);
    // The point is taken from the moved box, 20 and 10 inside its corner, so the double click
    // lands on the box where it is now and gives the caption field the focus.
    doubleClick(onPicture(moved.left + 20, moved.top + 10));
    ASSERT_EQ(QApplication::focusWidget(), form->Edit1);
    const QString text = form->Edit1->text();
    QTest::keyClicks(form->Edit1, QStringLiteral("xy"));
    ASSERT_EQ(form->Edit1->text(), text + "xy");

    // The field's own undo takes back both typed letters at once. The key must not reach the
    // window's action, which would move the box back to its default place.
    QTest::keyClick(form->Edit1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->Edit1->text(), text);
    EXPECT_EQ(box(), moved) << "the box stays where it was moved";
    EXPECT_TRUE(form->Undo1->isEnabled());
    // The redo keys are the field's own there too.
    for (const QKeyCombination redo : {Qt::CTRL | Qt::Key_Y, Qt::CTRL | Qt::SHIFT | Qt::Key_Z}) {
        // Each pass starts and ends with the text without "xy": the redo brings the letters back
        // and the undo removes them again, so both key combinations are tried from the same state.
        QTest::keyClick(form->Edit1, redo.key(), redo.keyboardModifiers());
        EXPECT_EQ(form->Edit1->text(), text + "xy");
        QTest::keyClick(form->Edit1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(form->Edit1->text(), text);
        EXPECT_EQ(box(), moved);
    }
    // The undone nudge can still be redone: typing in the field, and undoing it there, added no
    // step to the caption's history.
    EXPECT_TRUE(form->Redo1->isEnabled());

    // With the picture focused, Ctrl+Z undoes the move.
    click(onPicture(moved.left + 20, moved.top + 10));
    // The same keys now go to the window's actions, because the focus has left the text field.
    ASSERT_EQ(QApplication::focusWidget(), form->Image1);
    QTest::keyClick(form->Image1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box(), kDefaultBox);
    QTest::keyClick(form->Image1, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(box(), moved);
    QTest::keyClick(form->Image1, Qt::Key_Z, Qt::ControlModifier);
    // The second redo shortcut is tried from the same state as Ctrl+Y was, after another undo.
    QTest::keyClick(form->Image1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(box(), moved);
}

// ---- Nudging with the arrow keys ----

struct NudgeCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The expected shift of the box in picture pixels: x grows to the right, y downwards.
    QPoint by;
};

class Nudge : public Undo, public ::testing::WithParamInterface<NudgeCase> {};

TEST_P(Nudge, EachPressIsAWholeMoveOfOneOrTenPicturePixels)
{
    const NudgeCase& c = GetParam();
    // Clicked before the look is taken: the click changes the focus, and the look to return to is
    // the one just before the key.
    click(onPicture(150, 90));
    ASSERT_EQ(QApplication::focusWidget(), form->Image1) << "a click in the box gives the picture the focus";
    const Look start = look();

    QTest::keyClick(form->Image1, c.key, c.modifiers);
    // All four edges shift by the same amount. Shift+Right, for instance, takes {100, 80, 225,
    // 108} to {110, 80, 235, 108}.
    const Box expected{kDefaultBox.left + c.by.x(), kDefaultBox.top + c.by.y(), kDefaultBox.right + c.by.x(),
                       kDefaultBox.bottom + c.by.y()};
    EXPECT_EQ(box(), expected);
    // The default box's own size, 225 - 100 by 108 - 80: a nudge moves the box and doesn't stretch
    // it.
    EXPECT_EQ(form->BoxWidth, 125);
    EXPECT_EQ(form->BoxHeight, 28);
    EXPECT_EQ(statusLine(), QString::fromStdString(caption::rectPositionText(expected)));
    EXPECT_TRUE(handlesShown());
    EXPECT_TRUE(samePixels(picture(), composed()));
    EXPECT_TRUE(form->HasUnsavedChanges());

    form->Undo1->trigger();
    expectSame(look(), start);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Nudge,
    ::testing::Values(NudgeCase{"left", Qt::Key_Left, Qt::NoModifier, {-1, 0}},
                      NudgeCase{"right", Qt::Key_Right, Qt::NoModifier, {1, 0}},
                      NudgeCase{"up", Qt::Key_Up, Qt::NoModifier, {0, -1}},
                      NudgeCase{"down", Qt::Key_Down, Qt::NoModifier, {0, 1}},
                      NudgeCase{"shift_left", Qt::Key_Left, Qt::ShiftModifier, {-10, 0}},
                      NudgeCase{"shift_right", Qt::Key_Right, Qt::ShiftModifier, {10, 0}},
                      NudgeCase{"shift_up", Qt::Key_Up, Qt::ShiftModifier, {0, -10}},
                      NudgeCase{"shift_down", Qt::Key_Down, Qt::ShiftModifier, {0, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Undo, ARunOfArrowPressesIsOneStepAnyOtherChangeEndsTheRun)
{
    click(onPicture(150, 90));
    ASSERT_EQ(QApplication::focusWidget(), form->Image1);
    const Look start = look();
    // The modifiers are written out as KeyboardModifiers so that the four pairs have one type,
    // which the braced list needs.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Right, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                         std::pair{Qt::Key_Down, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_Right, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_Down, Qt::KeyboardModifiers(Qt::ShiftModifier)}})
        QTest::keyClick(form->Image1, key, modifiers);
    // The presses add up to 10 + 1 to the right and 1 + 10 down, from {100, 80, 225, 108}.
    EXPECT_EQ(box(), (Box{111, 91, 236, 119}));
    const Look nudged = look();

    // Ends the run. The two presses after it, one pixel left each, take 111 to 109 as a step of
    // their own.
    form->Outline1->trigger();
    QTest::keyClick(form->Image1, Qt::Key_Left);
    QTest::keyClick(form->Image1, Qt::Key_Left);
    EXPECT_EQ(box(), (Box{109, 91, 234, 119}));

    form->Undo1->trigger();  // the second run
    EXPECT_EQ(box(), (Box{111, 91, 236, 119}));
    EXPECT_TRUE(form->OutlineOn);
    form->Undo1->trigger();  // the outline
    expectSame(look(), nudged);
    form->Undo1->trigger();  // the first run, whole
    expectSame(look(), start);
    EXPECT_FALSE(form->Undo1->isEnabled());

    // A run that comes back to where it began leaves no step.
    form->Redo1->trigger();
    form->Redo1->trigger();
    // The third redo brings back the second run, so the box is at 109 again with all three steps
    // ready to undo.
    form->Redo1->trigger();
    QTest::keyClick(form->Image1, Qt::Key_Up);
    QTest::keyClick(form->Image1, Qt::Key_Down);
    // Up and Down cancel out. Had they left a step, this undo would take that back and the box
    // would stay at 109 instead of going to 111.
    form->Undo1->trigger();
    EXPECT_EQ(box(), (Box{111, 91, 236, 119})) << "the undo took back the second run, not an empty one";
    EXPECT_TRUE(form->OutlineOn);
    form->Undo1->trigger();
    EXPECT_FALSE(form->OutlineOn);
}

TEST_F(Undo, ArrowsMoveNothingWhileTheCaptionFieldHasTheFocusOrTheBoxIsNotSelected)
{
    doubleClick(onPicture(150, 90));
    ASSERT_EQ(QApplication::focusWidget(), form->Edit1);
    // In the field the arrows belong to the text cursor, with or without Shift.
    QTest::keyClick(form->Edit1, Qt::Key_Left);
    QTest::keyClick(form->Edit1, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(box(), kDefaultBox);

    click(onPicture(150, 90));
    ASSERT_EQ(QApplication::focusWidget(), form->Image1);
    // The point (20, 300) is outside the box, so the click deselects it; the key below is still
    // sent to the picture, and only the missing selection can stop it.
    click(onPicture(20, 300));  // deselected
    ASSERT_TRUE(form->Deselected);
    QTest::keyClick(form->Image1, Qt::Key_Left);
    EXPECT_EQ(box(), kDefaultBox);
    // Neither the clicks nor the ignored keys were recorded.
    EXPECT_FALSE(form->Undo1->isEnabled());
}

TEST_F(Undo, NudgingStopsAtTheLimitsADragsReleaseKeeps)
{
    // The move is cut short, not refused: the box goes left and up until its corner is at 3, and
    // keeps its size, so right is 3 + 125 and bottom 3 + 28.
    form->NudgeBox(-1000, -1000);
    EXPECT_EQ(box(), (Box{3, 3, 128, 31}));
    form->NudgeBox(-10, -10);
    EXPECT_EQ(box(), (Box{3, 3, 128, 31}));
    // A single undo takes back both calls: the second moved nothing and has left no step to undo
    // first.
    form->Undo1->trigger();
    EXPECT_EQ(box(), kDefaultBox);
}

}  // namespace
