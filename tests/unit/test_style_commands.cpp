// The caption's outline and shadow on the real window, offscreen: the menu
// 文字, its toggles and colour, and the style in every later redraw, drag step
// and saved picture.
#include "app/form1.h"
#include "files/bmp_codec.h"
#include "dialogs/picture_dialog.h"
#include "platform/beep.h"
#include "platform/image_control.h"
#include "platform/shape.h"
#include "render/caption_style.h"
#include "tests/support/form_fixture.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Bitmap;
using platform::ColorRef;
using testing_support::answerColourDialog;
using testing_support::samePixels;

constexpr ColorRef kRed = 0x0000FF;  // 0x00BBGGRR

class StyleCommands : public testing_support::FormTest {
protected:

    // The working picture composed the long way: the whole clean picture,
    // the frame when asked, the styled caption at the box.
    Bitmap expectedLook(bool framed, const render::CaptionStyle& style) const
    {
        return drawnOver(clean(), framed, style);
    }
    Bitmap expectedLook(bool framed) const
    {
        return expectedLook(framed, {form->OutlineOn, form->ShadowOn, form->OutlineColor});
    }
    // The frame (when asked) and the styled caption at the box over `result`.
    Bitmap drawnOver(Bitmap result, bool framed, const render::CaptionStyle& style) const
    {
        const testing_support::FormProbe& f = *form;
        platform::Canvas canvas(&result);
        if (framed) {
            canvas.brush.style = platform::BrushStyle::Clear;
            canvas.pen.color = platform::clRed;
            canvas.Rectangle(f.BoxLeft, f.BoxTop, f.BoxRight, f.BoxBottom);
            canvas.pen.style = platform::PenStyle::Dot;
            canvas.pen.color = platform::clWhite;
            canvas.Rectangle(f.BoxLeft, f.BoxTop, f.BoxRight, f.BoxBottom);
        }
        platform::LogFont font;
        font.height = f.BoxBottom - f.BoxTop;
        font.faceName = f.ComboBox1->currentIndex() >= 0 ? f.ComboBox1->currentText() : QString();
        canvas.setFont(font);
        canvas.setTextColor(f.TextColor);
        render::drawStyledText(canvas, f.BoxLeft, f.BoxTop, f.Edit1->text(), style, f.BoxBottom - f.BoxTop);
        return result;
    }

    // The picture shown and the one a save takes against the same step with
    // nothing kept: the box framed and the caption rendered anew at its place.
    ::testing::AssertionResult drawnAsFromScratch() const
    {
        const Bitmap shown = picture();
        const Bitmap saved = form->SavedPicture();
        if (::testing::AssertionResult look = samePixels(shown, expectedLook(true)); !look)
            return look << " (shown)";
        if (::testing::AssertionResult look = samePixels(saved, expectedLook(false)); !look)
            return look << " (saved)";
        form->Captions.clear();
        form->RestoreAndFrame();
        form->DrawCaption(form->BoxLeft, form->BoxTop, form->BoxBottom - form->BoxTop);
        if (::testing::AssertionResult fresh = samePixels(shown, picture()); !fresh)
            return fresh << " (shown, fresh)";
        if (::testing::AssertionResult fresh = samePixels(saved, form->SavedPicture()); !fresh)
            return fresh << " (saved, fresh)";
        return ::testing::AssertionSuccess();
    }

    // A click outside the box: the plain look.
    void deselect()
    {
        QTest::mouseClick(form->Image1, Qt::LeftButton, {}, QPoint(600, 350));
        ASSERT_TRUE(form->Deselected);
    }

    // Gives the window a new picture, as opening a file does.
    void usePicture(const Bitmap& bitmap)
    {
        form->Image1->setPicture(bitmap);
        form->BackImage->setPicture(bitmap);
        form->RedrawSelected();
    }

    QWindow* window() const { return form->windowHandle(); }
    QPoint onPicture(int x, int y) const { return form->Image1->mapTo(form.get(), QPoint(x, y)); }
    QPoint onHandle(int i) const { return form->Shap[std::size_t(i)]->mapTo(form.get(), QPoint(3, 3)); }
};

