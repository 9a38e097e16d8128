/*
 * Widens a combo box's drop-down to suit its entries without holding up the window. The combo's
 * first paint starts the measuring, which runs on the event loop in short slices and keeps the
 * next index and the widest result between them. After the last entry the width is set on the
 * popup window and the fitter deletes itself.
 */
#include "fonts/drop_down_fitter.h"

#include "fonts/font_list.h"
#include "platform/qt_internals.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>

namespace fonts {

namespace {
// Long enough to measure dozens of faces, short enough not to be noticed.
constexpr int kSliceMilliseconds = 8;
}  // namespace

DropDownWidthFitter::DropDownWidthFitter(QComboBox* combo)
    : QObject(combo),
      combo_(combo),
      emPixels_(emPixelsForPoints(kMeasurePoints, combo->logicalDpiY())),
      dropDownCount_(combo->maxVisibleItems()),
      comboWidth_(combo->width())
{
    // Texts, width and row count are taken once, here: entries added later are not measured.
    setObjectName(QStringLiteral("DropDownWidthFitter"));
    entries_.reserve(combo->count());
    for (int i = 0; i < combo->count(); ++i)
        entries_.append(combo->itemText(i));
    // Measuring waits until the list has been painted once: the window comes first.
    combo->installEventFilter(this);
}

bool DropDownWidthFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == combo_ && event->type() == QEvent::Paint && !started_) {
        started_ = true;
        combo_->removeEventFilter(this);
        // Queued rather than called, so that the combo gets this paint event first.
        QTimer::singleShot(0, this, &DropDownWidthFitter::measureSlice);
    }
    return false;
}

bool DropDownWidthFitter::isPending(const QComboBox* combo)
{
    // A combo without a fitter is not pending. The flag is needed because deleteLater leaves a
    // finished fitter among the children for a while.
    const auto fitters = combo->findChildren<DropDownWidthFitter*>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(fitters.cbegin(), fitters.cend(), [](const DropDownWidthFitter* f) { return !f->finished_; });
}

void DropDownWidthFitter::measureSlice()
{
    QElapsedTimer slice;
    slice.start();
    while (next_ < entries_.size()) {
        widest_ = std::max(widest_, faceNameWidth(entries_[next_], emPixels_));
        ++next_;
        // The clock is read after each entry, so a slice measures at least one and can overrun by
        // one measurement. After the last entry the width is set at once, without another slice.
        if (slice.elapsed() >= kSliceMilliseconds && next_ < entries_.size()) {
            QTimer::singleShot(0, this, &DropDownWidthFitter::measureSlice);
            return;
        }
    }
    const int width = dropDownWidth(comboWidth_, widest_, int(entries_.size()), dropDownCount_);
    setDroppedWidth(combo_, width);
    finished_ = true;
    deleteLater();
}

// The drop-down is the view's popup window, frame included.
void setDroppedWidth(QComboBox* combo, int width)
{
    platform::qt_internals::dropDownWindow(*combo).setMinimumWidth(width);
}

int droppedWidth(const QComboBox* combo)
{
    return platform::qt_internals::dropDownWindow(*combo).minimumWidth();
}

}  // namespace fonts
