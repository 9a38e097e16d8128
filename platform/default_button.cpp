/*
 * Clicks a button when plain Enter is pressed in one of several widgets, through one event filter
 * shared by them. The filter is a child of the button and is destroyed with it, and Qt then drops
 * it from the widgets it watched.
 */
#include "platform/default_button.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace platform {

namespace {

class EnterClicksButton : public QObject {
public:
    EnterClicksButton(QPushButton* button, QObject* parent) : QObject(parent), button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad arrives with KeypadModifier set, which must not count as a
        // modifier here.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (!enter || modifiers != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        // An open list takes Enter to choose an entry.
        if (const auto* combo = qobject_cast<QComboBox*>(watched); combo && combo->view() && combo->view()->isVisible())
            return QObject::eventFilter(watched, event);
        if (button_ && button_->isEnabled())
            button_->click();
        // The key is consumed even while the button is disabled, so the widget does not act on it.
        return true;
    }

private:
    QPushButton* button_;
};

}  // namespace

void makeDefaultButton(QPushButton* button, std::initializer_list<QWidget*> sources)
{
    auto* filter = new EnterClicksButton(button, button);
    for (QWidget* source : sources)
        source->installEventFilter(filter);
}

}  // namespace platform
