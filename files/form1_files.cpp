// Opening and saving pictures.
#include "app/form1.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/picture_dialog.h"
#include "files/picture_format.h"
#include "files/save_file.h"
#include "platform/application.h"
#include "platform/beep.h"
#include "platform/file_names.h"
#include "platform/image_control.h"
#include "platform/messages.h"

#include <QFile>

namespace {
constexpr unsigned kBeepHz = 2200;
constexpr unsigned kBeepMs = 50;
const char* const kWrongFormat = "非正確檔案格式?";
const char* const kConfirmOverwrite = "檔案已存在，是否覆蓋？";

// Gives the path in the bytes the file system uses, which is the form the std::string loaders
// take.
std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void refuseFormat()
{
    platform::Beep(kBeepHz, kBeepMs);
    platform::ShowMessage(QString::fromUtf8(kWrongFormat));
}
}  // namespace

void TForm1::CreateDialogs()
{
    using files::PictureDialog;
    OpenPictureDialog1 = new PictureDialog(PictureDialog::Kind::Open, this);
    OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
    SavePictureDialog1 = new PictureDialog(PictureDialog::Kind::Save, this);
    SavePictureDialog1->setObjectName(QStringLiteral("SavePictureDialog1"));
    // canClose is passed on by reference, so a false set in the handler gets back to the dialog
    // that asked.
    SavePictureDialog1->setOnCanClose(
        [this](bool& canClose) { platform::runHandler([&] { SavePictureDialog1CanClose(canClose); }); });
    connect(OpenPictureDialog1, &PictureDialog::shown, this, platform::guardedSlot(this, &TForm1::OpenDialogShow));
}

void TForm1::N1Click()
{
    if (!OpenPictureDialog1->Execute())
        return;
    const QString path = OpenPictureDialog1->FileName();

    // Read into a temporary first: a failed read leaves everything as it was.
    platform::Bitmap picture;
    // The format is judged from the path. A loader that throws leaves this function here, before
    // the window, its title or its pictures have been touched.
    switch (files::pictureFormatOf(path)) {
    case files::PictureFormat::Jpeg:
        LoadJpegAsBitmap(path, picture);
        break;
    case files::PictureFormat::Bitmap:
        picture = files::loadBmpFile(localPath(path));
        break;
    case files::PictureFormat::Unsupported:
        // Nothing was read, so nothing may change.
        refuseFormat();
        return;
    }

    // The local picture is moved from here, so BackImage below has to take its copy from Image1.
    Image1->setPicture(std::move(picture));
    // There are no short path forms here: the title shows the path as chosen.
    setWindowTitle(path);
    BackImage->setPicture(Image1->picture());
    TextColor = platform::clWhite;
    // Comes last, so that the redraw finds the new picture and the white text colour in place.
    RedrawSelected();
}

void TForm1::N2Click()
{
    if (!SavePictureDialog1->Execute())
        return;
    const QString path = SavePictureDialog1->FileName();

    switch (files::pictureFormatOf(path)) {
    case files::PictureFormat::Jpeg:
        // The picture is encoded in full before writeFileReplacing is called, so an encoder that
        // throws does so before the write starts. The same holds for the BMP case.
        files::writeFileReplacing(path, files::encodeJpeg(SavedPicture()));
        break;
    case files::PictureFormat::Bitmap:
        files::writeFileReplacing(path, files::encodeBmp(SavedPicture()));
        break;
    case files::PictureFormat::Unsupported:
        refuseFormat();
        break;
    }
    platform::Beep(kBeepHz, kBeepMs);
    setWindowTitle(path);
}

// Can turn canClose to false but not to true: for a new file name, or after a Yes, the value stays
// as the caller set it.
void TForm1::SavePictureDialog1CanClose(bool& canClose)
{
    if (!platform::FileExists(SavePictureDialog1->FileName()))
        return;
    const int answer = platform::MessageDlg(QString::fromUtf8(kConfirmOverwrite), platform::MsgDlgType::Confirmation,
                                            platform::mbYes | platform::mbNo, 0);
    // The box closed without an answer counts as No: nothing is replaced unasked.
    if (answer != platform::mrYes)
        canClose = false;
}

// The bitmap is assigned after the load has succeeded, so if the load throws it keeps its old
// content. The returned reference is the caller's own bitmap, not a new one.
platform::Bitmap& TForm1::LoadJpegAsBitmap(const QString& fileName, platform::Bitmap& bitmap)
{
    bitmap = files::loadJpegFile(localPath(fileName));
    return bitmap;
}
