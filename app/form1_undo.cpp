// Undo and redo of the caption's changes, and nudging the box with the arrow keys.
#include "app/form1.h"
#include "app/form1_state.h"
#include "caption/box_drag.h"
#include "platform/application.h"
#include "platform/edit.h"
#include "platform/image_control.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QShortcut>
#include <QUndoCommand>
#include <QUndoStack>
#include <functional>
#include <utility>

namespace {

constexpr int kNudgeId = 1;
constexpr int kSmallNudge = 1;
constexpr int kLargeNudge = 10;

// One change of the caption: its state before and after. The change has
// already been made and drawn when the step is pushed.
class CaptionStep : public QUndoCommand {
public:
    using Restore = std::function<void(const app::CaptionState&)>;

    CaptionStep(app::CaptionState before, app::CaptionState after, Restore restore, int nudgeRun)
        : before_(std::move(before)), after_(std::move(after)), restore_(std::move(restore)), nudgeRun_(nudgeRun)
    {
    }

    int id() const override { return nudgeRun_ >= 0 ? kNudgeId : -1; }

    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* next = static_cast<const CaptionStep*>(other);
        if (next->nudgeRun_ != nudgeRun_)
            return false;
        after_ = next->after_;
        // Nudged back to where the run began: nothing is left to undo.
        setObsolete(after_ == before_);
        return true;
    }

    void undo() override { restore_(before_); }

    void redo() override
    {
        if (std::exchange(pushed_, false))
            return;
        restore_(after_);
    }

private:
    app::CaptionState before_;
    app::CaptionState after_;
    Restore restore_;
    int nudgeRun_;  // -1 for a step that is no nudge
    bool pushed_ = true;
};

}  // namespace

void TForm1::PrepareUndo()
{
    state_->Undo = new QUndoStack(this);
    // Ctrl+Y as on most desktops, Ctrl+Shift+Z as on the others.
    Redo1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});

    // The arrow keys only while the picture has the focus: the text field and
    // the font list keep theirs.
    using platform::guardedSlot;
    const auto nudge = guardedSlot(this, &TForm1::NudgeBox);
    const struct {
        Qt::Key key;
        int dx, dy;
    } arrows[] = {{Qt::Key_Left, -1, 0}, {Qt::Key_Right, 1, 0}, {Qt::Key_Up, 0, -1}, {Qt::Key_Down, 0, 1}};
    for (const auto& arrow : arrows) {
        for (const bool shift : {false, true}) {
            const int step = shift ? kLargeNudge : kSmallNudge;
            auto* key = new QShortcut(QKeySequence(shift ? (Qt::SHIFT | arrow.key) : QKeyCombination(arrow.key)), Image1);
            key->setContext(Qt::WidgetShortcut);
            connect(key, &QShortcut::activated, this,
                    [nudge, dx = arrow.dx * step, dy = arrow.dy * step] { nudge(dx, dy); });
        }
    }
}

void TForm1::Undo1Click()
{
    ++state_->NudgeRun;
    state_->Undo->undo();
}

void TForm1::Redo1Click()
{
    ++state_->NudgeRun;
    state_->Undo->redo();
}

app::CaptionState TForm1::CurrentCaptionState() const
{
    return {box(),
            BoxWidth,
            BoxHeight,
            Edit1->text(),
            ComboBox1->currentIndex(),
            TextColor,
            state_->OutlineOn,
            state_->ShadowOn,
            state_->OutlineColor};
}

void TForm1::RestoreCaptionState(const app::CaptionState& caption)
{
    if (!BackImage)
        return;
    Edit1->setText(caption.text);
    ComboBox1->setCurrentIndex(caption.face);
    TextColor = caption.colour;
    state_->OutlineOn = caption.outline;
    state_->ShadowOn = caption.shadow;
    state_->OutlineColor = caption.outlineColour;
    Outline1->setChecked(caption.outline);
    Shadow1->setChecked(caption.shadow);
    setBox(caption.box);
    Moving = false;
    Resizing = false;
    Deselected = false;
    RedrawSelected();
    BoxWidth = caption.width;
    BoxHeight = caption.height;
    ShowRectPosition();
    Image1->setCursor(Qt::ArrowCursor);
    state_->Recorded = caption;
}

void TForm1::RecordCaptionStep(bool nudge)
{
    app::CaptionState now = CurrentCaptionState();
    if (now == state_->Recorded)
        return;
    if (!nudge)
        ++state_->NudgeRun;
    app::CaptionState before = std::exchange(state_->Recorded, now);
    state_->Undo->push(new CaptionStep(std::move(before), std::move(now),
                                       [this](const app::CaptionState& caption) { RestoreCaptionState(caption); },
                                       nudge ? state_->NudgeRun : -1));
}

void TForm1::StartCaptionHistory()
{
    state_->Undo->clear();
    ++state_->NudgeRun;
    state_->Recorded = CurrentCaptionState();
}

void TForm1::NudgeBox(int dx, int dy)
{
    if (!BackImage || Deselected || Moving || Resizing)
        return;
    const caption::DragLimits limits = caption::dragLimits(Image1->picture().width(), Image1->picture().height());
    const caption::Box moved = caption::nudgeBox(box(), dx, dy, limits);
    if (moved == box())
        return;
    // The drag's steps and its release in one: the box stays inside the
    // limits, so the release has nothing to correct.
    setBox(moved);
    RedrawSelected();
    ShowRectPosition();
    RecordCaptionStep(true);
}
