// Caption styles, the settings remembered across starts, and the photo's
// details inserted into the caption text.
#include "app/form1.h"
#include "app/form1_state.h"
#include "platform/edit.h"
#include "platform/image_control.h"
#include "platform/application.h"
#include "platform/messages.h"
#include "styles/caption_style_place.h"
#include "styles/photo_details.h"
#include "styles/settings.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <utility>

namespace {

namespace texts {
// The first mark takes the reason loadSettings gave, the second the new name setAsideDamaged
// returned, so this text fits only when the rename worked; the next one has a single mark.
const char* const kDamaged = "設定檔無法讀取（%1），已改名為 %2，改用預設設定。";
const char* const kDamagedNotMoved = "設定檔無法讀取（%1），本次改用預設設定。";
const char* const kCannotRemember = "無法儲存設定：%1";
const char* const kSaveStyleTitle = "儲存樣式";
const char* const kStyleName = "樣式名稱：";
const char* const kReplaceStyle = "樣式「%1」已存在，是否取代？";
const char* const kNoStyles = "尚未儲存任何樣式";
const char* const kApplyNone = "不套用";
const char* const kNoDetail = "目前的圖片沒有這項資訊";
}  // namespace texts

// The literals above reach this as raw bytes and are decoded as UTF-8, so they have to be compiled
// as UTF-8 or the messages come out garbled.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace

// Fills the settings first and the controls after them, since the menus and check marks are set
// from state_->Settings. A problem is only stored here; TellDamagedSettings shows it later. An
// empty SettingsPath is the sign by which RememberSettings knows not to write.
void TForm1::LoadSettings()
{
    state_->SettingsPath = styles::settingsPath();
    styles::Loaded loaded = styles::loadSettings(state_->SettingsPath);
    if (loaded.problem) {
        // Kept beside, so that nothing the user saved is lost; the next
        // change writes a new file.
        const std::optional<QString> bad = styles::setAsideDamaged(state_->SettingsPath);
        state_->SettingsProblem = bad ? text(texts::kDamaged).arg(*loaded.problem, *bad)
                                      : text(texts::kDamagedNotMoved).arg(*loaded.problem);
        // A file that could not be moved is not written over either: this
        // run remembers nothing.
        if (!bad)
            state_->SettingsPath.clear();
    }
    state_->Settings = std::move(loaded.settings);
    LeaveOutLocation1->setChecked(state_->Settings.removeLocation);
    // Only the mode is set: the zoom that goes with it is worked out by ApplyView, from the panel
    // and picture sizes of that moment.
    if (state_->Settings.fitWindow)
        state_->View.mode = view::ViewMode::Fit;
    RebuildStyleMenus();
    UpdateInsertItems();
}

// The exchange empties the stored problem, so a second call shows nothing. The queued call runs
// later from the event loop and therefore holds its own copy of the text.
void TForm1::TellDamagedSettings()
{
    // Once the window is up, so that the message stands over it.
    if (const std::optional<QString> problem = std::exchange(state_->SettingsProblem, std::nullopt))
        QMetaObject::invokeMethod(
            this, [problem] { platform::runHandler([&] { platform::ShowMessage(*problem); }); }, Qt::QueuedConnection);
}

// Callers change Settings first and then call this. The location choice is the exception: it is
// read from its menu item here, before the path is checked, so it holds for this run even when
// nothing is written.
void TForm1::RememberSettings()
{
    state_->Settings.removeLocation = LeaveOutLocation1->isChecked();
    if (state_->SettingsPath.isEmpty())
        return;
    try {
        styles::saveSettings(state_->SettingsPath, state_->Settings);
    } catch (const styles::SettingsError& error) {
        // Once a run: the choices still hold until the program ends.
        if (!std::exchange(state_->SettingsWriteFailed, true))
            platform::ShowMessage(text(texts::kCannotRemember).arg(error.reason));
    }
}

// Builds the three style menus anew from Settings.styles, so it has to run after each change of
// that list. With two styles saved, the apply and delete menus get two entries each, and the
// on-open menu gets three and a separator.
void TForm1::RebuildStyleMenus()
{
    ApplyStyle1->clear();
    DeleteStyle1->clear();
    ApplyOnOpen1->clear();
    // Clearing a menu removes its actions but not the group that is its child, so without this
    // loop each rebuild would leave another group behind.
    for (QActionGroup* old : ApplyOnOpen1->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        delete old;

    auto* choices = new QActionGroup(ApplyOnOpen1);
    choices->setExclusive(true);
    QAction* none = ApplyOnOpen1->addAction(text(texts::kApplyNone));
    none->setCheckable(true);
    none->setChecked(true);
    choices->addAction(none);
    // The connection keeps its own copy of the name, because the style list may have changed by
    // the time the entry is clicked.
    const auto onClick = [this](QAction* item, void (TForm1::*handler)(const QString&), const QString& name) {
        connect(item, &QAction::triggered, this,
                [this, handler, name] { platform::runHandler([&] { (this->*handler)(name); }); });
    };
    onClick(none, &TForm1::ApplyOnOpenClick, QString());
    if (!state_->Settings.styles.empty())
        ApplyOnOpen1->addSeparator();

    for (const styles::Style& style : state_->Settings.styles) {
        const QString name = style.name;
        onClick(ApplyStyle1->addAction(name), &TForm1::ApplyStyleClick, name);
        onClick(DeleteStyle1->addAction(name), &TForm1::DeleteStyleClick, name);
        QAction* choice = ApplyOnOpen1->addAction(name);
        choice->setCheckable(true);
        choice->setChecked(name == state_->Settings.applyOnOpen);
        choices->addAction(choice);
        onClick(choice, &TForm1::ApplyOnOpenClick, name);
    }
    // Greyed with a tip while there is nothing to choose.
    const bool any = !state_->Settings.styles.empty();
    // The on-open menu is not in this loop: its first entry is there even with no style saved.
    for (QMenu* menu : {ApplyStyle1, DeleteStyle1}) {
        menu->menuAction()->setEnabled(any);
        menu->menuAction()->setToolTip(any ? menu->title() : text(texts::kNoStyles));
    }
}

// Gives nothing without a picture, without a placement, or when the box has no height. The name
// stays unset; SaveStyle1Click fills it in.
std::optional<styles::Style> TForm1::CurrentStyle() const
{
    if (!BackImage)
        return std::nullopt;
    const platform::Bitmap& picture = Image1->picture();
    const std::optional<styles::Placement> placement = styles::takePlacement(box(), picture.width(), picture.height());
    if (!placement || caption::boxHeight(box()) <= 0)
        return std::nullopt;
    styles::Style style;
    // The face is kept by name, unlike the list index in an undo step, because the index may mean
    // another font in another list.
    style.face = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
    style.colour = TextColor;
    style.outline = state_->OutlineOn;
    style.outlineColour = state_->OutlineColor;
    style.shadow = state_->ShadowOn;
    style.placement = *placement;
    return style;
}

// The style is taken before the name is asked for, so no dialog appears when there is nothing to
// save. A name of spaces alone is trimmed to nothing and counts as cancelled.
void TForm1::SaveStyle1Click()
{
    std::optional<styles::Style> style = CurrentStyle();
    if (!style)
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, text(texts::kSaveStyleTitle), text(texts::kStyleName),
                                               QLineEdit::Normal, QString(), &ok)
                             .trimmed();
    if (!ok || name.isEmpty())
        return;
    // The question comes only for a name already in use, and every answer but yes leaves the
    // stored style untouched.
    if (styles::findStyle(state_->Settings, name)
        && platform::MessageDlg(text(texts::kReplaceStyle).arg(name), platform::MsgDlgType::Confirmation,
                                platform::mbYes | platform::mbNo)
            != platform::mrYes)
        return;
    style->name = name;
    styles::putStyle(state_->Settings, *style);
    RebuildStyleMenus();
    RememberSettings();
}

// Records no undo step itself; that is left to the caller. The style pointer comes from the stored
// settings, so the list must not be changed while it is in use here.
void TForm1::PlaceCaptionByStyle(const QString& name)
{
    const styles::Style* style = styles::findStyle(state_->Settings, name);
    if (!style || !BackImage)
        return;
    // A face not installed here leaves the face as it is.
    if (const int face = ComboBox1->findText(style->face); face >= 0)
        ComboBox1->setCurrentIndex(face);
    TextColor = style->colour;
    state_->OutlineOn = style->outline;
    state_->ShadowOn = style->shadow;
    state_->OutlineColor = style->outlineColour;
    // Setting a check mark from code does not emit triggered, so the style fields are set directly
    // above and the marks only brought into line.
    Outline1->setChecked(style->outline);
    Shadow1->setChecked(style->shadow);

    const platform::Bitmap& picture = Image1->picture();
    // The box's width depends on the text, so it is measured for the height asked: the font of
    // that height is installed first, then the text is measured with it. The face has to be chosen
    // before this, or the width would belong to the old one.
    setBox(styles::placeTextBox(style->placement, picture.width(), picture.height(), [this](std::int32_t height) {
        Image1->canvas().setFont(CaptionFont(height));
        return CaptionTextWidth();
    }));
    // Ends a drag in progress: a later handle move returns at once when Resizing is false.
    Moving = false;
    Resizing = false;
    Deselected = false;
    RedrawSelected();
    cacheBoxSize();
    ShowRectPosition();
    ScrollBoxIntoSight();
}

// Recording once at the end makes face, colours and place a single undo step. A style that changes
// nothing adds none.
void TForm1::ApplyStyleClick(const QString& name)
{
    PlaceCaptionByStyle(name);
    RecordCaptionStep();
}

// Only the stored list changes: a caption that already took its look from this style keeps it, and
// there is no undo step.
void TForm1::DeleteStyleClick(const QString& name)
{
    styles::removeStyle(state_->Settings, name);
    RebuildStyleMenus();
    RememberSettings();
}

// Stores the choice without touching the present caption. The entry for no style passes a null
// name.
void TForm1::ApplyOnOpenClick(const QString& name)
{
    state_->Settings.applyOnOpen = name;
    RememberSettings();
}

// Nothing is assigned here because RememberSettings reads the check mark itself.
void TForm1::LeaveOutLocation1Click()
{
    RememberSettings();
}

// An empty result means the detail is not known, and both callers rely on that. An action that is
// none of the four also gives an empty result.
QString TForm1::InsertedDetail(const QAction* item) const
{
    using styles::Detail;
    const std::pair<const QAction*, Detail> items[] = {
        {InsertDate1, Detail::Date}, {InsertTime1, Detail::Time},
        {InsertCamera1, Detail::Camera}, {InsertFileName1, Detail::FileName}};
    for (const auto& [action, detail] : items)
        if (action == item)
            return styles::detailText(detail, state_->Shot, state_->PicturePath);
    return {};
}

// The items keep the state set here until the next call, so a change of Shot or PicturePath has to
// be followed by one.
void TForm1::UpdateInsertItems()
{
    for (QAction* item : {InsertDate1, InsertTime1, InsertCamera1, InsertFileName1}) {
        const bool known = !InsertedDetail(item).isEmpty();
        item->setEnabled(known);
        // A greyed item's tip says why it is greyed.
        item->setToolTip(known ? item->text() : text(texts::kNoDetail));
    }
}

// Asks for the detail again rather than relying on the item being greyed, so an unknown detail
// leaves the field and the button as they were.
void TForm1::InsertDetail(const QAction* item)
{
    const QString detail = InsertedDetail(item);
    if (detail.isEmpty())
        return;
    // Into the text field as typed there: the user confirms as usual.
    Edit1->setEnabled(true);
    BitBtn1->setEnabled(true);
    Edit1->AutoSelect = false;
    Edit1->insert(detail);
    Edit1->setFocus(Qt::OtherFocusReason);
}
