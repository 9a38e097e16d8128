// The view menu on the real window: actual size, fit, zoom steps, the wheel,
// scrolling, and the caption box's whole mouse interaction at zooms other
// than one, checked on the box, the handles, the working picture and what the
// screen shows.
#include "tests/support/form_probe.h"
#include "caption/box_geometry.h"
#include "core/bitmap_qimage.h"
#include "platform/image_control.h"
#include "platform/panel.h"
#include "core/picture_scaling.h"
#include "platform/shape.h"
#include "tests/support/reference_window.h"
#include "tests/support/printers.h"
#include "tests/support/test_support.h"
#include "view/zoom.h"
#include "tests/support/default_box.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using caption::Box;
using testing_support::makeTestPicture;
using view::Zoom;

using testing_support::kDefaultBox;

// Fixture for driving and checking the real window at any zoom. Points are kept in form
// coordinates, and picture pixels are turned into them and back with onPicture and pictureAt. The
// three checkers cover separate things: handlesStandAt the places of the handles, showsLook the
// working picture in its own pixels, and screenShowsScaledPicture what was really painted. A test
// that alters what is drawn usually needs more than one of them, as a correct picture can still be
// painted stale.
class ViewTest : public testing_support::ReferenceWindowTest {
protected:
    // Gives both windows a new picture, as opening a file does.
    void usePicture(const platform::Bitmap& picture)
    {
        // The class name is needed because this method hides the base's method of the same name;
        // without it the call would recurse without end.
        ReferenceWindowTest::usePicture(picture);
        QApplication::processEvents();
    }

    // Sets the view state directly and applies it, without going through the menu or the wheel.
    // The scroll is in window pixels of the scaled picture: at 2:1 a scroll of (1000, 600) puts
    // picture pixel (500, 300) in the corner.
    void zoomTo(Zoom zoom, QPoint scroll = QPoint())
    {
        form->View = {view::ViewMode::Zoomed, zoom, scroll};
        form->ApplyView();
        QApplication::processEvents();
    }

    // Empty at actual size, but filled in the Fit view even when the fitted zoom is 1:1.
    QString zoomShown() const { return form->StatusPanels[1]->text(); }

    // The window point (in the form) at the middle of picture pixel (x, y)
    // as the current view shows it.
    QPoint onPicture(int x, int y) const
    {
        platform::ImageControl* image = form->Image1;
        // Unscaled, a pixel of the control is a pixel of the picture and there is no offset to
        // take off.
        if (!image->isScaled())
            return image->mapTo(form.get(), QPoint(x, y));
        // windowPixel counts from the corner of the whole scaled picture, while the control shows
        // only the part from viewOffset on, so the offset is subtracted before mapping.
        const QPoint scaled(int(view::windowPixel(x, image->zoom())), int(view::windowPixel(y, image->zoom())));
        return image->mapTo(form.get(), scaled - image->viewOffset());
    }
    // The picture pixel that the window point shows.
    QPoint pictureAt(QPoint inForm) const
    {
        // Going through onPicture and back need not give the same pixel when the picture is
        // shrunk: at 1:3 one window pixel stands for three picture pixels across. Tests that need
        // the exact pixel therefore read it back from the window point.
        return form->Image1->toPicture(form->Image1->mapFrom(form.get(), inForm));
    }

