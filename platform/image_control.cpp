/*
 * Paints a picture either pixel for pixel or scaled, and reports mouse events in picture
 * coordinates. In the scaled view each exposed rectangle is composed in an off-screen image: a
 * cached scaled copy of the clean picture where usable, the area drawn on the canvas scaled over
 * it, and the frame mark on top. Client coordinates are scaled coordinates minus offset_. The
 * canvas's dirty area decides what is repainted, its drawn area what is scaled afresh, and the
 * generation counter tells when the cached copy is out of date.
 */
#include "platform/image_control.h"

#include "core/bitmap_qimage.h"
#include "core/picture_scaling.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Above this zoom a window pixel shows at most a few picture pixels, and
// scaling what is shown costs little: a scaled copy of the whole clean
// picture would only take memory.
bool worthAScaledCopy(view::Zoom zoom)
{
    // True at one third or less: 1/3 gives 3 <= 3, while 1/2 gives 3 <= 2 and gets no copy.
    return zoom.num * 3 <= zoom.den;
}

bool sameLayout(const Bitmap& a, const Bitmap& b)
{
    // Palettes matter only for indexed formats, where equal pixel values could otherwise stand for
    // different colours.
    return a.width() == b.width() && a.height() == b.height() && a.format() == b.format()
        && (!isIndexed(a.format()) || a.palette() == b.palette());
}

}  // namespace

ImageControl::ImageControl(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent must cover the whole exposed region
    // itself, including what lies outside the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void ImageControl::setPicture(const Bitmap& bitmap)
{
    picture_ = bitmap;
    pictureChanged();
}

void ImageControl::setPicture(Bitmap&& bitmap)
{
    picture_ = std::move(bitmap);
    pictureChanged();
}

void ImageControl::pictureChanged()
{
    // The pending dirty area belongs to the old picture and is thrown away, as update() below
    // repaints everything. The whole picture counts as drawn, so a scaled view takes none of it
    // from the clean copy until the canvas's drawn area shrinks again.
    canvas_.setTarget(&picture_);
    canvas_.takeDirtyRect();
    canvas_.markWholePictureDrawn();
    frameMark_.reset();
    ++generation_;
    if (autoSize_ && !scaled_)
        resize(picture_.width(), picture_.height());
    update();
    emit pictureReplaced();
}

void ImageControl::setAutoSize(bool on)
{
    autoSize_ = on;
    if (on && !scaled_)
        resize(picture_.width(), picture_.height());
}

void ImageControl::updateChanged()
{
    const QRect changed = canvas_.takeDirtyRect();
    if (changed.isEmpty())
        return;
    if (scaled_)
        updateWindowRect(view::windowRectCovering(changed, zoom_));
    else
        update(changed);
}

// ---- Scaled view ----

void ImageControl::setScaledView(view::Zoom zoom, QPoint offset)
{
    if (scaled_ && zoom == zoom_ && offset == offset_)
        return;
    scaled_ = true;
    zoom_ = zoom;
    offset_ = offset;
    // Frees the memory while zoomed in; scaledClean() makes the copy again when it is next needed.
    if (!worthAScaledCopy(zoom_))
        scaledClean_ = QImage();
    update();
}

void ImageControl::setActualSize()
{
    if (!scaled_)
        return;
    scaled_ = false;
    zoom_ = {};
    offset_ = QPoint();
    scaledClean_ = QImage();
    if (autoSize_)
        resize(picture_.width(), picture_.height());
    update();
}

QPoint ImageControl::toPicture(QPoint client) const
{
    // The offset is added before scaling back: with an offset of (200, 0), client point (10, 0) is
    // scaled pixel (210, 0).
    return scaled_ ? view::toPicture(client + offset_, zoom_) : client;
}

void ImageControl::setCleanPicture(const ImageControl* clean)
{
    if (clean_ == clean)
        return;
    // Two controls can have the same generation number, so a change of control has to invalidate
    // the copy by itself. The value -1 matches no control, because the counter starts at 0 and
    // goes up.
    clean_ = clean;
    scaledClean_ = QImage();
    scaledCleanGeneration_ = -1;
}

void ImageControl::setFrameMark(const Edges& frame)
{
    if (frameMark_ == frame)
        return;
    // Must be read before frameMark_ changes, or the old lines would stay on the screen.
    const QRect before = frameMarkWindowRect();
    frameMark_ = frame;
    if (!scaled_)
        return;
    // Only the lines change: repaint them, not the box they surround.
    QRegion lines;
    for (const QRect& frame : {before, frameMarkWindowRect()}) {
        if (frame.isEmpty())
            continue;
        lines += QRect(frame.left(), frame.top(), frame.width(), 1);
        lines += QRect(frame.left(), frame.bottom(), frame.width(), 1);
        lines += QRect(frame.left(), frame.top(), 1, frame.height());
        lines += QRect(frame.right(), frame.top(), 1, frame.height());
    }
    update(lines & rect());
}

void ImageControl::clearFrameMark()
{
    if (!frameMark_)
        return;
    const QRect before = frameMarkWindowRect();
    frameMark_.reset();
    if (scaled_ && !before.isEmpty())
        update(before & rect());
}

void ImageControl::updateWindowRect(const QRect& scaledRect)
{
    // One pixel more all round: the frame's lines stand on the middle of
    // their picture pixels, which may lie a window pixel outside.
    const QRect area = scaledRect.translated(-offset_).adjusted(-1, -1, 1, 1) & rect();
    if (!area.isEmpty())
        update(area);
}

// The frame's lines in client coordinates: the window pixels of the box's
// first and last rows and columns. Empty when the box has no inside, as the
// frame drawn in the picture then has no line either.
QRect ImageControl::frameMarkWindowRect() const
{
    if (!frameMark_ || !scaled_)
        return {};
    const std::optional<Edges> edges = normalisedEdges(*frameMark_);
    if (!edges)
        return {};
    // At a high zoom a distant edge may not fit an int. Limiting both ends to 2^28 also keeps the
    // width, at most 2^29 + 1, within range.
    const auto clamp = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, -(1 << 28), 1 << 28)); };
    const QPoint first(clamp(view::windowPixel(edges->left, zoom_) - offset_.x()),
                       clamp(view::windowPixel(edges->top, zoom_) - offset_.y()));
    // The right and bottom edges lie one past the box: edges 10 and 20 make picture column 19 the
    // last one. The subtraction is done in 64 bits so that it cannot overflow.
    const QPoint last(clamp(view::windowPixel(std::int64_t(edges->right) - 1, zoom_) - offset_.x()),
                      clamp(view::windowPixel(std::int64_t(edges->bottom) - 1, zoom_) - offset_.y()));
    return QRect(first, last);
}

