// The view of the picture: actual size, fitted to the window, or zoomed in
// steps with scroll bars; and bringing the caption box back into sight.
#include "app/form1.h"
#include "caption/box_drag.h"
#include "platform/application.h"
#include "platform/image_control.h"
#include "platform/panel.h"
#include "platform/shape.h"
#include "ui_form1.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>

namespace {

// The layout's own place of the picture in the panel.
const QPoint kActualSizePlace(1, 1);

int clampToWindow(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, -(1 << 28), 1 << 28));
}

}  // namespace

void TForm1::BindViewCommands()
{
    View1 = ui->View1;
    ActualSize1 = ui->ActualSize1;
    FitWindow1 = ui->FitWindow1;
    ZoomIn1 = ui->ZoomIn1;
    ZoomOut1 = ui->ZoomOut1;
    FindBox1 = ui->FindBox1;
    // Ctrl++ is Ctrl+Shift+= on most keyboards; both zoom in.
    ZoomIn1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});

    const auto bind = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { platform::runHandler([&] { (this->*handler)(); }); });
    };
    bind(ActualSize1, &TForm1::ActualSize1Click);
    bind(FitWindow1, &TForm1::FitWindow1Click);
    bind(ZoomIn1, &TForm1::ZoomIn1Click);
    bind(ZoomOut1, &TForm1::ZoomOut1Click);
    bind(FindBox1, &TForm1::FindBox1Click);

    connect(Panel1, &platform::Panel::zoomWheel, this, platform::guardedSlot(this, &TForm1::Panel1ZoomWheel));
    // Only a view that is not the actual size depends on the panel's size and
    // on the picture's; the actual size keeps the layout's own behaviour.
    const auto relayout = [this] {
        if (View.mode != view::ViewMode::ActualSize)
            platform::runHandler([this] { ApplyView(); });
    };
    connect(Panel1, &platform::Panel::resized, this, relayout);
    connect(Image1, &platform::ImageControl::pictureReplaced, this, [this, relayout] {
        // A new picture is shown from its top-left corner.
        View.scroll = QPoint();
        relayout();
    });
    const auto scrolled = [this] {
        if (View.mode == view::ViewMode::ActualSize)
            return;
        View.scroll = QPoint(Panel1->horizontalScrollBar()->value(), Panel1->verticalScrollBar()->value());
        platform::runHandler([this] { ApplyView(); });
    };
    connect(Panel1->horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
    connect(Panel1->verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
}

view::Zoom TForm1::CurrentZoom() const
{
    return View.mode == view::ViewMode::ActualSize ? view::Zoom{} : View.zoom;
}

void TForm1::ApplyView()
{
    ActualSize1->setChecked(View.mode == view::ViewMode::ActualSize);
    FitWindow1->setChecked(View.mode == view::ViewMode::Fit);
    if (View.mode == view::ViewMode::ActualSize) {
        View.zoom = {};
        View.scroll = QPoint();
        Panel1->setScrollBarsShown(false, false);
        Image1->setActualSize();
        Image1->move(kActualSizePlace);
        PositionHandles();
        StatusPanels[1]->clear();
        return;
    }

    const QSize picture(Image1->picture().width(), Image1->picture().height());
    const QRect area = Panel1->contentsRect();
    if (View.mode == view::ViewMode::Fit)
        View.zoom = view::fitZoom(picture, area.size());
    const view::Layout layout = view::layoutView(picture, View.zoom, area, Panel1->scrollBarExtent(), View.scroll);
    View.scroll = layout.scroll;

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
    Image1->setScaledView(View.zoom, shown.topLeft() - layout.origin);
    Image1->setGeometry(shown);
    PositionHandles();
    StatusPanels[1]->setText(view::zoomText(View.zoom));
}

void TForm1::ZoomTo(view::Zoom zoom, QPoint anchor)
{
    const view::Zoom from = CurrentZoom();
    if (View.mode == view::ViewMode::Zoomed && zoom == from)
        return;
    const QPoint origin = Image1->pos() - Image1->viewOffset();
    View.scroll = view::scrollKeeping(anchor, origin, from, zoom, Panel1->contentsRect().topLeft());
    View.mode = view::ViewMode::Zoomed;
    View.zoom = zoom;
    ApplyView();
}

void TForm1::ActualSize1Click()
{
    View = view::ViewState{};
    ApplyView();
}

void TForm1::FitWindow1Click()
{
    View.mode = view::ViewMode::Fit;
    View.scroll = QPoint();
    ApplyView();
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

// Moves the box, keeping its size, to 10 picture pixels inside the top-left
// corner of the part of the picture in sight, selected: one move step there
// and the release of that drag.
void TForm1::FindBox1Click()
{
    if (!BackImage)
        return;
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
            Shap[i]->move(HandleWindowPlace(HandlePlaces[i]));
}

caption::HandlePlace TForm1::HandlePicturePlace(const platform::Shape* handle) const
{
    if (!Image1->isScaled())
        return {handle->left(), handle->top()};
    return HandlePlaces[std::size_t(handle->Tag)];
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
