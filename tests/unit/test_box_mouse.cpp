// Moving, selecting and resizing the caption box with real mouse events sent
// through the offscreen window, checked on the box, the handles, the working
// picture and what the screen shows.
#include "tests/support/form_probe.h"
#include "caption/box_geometry.h"
#include "core/bitmap_qimage.h"
#include "platform/image_control.h"
#include "platform/panel.h"
#include "platform/shape.h"
#include "tests/support/reference_window.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"
#include "tests/support/default_box.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>


namespace {

using caption::Box;
using testing_support::makeTestPicture;
using testing_support::samePixels;

using testing_support::kDefaultBox;

// Each test starts from the default box, selected, and sends its mouse events at points given by
// onPicture or onHandle. Results are checked on three levels: the box edges and form fields
// against worked numbers, the working picture against fromScratch, and the screen against the
// working picture. The state carries over from step to step within a test, so a later expectation
// often depends on an earlier release.
class BoxMouse : public testing_support::ReferenceWindowTest {
protected:
    void SetUp() override
    {
        ReferenceWindowTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the next line would go on to use a form that may not exist.
        if (HasFatalFailure())
            return;
        usePicture(form->BackImage->picture());
    }

    // Window points of a picture point.
    QPoint onPicture(int x, int y) const { return form->Image1->mapTo(form.get(), QPoint(x, y)); }

    ::testing::AssertionResult handlesStandAt(const Box& at) const
    {
        const auto places = caption::handlePlaces(at);
        for (int i = 0; i < caption::kHandleCount; ++i) {
            // pos() counts from the handle's parent, and it is compared with handlePlaces without
            // any conversion. The first handle that is off ends the check and is reported with its
            // real position.
            const QPoint where = form->Shap[std::size_t(i)]->pos();
            if (where != QPoint(places[std::size_t(i)].left, places[std::size_t(i)].top))
                return ::testing::AssertionFailure() << "handle " << i << " at (" << where.x() << "," << where.y() << ")";
        }
        return ::testing::AssertionSuccess();
    }

    Qt::CursorShape pictureCursor() const { return form->Image1->cursor().shape(); }

    ::testing::AssertionResult showsSelectedLook() { return samePixels(form->Image1->picture(), fromScratch(true)); }
    ::testing::AssertionResult showsPlainLook() { return samePixels(form->Image1->picture(), fromScratch(false)); }