bool ImageControl::cleanCopyUsable() const
{
    // clean_ turns null when the other control is destroyed, and the picture is then scaled
    // directly.
    return worthAScaledCopy(zoom_) && clean_ && sameLayout(clean_->picture(), picture_);
}

const QImage& ImageControl::scaledClean()
{
    const QSize size = view::scaledSize(QSize(picture_.width(), picture_.height()), zoom_);
    // Call this only when cleanCopyUsable() holds, since clean_ is used without a test. Only
    // setPicture on the clean control raises its generation, so pixels changed there in place do
    // not cause a new copy.
    if (scaledCleanGeneration_ != clean_->pictureGeneration() || scaledCleanZoom_ != zoom_
        || scaledClean_.size() != size) {
        scaledClean_ = QImage(size, QImage::Format_RGB32);
        scalePicture(clean_->picture(), zoom_, QRect(QPoint(0, 0), size), scaledClean_, QPoint(0, 0));
        scaledCleanZoom_ = zoom_;
        scaledCleanGeneration_ = clean_->pictureGeneration();
    }
    return scaledClean_;
}

void ImageControl::paintScaled(QPainter& painter, const QRect& area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    // The scaled picture's place in client coordinates: an offset of (30, 0) puts its left edge at
    // x = -30.
    const QRect pictureArea(-offset_, view::scaledSize(QSize(picture_.width(), picture_.height()), zoom_));
    const QRect shown = area & pictureArea;
    // A new QImage has undefined pixels. The fill is skipped when the picture covers the whole
    // area, because each pixel is then written below.
    if (shown != area)
        image.fill(palette().window().color());
    if (!shown.isEmpty()) {
        const QRect scaledRect = shown.translated(offset_);
        const QPoint at = shown.topLeft() - area.topLeft();
        if (cleanCopyUsable()) {
            const QImage& clean = scaledClean();
            // Rows can be copied as they are because both images are Format_RGB32 at the same
            // zoom.
            for (int y = 0; y < scaledRect.height(); ++y)
                std::memcpy(reinterpret_cast<QRgb*>(image.scanLine(at.y() + y)) + at.x(),
                            reinterpret_cast<const QRgb*>(clean.constScanLine(scaledRect.top() + y)) + scaledRect.left(),
                            std::size_t(scaledRect.width()) * sizeof(QRgb));
            // Only what was drawn since the clean picture came back differs from it.
            const QRect drawn = view::windowRectCovering(canvas_.drawnArea(), zoom_) & scaledRect;
            if (!drawn.isEmpty())
                scalePicture(picture_, zoom_, drawn, image, at + (drawn.topLeft() - scaledRect.topLeft()));
        } else {
            scalePicture(picture_, zoom_, scaledRect, image, at);
        }
    }
    // Comes last, as the steps above would paint over the lines.
    drawFrameMark(image, area.topLeft());
    painter.drawImage(area.topLeft(), image);
}