    // A wheel turn where the pointer is, as the window system delivers it: to
    // the widget under the pointer, then up its parents until one takes it
    // (Qt passes on only the wheel events that come from the system itself).
    void wheel(QPoint inForm, int angle, Qt::KeyboardModifiers modifiers)
    {
        // The event is built anew for each target, because its local position must be in that
        // widget's coordinates and its accepted flag must start fresh. The walk ends before the
        // form, so the form itself is never sent the event, and nothing is sent where no child
        // lies under the point.
        for (QWidget* target = form->childAt(inForm); target && target != form.get(); target = target->parentWidget()) {
            QWheelEvent event(target->mapFrom(form.get(), inForm), form->mapToGlobal(inForm), QPoint(),
                              QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
            if (event.isAccepted())
                break;
        }
        QApplication::processEvents();
    }

    // Each handle centred on the window pixel of the picture pixel it stands
    // on at the current zoom.
    ::testing::AssertionResult handlesStandAt(const Box& at) const
    {
        const auto places = caption::handlePlaces(at);
        for (int i = 0; i < caption::kHandleCount; ++i) {
            // (3, 3) is the middle pixel of a 7 x 7 handle.
            const QPoint centre = form->Shap[std::size_t(i)]->mapTo(form.get(), QPoint(3, 3));
            // Places are positions in the panel, and the picture starts at (1, 1) there, so the
            // centre is at place + 3 - 1. Handle 0 of the default box has its place at (98, 92):
            // its centre is on picture pixel (100, 94), the left edge at half the box's height.
            const QPoint expected = onPicture(places[std::size_t(i)].left + 2, places[std::size_t(i)].top + 2);
            if (centre != expected)
                return ::testing::AssertionFailure() << "handle " << i << " centred at (" << centre.x() << ","
                                                     << centre.y() << "), not (" << expected.x() << ","
                                                     << expected.y() << ")";
            // Handles keep their size in window pixels at every zoom; only their centres follow
            // the picture.
            if (form->Shap[std::size_t(i)]->size() != QSize(7, 7))
                return ::testing::AssertionFailure() << "handle " << i << " is not 7 x 7";
        }
        return ::testing::AssertionSuccess();
    }

    // The working picture as composed the long way on the other window.
    ::testing::AssertionResult showsLook(bool framed)
    {
        // Compared in picture pixels, so the result must not depend on the zoom. Pass true for
        // framed while the box is selected and false after a deselect.
        if (form->Image1->picture() == fromScratch(framed))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the working picture differs from the one composed from scratch";
    }

    // The screen shows the working picture scaled as a whole, with the frame
    // drawn again over it where the picture has it: the partial repaints and
    // the scaled copy of the clean picture left nothing stale. Handles and
    // scroll bars are left out.
    ::testing::AssertionResult screenShowsScaledPicture(bool framed)
    {
        // Pending paints must run before the grab, or the screen would still show the state before
        // the last step.
        QApplication::processEvents();
        platform::ImageControl* image = form->Image1;
        if (!image->isScaled())
            return ::testing::AssertionFailure() << "the view is not scaled";
        // A grab of the screen rather than a render of the widget: rendering would repaint
        // everything and hide a region that a partial repaint missed. The format matches the
        // expected image, so pixels compare directly.
        const QImage shown = form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const Zoom zoom = image->zoom();
        const platform::Bitmap& picture = image->picture();
        QImage expected(image->size(), QImage::Format_RGB32);
        // Scales only the part in view: the source rectangle is given in window pixels of the
        // whole scaled picture, and its corner lands on (0, 0) of an image as large as the
        // control.
        platform::scalePicture(picture, zoom, QRect(image->viewOffset(), image->size()), expected, QPoint(0, 0));

        // The frame's lines in the control's coordinates.
        const Box b = box();
        // The smaller and larger sides are picked so that a box whose sides have changed places
        // still gives proper lines. The far sides lie one past the box, hence the - 1: with left
        // 100 and right 225 the lines stand on picture pixels 100 and 224, converted to window
        // pixels afterwards.
        const int left = int(view::windowPixel(std::min(b.left, b.right), zoom)) - image->viewOffset().x();
        const int right = int(view::windowPixel(std::max(b.left, b.right) - 1, zoom)) - image->viewOffset().x();
        const int top = int(view::windowPixel(std::min(b.top, b.bottom), zoom)) - image->viewOffset().y();
        const int bottom = int(view::windowPixel(std::max(b.top, b.bottom) - 1, zoom)) - image->viewOffset().y();
        const auto onFrame = [&](int x, int y) {
            return ((x == left || x == right) && y >= top && y <= bottom)
                   || ((y == top || y == bottom) && x >= left && x <= right);
        };

        // The region starts as the whole control and loses what lies over it. Handles and bars are
        // positioned in the panel's coordinates, so each rectangle is mapped into the control's
        // before it is cut out.
        QRegion visible(QRect(QPoint(0, 0), image->size()));
        for (platform::Shape* handle : form->Shap)
            if (handle->isVisible())
                visible -= QRect(image->mapFrom(form->Panel1, handle->pos()), handle->size());
        for (QScrollBar* bar : {form->Panel1->horizontalScrollBar(), form->Panel1->verticalScrollBar()})
            if (bar->isVisible())
                visible -= QRect(image->mapFrom(form->Panel1, bar->pos()), bar->size());
        // Maps control coordinates to the grabbed image, which starts at the form's corner. One
        // widget unit is taken as one pixel of the grab, so the comparison relies on a device
        // pixel ratio of 1.
        const QPoint toWindow = image->mapTo(form.get(), QPoint(0, 0));
        int compared = 0;
        int frameSeen = 0;
        int frameRed = 0;
        for (const QRect& area : visible)
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    // The mask drops the top byte, which carries no colour in RGB32.
                    const QRgb got = shown.pixel(toWindow + QPoint(x, y)) & 0xFFFFFFu;
                    if (framed && onFrame(x, y)) {
                        // Either red or white is accepted at each frame pixel, so the order in
                        // which the two colours alternate is not checked here. The count of red
                        // pixels guards against a frame that is missing on a white ground.
                        if (got != 0xFF0000u && got != 0xFFFFFFu)
                            return ::testing::AssertionFailure() << "no frame at (" << x << "," << y << ")";
                        ++frameSeen;
                        frameRed += got == 0xFF0000u;
                        continue;
                    }
                    if (got != (expected.pixel(x, y) & 0xFFFFFFu))
                        return ::testing::AssertionFailure()
                               << "screen differs at (" << x << "," << y << ") of the picture control";
                    ++compared;
                }
        // Without this a control that is fully covered or has no size would pass with nothing
        // compared.
        if (compared == 0)
            return ::testing::AssertionFailure() << "nothing of the picture is on the screen";
        // (The handles may cover all of a small frame.)
        if (framed && frameSeen > 0 && frameRed == 0)
            return ::testing::AssertionFailure() << "no red of the frame on the screen";
        return ::testing::AssertionSuccess();
    }

};

// ---- The menu and the default view ----

