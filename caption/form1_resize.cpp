// Resizing the caption box with its eight handles.
#include "app/form1.h"

void TForm1::Shap_MouseDown(platform::Shape*, platform::MouseButton, platform::ShiftState, int, int) {}

void TForm1::Shap_MouseMove(platform::Shape*, platform::ShiftState, int, int) {}

void TForm1::Shap_MouseUp(platform::Shape*, platform::MouseButton, platform::ShiftState, int, int) {}
