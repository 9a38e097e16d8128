// Opening and saving pictures.
#include "app/form1.h"
#include "app/busy_work.h"
#include "app/clipboard_picture.h"
#include "app/form1_state.h"
#include "app/keep_quality_messages.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/jpeg_splice.h"
#include "files/metadata.h"
#include "files/opened_jpeg.h"
#include "files/orientation.h"
#include "files/path_title.h"
#include "dialogs/picture_dialog.h"
#include "files/picture_format.h"
#include "files/picture_readers.h"
#include "files/save_file.h"
#include "files/whole_file.h"
#include "platform/application.h"
#include "platform/beep.h"
#include "core/bitmap_qimage.h"
#include "core/exception.h"
#include "core/file_names.h"
#include "platform/image_control.h"
#include "platform/messages.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <optional>

namespace {

// What the file commands say to the user.
namespace texts {
const char* const kWrongFormat = "非正確檔案格式?";
const char* const kConfirmOverwrite = "檔案已存在，是否覆蓋？";
const char* const kOnlyFromJpeg = "只有從 JPEG 檔開啟的圖片才能保留原畫質";
// In the status line while the work runs.
const char* const kOpening = "正在開啟…";
const char* const kSaving = "正在儲存…";
const char* const kCopying = "正在複製…";
}  // namespace texts

constexpr unsigned kBeepHz = 2200;
constexpr unsigned kBeepMs = 50;

std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void refuseFormat()
{
    platform::Beep(kBeepHz, kBeepMs);
    platform::ShowMessage(QString::fromUtf8(texts::kWrongFormat));
}
}  // namespace

dialogs::PictureDialog* TForm1::OpenPictureDialog()
{
    using dialogs::PictureDialog;
    if (!OpenPictureDialog1) {
        OpenPictureDialog1 = dialogs::createPictureDialog(PictureDialog::Kind::Open, this);
        OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
        connect(OpenPictureDialog1, &PictureDialog::shown, this,
                platform::guardedSlot(this, &TForm1::OpenDialogShow));
    }
    return OpenPictureDialog1;
}

dialogs::PictureDialog* TForm1::SavePictureDialog()
{
    using dialogs::PictureDialog;
    if (!SavePictureDialog1) {
        SavePictureDialog1 = dialogs::createPictureDialog(PictureDialog::Kind::Save, this);
        SavePictureDialog1->setObjectName(QStringLiteral("SavePictureDialog1"));
        SavePictureDialog1->setOnCanClose(platform::guardedSlot(this, &TForm1::SavePictureDialog1CanClose));
    }
    return SavePictureDialog1;
}

void TForm1::N1Click()
{
    if (!MayReplacePicture())
        return;
    if (!OpenPictureDialog()->Execute())
        return;
    OpenPictureFile(OpenPictureDialog1->FileName());
}

// Everything the open command does once a path is chosen; the command line
// and a drop on the window open their file through here too.
void TForm1::OpenPictureFile(const QString& path)
{
    const files::OpenFormat byName = files::openFormatOf(path);
    if (byName == files::OpenFormat::Unsupported) {
        // Nothing was read, so nothing may change.
        refuseFormat();
        return;
    }
    const app::BusyWork busy(*this, *StatusBar1, QString::fromUtf8(texts::kOpening));
    // Read into a temporary first: a failed read leaves everything as it was.
    platform::Bitmap picture;
    std::unique_ptr<files::OpenedJpeg> opened;
    // A BMP brings no metadata; any picture drops what was kept.
    files::PhotoMetadata metadata;
    if (byName == files::OpenFormat::Bitmap) {
        picture = files::loadBmpFile(localPath(path));
    } else {
        // Read once: the picture shown, its metadata and the blocks that a
        // save may keep all come from the very same bytes.
        std::vector<std::uint8_t> bytes = files::readWholeFile(localPath(path));
        const files::OpenFormat reader = files::readerFor(byName, bytes);
        files::Photo photo = files::decodePhoto(reader, bytes, path.toStdString());
        picture = std::move(photo.picture);
        metadata = std::move(photo.metadata);
        // Turned upright or not: a save keeping the blocks turns the caption back.
        if (reader == files::OpenFormat::Jpeg)
            opened = std::make_unique<files::OpenedJpeg>(localPath(path), std::move(bytes));
    }

    Image1->setPicture(std::move(picture));
    state_->PictureMetadata = std::move(metadata);
    // There are no short path forms here: the title shows the path as chosen.
    setWindowTitle(files::titleShowingPath(path));
    BackImage->setPicture(Image1->picture());
    state_->OpenedJpeg = std::move(opened);
    EnableSaveKeepingBlocks(state_->OpenedJpeg != nullptr);
    state_->PicturePath = path;
    state_->Shot = files::readShotDetails(state_->PictureMetadata);
    UpdateInsertItems();
    TextColor = platform::clWhite;
    RedrawSelected();
    // The chosen style is part of opening: the picture comes as the user set it up.
    if (!state_->Settings.applyOnOpen.isEmpty())
        PlaceCaptionByStyle(state_->Settings.applyOnOpen);
    NoteSaved();
    StartCaptionHistory();
}

