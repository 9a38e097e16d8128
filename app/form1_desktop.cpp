// The window on the desktop: a picture named on the command line or dropped
// from a file manager, and the question about unsaved changes on closing.
#include "app/form1.h"
#include "app/form1_state.h"
#include "app/open_requests.h"
#include "files/picture_fingerprint.h"
#include "core/canvas.h"
#include "platform/image_control.h"
#include "platform/application.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

namespace {

// What the close question says to the user.
namespace texts {
const char* const kSaveChanges = "是否儲存變更？";
const char* const kSave = "儲存";
const char* const kDiscard = "不儲存";
const char* const kCancel = "取消";
}  // namespace texts

enum class CloseAnswer { Save, Discard, Cancel };

std::optional<QString> droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    return app::firstLocalFile(data->urls());
}

CloseAnswer askSaveChanges(QWidget* window)
{
    QMessageBox box(QMessageBox::Question, platform::Application::instance() ? platform::Application::instance()->Title()
                                                                             : QCoreApplication::applicationName(),
                    QString::fromUtf8(texts::kSaveChanges), QMessageBox::NoButton, window);
    QPushButton* save = box.addButton(QString::fromUtf8(texts::kSave), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QString::fromUtf8(texts::kDiscard), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QString::fromUtf8(texts::kCancel), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // Escape and the close box keep the window and its work.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return CloseAnswer::Save;
    if (box.clickedButton() == discard)
        return CloseAnswer::Discard;
    return CloseAnswer::Cancel;
}

}  // namespace

void TForm1::OpenCommandLineFile(const QStringList& arguments)
{
    if (const std::optional<QString> path = app::pathFromArguments(arguments))
        platform::runHandler([&] {
            if (MayReplacePicture())
                OpenPictureFile(*path);
        });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // Only a local file can be opened; anything else is refused at once, so
    // the drag cursor says so.
    if (droppedFile(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::optional<QString> path = droppedFile(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    platform::runHandler([&] {
        if (MayReplacePicture())
            OpenPictureFile(*path);
    });
}

// The fingerprint of what a save would write, taken in place: a copy of a
// big photo for it would double the memory the program needs at its peak.
std::uint64_t TForm1::PictureToSaveFingerprint()
{
    std::uint64_t fingerprint = 0;
    platform::Bitmap* picture = Image1->canvas().target();
    if (!picture)
        return files::pictureFingerprint(platform::Bitmap());
    state_->Frameless.lookWithoutFrame(*picture, [&](const platform::Bitmap& seen) {
        fingerprint = files::pictureFingerprint(seen);
    });
    return fingerprint;
}

void TForm1::NoteSaved()
{
    state_->SavedFingerprint = PictureToSaveFingerprint();
}

bool TForm1::HasUnsavedChanges()
{
    // Every change of the caption, the box, the face or the colour is drawn
    // into the picture, so what a save would write tells whether any is unsaved.
    return Image1 && PictureToSaveFingerprint() != state_->SavedFingerprint;
}

void TForm1::FormCloseQuery(bool& canClose)
{
    if (!HasUnsavedChanges())
        return;
    switch (askSaveChanges(this)) {
    case CloseAnswer::Save:
        // A cancelled, refused or failed save keeps the window and its work.
        canClose = false;
        N2Click();
        canClose = !HasUnsavedChanges();
        break;
    case CloseAnswer::Discard:
        break;
    case CloseAnswer::Cancel:
        canClose = false;
        break;
    }
}

bool TForm1::MayReplacePicture()
{
    // Exactly the question on closing: a cancelled or failed save keeps the picture too.
    bool mayReplace = true;
    FormCloseQuery(mayReplace);
    return mayReplace;
}
