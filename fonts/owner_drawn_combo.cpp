#include "fonts/owner_drawn_combo.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QListView>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace fonts {

namespace {

// The canvas as the handler expects it: the combo box's font, and its colours
// or the highlight colours for the selected entry.
void prepareCanvas(QPainter* painter, const QComboBox* combo, bool selected)
{
    const QPalette& palette = combo->palette();
    painter->setFont(combo->font());
    painter->setBrush(selected ? palette.highlight() : palette.base());
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
}

// Some styles open a list as tall as the screen and ignore the number of
// visible entries; this one keeps the usual drop-down below the field.
class DropDownBelowStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

class EntryDelegate : public QAbstractItemDelegate {
public:
    EntryDelegate(QComboBox* combo, DrawEntry drawEntry)
        : QAbstractItemDelegate(combo), combo_(combo), drawEntry_(std::move(drawEntry))
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        prepareCanvas(painter, combo_, selected);
        drawEntry_(painter, index.row(), option.rect, selected);
        painter->restore();
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
            combo_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
        }
    }

    // Cheap on purpose: the view may ask for every entry, and measuring each
    // entry in its own face would load every font.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kEntryHeight};
    }

private:
    QComboBox* combo_;
    DrawEntry drawEntry_;
};

// Paints the field: the combo box's frame and button from the style, then the
// selected entry through the same handler as the open list.
class FieldPainter : public QObject {
public:
    FieldPainter(QComboBox* combo, DrawEntry drawEntry) : QObject(combo), combo_(combo), drawEntry_(std::move(drawEntry))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != combo_ || event->type() != QEvent::Paint)
            return false;
        paintField();
        return true;
    }

private:
    void paintField()
    {
        QStylePainter painter(combo_);
        QStyleOptionComboBox option;
        option.initFrom(combo_);
        option.editable = false;
        option.frame = true;
        option.subControls = QStyle::SC_All;
        if (combo_->view() && combo_->view()->isVisible())
            option.state |= QStyle::State_On;
        painter.drawComplexControl(QStyle::CC_ComboBox, option);

        const int current = combo_->currentIndex();
        if (current < 0)
            return;
        const QRect field = combo_->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                            QStyle::SC_ComboBoxEditField, combo_);
        QRect entry(field.left(), field.top() + (field.height() - kEntryHeight) / 2, field.width(), kEntryHeight);
        painter.save();
        painter.setClipRect(field);
        prepareCanvas(&painter, combo_, true);
        drawEntry_(&painter, current, entry, true);
        painter.restore();
    }

    QComboBox* combo_;
    DrawEntry drawEntry_;
};

}  // namespace

void makeOwnerDrawn(QComboBox* combo, DrawEntry drawEntry)
{
    auto* style = new DropDownBelowStyle;
    style->setParent(combo);
    combo->setStyle(style);
    combo->setItemDelegate(new EntryDelegate(combo, drawEntry));
    if (auto* list = qobject_cast<QListView*>(combo->view()))
        list->setUniformItemSizes(true);
    combo->installEventFilter(new FieldPainter(combo, std::move(drawEntry)));
}

}  // namespace fonts
