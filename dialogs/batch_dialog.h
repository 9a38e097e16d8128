#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace dialogs {

class PictureDialog;

// The batch's choices: the pictures (added with the picture dialog, several
// at a time, or dropped on the list), the folder the captioned copies go to,
// and whether JPEG blocks are kept. 開始 accepts once there is something to do.
class BatchDialog : public QDialog {
    Q_OBJECT

public:
    explicit BatchDialog(QWidget* parent = nullptr);

    QStringList files() const;
    void addFiles(const QStringList& paths);
    QString outputFolder() const;
    void setOutputFolder(const QString& folder);
    bool keepQuality() const;

    QListWidget* fileList() const { return fileList_; }
    QLineEdit* folderEdit() const { return folderEdit_; }
    QCheckBox* keepQualityBox() const { return keepQuality_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* startButton() const { return startButton_; }

signals:
    // Each time the picture dialog comes on screen, as PictureDialog::shown.
    void pictureDialogShown(QWidget* dialog);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choosePictures();
    void chooseFolder();
    void removeChosen();
    void updateStart();

    QListWidget* fileList_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QCheckBox* keepQuality_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* startButton_ = nullptr;
    PictureDialog* pictureDialog_ = nullptr;
};

}  // namespace dialogs