TEST_F(StyleCommands, TextMenuFollowsTheViewMenuWithItsThreeItemsOff)
{
    // The edit menu stands between the file and view menus.
    const QList<QAction*> menus = form->MainMenu1->actions();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0], form->F1->menuAction());
    EXPECT_EQ(menus[1], form->EditMenu1->menuAction());
    EXPECT_EQ(menus[2], form->View1->menuAction());
    EXPECT_EQ(menus[3], form->Text1->menuAction());
    EXPECT_EQ(form->Text1->title(), QStringLiteral("文字 &T"));

    // The style items follow these three (test_styles_window).
    const QList<QAction*> items = form->Text1->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0], form->Outline1);
    EXPECT_EQ(items[1], form->Shadow1);
    EXPECT_EQ(items[2], form->OutlineColor1);
    EXPECT_EQ(form->Outline1->text(), QStringLiteral("描邊"));
    EXPECT_EQ(form->Shadow1->text(), QStringLiteral("陰影"));
    EXPECT_EQ(form->OutlineColor1->text(), QStringLiteral("描邊顏色…"));
    EXPECT_TRUE(form->Outline1->isCheckable());
    EXPECT_TRUE(form->Shadow1->isCheckable());
    EXPECT_FALSE(form->OutlineColor1->isCheckable());
    EXPECT_FALSE(form->Outline1->isChecked());
    EXPECT_FALSE(form->Shadow1->isChecked());

    EXPECT_FALSE(form->OutlineOn);
    EXPECT_FALSE(form->ShadowOn);
    EXPECT_EQ(form->OutlineColor, platform::clBlack);
    ASSERT_NE(form->OutlineColorDialog1, nullptr);
    EXPECT_NE(form->OutlineColorDialog1, form->ColorDialog1);
    EXPECT_EQ(form->OutlineColorDialog1->currentColor(), QColor(Qt::black));
    EXPECT_TRUE(form->OutlineColorDialog1->testOption(QColorDialog::DontUseNativeDialog));
    // Off, the start-up picture is the caption as it always was.
    EXPECT_TRUE(samePixels(picture(), expectedLook(true, {})));
}

struct ToggleCase {
    const char* name;
    bool outline;
    bool shadow;
    bool deselected;
};

class Toggle : public StyleCommands, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(Toggle, RedrawsAtOnceInTheCurrentLookAndKeepsTheBox)
{
    if (GetParam().deselected)
        deselect();
    const Bitmap before = picture();
    const auto handlesBefore = handles();
    const std::array<std::int32_t, 6> box{form->BoxLeft, form->BoxTop, form->BoxRight,
                                          form->BoxBottom, form->BoxWidth, form->BoxHeight};
    const auto sameBox = [&] {
        return box == std::array<std::int32_t, 6>{form->BoxLeft, form->BoxTop, form->BoxRight,
                                                 form->BoxBottom, form->BoxWidth, form->BoxHeight};
    };

    if (GetParam().outline)
        form->Outline1->trigger();
    if (GetParam().shadow)
        form->Shadow1->trigger();
    EXPECT_EQ(form->OutlineOn, GetParam().outline);
    EXPECT_EQ(form->ShadowOn, GetParam().shadow);
    EXPECT_FALSE(picture() == before);
    EXPECT_TRUE(samePixels(picture(), expectedLook(!GetParam().deselected)));
    EXPECT_TRUE(sameBox());
    EXPECT_EQ(handles(), handlesBefore);
    EXPECT_EQ(form->Deselected, GetParam().deselected);

    // Off again: exactly the picture the caption had without a style.
    if (GetParam().outline)
        form->Outline1->trigger();
    if (GetParam().shadow)
        form->Shadow1->trigger();
    EXPECT_FALSE(form->OutlineOn || form->ShadowOn);
    EXPECT_TRUE(samePixels(picture(), before));
    EXPECT_TRUE(sameBox());
    EXPECT_EQ(handles(), handlesBefore);
}

// While the box is selected, a save takes the picture as it would be with no
// frame ever drawn: the styled caption over the clean picture.
TEST_P(Toggle, TheSavedPictureHasNoTraceOfTheFrame)
{
    if (GetParam().deselected)
        deselect();
    if (GetParam().outline)
        form->Outline1->trigger();
    if (GetParam().shadow)
        form->Shadow1->trigger();
    EXPECT_TRUE(samePixels(form->SavedPicture(), expectedLook(false)));
}