    // What the screen shows of the picture, where no handle covers it, must be
    // the working picture: the partial repaints left nothing stale.
    ::testing::AssertionResult screenShowsPicture()
    {
        // Pending paint events have to be delivered before the grab, or the screen would still
        // show the state before the last step.
        QCoreApplication::processEvents();
        const QImage shown = form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        if (shown.isNull())
            return ::testing::AssertionFailure() << "no screen picture";
        const platform::Bitmap& picture = form->Image1->picture();
        // The picture's own coordinates, in which the handles stand one pixel off.
        const QPoint pictureOrigin = form->Image1->pos();
        // The region is kept in picture coordinates. The panel's rectangle is shifted by the
        // picture's offset, so a scrolled or partly hidden picture is compared only where the
        // panel shows it, and never past the picture's own size.
        QRegion visible = QRegion(form->Panel1->rect().translated(-pictureOrigin))
                              .intersected(QRect(0, 0, picture.width(), picture.height()));
        // Visible handles cover picture pixels on the screen, so their rectangles are cut out.
        // Hidden ones stay in the comparison, which also catches a handle whose pixels were left
        // behind after hiding.
        for (platform::Shape* handle : form->Shap)
            if (handle->isVisible())
                visible -= QRect(handle->pos() - pictureOrigin, handle->size());
        const QImage expected = platform::imageFromBitmap(picture);
        const QPoint toWindow = form->Image1->mapTo(form.get(), QPoint(0, 0));
        // Limits the region to the grabbed image. The window's corner lies at -toWindow in picture
        // coordinates, and without this cut the scan line reads below could run outside the grab.
        visible &= QRect(-toWindow, shown.size());
        int compared = 0;
        for (const QRect& area : visible)
            for (int y = area.top(); y <= area.bottom(); ++y) {
                // Both rows are read as 32-bit pixels. The grab was converted to RGB32 above; the
                // image made from the bitmap must have four bytes per pixel as well.
                const auto* want = reinterpret_cast<const QRgb*>(expected.constScanLine(y)) + area.left();
                const auto* got = reinterpret_cast<const QRgb*>(shown.constScanLine(y + toWindow.y()))
                                  + area.left() + toWindow.x();
                // Only the lower 24 bits hold colour in RGB32, so the top byte is masked off on
                // both sides before comparing.
                for (int i = 0; i < area.width(); ++i)
                    if ((got[i] & 0xFFFFFFu) != (want[i] & 0xFFFFFFu))
                        return ::testing::AssertionFailure()
                               << "screen differs at picture point (" << area.left() + i << "," << y << ")";
                compared += area.width();
            }
        // An empty region makes the loops run zero times, which would otherwise pass as a match
        // without a single pixel having been looked at.
        if (compared == 0)
            return ::testing::AssertionFailure() << "nothing of the picture is on the screen";
        return ::testing::AssertionSuccess();
    }

};

// ---- Event order ----

TEST_F(BoxMouse, LeftDoubleClickReachesTheHandlersAsPressReleaseDoubleClickPressRelease)
{
    std::vector<std::string> events;
    platform::ImageControl* picture = form->Image1;
    QObject::connect(picture, &platform::ImageControl::mouseDown, picture, [&](auto...) { events.push_back("down"); });
    QObject::connect(picture, &platform::ImageControl::mouseUp, picture, [&](auto...) { events.push_back("up"); });
    QObject::connect(picture, &platform::ImageControl::dblClick, picture, [&] { events.push_back("dblclick"); });

    // Qt delivers the second press of a double-click as a double-click event. The control passes
    // it on as dblClick followed by an ordinary mouseDown, so handlers see two complete press and
    // release pairs with the double-click between them.
    doubleClick(onPicture(300, 300));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up", "dblclick", "down", "up"}));

    events.clear();
    // With the right button the second press still arrives as a mouseDown, but no dblClick is
    // reported.
    doubleClick(onPicture(300, 300), Qt::RightButton);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up", "down", "up"}));
}

// ---- Buttons the handlers do not know ----

class OtherButtons : public BoxMouse, public ::testing::WithParamInterface<Qt::MouseButton> {};

// The thumb buttons are neither left, right nor middle: pressing, dragging,
// releasing or double-clicking with them on the picture or on a handle
// changes nothing at all.
TEST_P(OtherButtons, DoNothingOnThePictureOrTheHandles)
{
    const Qt::MouseButton button = GetParam();
    const platform::Bitmap before = form->Image1->picture();
    const QString statusBefore = statusLine();
    // Called after every gesture with the state from before the first one as the measure. The
    // gestures run one after another in the same window, so a change left by one also fails the
    // checks that follow; the trace text tells which check is speaking.
    const auto expectNothingChanged = [&](const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(box(), kDefaultBox);
        EXPECT_FALSE(form->Moving);
        EXPECT_FALSE(form->Resizing);
        EXPECT_FALSE(form->Deselected);
        EXPECT_TRUE(handlesShown());
        EXPECT_TRUE(handlesStandAt(kDefaultBox));
        EXPECT_TRUE(samePixels(form->Image1->picture(), before));
        EXPECT_EQ(statusLine(), statusBefore);
        EXPECT_EQ(pictureCursor(), Qt::ArrowCursor);
        EXPECT_FALSE(form->Edit1->isEnabled());
    };

    // Inside the box: a left press would start a drag.
    press(onPicture(150, 90), button);
    moveTo(onPicture(250, 150));
    release(onPicture(250, 150), button);
    expectNothingChanged("drag inside the box");

    // Outside the box: a left or right press would deselect.
    click(onPicture(400, 300), button);
    expectNothingChanged("click outside the box");

    doubleClick(onPicture(150, 90), button);
    expectNothingChanged("double-click inside the box");

    // On a handle: a press would start a resize, a release would fit and redraw.
    press(onHandle(2), button);
    moveTo(onHandle(2, 30, 3));
    release(onHandle(2, 30, 3), button);
    expectNothingChanged("drag of the right middle handle");
    doubleClick(onHandle(6), button);
    expectNothingChanged("double-click on a corner handle");
}

// The lambda gives each button a readable test name. GoogleTest requires such names to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Thumb, OtherButtons, ::testing::Values(Qt::BackButton, Qt::ForwardButton),
                         [](const auto& info) { return std::string(info.param == Qt::BackButton ? "Back" : "Forward"); });

// ---- Moving the box ----

TEST_F(BoxMouse, DragMovesTheBoxWithItsFrameAndCaption)
{
    press(onPicture(150, 90));
    EXPECT_TRUE(form->Moving);
    // The grab point is the pointer minus the box's top left corner: 150 - 100 = 50 and 90 - 80 =
    // 10. Each step subtracts it from the new pointer, so (160, 95) puts the corner at (110, 85),
    // and the cached size 125 x 28 gives the far corner (235, 113).
    EXPECT_EQ(form->GrabX, 50);
    EXPECT_EQ(form->GrabY, 10);
    EXPECT_TRUE(handlesHidden());
    EXPECT_EQ(pictureCursor(), Qt::PointingHandCursor);

    moveTo(onPicture(160, 95));
    EXPECT_EQ(box(), (Box{110, 85, 235, 113}));
    EXPECT_EQ(statusLine(), "Rect Position: (110,85) (235,113)");
    EXPECT_TRUE(handlesHidden());
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_TRUE(screenShowsPicture());

    moveTo(onPicture(400, 200));
    EXPECT_EQ(box(), (Box{350, 190, 475, 218}));
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_TRUE(screenShowsPicture());

    release(onPicture(400, 200));
    EXPECT_FALSE(form->Moving);
    EXPECT_TRUE(handlesShown());
    EXPECT_TRUE(handlesStandAt(box()));
    EXPECT_EQ(pictureCursor(), Qt::ArrowCursor);
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_TRUE(screenShowsPicture());
}