// The frame as the picture's frame is drawn, one window pixel wide: red, with
// white on every other pixel along the outline clockwise from the top-left.
void ImageControl::drawFrameMark(QImage& image, QPoint imageOrigin) const
{
    const QRect frame = frameMarkWindowRect().translated(-imageOrigin);
    // Without a mark the rectangle is null and stays so when moved; a frame of a single pixel has
    // width 1 and is still drawn.
    if (frame.isNull())
        return;
    constexpr QRgb kRed = 0xFFFF0000u;
    constexpr QRgb kWhite = 0xFFFFFFFFu;
    const QRect bounds = image.rect();
    // Only the part of each run inside the image is touched, however long.
    for (const OutlineRun& run : outlineRuns(frame.topLeft(), frame.bottomRight())) {
        const bool horizontal = run.from.y() == run.to.y();
        const int across = horizontal ? run.from.y() : run.from.x();
        const int acrossLow = horizontal ? bounds.top() : bounds.left();
        const int acrossHigh = horizontal ? bounds.bottom() : bounds.right();
        if (across < acrossLow || across > acrossHigh)
            continue;
        const std::int64_t start = horizontal ? run.from.x() : run.from.y();
        const std::int64_t end = horizontal ? run.to.x() : run.to.y();
        const int direction = end >= start ? 1 : -1;
        const QPoint step = horizontal ? QPoint(direction, 0) : QPoint(0, direction);
        const std::int64_t low = horizontal ? bounds.left() : bounds.top();
        const std::int64_t high = horizontal ? bounds.right() : bounds.bottom();
        // Turns the image's bounds into step numbers along the run. A run going right from x =
        // -1000 over columns 0 to 99 is walked from step 1000 to 1099 at most. If the run misses
        // the image, first exceeds last and nothing is drawn.
        const std::int64_t first = std::max<std::int64_t>(0, direction > 0 ? low - start : start - high);
        const std::int64_t last = std::min<std::int64_t>(run.length() - 1, direction > 0 ? high - start : start - low);
        for (std::int64_t i = first; i <= last; ++i) {
            const QPoint at = run.from + step * int(i);
            // The colour follows the position along the whole outline, so areas painted separately
            // join without a break in the pattern.
            reinterpret_cast<QRgb*>(image.scanLine(at.y()))[at.x()] = (run.index + i) % 2 == 0 ? kWhite : kRed;
        }
    }
}

// ---- Painting and mouse ----

void ImageControl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        if (scaled_) {
            paintScaled(painter, area);
            continue;
        }
        // The image may start at source.origin instead of the picture's corner, so the area is
        // shifted into the image's own coordinates.
        const PaintableImage source = paintableImage(picture_, area);
        if (!source.image.isNull())
            painter.drawImage(area.topLeft(), source.image, area.translated(-source.origin));
        // Outside a picture smaller than the control nothing belongs to us.
        const QRegion uncovered = QRegion(area).subtracted(QRect(0, 0, picture_.width(), picture_.height()));
        for (const QRect& rest : uncovered)
            painter.fillRect(rest, palette().window());
    }
}

QPoint ImageControl::eventPoint(const QMouseEvent& event) const
{
    return toPicture(clientPoint(event));
}

void ImageControl::mousePressEvent(QMouseEvent* event)
{
    const auto button = toMouseButton(event->button());
    if (!button)
        return;
    const QPoint point = eventPoint(*event);
    emit mouseDown(*button, toShiftState(*event), point.x(), point.y());
}

void ImageControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const auto button = toMouseButton(event->button());
    if (!button)
        return;
    const QPoint point = eventPoint(*event);
    // Qt sends this event in place of the second press, so mouseDown has to be emitted here as
    // well. Right and middle buttons give that press without dblClick.
    if (*button == MouseButton::Left)
        emit dblClick();
    emit mouseDown(*button, toShiftState(*event, true), point.x(), point.y());
}

void ImageControl::mouseMoveEvent(QMouseEvent* event)
{
    // No button test here: a move has no button of its own, and with mouse tracking on it also
    // arrives while none is held.
    const QPoint point = eventPoint(*event);
    emit mouseMove(toShiftState(*event), point.x(), point.y());
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event)
{
    const auto button = toMouseButton(event->button());
    if (!button)
        return;
    const QPoint point = eventPoint(*event);
    emit mouseUp(*button, toShiftState(*event), point.x(), point.y());
}

}  // namespace platform
