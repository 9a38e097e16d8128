// Dragging the caption box over the picture, deselecting and reselecting it.
#include "app/form1.h"

void TForm1::Image1MouseDown(platform::MouseButton, platform::ShiftState, int, int) {}

void TForm1::Image1MouseMove(platform::ShiftState, int, int) {}

void TForm1::Image1MouseUp(platform::MouseButton, platform::ShiftState, int, int) {}

void TForm1::Image1DblClick() {}

void TForm1::MoveBox(int, int) {}