TEST_F(BoxMouse, DragWhileEditingShowsTheTextTypedSoFar)
{
    // The double-click moves the keyboard focus to the field, which Qt grants only in an active
    // window, so the test waits for activation before it goes on.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    doubleClick(onPicture(150, 90));
    ASSERT_TRUE(form->Edit1->isEnabled());
    QTest::keyClicks(form->Edit1, " 1968");
    const QString typed = QStringLiteral("布拉格風景 1968");
    ASSERT_EQ(form->Edit1->text(), typed);
    const platform::Bitmap before = form->Image1->picture();

    press(onPicture(150, 90));
    moveTo(onPicture(200, 120));
    // The box keeps its size: only committing the text fits it.
    EXPECT_EQ(box(), (Box{150, 110, 275, 138}));
    EXPECT_TRUE(showsSelectedLook()) << "the caption drawn is the unconfirmed text";
    EXPECT_FALSE(samePixels(form->Image1->picture(), before));
    release(onPicture(200, 120));
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_TRUE(screenShowsPicture());

    // Editing goes on: the field and the OK button stay enabled with the text.
    EXPECT_TRUE(form->Edit1->isEnabled());
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    EXPECT_EQ(form->Edit1->text(), typed);
    // Return commits the text: the field is disabled, the left edge stays at 150, and only now is
    // the right edge fitted to the width of the longer caption.
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    EXPECT_FALSE(form->Edit1->isEnabled());
    EXPECT_EQ(form->BoxLeft, 150);
    EXPECT_EQ(form->BoxRight, 150 + form->CaptionTextWidth());
}

// A release without a press on the picture before it (the press went to
// another window, say) runs the branch that Deselected chooses.
struct LoneReleaseCase {
    const char* name;
    bool deselected;
    Box box;
    Box after;
};

class LoneRelease : public BoxMouse, public ::testing::WithParamInterface<LoneReleaseCase> {};