TEST_F(ViewTest, ViewMenuFollowsTheFileAndEditMenusWithItsItemsInOrder)
{
    // The size is asserted first because the lines below index the list; a shorter menu bar must
    // stop the test rather than read past the end.
    const QList<QAction*> top = form->MainMenu1->actions();
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0], form->F1->menuAction());
    EXPECT_EQ(top[1], form->EditMenu1->menuAction());
    EXPECT_EQ(top[2], form->View1->menuAction());
    EXPECT_EQ(form->View1->title(), "檢視 &V");

    // The order of this table is the expected order in the menu. A new item must be added here at
    // its place, or the size check fails.
    const std::vector<std::pair<QAction*, QString>> items{
        {form->ActualSize1, "實際大小"}, {form->FitWindow1, "符合視窗"}, {form->ZoomIn1, "放大"}, {form->ZoomOut1, "縮小"}, {form->FindBox1, "找回文字框"}};
    const QList<QAction*> actions = form->View1->actions();
    ASSERT_EQ(actions.size(), int(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(actions[int(i)], items[i].first) << i;
        EXPECT_EQ(items[i].first->text(), items[i].second) << i;
    }
    EXPECT_EQ(form->ActualSize1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(form->FitWindow1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    // Two shortcuts, since on many keyboards plus is typed as Shift and equal. The lists compare
    // in order, so Ctrl+= has to stay the first.
    EXPECT_EQ(form->ZoomIn1->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)}));
    EXPECT_EQ(form->ZoomOut1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    EXPECT_EQ(form->FindBox1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
}

TEST_F(ViewTest, StartsAtActualSizeWithTheLayoutsOwnPlaces)
{
    EXPECT_EQ(form->View.mode, view::ViewMode::ActualSize);
    EXPECT_TRUE(form->ActualSize1->isChecked());
    EXPECT_FALSE(form->FitWindow1->isChecked());
    EXPECT_FALSE(form->Image1->isScaled());
    // The literal numbers pin the layout: the control starts one pixel inside the panel and is
    // exactly as large as the default picture.
    EXPECT_EQ(form->Image1->geometry(), QRect(1, 1, 690, 404));
    EXPECT_FALSE(form->Panel1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->Panel1->verticalScrollBar()->isVisible());
    EXPECT_EQ(zoomShown(), "");
    EXPECT_EQ(form->Shap[0]->pos(), QPoint(98, 92));
    // The bottom-right handle: its centre is at 222 + 3 - 1 = 224 and 105 + 3 - 1 = 107 in the
    // picture, the last pixel inside a box that ends at (225, 108).
    EXPECT_EQ(form->Shap[6]->pos(), QPoint(222, 105));
}

TEST_F(ViewTest, KeysChooseTheView)
{
    usePicture(makeTestPicture(2400, 1600));
    form->activateWindow();
    // Shortcuts reach only the active window, so the key presses below would do nothing before
    // this wait succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(form->View.mode, view::ViewMode::Fit);
    // The height decides: 370 / 1600 is about 0.231, which makes the picture 555 wide. Asserted
    // because the steps below start from it; the next one up is 1/4, and later two steps down from
    // 1/3 pass 1/4 and reach 1/6.
    ASSERT_EQ(form->View.zoom, (Zoom{370, 1600}));
    // From the fitted zoom to the steps next to it.
    QTest::keyClick(form.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(form->View.mode, view::ViewMode::Zoomed);
    EXPECT_EQ(form->View.zoom, (Zoom{1, 4}));
    QTest::keyClick(form.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(form->View.zoom, (Zoom{1, 3}));
    QTest::keyClick(form.get(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(form->View.zoom, (Zoom{1, 6}));
    QTest::keyClick(form.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(form->View.mode, view::ViewMode::ActualSize);
}

TEST_F(ViewTest, BackToActualSizeRestoresTheDefaultLayoutExactly)
{
    form->FitWindow1->trigger();
    form->ZoomIn1->trigger();
    form->ZoomIn1->trigger();
    // Makes sure the view really left actual size; otherwise the checks after the return would
    // hold without any return having happened.
    ASSERT_TRUE(form->Image1->isScaled());
    form->ActualSize1->trigger();
    EXPECT_FALSE(form->Image1->isScaled());
    EXPECT_EQ(form->Image1->geometry(), QRect(1, 1, 690, 404));
    EXPECT_FALSE(form->Panel1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->Panel1->verticalScrollBar()->isVisible());
    EXPECT_EQ(zoomShown(), "");
    // At actual size the places are the handles' positions as they are, with no conversion by
    // zoom, so they are compared directly instead of through handlesStandAt.
    const auto places = caption::handlePlaces(kDefaultBox);
    for (int i = 0; i < caption::kHandleCount; ++i)
        EXPECT_EQ(form->Shap[std::size_t(i)]->pos(), QPoint(places[std::size_t(i)].left, places[std::size_t(i)].top));
    EXPECT_TRUE(showsLook(true));
}

// ---- Fit ----

TEST_F(ViewTest, FitShrinksTheWholePictureIntoThePanelAndFollowsItsSize)
{
    usePicture(makeTestPicture(2400, 1600));
    form->FitWindow1->trigger();
    QApplication::processEvents();
    const QRect inside = form->Panel1->contentsRect();
    EXPECT_TRUE(form->FitWindow1->isChecked());
    EXPECT_FALSE(form->ActualSize1->isChecked());
    EXPECT_EQ(form->View.zoom, view::fitZoom(QSize(2400, 1600), inside.size()));
    EXPECT_EQ(zoomShown(), view::zoomText(form->View.zoom));
    // The long side fills the panel, the picture stands in its middle, no bars.
    const QRect shown = form->Image1->geometry();
    EXPECT_EQ(shown.height(), inside.height());
    EXPECT_EQ(shown.top(), inside.top());
    // Centring halves the space left over, and an odd remainder cannot be split evenly, hence the
    // tolerance of one pixel.
    EXPECT_NEAR(shown.center().x(), inside.center().x(), 1);
    EXPECT_FALSE(form->Panel1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->Panel1->verticalScrollBar()->isVisible());
    EXPECT_TRUE(handlesStandAt(kDefaultBox));
    EXPECT_TRUE(screenShowsScaledPicture(true));

    // A larger window: the picture grows with it.
    const Zoom before = form->View.zoom;
    // No menu item is triggered again: the Fit view has to work out its zoom anew from the resize
    // alone.
    form->resize(1200, 900);
    QApplication::processEvents();
    EXPECT_LT(before, form->View.zoom);
    const QRect larger = form->Panel1->contentsRect();
    // Which side limits the zoom depends on the panel's new proportions, so either one may fill
    // it.
    EXPECT_TRUE(form->Image1->height() == larger.height() || form->Image1->width() == larger.width());
    EXPECT_TRUE(larger.contains(form->Image1->geometry()));
    EXPECT_TRUE(handlesStandAt(kDefaultBox));
    EXPECT_TRUE(screenShowsScaledPicture(true));
}

TEST_F(ViewTest, FitNeverEnlargesASmallPicture)
{
    usePicture(makeTestPicture(300, 200));
    form->FitWindow1->trigger();
    EXPECT_EQ(form->View.zoom, (Zoom{1, 1}));
    // The fitted zoom stops at 1:1, yet the mode is still Fit, so the status panel shows a
    // percentage where actual size shows nothing.
    EXPECT_EQ(zoomShown(), "100%");
    EXPECT_EQ(form->Image1->size(), QSize(300, 200));
}

TEST_F(ViewTest, OpeningAPictureKeepsTheChosenView)
{
    form->FitWindow1->trigger();
    usePicture(makeTestPicture(3000, 1000));
    EXPECT_EQ(form->View.mode, view::ViewMode::Fit);
    // Here the width is the limiting side, unlike the taller pictures in the other fit tests, so
    // the control has to be as wide as the panel.
    EXPECT_EQ(form->View.zoom, view::fitZoom(QSize(3000, 1000), form->Panel1->contentsRect().size()));
    EXPECT_EQ(form->Image1->width(), form->Panel1->contentsRect().width());

    // The scroll is deliberately not zero, so that the reset to the corner on opening the next
    // picture can be seen.
    zoomTo({1, 2}, QPoint(300, 100));
    usePicture(makeTestPicture(2000, 1500));
    EXPECT_EQ(form->View.mode, view::ViewMode::Zoomed);
    EXPECT_EQ(form->View.zoom, (Zoom{1, 2}));
    EXPECT_EQ(form->View.scroll, QPoint(0, 0)) << "a new picture is shown from its top-left corner";
    EXPECT_EQ(form->Image1->viewOffset(), QPoint(0, 0));

    form->ActualSize1->trigger();
    usePicture(makeTestPicture(500, 400));
    EXPECT_FALSE(form->Image1->isScaled());
    // Back at actual size the control takes the new picture's own size, even where the panel cuts
    // it off.
    EXPECT_EQ(form->Image1->geometry(), QRect(1, 1, 500, 400));
}

// The picture at 1/9 and smaller still shows the frame, in window pixels.
TEST_F(ViewTest, FrameStaysVisibleOnAPictureShrunkToANinth)
{
    usePicture(makeTestPicture(6000, 4000));
    form->FitWindow1->trigger();
    QApplication::processEvents();
    // 370 / 4000 is about 0.093, below 1/9 (0.111). At that scale lines a pixel wide would be lost
    // in the scaling, which is why the frame has to be drawn over the scaled picture.
    ASSERT_LE(form->View.zoom.value(), 1.0 / 9);
    EXPECT_TRUE(screenShowsScaledPicture(true));
    // The working picture is what it is at actual size: saving is the same in every view.
    EXPECT_TRUE(showsLook(true));
}

// ---- Zoom steps, the wheel and scrolling ----

TEST_F(ViewTest, ZoomStepsKeepThePanelsCentreAndShowScrollBars)
{
    const QPoint centre = form->Panel1->mapTo(form.get(), form->Panel1->contentsRect().center());
    // Taken before the zoom changes: this picture pixel must still be under the panel's centre
    // afterwards.
    const QPoint under = pictureAt(centre);
    form->ZoomIn1->trigger();
    QApplication::processEvents();
    // One step up from 1:1. The 690 x 404 picture becomes 1035 x 606, larger than the panel both
    // ways, so both bars appear.
    EXPECT_EQ(form->View.zoom, (Zoom{3, 2}));
    EXPECT_EQ(zoomShown(), "150%");
    EXPECT_FALSE(form->ActualSize1->isChecked());
    EXPECT_TRUE(form->Panel1->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(form->Panel1->verticalScrollBar()->isVisible());
    EXPECT_EQ(pictureAt(centre), under);
    EXPECT_TRUE(handlesStandAt(kDefaultBox));

    form->ZoomOut1->trigger();
    form->ZoomOut1->trigger();
    QApplication::processEvents();
    // Two steps down from 3:2, through 1:1. At 2/3 the picture is 460 pixels wide and fits again,
    // so the bar goes.
    EXPECT_EQ(form->View.zoom, (Zoom{2, 3}));
    EXPECT_EQ(zoomShown(), "67%");
    EXPECT_FALSE(form->Panel1->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(screenShowsScaledPicture(true));

    // More steps than the scale has, to run into its end: further steps at 8:1, and at 1:16 below,
    // must change nothing.
    for (int i = 0; i < 20; ++i)
        form->ZoomIn1->trigger();
    EXPECT_EQ(form->View.zoom, (Zoom{8, 1}));
    EXPECT_EQ(zoomShown(), "800%");
    for (int i = 0; i < 20; ++i)
        form->ZoomOut1->trigger();
    EXPECT_EQ(form->View.zoom, (Zoom{1, 16}));
    // 1/16 is 6.25%, shown rounded to one decimal, while 2/3 above is shown as a whole percentage.
    EXPECT_EQ(zoomShown(), "6.3%");
}

TEST_F(ViewTest, CtrlWheelZoomsAboutThePictureUnderThePointer)
{
    // Over a handle too: the wheel goes on to the panel.
    const QPoint handle = onHandle(4);
    const QPoint underHandle = pictureAt(handle);
    wheel(handle, 120, Qt::ControlModifier);
    EXPECT_EQ(form->View.zoom, (Zoom{3, 2}));
    EXPECT_EQ(pictureAt(handle), underHandle);
    EXPECT_TRUE(handlesStandAt(kDefaultBox));
    // Returns to 1:1 so that the second half counts its steps from a known zoom.
    form->ActualSize1->trigger();

    const QPoint pointer = onPicture(400, 300);
    wheel(pointer, 120, Qt::ControlModifier);
    EXPECT_EQ(form->View.zoom, (Zoom{3, 2}));
    EXPECT_EQ(pictureAt(pointer), QPoint(400, 300));
    // A turn of 240 is two notches of 120 and takes two steps at once: 3:2 to 2:1 to 3:1. The
    // single notch back then lands on 2:1.
    wheel(pointer, 240, Qt::ControlModifier);
    EXPECT_EQ(form->View.zoom, (Zoom{3, 1}));
    EXPECT_EQ(pictureAt(pointer), QPoint(400, 300));
    wheel(pointer, -120, Qt::ControlModifier);
    EXPECT_EQ(form->View.zoom, (Zoom{2, 1}));
    EXPECT_EQ(pictureAt(pointer), QPoint(400, 300));
    EXPECT_TRUE(handlesStandAt(kDefaultBox));
}

TEST_F(ViewTest, WheelAndScrollBarsScrollTheZoomedPicture)
{
    zoomTo({2, 1});
    QScrollBar* vertical = form->Panel1->verticalScrollBar();
    ASSERT_TRUE(vertical->isVisible());
    // Remembered to check that the handle moves against the scroll by exactly the bar's value;
    // handles are placed apart from the picture and must be shifted with it.
    const QPoint handleBefore = form->Shap[4]->pos();
    wheel(onPicture(200, 100), -120, Qt::NoModifier);
    EXPECT_GT(vertical->value(), 0);
    EXPECT_EQ(form->View.scroll.y(), vertical->value());
    EXPECT_EQ(form->Image1->viewOffset().y(), vertical->value());
    EXPECT_EQ(form->Shap[4]->pos(), handleBefore - QPoint(0, vertical->value()));

    // Sets the bar itself, as dragging it would, so the picture and the handles have to follow the
    // bar's value and not only the wheel.
    form->Panel1->horizontalScrollBar()->setValue(150);
    QApplication::processEvents();
    EXPECT_EQ(form->Image1->viewOffset().x(), 150);
    EXPECT_TRUE(handlesStandAt(kDefaultBox));
    EXPECT_TRUE(screenShowsScaledPicture(true));
    // The scroll bars lie above the picture and the handles.
    EXPECT_EQ(form->Panel1->childAt(vertical->geometry().center()), vertical);
}

TEST_F(ViewTest, ActualSizeIsNotScrolledByTheWheel)
{
    wheel(onPicture(200, 100), -120, Qt::NoModifier);
    // The wheel without Ctrl leaves actual size alone, although the picture is 404 pixels high and
    // the panel shows fewer.
    EXPECT_EQ(form->Image1->geometry(), QRect(1, 1, 690, 404));
    EXPECT_EQ(form->View.mode, view::ViewMode::ActualSize);
}

// ---- The caption box at fractional zooms ----

struct ZoomCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Zoom zoom;
};

// Runs the same mouse steps at each zoom of the list below. The picture is opened before the zoom
// is set, because opening one resets the scroll. It is large enough that the drags stay on it even
// at 1:3, where each window pixel moves the box by three picture pixels.
class BoxAtZoom : public ViewTest, public ::testing::WithParamInterface<ZoomCase> {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        usePicture(makeTestPicture(2400, 1600));
        zoomTo(GetParam().zoom);
    }
};

TEST_P(BoxAtZoom, DragMovesTheBoxByThePointersMotionInPicturePixels)
{
    const Zoom zoom = GetParam().zoom;
    const QPoint grab = onPicture(150, 90);
    // Read back from the window point, since rounding may put the pointer on a neighbour of pixel
    // (150, 90).
    const QPoint grabbed = pictureAt(grab);
    press(grab);
    ASSERT_TRUE(form->Moving);
    // The grab is kept as the pointer's distance from the box's top-left corner (100, 80): a press
    // on pixel (150, 90) gives 50 and 10.
    EXPECT_EQ(form->GrabX, grabbed.x() - 100);
    EXPECT_EQ(form->GrabY, grabbed.y() - 80);
    EXPECT_TRUE(handlesHidden());

    // Each offset counts from the grab point and not from the move before, so an error that builds
    // up over the steps shows.
    for (const QPoint by : {QPoint(10, 5), QPoint(37, 21), QPoint(-4, 60)}) {
        const QPoint to = grab + by;
        moveTo(to);
        // The pointer's picture pixel (floor of window / zoom) carries the grab point.
        const QPoint pointer = pictureAt(to);
        EXPECT_EQ(pointer, view::toPicture(form->Image1->mapFrom(form.get(), to) + form->Image1->viewOffset(), zoom));
        // The corner is the pointer less the grab, and the default size of 125 x 28 is added to
        // it: a drag must never change the size.
        const Box expected{pointer.x() - form->GrabX, pointer.y() - form->GrabY, pointer.x() - form->GrabX + 125,
                           pointer.y() - form->GrabY + 28};
        EXPECT_EQ(box(), expected);
        EXPECT_EQ(statusLine(), QString::fromStdString(caption::rectPositionText(expected)));
        EXPECT_TRUE(showsLook(true));
        EXPECT_TRUE(screenShowsScaledPicture(true));
    }
    // The same point as the last move, so the release brings no motion of its own.
    const QPoint last = grab + QPoint(-4, 60);
    release(last);
    EXPECT_FALSE(form->Moving);
    EXPECT_TRUE(handlesShown());
    EXPECT_TRUE(handlesStandAt(box()));
    EXPECT_TRUE(screenShowsScaledPicture(true));
}

TEST_P(BoxAtZoom, DragLimitsAndTheReleaseFitAreInPicturePixels)
{
    press(onPicture(150, 90));
    // Far left of the picture: the box crosses the left limit in one step.
    moveTo(onPicture(150, 90) - QPoint(200, 0));
    // 200 window pixels are at least 133 picture pixels at these zooms, more than the 97 between
    // the box's left edge and the limit of 3.
    EXPECT_LT(form->BoxLeft, 3);
    const Box crossed = box();
    moveTo(onPicture(150, 90));
    EXPECT_EQ(box(), crossed) << "later moves of the drag are ignored";
    release(onPicture(150, 90));
    // The release pulls only the left edge to the limit. The right edge stays where the crossing
    // move left it, so the box changes its width.
    EXPECT_EQ(box(), (Box{3, crossed.top, crossed.right, crossed.bottom}));
}

TEST_P(BoxAtZoom, HandleStepFollowsThePointerInPicturePixelsWithoutDrift)
{
    const Zoom zoom = GetParam().zoom;
    ASSERT_TRUE(handlesStandAt(kDefaultBox));
    const QPoint grabbed = onHandle(2);
    press(grabbed);
    EXPECT_TRUE(form->Resizing);
    EXPECT_EQ(form->HandleAnchor[2], 95);

    // Ten window pixels right: the edge moves by the picture pixels they span.
    const QPoint to = grabbed + QPoint(10, 0);
    // Measured through pictureAt, as both ends are rounded down: at 1:3 the ten pixels span 30
    // picture pixels, at 2:3 15, and at 3:2 6 or 7.
    const int moved = int(pictureAt(to).x() - pictureAt(grabbed).x());
    EXPECT_NEAR(moved, 10 / zoom.value(), 1 / zoom.value() + 1);
    moveTo(to);
    const int right = 225 + moved;
    // The height is a fifth of the width, rounded down. The top is set around the handle's anchor
    // 95, the bottom is counted from the top before the step, 80. At 1:3: right 255, cs 31, top 95
    // - 15 = 80, bottom 111.
    const int cs = (right - 100) / 5;
    EXPECT_EQ(box(), (Box{100, 95 - cs / 2, right, 80 + cs}));
    EXPECT_TRUE(handlesStandAt(box()));
    EXPECT_TRUE(showsLook(true));
    EXPECT_TRUE(screenShowsScaledPicture(true));

    // The same point again: the handle now stands at the new edge, nothing drifts.
    moveTo(to + QPoint(0, 1));
    // Only the height of the pointer changed. The step must be measured against the handle's new
    // place; measured from the first grab point, the edge would move on by the same amount again.
    EXPECT_EQ(form->BoxRight, right);
    // And back to where it was grabbed: the edge is back where it started.
    moveTo(grabbed);
    EXPECT_EQ(form->BoxRight, 225);
    EXPECT_EQ(statusLine(), QString::fromStdString(caption::rectPositionText(box())));

    release(grabbed);
    // The release gives the box the width of its caption, so the right edge no longer depends on
    // where the pointer was.
    EXPECT_EQ(form->BoxRight, form->BoxLeft + form->CaptionTextWidth());
    EXPECT_TRUE(handlesStandAt(box()));
    EXPECT_TRUE(showsLook(true));
}

TEST_P(BoxAtZoom, CornerHandleKeepsTheOppositeCorner)
{
    const QPoint grabbed = onHandle(6);
    press(grabbed);
    moveTo(grabbed - QPoint(12, 0));
    EXPECT_EQ(form->BoxLeft, 100);
    EXPECT_EQ(form->BoxTop, 80);
    EXPECT_LT(form->BoxRight, 225);
    // The pointer moves only sideways, and the bottom follows from the width with whole-number
    // division: a right edge at 189 gives 80 + 89 / 5 = 97.
    EXPECT_EQ(form->BoxBottom, 80 + (form->BoxRight - 100) / 5);
    release(grabbed - QPoint(12, 0));
    EXPECT_TRUE(showsLook(true));
}

TEST_P(BoxAtZoom, DeselectReselectAndDoubleClickToEdit)
{
    // This point is outside the box, which is what makes the click deselect it.
    click(onPicture(300, 200));
    EXPECT_TRUE(form->Deselected);
    EXPECT_TRUE(handlesHidden());
    EXPECT_TRUE(showsLook(false));
    EXPECT_TRUE(screenShowsScaledPicture(false));

    // On a deselected box a double click only selects it again; the second one further down opens
    // the text for editing.
    doubleClick(onPicture(150, 90));
    EXPECT_FALSE(form->Deselected);
    EXPECT_TRUE(handlesShown());
    EXPECT_TRUE(handlesStandAt(kDefaultBox));
    EXPECT_TRUE(showsLook(true));
    EXPECT_TRUE(screenShowsScaledPicture(true));

    // Keyboard focus is given only in the active window, so the focus check below depends on this.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    doubleClick(onPicture(150, 90));
    EXPECT_TRUE(form->Edit1->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
    EXPECT_EQ(box(), kDefaultBox);
}

// None of these zooms is a whole enlargement, so every conversion has to round: two shrink the
// picture and one enlarges it.
INSTANTIATE_TEST_SUITE_P(Zooms, BoxAtZoom,
                         ::testing::Values(ZoomCase{"one_third", {1, 3}}, ZoomCase{"two_thirds", {2, 3}},
                                           ZoomCase{"three_halves", {3, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Bringing the box back ----

TEST_F(ViewTest, FindBoxBringsALostBoxTenPixelsInsideTheVisibleCorner)
{
    // Captioned far down a big picture, then a small picture opened: the box
    // keeps coordinates where nothing of it can be seen.
    usePicture(makeTestPicture(2400, 1600));
    // The fields are set directly, so nothing on the window follows until RedrawSelected is
    // called.
    form->BoxLeft = 1900;
    form->BoxTop = 1400;
    form->BoxRight = 2050;
    form->BoxBottom = 1430;
    form->RedrawSelected();
    click(onPicture(10, 10));  // deselected
    usePicture(makeTestPicture(500, 300));
    ASSERT_TRUE(form->Deselected);

    form->FindBox1->trigger();
    // The corner in view is (0, 0), so the box goes to (10, 10) and keeps its size of 150 x 30.
    EXPECT_EQ(box(), (Box{10, 10, 160, 40}));
    EXPECT_FALSE(form->Deselected);
    EXPECT_TRUE(handlesShown());
    EXPECT_TRUE(handlesStandAt(box()));
    EXPECT_EQ(statusLine(), "Rect Position: (10,10) (160,40)");
    EXPECT_EQ(form->BoxWidth, 150);
    EXPECT_TRUE(showsLook(true));
}

TEST_F(ViewTest, FindBoxUsesTheScrolledCornerAndCorrectsALimitAsARelease)
{
    usePicture(makeTestPicture(2400, 1600));
    zoomTo({2, 1}, QPoint(1000, 600));
    // The scroll of (1000, 600) at 2:1 makes (500, 300) the corner in view; the box is therefore
    // expected at (510, 310).
    const QPoint corner = form->Image1->toPicture(QPoint(0, 0));
    ASSERT_EQ(corner, QPoint(500, 300));
    // Off the picture, right of it: only such a box is moved.
    form->BoxLeft = 2500;
    // Starts 100 pixels beyond the picture's right side and keeps the width of 125. Top and bottom
    // are left at the default, so their height of 28 reappears as 310 to 338.
    form->BoxRight = 2625;
    form->FindBox1->trigger();
    EXPECT_EQ(box(), (Box{510, 310, 635, 338}));
    EXPECT_TRUE(handlesStandAt(box()));

    // A box too large for the picture below the corner: the release corrects its bottom.
    form->BoxLeft = 2500;
    form->BoxRight = 2625;
    // Moved to 310, this height would end at 1810, below the picture's 1600 rows.
    form->BoxBottom = form->BoxTop + 1500;
    form->FindBox1->trigger();
    EXPECT_EQ(form->BoxTop, 310);
    // Only the edge itself is corrected, to 1568. BoxHeight and the status line still hold the
    // values from before the correction, 1500 and 1810, and the checks below pin that.
    EXPECT_EQ(form->BoxBottom, 1600 - 32);
    EXPECT_EQ(form->BoxHeight, 1500);
    EXPECT_EQ(statusLine(), "Rect Position: (510,310) (635,1810)");
}

// The part of the picture the panel shows, in picture pixels.
QRect pictureInSight(const testing_support::FormProbe& form)
{
    // The panel's area is moved into the control's coordinates and intersected with it. At actual
    // size the control is as large as the picture and the panel cuts it off, so the control's own
    // rectangle would claim too much.
    const QRect shown = form.Image1->rect() & form.Panel1->contentsRect().translated(-form.Image1->pos());
    return QRect(form.Image1->toPicture(shown.topLeft()), form.Image1->toPicture(shown.bottomRight()));
}

struct FindCase {
    const char* name;
    bool actualSize;  // otherwise zoomed to 2:1 at the top-left corner
    // Right and bottom lie one past the last pixel, so the test takes 1 off them when it builds a
    // QRect from two corners, which includes both.
    Box box;
    bool moved;  // only a box off the picture is moved
};

class FindBox : public ViewTest, public ::testing::WithParamInterface<FindCase> {};

// All cases share the first half: a box out of sight is brought into it with Ctrl+H. Then they
// part: a box off the picture must have moved and left an undo step, while one that is at least
// partly on it keeps its place and only the view scrolls.
TEST_P(FindBox, ABoxOnThePictureIsBroughtIntoSightOnlyOneOffItIsMoved)
{
    const FindCase& c = GetParam();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    usePicture(makeTestPicture(2400, 1600));
    if (!c.actualSize)
        zoomTo({2, 1});
    form->BoxLeft = c.box.left;
    form->BoxTop = c.box.top;
    form->BoxRight = c.box.right;
    form->BoxBottom = c.box.bottom;
    form->RedrawSelected();
    // Kept to show later that scrolling to the box left the working picture untouched.
    const platform::Bitmap before = form->Image1->picture();
    // Guards the premise: a box already in sight would make the checks after the key press
    // meaningless.
    ASSERT_FALSE(pictureInSight(*form).intersects(QRect(QPoint(c.box.left, c.box.top),
                                                        QPoint(c.box.right - 1, c.box.bottom - 1))));

    QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
    QApplication::processEvents();
    const QRect boxPixels(QPoint(form->BoxLeft, form->BoxTop), QPoint(form->BoxRight - 1, form->BoxBottom - 1));
    // Only the part on the picture can be shown: of a box from 2350 to 2475 on a picture 2400
    // wide, the columns 2350 to 2399 count.
    EXPECT_TRUE(pictureInSight(*form).contains(boxPixels & QRect(0, 0, 2400, 1600)));
    EXPECT_TRUE(handlesStandAt(box()));
    if (c.moved) {
        EXPECT_NE(box(), c.box);
        EXPECT_TRUE(form->Undo1->isEnabled()) << "a move is an undo step";
        return;
    }
    EXPECT_EQ(box(), c.box);
    EXPECT_TRUE(testing_support::samePixels(form->Image1->picture(), before));
    EXPECT_FALSE(form->Undo1->isEnabled()) << "bringing into sight changes nothing";
    // Actual size does not scroll, so a box beyond the panel is reached by going over to the
    // zoomed view at 1:1. The mode changes while the scale does not.
    EXPECT_EQ(form->View.mode, view::ViewMode::Zoomed);
    EXPECT_EQ(form->View.zoom, (c.actualSize ? Zoom{} : Zoom{2, 1})) << "the scale stays";

    // In sight already: Ctrl+H leaves the view as it is.
    const QPoint scroll = form->View.scroll;
    // A second press must be without effect, since the first one already brought the box into
    // sight.
    QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(form->View.scroll, scroll);
    EXPECT_EQ(box(), c.box);
}

// The first and third case use one box in both views. The second box straddles the right side at
// 2400 and so still counts as on the picture; the last two lie wholly beyond the right side and
// below the bottom at 1600.
INSTANTIATE_TEST_SUITE_P(
    Places, FindBox,
    ::testing::Values(FindCase{"zoomed_far_down_the_picture", false, {1800, 1300, 1925, 1328}, false},
                      FindCase{"zoomed_partly_off_the_picture", false, {2350, 900, 2475, 928}, false},
                      FindCase{"actual_size_beyond_the_panel", true, {1800, 1300, 1925, 1328}, false},
                      FindCase{"zoomed_off_the_picture", false, {2500, 1300, 2625, 1328}, true},
                      FindCase{"actual_size_off_the_picture", true, {100, 1700, 225, 1728}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The scaled view redraws only what changed, and correctly ----

TEST_F(ViewTest, SequenceOfStepsInTheFittedViewShowsTheWholeScaledPicture)
{
    // Fitted, one window pixel covers more than ten picture pixels across, so changed regions
    // rarely fall on whole window pixels and a repaint rounded too tightly would leave old pixels
    // behind.
    usePicture(makeTestPicture(6000, 4000));
    form->FitWindow1->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(screenShowsScaledPicture(true));

    press(onPicture(150, 90));
    // Small steps, where the old and new frames nearly coincide, are mixed with a long jump, where
    // they lie far apart.
    for (const QPoint by : {QPoint(5, 3), QPoint(40, 20), QPoint(38, 19), QPoint(200, 120)}) {
        moveTo(onPicture(150, 90) + by);
        // Checked after every step and not only at the end, because a later repaint could cover
        // what an earlier one left behind.
        ASSERT_TRUE(screenShowsScaledPicture(true)) << by.x() << "," << by.y();
    }
    release(onPicture(150, 90) + QPoint(200, 120));
    const QPoint grabbed = onHandle(2);
    press(grabbed);
    moveTo(grabbed + QPoint(30, 0));
    ASSERT_TRUE(screenShowsScaledPicture(true));
    release(grabbed + QPoint(30, 0));
    ASSERT_TRUE(screenShowsScaledPicture(true));
    // Far below the box, so this deselects it; the frame must vanish from the screen and from the
    // working picture alike.
    click(onPicture(100, 3000));
    ASSERT_TRUE(screenShowsScaledPicture(false));
    EXPECT_TRUE(showsLook(false));
}

}  // namespace
