#include "dialogs/picture_dialog.h"

#include "dialogs/name_icon_provider.h"
#include "dialogs/picture_preview.h"
#include "dialogs/remembered_folder.h"
#include "platform/qt_internals.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <algorithm>

namespace dialogs {

const std::vector<PictureFilter>& pictureFilters()
{
    static const std::vector<PictureFilter> filters{
        {"All", "*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf"},
        {"JPEG Image File", "*.jpg"},
        {"JPEG Image File", "*.jpeg"},
        {"Bitmaps", "*.bmp"},
        {"Icons", "*.ico"},
        {"Enhanced Metafiles", "*.emf"},
        {"Metafiles", "*.wmf"},
    };
    return filters;
}

const std::vector<PictureFilter>& openPictureFilters()
{
    // The save dialog's seven entries in their places, "All" taking the
    // open-only patterns at its end, then those formats one by one.
    static const std::vector<PictureFilter> filters = [] {
        std::vector<PictureFilter> entries = pictureFilters();
        entries.front().patterns = "*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.webp;*.tif;*.tiff;*.heic;*.heif;*.avif";
        entries.insert(entries.end(), {
                                          {"PNG Image File", "*.png"},
                                          {"WebP Image File", "*.webp"},
                                          {"TIFF Image File", "*.tif;*.tiff"},
                                          {"HEIF Image File", "*.heic;*.heif"},
                                          {"AVIF Image File", "*.avif"},
                                      });
        return entries;
    }();
    return filters;
}

const std::vector<PictureFilter>& jpegFilters()
{
    static const std::vector<PictureFilter> filters{{"JPEG Image File", "*.jpg;*.jpeg"}};
    return filters;
}

QStringList filterTexts(const std::vector<PictureFilter>& filters)
{
    QStringList texts;
    for (const PictureFilter& filter : filters)
        texts << QStringLiteral("%1 (%2)").arg(QLatin1String(filter.description), QLatin1String(filter.patterns));
    return texts;
}

QStringList pictureFilterTexts()
{
    return filterTexts(pictureFilters());
}

QStringList openPictureFilterTexts()
{
    return filterTexts(openPictureFilters());
}

QStringList anyCaseWildcards(const QString& patterns)
{
    QStringList wildcards;
    for (const QString& pattern : patterns.split(u';', Qt::SkipEmptyParts)) {
        QString wildcard;
        for (const QChar c : pattern) {
            if (c.toLower() != c.toUpper())
                wildcard += u'[' + c.toLower() + c.toUpper() + u']';
            else
                wildcard += c;
        }
        wildcards << wildcard;
    }
    return wildcards;
}

PictureDialog::PictureDialog(Kind kind, QWidget* parent) : QFileDialog(parent)
{
    setUp(kind);
}

PictureDialog::PictureDialog(Kind kind, const QString& folder, QWidget* parent)
    : QFileDialog(parent, QString(), folder)
{
    setUp(kind);
}

void PictureDialog::setUp(Kind kind)
{
    setOption(DontUseNativeDialog);
    setIconProvider(NameIconProvider::shared());
    setFileMode(AnyFile);
    setAcceptMode(kind == Kind::Save ? AcceptSave : AcceptOpen);
    // Replacing a file is asked by our own handler, before the dialog accepts.
    setOption(DontConfirmOverwrite);
    types_ = kind == Kind::Open ? &openPictureFilters() : &pictureFilters();
    filters_ = types_;
    setNameFilters(filterTexts(*types_));

    namespace qt = platform::qt_internals;
    fileNameEdit_ = &qt::child<QLineEdit>(*this, qt::kFileNameEdit);
    fileTypeCombo_ = &qt::child<QComboBox>(*this, qt::kFileTypeCombo);
    model_ = findChild<QFileSystemModel*>();
    // The dialog's own reaction to a type change splits patterns only at blanks,
    // compares letter case and, when saving, rewrites the extension of the
    // typed name (to ".wmf" for "All"): apply the types ourselves instead.
    qt::disconnectNameFilterSlot(*this, *fileTypeCombo_);
    connect(fileTypeCombo_, &QComboBox::activated, this, &PictureDialog::useFilter);
    useFilter(0);

    preview_ = new PicturePreview(this);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(preview_, 0, grid->columnCount(), grid->rowCount(), 1);
    preview_->hide();
    connect(this, &QFileDialog::currentChanged, this, &PictureDialog::previewFile);
}

void PictureDialog::useFilter(int index)
{
    const auto& filters = *filters_;
    if (index < 0 || std::size_t(index) >= filters.size() || !model_)
        return;
    model_->setNameFilters(anyCaseWildcards(QLatin1String(filters[std::size_t(index)].patterns)));
}

bool PictureDialog::Execute()
{
    return run(*types_, filterIndex_);
}

bool PictureDialog::ExecuteWithTypes(const std::vector<PictureFilter>& types)
{
    int index = 1;
    setNameFilters(filterTexts(types));
    const bool confirmed = run(types, index);
    filters_ = types_;
    setNameFilters(filterTexts(*types_));
    return confirmed;
}

bool PictureDialog::run(const std::vector<PictureFilter>& types, int& index)
{
    filters_ = &types;
    const int entry = std::clamp(index, 1, int(types.size())) - 1;
    fileTypeCombo_->setCurrentIndex(entry);
    useFilter(entry);
    if (!fileName_.isEmpty())
        selectFile(fileName_);
    fileNameEdit_->setText(QFileInfo(fileName_).fileName());
    previewFile(fileName_);

    if (exec() != QDialog::Accepted)
        return false;
    fileName_ = lastConfirmed_;
    index = fileTypeCombo_->currentIndex() + 1;
    return true;
}

void PictureDialog::previewFile(const QString& path)
{
    preview_->showFile(path);
    preview_->setVisible(!preview_->sizeText().isEmpty());
}

QString PictureDialog::FileName() const
{
    return confirming_.isEmpty() ? fileName_ : confirming_;
}

void PictureDialog::accept()
{
    const QStringList files = selectedFiles();
    // A folder is opened in the list, not confirmed.
    if (files.isEmpty() || QFileInfo(files.first()).isDir()) {
        QFileDialog::accept();
        return;
    }
    bool canClose = true;
    if (onCanClose_) {
        confirming_ = files.first();
        onCanClose_(canClose);
        confirming_.clear();
    }
    if (!canClose)
        return;
    lastConfirmed_ = files.first();
    QFileDialog::accept();
}

void PictureDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // Ready for typing a name at once, the remembered one selected.
    fileNameEdit_->setFocus();
    fileNameEdit_->selectAll();
    emit shown(this);
}

void PictureDialog::hideEvent(QHideEvent* event)
{
    // The name field's completion list is a window of its own: it would stay
    // on the screen above the main window when Enter closed the dialog.
    if (QCompleter* completer = fileNameEdit_->completer())
        completer->popup()->hide();
    QFileDialog::hideEvent(event);
}

PictureDialog* createPictureDialog(PictureDialog::Kind kind, QWidget* parent)
{
    // Qt's dialogs read the remembered folder only for the first dialog of a
    // run; the later ones start where the earlier ones were left.
    static bool firstDialog = true;
    const std::optional<QString> start =
        firstDialog ? startFolderInsteadOf(rememberedFolder()) : std::optional<QString>();
    firstDialog = false;
    return start ? new PictureDialog(kind, *start, parent) : new PictureDialog(kind, parent);
}

}  // namespace dialogs