void TForm1::N2Click()
{
    if (!SavePictureDialog()->Execute())
        return;
    const QString path = SavePictureDialog1->FileName();
    const files::PictureFormat format = files::pictureFormatOf(path);
    std::optional<app::BusyWork> busy;
    if (format != files::PictureFormat::Unsupported)
        busy.emplace(*this, *StatusBar1, QString::fromUtf8(texts::kSaving));

    switch (format) {
    // The file streams to the disk as it is encoded: a big photo's file is
    // never held whole beside its picture.
    case files::PictureFormat::Jpeg:
        KeepOpenedJpegBeforeReplacing(path);
        LookAtPictureToSave([&](const platform::Bitmap& working) {
            const files::JpegMetadataBlocks metadata = MetadataToSave(working);
            files::writeFileReplacing(path, [&](files::ByteSink& sink) { files::encodeJpeg(working, metadata, sink); });
        });
        NoteSaved();
        break;
    case files::PictureFormat::Bitmap:
        KeepOpenedJpegBeforeReplacing(path);
        LookAtPictureToSave([&](const platform::Bitmap& working) {
            files::writeFileReplacing(path, [&](files::ByteSink& sink) { files::encodeBmp(working, sink); });
        });
        NoteSaved();
        break;
    case files::PictureFormat::Unsupported:
        refuseFormat();
        break;
    }
    platform::Beep(kBeepHz, kBeepMs);
    setWindowTitle(files::titleShowingPath(path));
}

void TForm1::SaveKeepingBlocks1Click()
{
    if (!state_->OpenedJpeg || !BackImage)
        return;
    // Only a JPEG can keep the blocks: the list offers nothing else.
    if (!SavePictureDialog()->ExecuteWithTypes(dialogs::jpegFilters()))
        return;
    const QString path = SavePictureDialog1->FileName();
    const bool jpeg = files::pictureFormatOf(path) == files::PictureFormat::Jpeg;
    std::optional<app::BusyWork> busy;
    if (jpeg)
        busy.emplace(*this, *StatusBar1, QString::fromUtf8(texts::kSaving));

    if (jpeg) {
        // The blocks of every MCU whose pixels still equal the clean
        // picture's are the file's own; the others are coded anew.
        files::OpenedJpeg& opened = *state_->OpenedJpeg;
        try {
            // Read again, as the file was when opened.
            const files::OpenedJpeg::Bytes original = opened.bytes();
            KeepOpenedJpegBeforeReplacing(path);
            LookAtPictureToSave([&](const platform::Bitmap& picture) {
                const int orientation = state_->PictureMetadata.orientation;
                // The stored cells do not line up with an upright picture's
                // grid: its changes are found by 8 x 8 pixels and the splice
                // takes every stored cell they meet.
                const QSize grid = orientation == 1 ? files::jpegCellSize(*original) : QSize(8, 8);
                const std::vector<QRect> touched = files::changedCells(BackImage->picture(), picture, grid);
                const bool removeLocation = LeaveOutLocation1 && LeaveOutLocation1->isChecked();
                const bool swap = files::swapsSides(orientation);
                const files::JpegMetadataBlocks metadata = files::metadataForKeepingBlocks(
                    state_->PictureMetadata, swap ? picture.height() : picture.width(),
                    swap ? picture.width() : picture.height(), removeLocation);
                files::SpliceOptions options;
                options.orientation = orientation;
                options.index = opened.index();
                options.metadata = &metadata;
                // Streamed to the disk: the new file is never held beside the spliced one.
                files::writeFileReplacing(path, [&](files::ByteSink& sink) {
                    files::spliceJpeg(*original, picture, touched, options, sink);
                });
            });
        } catch (const files::SpliceError& error) {
            throw platform::Exception(app::keepQualityMessage(error));
        }
        NoteSaved();
    } else {
        refuseFormat();
    }
    platform::Beep(kBeepHz, kBeepMs);
    setWindowTitle(files::titleShowingPath(path));
}

