/*
 * Lays out the batch form and keeps its start button in step with what is filled in. Paths reach
 * the list from the picture dialog or from drops, and both ways end in addFiles, which skips those
 * already there. The item texts and the folder field hold the choices themselves, so the getters
 * read the widgets directly. A change of the list has to be followed by updateStart; the folder
 * field calls it through its own signal. Accepting only closes the dialog and processes no
 * picture.
 */
#include "dialogs/batch_dialog.h"

#include "dialogs/picture_dialog.h"
#include "files/picture_format.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace dialogs {

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The local picture files among dropped URLs.
QStringList droppedPictures(const QMimeData* data)
{
    // Folders, missing files, remote URLs and unsupported formats drop out one by one, so two
    // JPEGs dragged together with a folder still give two paths. The drag handlers take an empty
    // result as nothing to accept.
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()
            && files::openFormatOf(url.toLocalFile()) != files::OpenFormat::Unsupported)
            paths << url.toLocalFile();
    return paths;
}

}  // namespace

BatchDialog::BatchDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(text("批次加上文字"));
    setAcceptDrops(true);

    fileList_ = new QListWidget(this);
    fileList_->setObjectName(QStringLiteral("FileList"));
    fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Drag events over a scroll area arrive at its viewport, so both widgets get the flag and the
    // filter, and eventFilter sees the events before QListWidget does.
    fileList_->setAcceptDrops(true);
    fileList_->viewport()->setAcceptDrops(true);
    fileList_->installEventFilter(this);
    fileList_->viewport()->installEventFilter(this);
    addButton_ = new QPushButton(text("加入圖片…"), this);
    removeButton_ = new QPushButton(text("移除"), this);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(addButton_);
    listButtons->addWidget(removeButton_);
    listButtons->addStretch();
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(fileList_, 1);
    listRow->addLayout(listButtons);

    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName(QStringLiteral("OutputFolder"));
    auto* browse = new QPushButton(text("選擇…"), this);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(text("輸出資料夾："), this));
    folderRow->addWidget(folderEdit_, 1);
    folderRow->addWidget(browse);

    keepQuality_ = new QCheckBox(text("保留原畫質"), this);
    keepQuality_->setObjectName(QStringLiteral("KeepQuality"));

    auto* buttons = new QDialogButtonBox(this);
    startButton_ = buttons->addButton(text("開始"), QDialogButtonBox::AcceptRole);
    buttons->addButton(text("取消"), QDialogButtonBox::RejectRole);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text("圖片（可拖放到清單上）："), this));
    layout->addLayout(listRow, 1);
    layout->addLayout(folderRow);
    layout->addWidget(keepQuality_);
    layout->addWidget(buttons);
    resize(560, 400);

    connect(addButton_, &QPushButton::clicked, this, &BatchDialog::choosePictures);
    connect(removeButton_, &QPushButton::clicked, this, &BatchDialog::removeChosen);
    connect(browse, &QPushButton::clicked, this, &BatchDialog::chooseFolder);
    connect(folderEdit_, &QLineEdit::textChanged, this, &BatchDialog::updateStart);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // List and folder start out empty, so this disables the start button until both are filled.
    updateStart();
}

QStringList BatchDialog::files() const
{
    QStringList paths;
    for (int i = 0; i < fileList_->count(); ++i)
        paths << fileList_->item(i)->text();
    return paths;
}

void BatchDialog::addFiles(const QStringList& paths)
{
    const QStringList present = files();
    for (const QString& path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // The snapshot predates the loop and misses paths added in it; findItems looks at the live
        // list and catches those. With an empty list, a.jpg given twice is added the first time
        // and found by findItems the second.
        if (!present.contains(absolute) && fileList_->findItems(absolute, Qt::MatchExactly).isEmpty())
            fileList_->addItem(absolute);
    }
    updateStart();
}

QString BatchDialog::outputFolder() const
{
    return folderEdit_->text().trimmed();
}

void BatchDialog::setOutputFolder(const QString& folder)
{
    folderEdit_->setText(folder);
}

bool BatchDialog::keepQuality() const
{
    return keepQuality_->isChecked();
}

void BatchDialog::choosePictures()
{
    if (!pictureDialog_) {
        // Made on first use and then kept as a child of this dialog, so the signal is connected
        // just once.
        pictureDialog_ = createPictureDialog(PictureDialog::Kind::Open, this);
        pictureDialog_->setObjectName(QStringLiteral("BatchPictureDialog"));
        connect(pictureDialog_, &PictureDialog::shown, this, &BatchDialog::pictureDialogShown);
    }
    // Several at once: Ctrl and Shift with the mouse, as in any file list.
    pictureDialog_->setFileMode(QFileDialog::ExistingFiles);
    // Runs exec() rather than Execute(), so the name and type that PictureDialog::run restores
    // play no part here.
    if (pictureDialog_->exec() == QDialog::Accepted)
        addFiles(pictureDialog_->selectedFiles());
}

void BatchDialog::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, text("輸出資料夾"), outputFolder(),
                                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Cancelling gives an empty string, which leaves the folder already entered alone.
    if (!folder.isEmpty())
        setOutputFolder(folder);
}

void BatchDialog::removeChosen()
{
    // Deleting a QListWidgetItem also takes it out of its list; selectedItems() returns a separate
    // list of pointers, so the loop is not disturbed.
    qDeleteAll(fileList_->selectedItems());
    updateStart();
}

void BatchDialog::updateStart()
{
    // outputFolder() is trimmed, so blanks alone do not count as a folder; whether it exists is
    // not checked here.
    startButton_->setEnabled(fileList_->count() > 0 && !outputFolder().isEmpty());
}

void BatchDialog::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedPictures(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void BatchDialog::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedPictures(event->mimeData());
    if (paths.isEmpty())
        return;
    addFiles(paths);
    event->acceptProposedAction();
}

bool BatchDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The list takes drops of files from outside, never moves its own items.
    if (watched == fileList_ || watched == fileList_->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!droppedPictures(drag->mimeData()).isEmpty())
                drag->acceptProposedAction();
            else
                drag->ignore();
            // Returning true ends the handling here; otherwise QListWidget would judge the drag
            // again by its own rules.
            return true;
        }
        case QEvent::Drop:
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace dialogs
