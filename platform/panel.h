#pragma once

#include <QFrame>
#include <QString>

class QScrollBar;

namespace platform {

// A raised panel that draws its caption centred where no child covers it.
// It also carries two scroll bars, hidden until asked for, and passes the
// mouse wheel over it on: to the scroll bars, or with Ctrl as zoom steps.
class Panel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)

public:
    explicit Panel(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    QScrollBar* horizontalScrollBar() const { return horizontal_; }
    QScrollBar* verticalScrollBar() const { return vertical_; }
    // Shows the bars asked for along the bottom and the right of the inside,
    // above every other child, and hides the others.
    void setScrollBarsShown(bool horizontal, bool vertical);
    // The thickness of a scroll bar.
    int scrollBarExtent() const;

signals:
    void resized();
    // Ctrl with the wheel: whole notches turned (positive away from the
    // user) with the pointer at `position` in the panel.
    void zoomWheel(int notches, QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void placeScrollBars();

    QString caption_;
    QScrollBar* horizontal_ = nullptr;
    QScrollBar* vertical_ = nullptr;
    int zoomWheelAngle_ = 0;
};

}  // namespace platform
