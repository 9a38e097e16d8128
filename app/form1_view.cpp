// The view of the picture: actual size, fitted to the window, or zoomed in
// steps with scroll bars; and bringing the caption box back into sight.
#include "app/form1.h"
#include "app/form1_state.h"
#include "caption/box_drag.h"
#include "platform/image_control.h"
#include "platform/panel.h"
#include "platform/shape.h"

#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>

namespace {

// The layout's own place of the picture in the panel.
const QPoint kActualSizePlace(1, 1);

// The pixels a box covers: its right and bottom edges are outside.
QRect boxRect(const caption::Box& box)
{
    return QRect(QPoint(box.left, box.top), QPoint(caption::edgeDifference(box.right, 1),
                                                   caption::edgeDifference(box.bottom, 1)));
}

int clampToWindow(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, -(1 << 28), 1 << 28));
}

}  // namespace

// Only a view that is not the actual size depends on the panel's size and on
// the picture's; the actual size keeps the layout's own behaviour.
void TForm1::Panel1Resize()
{
    if (state_->View.mode != view::ViewMode::ActualSize)
        ApplyView();
}

void TForm1::Image1PictureReplaced()
{
    // A new picture is shown from its top-left corner.
    state_->View.scroll = QPoint();
    Panel1Resize();
}

void TForm1::Panel1Scroll()
{
    if (state_->View.mode == view::ViewMode::ActualSize)
        return;
    state_->View.scroll = QPoint(Panel1->horizontalScrollBar()->value(), Panel1->verticalScrollBar()->value());
    ApplyView();
}

view::Zoom TForm1::CurrentZoom() const
{
    return state_->View.mode == view::ViewMode::ActualSize ? view::Zoom{} : state_->View.zoom;
}

void TForm1::ApplyView()
{
    view::ViewState& chosen = state_->View;
    ActualSize1->setChecked(chosen.mode == view::ViewMode::ActualSize);
    FitWindow1->setChecked(chosen.mode == view::ViewMode::Fit);
    if (chosen.mode == view::ViewMode::ActualSize) {
        chosen.zoom = {};
        chosen.scroll = QPoint();
        Panel1->setScrollBarsShown(false, false);
        Image1->setActualSize();
        Image1->move(kActualSizePlace);
        PositionHandles();
        StatusPanels[1]->clear();
        return;
    }

    const QSize picture(Image1->picture().width(), Image1->picture().height());
    const QRect area = Panel1->contentsRect();
    if (chosen.mode == view::ViewMode::Fit)
        chosen.zoom = view::fitZoom(picture, area.size());
    const view::Layout layout = view::layoutView(picture, chosen.zoom, area, Panel1->scrollBarExtent(), chosen.scroll);
    chosen.scroll = layout.scroll;

    // Setting the bars must not come back here as a scroll.
    for (const auto& [bar, maximum, page, value] :
         {std::tuple{Panel1->horizontalScrollBar(), layout.maxScroll.x(), layout.viewport.width(), layout.scroll.x()},
          std::tuple{Panel1->verticalScrollBar(), layout.maxScroll.y(), layout.viewport.height(), layout.scroll.y()}}) {
        const QSignalBlocker quiet(bar);
        bar->setRange(0, maximum);
        bar->setPageStep(std::max(1, page));
        bar->setSingleStep(std::max(1, page / 20));
        bar->setValue(value);
    }
    Panel1->setScrollBarsShown(layout.horizontalBar, layout.verticalBar);

    const QRect shown = QRect(layout.origin, layout.scaled) & layout.viewport;
    Image1->setCleanPicture(BackImage);
    Image1->setScaledView(chosen.zoom, shown.topLeft() - layout.origin);
    Image1->setGeometry(shown);
    PositionHandles();
    StatusPanels[1]->setText(view::zoomText(chosen.zoom));
}

void TForm1::ZoomTo(view::Zoom zoom, QPoint anchor)
{
    const view::Zoom from = CurrentZoom();
    if (state_->View.mode == view::ViewMode::Zoomed && zoom == from)
        return;
    const QPoint origin = Image1->pos() - Image1->viewOffset();
    state_->View.scroll = view::scrollKeeping(anchor, origin, from, zoom, Panel1->contentsRect().topLeft());
    state_->View.mode = view::ViewMode::Zoomed;
    state_->View.zoom = zoom;
    ApplyView();
}

void TForm1::ActualSize1Click()
{
    state_->View = view::ViewState{};
    ApplyView();
    state_->Settings.fitWindow = false;
    RememberSettings();
}

void TForm1::FitWindow1Click()
{
    state_->View.mode = view::ViewMode::Fit;
    state_->View.scroll = QPoint();
    ApplyView();
    state_->Settings.fitWindow = true;
    RememberSettings();
}

void TForm1::ZoomIn1Click()
{
    ZoomTo(view::zoomIn(CurrentZoom()), Panel1->contentsRect().center());
}

void TForm1::ZoomOut1Click()
{
    ZoomTo(view::zoomOut(CurrentZoom()), Panel1->contentsRect().center());
}

void TForm1::Panel1ZoomWheel(int notches, QPoint position)
{
    view::Zoom zoom = CurrentZoom();
    for (int i = 0; i < std::abs(notches); ++i)
        zoom = notches > 0 ? view::zoomIn(zoom) : view::zoomOut(zoom);
    ZoomTo(zoom, position);
}

