#pragma once

#include "core/canvas.h"

#include <optional>

class QColorDialog;
class QWidget;

namespace dialogs {

// The caption's colour dialog: Qt's own widgets, whose custom colours are
// always shown, starting on black.
QColorDialog* createColourDialog(QWidget* parent);

// Shows the dialog modally. Returns the chosen colour, or nothing when the user
// cancels. The dialog keeps the last colour chosen in it and opens on that
// colour; a cancelled run leaves it as it was.
std::optional<platform::ColorRef> executeColourDialog(QColorDialog& dialog);

}  // namespace dialogs