TEST_P(LoneRelease, RunsTheBranchThatDeselectedChooses)
{
    const LoneReleaseCase& c = GetParam();
    form->BoxLeft = c.box.left;
    form->BoxTop = c.box.top;
    form->BoxRight = c.box.right;
    form->BoxBottom = c.box.bottom;
    // Planted sizes that match none of the boxes. Afterwards they show whether the release wrote
    // the cache: the selected branch must replace them, the deselected one must leave the 77
    // alone.
    form->BoxWidth = 77;
    form->BoxHeight = 11;
    // The handles are hidden first so that the selected branch has to show them itself. Otherwise
    // the check below would pass even if the release did nothing to them.
    form->ShowHandles(false);
    form->Deselected = c.deselected;
    const platform::Bitmap before = form->Image1->picture();

    // Straight to the picture: no press came before this release.
    QMouseEvent lone(QEvent::MouseButtonRelease, QPointF(300, 300), form->Image1->mapToGlobal(QPointF(300, 300)),
                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The event goes to the control directly, with no button left in its held-buttons argument, as
    // in a real release of the last button. The point (300, 300) lies outside all the boxes tried
    // here, and the branch taken still depends on Deselected alone.
    QApplication::sendEvent(form->Image1, &lone);

    EXPECT_FALSE(form->Moving);
    EXPECT_EQ(box(), c.after);
    EXPECT_EQ(pictureCursor(), Qt::ArrowCursor);
    if (c.deselected) {
        EXPECT_TRUE(handlesHidden());
        EXPECT_TRUE(showsPlainLook());
        EXPECT_EQ(form->BoxWidth, 77) << "the plain branch caches nothing";
    } else {
        // Handles shown where the box stood, its size cached before the
        // correction, nothing drawn.
        EXPECT_TRUE(handlesShown());
        EXPECT_TRUE(handlesStandAt(c.box));
        // For the box from 1 to 126 the cached width is 125, although the corrected box from 3 to
        // 126 is only 123 wide. A later drag takes its size from this cache.
        EXPECT_EQ(form->BoxWidth, caption::boxWidth(c.box));
        EXPECT_EQ(form->BoxHeight, caption::boxHeight(c.box));
        EXPECT_TRUE(samePixels(form->Image1->picture(), before));
    }
    EXPECT_TRUE(screenShowsPicture());
}

// The limits here are 3 at the left and 372 at the bottom. The last case repeats the box of the
// second one with Deselected set, and its left edge must stay at 1 because that branch corrects
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Boxes, LoneRelease,
    ::testing::Values(LoneReleaseCase{"selected_within_limits", false, kDefaultBox, kDefaultBox},
                      LoneReleaseCase{"selected_past_the_left_limit", false, Box{1, 80, 126, 108}, Box{3, 80, 126, 108}},
                      LoneReleaseCase{"selected_past_the_bottom_limit", false, Box{100, 360, 225, 388},
                                      Box{100, 360, 225, 372}},
                      LoneReleaseCase{"deselected_past_the_left_limit", true, Box{1, 80, 126, 108}, Box{1, 80, 126, 108}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxMouse, MovesWithoutAPressDoNothing)
{
    const platform::Bitmap before = form->Image1->picture();
    // No press has set Moving, so neither the point inside the box nor the one outside it may
    // cause a step.
    moveTo(onPicture(150, 90));
    moveTo(onPicture(300, 200));
    EXPECT_EQ(box(), kDefaultBox);
    EXPECT_TRUE(samePixels(form->Image1->picture(), before));
}

TEST_F(BoxMouse, StepPastALimitStopsTheDragAndTheReleaseCorrectsThatEdge)
{
    press(onPicture(150, 90));
    moveTo(onPicture(60, 90));
    EXPECT_EQ(box(), (Box{10, 80, 135, 108}));
    // 52 - 50 puts the left edge at 2, one short of the limit 3. The step is still carried out and
    // drawn; the limit is tested on the box as it stands when the next move arrives, and that is
    // what stops the drag.
    moveTo(onPicture(52, 90));
    EXPECT_EQ(box(), (Box{2, 80, 127, 108}));
    // Every later move of this drag is ignored.
    moveTo(onPicture(200, 200));
    EXPECT_EQ(box(), (Box{2, 80, 127, 108}));
    EXPECT_EQ(statusLine(), "Rect Position: (2,80) (127,108)");

    release(onPicture(200, 200));
    EXPECT_EQ(box(), (Box{3, 80, 127, 108}));
    // The cache keeps the width of 127 - 2 = 125 from before the correction, while the corrected
    // box is 124 wide.
    EXPECT_EQ(form->BoxWidth, 125);
    EXPECT_EQ(form->BoxHeight, 28);
    // The handles stand where the box was drawn; nothing is redrawn.
    EXPECT_TRUE(handlesStandAt(Box{2, 80, 127, 108}));
    // Handle 0 stands two pixels left of the drawn edge: 2 - 2 = 0. Placed from the corrected edge
    // it would stand at 1.
    EXPECT_EQ(form->Shap[0]->pos(), QPoint(0, 92));
    EXPECT_EQ(statusLine(), "Rect Position: (2,80) (127,108)");
    EXPECT_TRUE(screenShowsPicture());
}

TEST_F(BoxMouse, TopLeftCornerIsCorrectedOneEdgePerRelease)
{
    press(onPicture(150, 90));
    // 51 - 50 and 11 - 10 put both edges at 1, past their limits of 3. The left edge is tested
    // before the top, so the first release repairs the left and the top has to wait for another
    // press and release.
    moveTo(onPicture(51, 11));
    EXPECT_EQ(box(), (Box{1, 1, 126, 29}));
    release(onPicture(51, 11));
    EXPECT_EQ(box(), (Box{3, 1, 126, 29}));

    // The top still breaks its limit: this drag's moves are all ignored.
    press(onPicture(60, 15));
    moveTo(onPicture(200, 200));
    EXPECT_EQ(box(), (Box{3, 1, 126, 29}));
    release(onPicture(200, 200));
    EXPECT_EQ(box(), (Box{3, 3, 126, 29}));
}

TEST_F(BoxMouse, PointerBeyondTheRightEdgeCountsAsTheEdge)
{
    // A narrow picture inside the window, so that the pointer can pass its edge.
    usePicture(makeTestPicture(400, 300));
    press(onPicture(110, 90));
    moveTo(onPicture(450, 90));
    // x is taken as the width 400: left = 400 - 10.
    EXPECT_EQ(box(), (Box{390, 80, 515, 108}));
    EXPECT_TRUE(showsSelectedLook());
    release(onPicture(450, 90));
    // The right limit is 400 - 8 = 392. Only the right edge goes back and the left one stays at
    // 390, so the correction leaves a box 2 pixels wide instead of shifting it.
    EXPECT_EQ(box(), (Box{390, 80, 392, 108}));
}

TEST_F(BoxMouse, PointerLeftOfThePictureTakesTheBoxToANegativeEdge)
{
    press(onPicture(150, 90));
    // Pointer positions are held back only at the right and the bottom. A negative x passes
    // through, giving -20 - 50 = -70 for the left edge and -70 + 125 = 55 for the right.
    moveTo(onPicture(-20, 90));
    EXPECT_EQ(box(), (Box{-70, 80, 55, 108}));
    EXPECT_TRUE(showsSelectedLook());
    // Returning to the starting point does not undo the step: with its left edge at -70 the box
    // already breaks a limit, so the move is ignored.
    moveTo(onPicture(150, 90));
    EXPECT_EQ(box(), (Box{-70, 80, 55, 108}));
    release(onPicture(150, 90));
    EXPECT_EQ(box(), (Box{3, 80, 55, 108}));
}

// ---- Selecting ----

TEST_F(BoxMouse, PressOutsideDeselectsAndTheReleaseShowsThePlainLook)
{
    press(onPicture(100, 90));  // on the frame's left line: outside
    EXPECT_TRUE(form->Deselected);
    EXPECT_FALSE(form->Moving);
    // The press only sets Deselected. Hiding the handles and drawing the plain look are left to
    // the release, so between the two the window still looks selected.
    EXPECT_TRUE(handlesShown());
    EXPECT_TRUE(showsSelectedLook());

    release(onPicture(100, 90));
    EXPECT_TRUE(handlesHidden());
    EXPECT_EQ(pictureCursor(), Qt::ArrowCursor);
    EXPECT_TRUE(showsPlainLook());
    EXPECT_TRUE(screenShowsPicture());
    EXPECT_EQ(box(), kDefaultBox);
}

TEST_F(BoxMouse, RightPressInsideDeselects)
{
    // Only a left press can grab the box. A right press takes the same path as one outside, even
    // at a point well inside.
    click(onPicture(150, 90), Qt::RightButton);
    EXPECT_TRUE(form->Deselected);
    EXPECT_FALSE(form->Moving);
    EXPECT_TRUE(handlesHidden());
    EXPECT_TRUE(showsPlainLook());
}

TEST_F(BoxMouse, DeselectedBoxIsDraggedAndKeepsThePlainLookWithoutCorrection)
{
    click(onPicture(400, 300));
    ASSERT_TRUE(form->Deselected);
    // A left press inside grabs a deselected box too, but leaves Deselected set. The release
    // therefore runs the plain branch: the left edge stays at 2 although the limit is 3, and the
    // handles stay hidden.
    press(onPicture(150, 90));
    EXPECT_TRUE(form->Moving);
    moveTo(onPicture(52, 90));
    EXPECT_EQ(box(), (Box{2, 80, 127, 108}));
    EXPECT_TRUE(showsSelectedLook());  // a drag step always draws the frame
    release(onPicture(52, 90));
    EXPECT_EQ(box(), (Box{2, 80, 127, 108}));
    EXPECT_TRUE(handlesHidden());
    EXPECT_TRUE(form->Deselected);
    EXPECT_EQ(pictureCursor(), Qt::ArrowCursor);
    EXPECT_TRUE(showsPlainLook());
    EXPECT_TRUE(screenShowsPicture());
}

TEST_F(BoxMouse, DoubleClickOutsideEndsDeselected)
{
    // The second press of the double-click lands outside as well and deselects again, so the box
    // cannot end up selected whatever the double-click itself does.
    doubleClick(onPicture(400, 300));
    EXPECT_TRUE(form->Deselected);
    EXPECT_TRUE(handlesHidden());
    EXPECT_TRUE(showsPlainLook());
    EXPECT_FALSE(form->Edit1->isEnabled());
}

TEST_F(BoxMouse, DoubleClickInsideADeselectedBoxSelectsItAgain)
{
    click(onPicture(400, 300));
    ASSERT_TRUE(form->Deselected);
    // The first press and release leave the box deselected, and the double-click then selects it
    // without opening the caption for editing. The second press starts a drag of no length, whose
    // release takes the selected branch; hence Moving is false and the handles are back in place.
    doubleClick(onPicture(150, 90));
    EXPECT_FALSE(form->Deselected);
    EXPECT_FALSE(form->Moving);
    EXPECT_TRUE(handlesShown());
    EXPECT_TRUE(handlesStandAt(kDefaultBox));
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_TRUE(screenShowsPicture());
    EXPECT_FALSE(form->Edit1->isEnabled());
}

TEST_F(BoxMouse, DoubleClickInsideTheSelectedBoxStartsEditingTheCaption)
{
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check below needs an active window.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_FALSE(form->Edit1->isEnabled());
    ASSERT_FALSE(form->BitBtn1->isEnabled());

    doubleClick(onPicture(150, 90));
    EXPECT_TRUE(form->Edit1->isEnabled());
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
    // The caret stands at the end with nothing selected, so typing adds to the caption instead of
    // replacing it: five characters and the x make six.
    EXPECT_EQ(form->Edit1->cursorPosition(), form->Edit1->text().size());
    EXPECT_FALSE(form->Edit1->hasSelectedText());
    // The box ends selected where it was.
    EXPECT_FALSE(form->Deselected);
    EXPECT_TRUE(handlesShown());
    EXPECT_EQ(box(), kDefaultBox);

    // Typing appends at the caret.
    QTest::keyClicks(form->Edit1, "x");
    EXPECT_TRUE(form->Edit1->text().endsWith("x"));
    EXPECT_EQ(form->Edit1->text().size(), 6);
}

// ---- Resizing with the handles ----

TEST_F(BoxMouse, RightMiddleHandleFollowsThePointerWithoutDrift)
{
    ASSERT_EQ(form->Shap[2]->pos(), QPoint(222, 92));
    const QPoint grabbed = onHandle(2);
    press(grabbed);
    EXPECT_TRUE(form->Resizing);
    // DownX and DownY hold the pressed point within the handle. The anchor is the handle's top
    // plus 3, here 92 + 3 = 95, the height around which every step of this drag centres the box.
    EXPECT_EQ(form->DownX, 3);
    EXPECT_EQ(form->DownY, 3);
    EXPECT_EQ(form->HandleAnchor[2], 95);

    moveTo(grabbed + QPoint(10, 0));
    // The right edge goes to 225 + 10 = 235. The new width 135 shared by five characters gives 27;
    // the bottom becomes the old top plus that, 80 + 27 = 107, and the top becomes 95 - 27 / 2 =
    // 82. The bottom still used the old top, so the height is 25 and not 27 for this one step.
    EXPECT_EQ(box(), (Box{100, 82, 235, 107}));
    EXPECT_EQ(form->Shap[2]->pos(), QPoint(232, 92));
    EXPECT_TRUE(handlesStandAt(box()));
    EXPECT_EQ(form->BoxWidth, 135);
    EXPECT_EQ(form->BoxHeight, 25);
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_EQ(form->Image1->canvas().font().height, 25);

    // One pixel further: the point is taken against where the handle now
    // stands, so the edge moves by that pixel only, and the height settles at
    // cs around the anchor.
    moveTo(grabbed + QPoint(11, 0));
    // Width 136 gives a share of 27 again, and the top is already 82, so the bottom comes to 82 +
    // 27 = 109. Measuring the pointer from the handle's old place would have added 11 to the edge
    // instead of 1.
    EXPECT_EQ(box(), (Box{100, 82, 236, 109}));
    EXPECT_EQ(statusLine(), "Rect Position: (100,82) (236,109)");
    moveTo(grabbed + QPoint(5, 7));
    EXPECT_EQ(box(), (Box{100, 82, 230, 108}));
    moveTo(grabbed + QPoint(40, -3));
    // The edge moves 35 pixels on from 230 to 265. Width 165 gives 33 per character: bottom 82 +
    // 33 = 115, top 95 - 16 = 79. The vertical part of the pointer's move plays no part.
    EXPECT_EQ(box(), (Box{100, 79, 265, 115}));
    EXPECT_TRUE(handlesStandAt(box()));
    EXPECT_EQ(statusLine(), "Rect Position: (100,79) (265,115)");
    EXPECT_TRUE(screenShowsPicture());

    release(grabbed + QPoint(40, -3));
    EXPECT_FALSE(form->Resizing);
    const int textWidth = form->CaptionTextWidth();
    EXPECT_GT(textWidth, 0);
    // The release replaces the dragged right edge with the left edge plus the text's width,
    // measured at the font height the drag ended with. Top and bottom stay as the last step left
    // them.
    EXPECT_EQ(box(), (Box{100, 79, 100 + textWidth, 115}));
    EXPECT_EQ(form->BoxWidth, textWidth);
    EXPECT_TRUE(handlesShown());
    EXPECT_TRUE(handlesStandAt(box()));
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_TRUE(screenShowsPicture());
    // The release does not write the status line.
    EXPECT_EQ(statusLine(), "Rect Position: (100,79) (265,115)");
}

TEST_F(BoxMouse, BottomRightCornerKeepsTheTopLeftCorner)
{
    const QPoint grabbed = onHandle(6);
    press(grabbed);
    moveTo(grabbed + QPoint(-35, 0));
    // The right edge goes to 225 - 35 = 190; the width 90 gives 18 per character, so the bottom is
    // 80 + 18 = 98. The next move changes only y, which this corner does not use, and the box
    // stays the same.
    EXPECT_EQ(box(), (Box{100, 80, 190, 98}));
    moveTo(grabbed + QPoint(-35, 30));
    EXPECT_EQ(box(), (Box{100, 80, 190, 98}));
    release(grabbed + QPoint(-35, 30));
    EXPECT_EQ(form->Image1->canvas().font().height, 18);
    EXPECT_EQ(box(), (Box{100, 80, 100 + form->CaptionTextWidth(), 98}));
    EXPECT_TRUE(showsSelectedLook());
}

TEST_F(BoxMouse, TopMiddleHandleTakesTheWidthFromTheText)
{
    const QPoint grabbed = onHandle(1);
    press(grabbed);
    EXPECT_EQ(form->HandleAnchor[1], 156);
    // The width must be read before the move. The step uses the text as measured at the old font
    // height, and its redraw then changes the font to the new box height, so a later reading would
    // give another number.
    const int textWidth = form->CaptionTextWidth();
    moveTo(grabbed + QPoint(0, -10));
    // Left is the anchor minus half the text's width, while right is the old left edge, 100, plus
    // the whole width. The two do not make a box exactly as wide as the text until the release
    // fits it.
    EXPECT_EQ(box(), (Box{156 - textWidth / 2, 70, 100 + textWidth, 108}));
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_TRUE(screenShowsPicture());
    release(grabbed + QPoint(0, -10));
    EXPECT_EQ(form->BoxRight, form->BoxLeft + form->CaptionTextWidth());
}

TEST_F(BoxMouse, RightButtonDragMakesNoStepButTheReleaseFitsAndRedraws)
{
    const QPoint grabbed = onHandle(2);
    press(grabbed, Qt::RightButton);
    // A right press does start a resize, but moves change the box only for the left button. The
    // release then fits the right edge and redraws, without writing the status line, which goes on
    // showing the old right edge 225.
    EXPECT_TRUE(form->Resizing);
    moveTo(grabbed + QPoint(40, 0));
    EXPECT_EQ(box(), kDefaultBox);
    release(grabbed + QPoint(40, 0), Qt::RightButton);
    EXPECT_EQ(box(), (Box{100, 80, 100 + form->CaptionTextWidth(), 108}));
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_EQ(statusLine(), "Rect Position: (100,80) (225,108)");
}

TEST_F(BoxMouse, EmptyCaptionKeepsTheHeightInAWidthStep)
{
    form->Edit1->setText(QString());
    // The handles are tried in turn on the same box, so from the second one on the box starts with
    // width 0. With no characters there is no share to take a height from, and the 28 pixels must
    // survive all three.
    for (int tag : {2, 6, 0}) {
        const Box before = box();
        const QPoint grabbed = onHandle(tag);
        press(grabbed);
        moveTo(grabbed + QPoint(10, 0));
        EXPECT_EQ(caption::boxHeight(box()), caption::boxHeight(before)) << "handle " << tag;
        EXPECT_EQ(form->BoxHeight, caption::boxHeight(before)) << "handle " << tag;
        EXPECT_TRUE(showsSelectedLook()) << "handle " << tag;
        release(grabbed + QPoint(10, 0));
        // The release fits the right edge to the empty text's width, 0.
        EXPECT_EQ(form->BoxRight, form->BoxLeft) << "handle " << tag;
    }
}

TEST_F(BoxMouse, BoxThatAHandleCarriedPastALimitCannotBeDraggedUntilCorrected)
{
    // Handle drags know no limits: the left middle handle takes the left edge to 1.
    const QPoint grabbed = onHandle(0);
    press(grabbed);
    moveTo(grabbed + QPoint(-99, 0));
    release(grabbed + QPoint(-99, 0));
    ASSERT_EQ(form->BoxLeft, 1);
    // Taken after the release, because fitting the text changes the right edge once more.
    const Box carried = box();

    press(onPicture(carried.left + 20, carried.top + 10));
    EXPECT_TRUE(form->Moving);
    moveTo(onPicture(carried.left + 120, carried.top + 60));
    // The left edge 1 already breaks the limit 3 when the drag begins, so not even the first move
    // takes effect. The release then moves that edge to 3 and leaves the other three alone.
    EXPECT_EQ(box(), carried);
    release(onPicture(carried.left + 120, carried.top + 60));
    EXPECT_EQ(box(), (Box{3, carried.top, carried.right, carried.bottom}));
}

// ---- Redrawing only what changed ----

class PartialRedraw : public BoxMouse, public ::testing::WithParamInterface<platform::PixelFormat> {};

TEST_P(PartialRedraw, SequenceOfStepsGivesThePixelsOfFullRedraws)
{
    usePicture(makeTestPicture(690, 404, GetParam()));
    ASSERT_TRUE(showsSelectedLook());

    // Box drag along a path.
    press(onPicture(150, 90));
    // The path mixes short steps, where the old and new box overlap, with jumps that leave the old
    // place entirely. A partial redraw has to clean up properly in both. ASSERT stops at the first
    // wrong picture, since later steps would only build on it.
    for (const QPoint to : {QPoint(170, 100), QPoint(240, 160), QPoint(235, 158), QPoint(400, 300), QPoint(300, 120)}) {
        moveTo(onPicture(to.x(), to.y()));
        ASSERT_TRUE(showsSelectedLook()) << to.x() << "," << to.y();
        ASSERT_TRUE(screenShowsPicture()) << to.x() << "," << to.y();
    }
    release(onPicture(300, 120));
    ASSERT_TRUE(showsSelectedLook());

    // Steps of several handles, each ending with the fitting release.
    for (const auto& [tag, by] : std::vector<std::pair<int, QPoint>>{
             {2, QPoint(30, 0)}, {6, QPoint(-20, 5)}, {1, QPoint(0, -12)}, {0, QPoint(-25, 0)}, {4, QPoint(15, 0)}}) {
        // Read anew for each handle, because the previous release fitted the box and moved all the
        // handles.
        const QPoint grabbed = onHandle(tag);
        press(grabbed);
        for (int step = 1; step <= 3; ++step) {
            // Each target is counted from the first pressed point: (30, 0) gives 10, 20 and 30
            // pixels. The third step reaches the whole offset, where the release follows.
            moveTo(grabbed + by * step / 3);
            ASSERT_TRUE(showsSelectedLook()) << "handle " << tag << " step " << step;
            ASSERT_TRUE(screenShowsPicture()) << "handle " << tag << " step " << step;
        }
        release(grabbed + by);
        ASSERT_TRUE(showsSelectedLook()) << "handle " << tag;
        ASSERT_TRUE(screenShowsPicture()) << "handle " << tag;
    }

    // Deselect, reselect, and a colour change drawn over the current picture.
    click(onPicture(600, 350));
    ASSERT_TRUE(showsPlainLook());
    ASSERT_TRUE(screenShowsPicture());
    // A double-click outside the box leaves it deselected, so the plain look must still be there.
    doubleClick(onPicture(600, 350));
    ASSERT_TRUE(showsPlainLook());
    form->TextColor = 0x00FF00;
    // Draws the caption in the new colour straight onto the working picture, with no clean copy
    // before it. The drag that follows must remove this drawing as well as its own steps.
    form->DrawCaption(form->BoxLeft, form->BoxTop, caption::boxHeight(box()));
    press(onPicture(form->BoxLeft + 2, form->BoxTop + 2));
    moveTo(onPicture(form->BoxLeft + 40, form->BoxTop + 30));
    ASSERT_TRUE(showsSelectedLook());
    ASSERT_TRUE(screenShowsPicture());
    release(onPicture(form->BoxLeft + 40, form->BoxTop + 30));
    ASSERT_TRUE(showsPlainLook());
    ASSERT_TRUE(screenShowsPicture());
}

// The test names carry the enum's numeric value after the word bits.
INSTANTIATE_TEST_SUITE_P(Formats, PartialRedraw,
                         ::testing::Values(platform::PixelFormat::Bgr24, platform::PixelFormat::Indexed8,
                                           platform::PixelFormat::Rgb565),
                         [](const auto& info) { return "bits" + std::to_string(int(info.param)); });

TEST_F(BoxMouse, DragStepTouchesOnlyTheBoxArea)
{
    usePicture(makeTestPicture(2400, 1600));
    const platform::Bitmap clean = form->BackImage->picture();
    press(onPicture(150, 90));
    moveTo(onPicture(170, 100));
    moveTo(onPicture(180, 110));
    const QRect drawn = form->Image1->canvas().drawnArea();
    EXPECT_FALSE(drawn.isEmpty());
    // The picture is far larger than these bounds, so a step that copied or redrew all of it would
    // fail here. The 400 x 100 leaves room around a box of 125 x 28 for more than one of its
    // positions.
    EXPECT_LT(drawn.width(), 400);
    EXPECT_LT(drawn.height(), 100);
    // The last pointer (180, 110) minus the grab point (50, 10) puts the box at (130, 100). The
    // recorded area must cover it whole, since CopyCleanPicture below has to remove everything
    // drawn.
    EXPECT_TRUE(drawn.contains(QRect(130, 100, 125, 28)));
    release(onPicture(180, 110));
    EXPECT_TRUE(showsSelectedLook());
    // Bringing back the clean picture after the drag leaves no trace of it.
    form->CopyCleanPicture();
    EXPECT_TRUE(samePixels(form->Image1->picture(), clean));
}

TEST_F(BoxMouse, NewPictureIsCopiedWholeAtTheNextRedraw)
{
    // The working picture is replaced first and the clean one after, as
    // opening a file does: nothing of the first may survive the redraw.
    form->Image1->setPicture(platform::Bitmap(500, 300, platform::PixelFormat::Bgr24));
    const platform::Bitmap opened = makeTestPicture(500, 300);
    form->BackImage->setPicture(opened);
    reference->Image1->setPicture(opened);
    reference->BackImage->setPicture(opened);
    // Setting a picture has to mark its whole area as drawn, although nothing was drawn on the
    // canvas. The redraw relies on that record; with only the box area in it, the pixels of the
    // first bitmap would remain everywhere else.
    EXPECT_EQ(form->Image1->canvas().drawnArea(), QRect(0, 0, 500, 300));
    form->RedrawSelected();
    EXPECT_TRUE(showsSelectedLook());
    EXPECT_TRUE(screenShowsPicture());
}

}  // namespace