// The opened photo's metadata as every JPEG save writes it with `picture`.
files::JpegMetadataBlocks TForm1::MetadataToSave(const platform::Bitmap& picture) const
{
    const bool removeLocation = LeaveOutLocation1 && LeaveOutLocation1->isChecked();
    return files::metadataForSaving(state_->PictureMetadata, picture.width(), picture.height(), removeLocation);
}

// What a save writes and a copy puts on the clipboard: the one place that
// decides which picture leaves the program.
platform::Bitmap TForm1::PictureToSave() const
{
    return SavedPicture();
}

void TForm1::EnableSaveKeepingBlocks(bool enable)
{
    SaveKeepingBlocks1->setEnabled(enable);
    // Menus show an item's tool tip: a greyed item says why it is greyed.
    const QString why = enable ? QString() : QString::fromUtf8(texts::kOnlyFromJpeg);
    SaveKeepingBlocks1->setToolTip(why);
    SaveKeepingBlocks1->setStatusTip(why);
}

// Saves look at the working picture in place, the frame left out while they
// do: a copy of a big photo would add its whole size to the program's peak.
void TForm1::LookAtPictureToSave(const std::function<void(const platform::Bitmap&)>& look)
{
    if (platform::Bitmap* picture = Image1->canvas().target())
        state_->Frameless.lookWithoutFrame(*picture, look);
    else
        look(PictureToSave());
}

// A save over the opened JPEG would leave nothing to read its blocks from.
void TForm1::KeepOpenedJpegBeforeReplacing(const QString& path)
{
    if (state_->OpenedJpeg)
        state_->OpenedJpeg->beforeReplacing(localPath(path));
}

void TForm1::CopyPicture1Click()
{
    const app::BusyWork busy(*this, *StatusBar1, QString::fromUtf8(texts::kCopying));
    // Shares the working picture: a paste encodes what it asks for.
    QGuiApplication::clipboard()->setMimeData(new app::ClipboardPicture(Image1->picture(), state_->Frameless));
}

void TForm1::SavePictureDialog1CanClose(bool& canClose)
{
    if (!platform::FileExists(SavePictureDialog1->FileName()))
        return;
    const int answer = platform::MessageDlg(QString::fromUtf8(texts::kConfirmOverwrite),
                                            platform::MsgDlgType::Confirmation, platform::mbYes | platform::mbNo, 0);
    // The box closed without an answer counts as No: nothing is replaced unasked.
    if (answer != platform::mrYes)
        canClose = false;
}

platform::Bitmap& TForm1::LoadJpegAsBitmap(const QString& fileName, platform::Bitmap& bitmap,
                                           files::PhotoMetadata* metadata)
{
    // Upright as the camera's orientation tag says: the box, the status line
    // and the saved file all refer to the picture as it is seen.
    files::JpegPhoto photo = files::loadJpegPhoto(localPath(fileName));
    bitmap = std::move(photo.picture);
    if (metadata)
        *metadata = std::move(photo.metadata);
    return bitmap;
}
