#pragma once

#include <QFrame>

namespace platform {

// A tool bar's background with the classic etched edge along its top: a
// one-pixel shadow line with a one-pixel highlight line under it, which sets
// the bar off from the menu above. Its controls stand at fixed places.
class ToolBar : public QFrame {
    Q_OBJECT

public:
    explicit ToolBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace platform
