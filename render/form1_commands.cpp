// The caption commands: confirm the text, change the face, change the colour.
#include "app/form1.h"

void TForm1::BitBtn1Click() {}

void TForm1::ComboBox1Click() {}

void TForm1::SpeedButton1Click() {}
