// Opening and saving pictures.
#include "app/form1.h"

void TForm1::N1Click() {}

void TForm1::N2Click() {}

void TForm1::SavePictureDialog1CanClose(bool&) {}

platform::Bitmap& TForm1::LoadJpegAsBitmap(const QString&, platform::Bitmap& bitmap)
{
    return bitmap;
}

void TForm1::CreateDialogs() {}