INSTANTIATE_TEST_SUITE_P(Styles, Toggle,
                         ::testing::Values(ToggleCase{"Outline", true, false, false},
                                           ToggleCase{"Shadow", false, true, false},
                                           ToggleCase{"Both", true, true, false},
                                           ToggleCase{"OutlineDeselected", true, false, true},
                                           ToggleCase{"BothDeselected", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StyleCommands, StyleColourHasItsOwnDialogAndRedrawsAtOnce)
{
    form->Outline1->trigger();
    auto first = answerColourDialog(Qt::red, true);
    form->OutlineColor1->trigger();
    EXPECT_EQ(first->openedOn, QColor(Qt::black));
    EXPECT_EQ(form->OutlineColor, kRed);
    EXPECT_EQ(form->TextColor, platform::clWhite);
    EXPECT_TRUE(samePixels(picture(), expectedLook(true)));
    EXPECT_EQ(form->ColorDialog1->currentColor(), QColor(Qt::black)) << "the text colour's dialog is apart";

    // Cancelled: nothing changes, and the dialog still opens on the last choice.
    const Bitmap before = picture();
    auto cancelled = answerColourDialog(Qt::blue, false);
    form->OutlineColor1->trigger();
    EXPECT_EQ(cancelled->openedOn, QColor(Qt::red));
    EXPECT_EQ(form->OutlineColor, kRed);
    EXPECT_TRUE(picture() == before);

    // The text colour's dialog does not disturb the style colour.
    auto text = answerColourDialog(Qt::green, true);
    form->SpeedButton1Click();
    EXPECT_EQ(text->openedOn, QColor(Qt::black));
    EXPECT_EQ(form->OutlineColor, kRed);
}

TEST_F(StyleCommands, TextColourDrawsTheStyledCaptionOverTheCurrentPicture)
{
    form->Outline1->trigger();
    form->Shadow1->trigger();
    form->Edit1->setText(QStringLiteral("-"));
    const Bitmap before = picture();
    auto visit = answerColourDialog(Qt::blue, true);
    form->SpeedButton1Click();

    EXPECT_EQ(form->TextColor, 0xFF0000u);
    EXPECT_TRUE(samePixels(picture(), drawnOver(before, false, {true, true, platform::clBlack})));
}

class StyledDrag : public StyleCommands, public ::testing::WithParamInterface<platform::PixelFormat> {};

TEST_P(StyledDrag, StepsLeaveNoTrailOfTheOutlineOrTheShadow)
{
    usePicture(testing_support::makeTestPicture(690, 404, GetParam()));
    form->Outline1->trigger();
    form->Shadow1->trigger();
    form->Edit1->setText(QStringLiteral("布拉格 Wg"));
    form->RedrawSelected();
    ASSERT_TRUE(samePixels(picture(), expectedLook(true)));

    // Box drag: each step left and up, so the last step's shadow and outline
    // lie outside the new box.
    QTest::mousePress(window(), Qt::LeftButton, {}, onPicture(150, 90));
    for (const QPoint to : {QPoint(147, 88), QPoint(140, 85), QPoint(120, 70), QPoint(300, 200), QPoint(299, 199)}) {
        QTest::mouseMove(window(), onPicture(to.x(), to.y()));
        ASSERT_TRUE(samePixels(picture(), expectedLook(true))) << to.x() << "," << to.y();
    }
    QTest::mouseRelease(window(), Qt::LeftButton, {}, onPicture(299, 199));
    ASSERT_TRUE(samePixels(picture(), expectedLook(true)));

    // Handle steps that shrink the caption, and with it the outline's width.
    for (const auto& [tag, by] : std::vector<std::pair<int, QPoint>>{{6, QPoint(-60, 0)}, {2, QPoint(80, 0)},
                                                                     {3, QPoint(0, -8)}}) {
        const QPoint grabbed = onHandle(tag);
        QTest::mousePress(window(), Qt::LeftButton, {}, grabbed);
        for (int step = 1; step <= 3; ++step) {
            QTest::mouseMove(window(), grabbed + by * step / 3);
            ASSERT_TRUE(samePixels(picture(), expectedLook(true))) << "handle " << tag << " step " << step;
        }
        QTest::mouseRelease(window(), Qt::LeftButton, {}, grabbed + by);
        ASSERT_TRUE(samePixels(picture(), expectedLook(true))) << "handle " << tag;
    }

    // Deselected and back: the plain look keeps the style too.
    deselect();
    ASSERT_TRUE(samePixels(picture(), expectedLook(false)));
    // Bringing back the clean picture leaves nothing of the effects behind.
    form->CopyCleanPicture();
    EXPECT_TRUE(samePixels(picture(), clean()));
}

INSTANTIATE_TEST_SUITE_P(Formats, StyledDrag,
                         ::testing::Values(platform::PixelFormat::Bgr24, platform::PixelFormat::Indexed8,
                                           platform::PixelFormat::Rgb565),
                         [](const auto& info) { return "bits" + std::to_string(int(info.param)); });

// A drag step paints the caption's kept masks at the new place: on screen
// and in the picture a save takes, every step must be what drawing the
// caption from scratch there gives, for small and big captions, with and
// without the style, on full-colour and paletted pictures, up to and past
// the picture's edges.
struct KeptDragCase {
    const char* name;
    bool outline;
    bool shadow;
    platform::PixelFormat format;
    int height;
};

class KeptCaptionDrag : public StyleCommands, public ::testing::WithParamInterface<KeptDragCase> {
protected:
    // A picture with room for the caption, the box fitted to it at the case's height.
    void setUpCaption()
    {
        const KeptDragCase& c = GetParam();
        usePicture(testing_support::makeTestPicture(std::max(690, c.height * 8), std::max(404, c.height * 3),
                                                    c.format));
        if (c.outline)
            form->Outline1->trigger();
        if (c.shadow)
            form->Shadow1->trigger();
        form->BoxBottom = form->BoxTop + c.height;
        form->RedrawSelected();
        form->BoxRight = form->BoxLeft + form->CaptionTextWidth();
        form->RedrawSelected();
    }


    // Grabs the box and moves it by each offset from where it was grabbed.
    void drag(const std::vector<QPoint>& offsets)
    {
        const QPoint grab(form->BoxLeft + 20, form->BoxTop + 10);
        form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, grab.x(), grab.y());
        for (const QPoint by : offsets) {
            form->Image1MouseMove(platform::ssLeft, grab.x() + by.x(), grab.y() + by.y());
            ASSERT_TRUE(drawnAsFromScratch()) << "moved by " << by.x() << "," << by.y() << " to " << form->BoxLeft
                                              << "," << form->BoxTop;
        }
        const QPoint last = grab + (offsets.empty() ? QPoint() : offsets.back());
        form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, last.x(), last.y());
    }
};

