#pragma once

#include <QFileDialog>
#include <QStringList>
#include <functional>
#include <vector>

class QComboBox;
class QFileSystemModel;
class QLineEdit;

namespace dialogs {

class PicturePreview;

// One entry of the picture dialogs' file type list.
struct PictureFilter {
    const char* description;
    const char* patterns;  // separated by ";"
};

// The entries of the save dialog, in their order, "All" first.
const std::vector<PictureFilter>& pictureFilters();
// The open dialog's: the same, then the formats that are opened only; its
// "All" takes them too.
const std::vector<PictureFilter>& openPictureFilters();
// The one entry of a save that can only write JPEG.
const std::vector<PictureFilter>& jpegFilters();
// Each entry as the list shows it: "description (patterns)".
QStringList filterTexts(const std::vector<PictureFilter>& filters);
QStringList pictureFilterTexts();
QStringList openPictureFilterTexts();
// File name wildcards of ";"-separated patterns that match in any letter
// case: "*.jpg" gives "*.[jJ][pP][gG]".
QStringList anyCaseWildcards(const QString& patterns);

// The open and save picture dialogs: the program's own file dialog (never the
// desktop's), with the picture file types, a preview pane, and the name and
// type chosen last remembered for the run.
class PictureDialog : public QFileDialog {
    Q_OBJECT

public:
    enum class Kind { Open, Save };

    explicit PictureDialog(Kind kind, QWidget* parent = nullptr);
    // Starting in `folder` rather than in the folder Qt's dialogs remember.
    PictureDialog(Kind kind, const QString& folder, QWidget* parent = nullptr);

    // Shows the dialog modally; true when a name was confirmed. It starts with
    // the name and the type of its previous confirmed use.
    bool Execute();
    // The same with only `types` in the type list for this use; the type
    // chosen last from the whole list stays for the next Execute().
    bool ExecuteWithTypes(const std::vector<PictureFilter>& types);

    // The confirmed path; while a name is being confirmed, that name.
    QString FileName() const;
    // 1-based position of the chosen type in the list.
    int FilterIndex() const { return filterIndex_; }

    // Asked each time the user confirms a name: setting canClose to false
    // keeps the dialog open for another name.
    using CanCloseHandler = std::function<void(bool& canClose)>;
    void setOnCanClose(CanCloseHandler handler) { onCanClose_ = std::move(handler); }

    PicturePreview* preview() const { return preview_; }
    QLineEdit* fileNameEdit() const { return fileNameEdit_; }
    QComboBox* fileTypeCombo() const { return fileTypeCombo_; }

signals:
    // Each time the dialog comes on screen.
    void shown(QWidget* dialog);

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setUp(Kind kind);
    // Shows the dialog with `types`, starting on the 1-based entry `index`,
    // which becomes the confirmed entry.
    bool run(const std::vector<PictureFilter>& types, int& index);
    void useFilter(int index);
    // The pane is shown only while it has a picture to show, so that the
    // file list has its room until then.
    void previewFile(const QString& path);

    QString fileName_;
    QString confirming_;
    QString lastConfirmed_;
    int filterIndex_ = 1;
    // The dialog's own list, and the one shown now.
    const std::vector<PictureFilter>* types_ = &pictureFilters();
    const std::vector<PictureFilter>* filters_ = &pictureFilters();
    CanCloseHandler onCanClose_;
    PicturePreview* preview_ = nullptr;
    QLineEdit* fileNameEdit_ = nullptr;
    QComboBox* fileTypeCombo_ = nullptr;
    QFileSystemModel* model_ = nullptr;
};

// A picture dialog that does not wait for the folder remembered from an
// earlier run: the first one made starts in the home folder when that folder
// is special or does not answer (later ones follow the first, as Qt's do).
PictureDialog* createPictureDialog(PictureDialog::Kind kind, QWidget* parent);

}  // namespace dialogs