// A box on the picture is only brought into sight. A box off the picture
// is moved, keeping its size, to 10 picture pixels inside the top-left
// corner of the part of the picture in sight, selected: one move step there
// and the release of that drag.
void TForm1::FindBox1Click()
{
    if (!BackImage)
        return;
    if (boxRect(box()).intersects(QRect(0, 0, Image1->picture().width(), Image1->picture().height()))) {
        ScrollBoxIntoSight();
        return;
    }
    const QPoint corner = Image1->toPicture(QPoint(0, 0));
    const QPoint inside(std::max(0, corner.x()) + 10, std::max(0, corner.y()) + 10);
    const caption::Box moved =
        caption::boxUnderPointer({inside.x(), inside.y()}, {0, 0}, caption::boxWidth(box()), caption::boxHeight(box()));

    CopyCleanPicture();
    DrawFrame(moved.left, moved.top, moved.right, moved.bottom);
    setBox(moved);
    DrawCaption(BoxLeft, BoxTop, caption::boxHeight(box()));
    ShowRectPosition();

    Deselected = false;
    Moving = false;
    ShowHandles(true);
    cacheBoxSize();
    setBox(caption::correctFirstBrokenLimit(box(), caption::dragLimits(Image1->picture().width(),
                                                                       Image1->picture().height())));
    Image1->setCursor(Qt::ArrowCursor);
    RecordCaptionStep();
}

void TForm1::ScrollBoxIntoSight()
{
    const QRect wanted = boxRect(box()) & QRect(0, 0, Image1->picture().width(), Image1->picture().height());
    // The part of the picture control that the panel does not cut off.
    const QRect shown = Image1->rect() & Panel1->contentsRect().translated(-Image1->pos());
    const QRect inSight(Image1->toPicture(shown.topLeft()), Image1->toPicture(shown.bottomRight()));
    if (inSight.contains(wanted))
        return;
    // The actual size has no scroll bars: the same scale zoomed does.
    if (state_->View.mode == view::ViewMode::ActualSize) {
        state_->View.mode = view::ViewMode::Zoomed;
        state_->View.zoom = view::Zoom{};
    }
    // The box's middle in the middle of the panel, as far as the bars reach.
    const QRect onScreen = view::windowRectCovering(wanted, CurrentZoom());
    const QSize area = Panel1->contentsRect().size();
    state_->View.scroll = onScreen.center() - QPoint(area.width() / 2, area.height() / 2);
    ApplyView();
}

// ---- Handles at every zoom ----

QPoint TForm1::HandleWindowPlace(const caption::HandlePlace& place) const
{
    if (!Image1->isScaled())
        return {place.left, place.top};
    // A handle at one picture pixel per window pixel is centred on the
    // picture pixel 2 right and down of its place; scaled, it is centred on
    // that pixel's window pixel, keeping its 7 x 7 window pixels.
    const view::Zoom zoom = Image1->zoom();
    const QPoint origin = Image1->pos() - Image1->viewOffset();
    const std::int64_t x = origin.x() + view::windowPixel(std::int64_t(place.left) + 2, zoom) - 3;
    const std::int64_t y = origin.y() + view::windowPixel(std::int64_t(place.top) + 2, zoom) - 3;
    return {clampToWindow(x), clampToWindow(y)};
}

void TForm1::PositionHandles()
{
    for (std::size_t i = 0; i < Shap.size(); ++i)
        if (Shap[i])
            Shap[i]->move(HandleWindowPlace(state_->HandlePlaces[i]));
}

caption::HandlePlace TForm1::HandlePicturePlace(const platform::Shape* handle) const
{
    if (!Image1->isScaled())
        return {handle->left(), handle->top()};
    return state_->HandlePlaces[std::size_t(handle->Tag)];
}

QPoint TForm1::HandlePointInPicture(const platform::Shape* handle, int x, int y) const
{
    if (!Image1->isScaled())
        return {x, y};
    // The picture pixel under the pointer, against a handle standing at its
    // place at one picture pixel per window pixel (which covers the picture
    // from one pixel left of and above its place).
    const QPoint origin = Image1->pos() - Image1->viewOffset();
    const QPoint under = view::toPicture(handle->pos() + QPoint(x, y) - origin, Image1->zoom());
    const caption::HandlePlace place = HandlePicturePlace(handle);
    return {clampToWindow(std::int64_t(under.x()) - place.left + 1), clampToWindow(std::int64_t(under.y()) - place.top + 1)};
}

// The handle handlers work in picture pixels at every zoom: each point comes
// to them as if the handle stood at one picture pixel per window pixel.
void TForm1::Shap_WindowMouseDown(platform::Shape* sender, platform::MouseButton button, platform::ShiftState shift,
                                  int x, int y)
{
    const QPoint point = HandlePointInPicture(sender, x, y);
    Shap_MouseDown(sender, button, shift, point.x(), point.y());
}

void TForm1::Shap_WindowMouseMove(platform::Shape* sender, platform::ShiftState shift, int x, int y)
{
    const QPoint point = HandlePointInPicture(sender, x, y);
    Shap_MouseMove(sender, shift, point.x(), point.y());
}

void TForm1::Shap_WindowMouseUp(platform::Shape* sender, platform::MouseButton button, platform::ShiftState shift,
                                int x, int y)
{
    const QPoint point = HandlePointInPicture(sender, x, y);
    Shap_MouseUp(sender, button, shift, point.x(), point.y());
}
