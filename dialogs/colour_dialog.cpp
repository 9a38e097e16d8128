#include "dialogs/colour_dialog.h"

#include <QColorDialog>

namespace dialogs {

QColorDialog* createColourDialog(QWidget* parent)
{
    auto* dialog = new QColorDialog(QColor(Qt::black), parent);
    dialog->setObjectName(QStringLiteral("ColorDialog1"));
    // The desktop's own dialog may hide the custom colours and cannot be
    // answered the same way everywhere.
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    return dialog;
}

std::optional<platform::ColorRef> executeColourDialog(QColorDialog& dialog)
{
    const QColor before = dialog.currentColor();
    if (dialog.exec() != QDialog::Accepted) {
        // The user may have picked around before cancelling.
        dialog.setCurrentColor(before);
        return std::nullopt;
    }
    const QColor chosen = dialog.selectedColor();
    return platform::colorRefFromRgb(platform::makeRgb(chosen.red(), chosen.green(), chosen.blue()));
}

}  // namespace dialogs