TEST_P(KeptCaptionDrag, EveryStepIsTheCaptionDrawnFromScratch)
{
    setUpCaption();
    ASSERT_TRUE(drawnAsFromScratch());
    const int width = form->Image1->picture().width();
    const int height = form->Image1->picture().height();
    // Small steps, to the left and top edges (the limits let the box pass
    // them by a few pixels), back, down past the bottom edge, and in one step
    // far past the right edge.
    const int left = form->BoxLeft;
    const int top = form->BoxTop;
    drag({{3, 2},
          {7, 5},
          {-left - 3, 0},
          {-left - 3, -top - 3},
          {40, 30},
          {40, height - form->BoxBottom + 20},
          {width, 30}});
}

INSTANTIATE_TEST_SUITE_P(
    StylesFormatsSizes, KeptCaptionDrag,
    ::testing::Values(KeptDragCase{"plain_rgb_28", false, false, platform::PixelFormat::Bgr24, 28},
                      KeptDragCase{"outline_rgb_28", true, false, platform::PixelFormat::Bgr24, 28},
                      KeptDragCase{"shadow_rgb_28", false, true, platform::PixelFormat::Bgr24, 28},
                      KeptDragCase{"both_rgb_28", true, true, platform::PixelFormat::Bgr24, 28},
                      KeptDragCase{"plain_paletted_28", false, false, platform::PixelFormat::Indexed8, 28},
                      KeptDragCase{"both_paletted_28", true, true, platform::PixelFormat::Indexed8, 28},
                      KeptDragCase{"plain_rgb_200", false, false, platform::PixelFormat::Bgr24, 200},
                      KeptDragCase{"outline_rgb_200", true, false, platform::PixelFormat::Bgr24, 200},
                      KeptDragCase{"shadow_rgb_200", false, true, platform::PixelFormat::Bgr24, 200},
                      KeptDragCase{"both_rgb_200", true, true, platform::PixelFormat::Bgr24, 200},
                      KeptDragCase{"both_paletted_200", true, true, platform::PixelFormat::Indexed8, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever changes the caption between two drags, the next drag's steps draw
// the changed caption, not the one drawn before.
struct CaptionChange {
    const char* name;
    std::function<void(testing_support::FormProbe&)> apply;
};

class ChangeBetweenDrags : public StyleCommands, public ::testing::WithParamInterface<CaptionChange> {};

TEST_P(ChangeBetweenDrags, NextDragDrawsTheChangedCaption)
{
    form->Outline1->trigger();
    form->Shadow1->trigger();
    const auto dragOnce = [this](const char* when) {
        const QPoint grab(form->BoxLeft + 20, form->BoxTop + 10);
        form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, grab.x(), grab.y());
        for (const int by : {4, 9}) {
            form->Image1MouseMove(platform::ssLeft, grab.x() + by, grab.y() + by);
            ASSERT_TRUE(drawnAsFromScratch()) << when << " step " << by;
        }
        form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, grab.x() + 9, grab.y() + 9);
    };
    dragOnce("before");
    const Bitmap before = picture();
    GetParam().apply(*form);
    dragOnce("after");
    // Back where it was before the second drag, the caption shows the change.
    const QPoint grab(form->BoxLeft + 20, form->BoxTop + 10);
    form->Image1MouseDown(platform::MouseButton::Left, platform::ssLeft, grab.x(), grab.y());
    form->Image1MouseMove(platform::ssLeft, grab.x() - 9, grab.y() - 9);
    form->Image1MouseUp(platform::MouseButton::Left, platform::ssLeft, grab.x() - 9, grab.y() - 9);
    EXPECT_TRUE(samePixels(picture(), expectedLook(true)));
    EXPECT_FALSE(picture() == before);
}

INSTANTIATE_TEST_SUITE_P(
    WhatChanged, ChangeBetweenDrags,
    ::testing::Values(CaptionChange{"text",
                                    [](testing_support::FormProbe& f) {
                                        f.Edit1->setText(QStringLiteral("布拉格風光"));
                                        f.BitBtn1Click();
                                    }},
                      CaptionChange{"face",
                                    [](testing_support::FormProbe& f) {
                                        ASSERT_GT(f.ComboBox1->count(), 1);
                                        f.ComboBox1->setCurrentIndex((f.ComboBox1->currentIndex() + 1)
                                                                     % f.ComboBox1->count());
                                        f.ComboBox1Click();
                                    }},
                      CaptionChange{"text_colour",
                                    [](testing_support::FormProbe& f) {
                                        auto answer = answerColourDialog(Qt::blue, true);
                                        f.SpeedButton1Click();
                                    }},
                      CaptionChange{"style_colour",
                                    [](testing_support::FormProbe& f) {
                                        auto answer = answerColourDialog(Qt::red, true);
                                        f.OutlineColor1->trigger();
                                    }},
                      CaptionChange{"outline_off", [](testing_support::FormProbe& f) { f.Outline1->trigger(); }},
                      CaptionChange{"shadow_off", [](testing_support::FormProbe& f) { f.Shadow1->trigger(); }},
                      CaptionChange{"size",
                                    [](testing_support::FormProbe& f) {
                                        f.BoxBottom = f.BoxTop + 40;
                                        f.RedrawSelected();
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StyleCommands, SavedPictureHoldsTheStyledCaption)
{
    deselect();
    form->Outline1->trigger();
    form->Shadow1->trigger();
    const Bitmap styled = picture();
    ASSERT_TRUE(samePixels(styled, expectedLook(false)));

    platform::setBeepObserver([](unsigned, unsigned) {});
    testing_support::TempDir dir;
    const QString path = dir.file(QStringLiteral("styled.bmp"));
    testing_support::answerNextModal([path](QWidget* modal) {
        auto* dialog = qobject_cast<dialogs::PictureDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->activateWindow();
        dialog->fileNameEdit()->setFocus();
        dialog->fileNameEdit()->setText(path);
        QTest::keyClick(dialog->fileNameEdit(), Qt::Key_Return);
    });
    form->N2->trigger();
    const std::string bytes = testing_support::readFileBytes(path);
    const Bitmap saved = files::decodeBmp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    platform::setBeepObserver({});
    EXPECT_TRUE(samePixels(saved, styled));
}

}  // namespace
