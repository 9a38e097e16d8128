#pragma once

#include "core/canvas.h"
#include "platform/mouse.h"

#include <QEvent>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QColorDialog;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QAction;
class QPushButton;
class QStatusBar;
class QPainter;
class QToolButton;
class QWidget;

namespace platform {
class Edit;
class ImageControl;
class ImageList;
class Panel;
class Shape;
}  // namespace platform

namespace caption {
struct Box;
struct HandlePlace;
}  // namespace caption

namespace files {
struct JpegMetadataBlocks;
struct PhotoMetadata;
}  // namespace files

namespace view {
struct Zoom;
}

namespace dialogs {
class PictureDialog;
}

namespace styles {
struct Style;
}

namespace app {
struct CaptionState;
}

namespace Ui {
class TForm1;
}

namespace testing_support {
class FormProbe;
}

// The main window. Its handlers are split by topic into app/form1_<topic>.cpp,
// grouped here the same way. Its components and state are private: only its
// own handlers and the tests' probe reach them.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // ---- Start-up and shut-down (form1.cpp), run by the process entry ----
    void FormCreate();
    void FormShow();
    void FormClose();

    // Opens the picture the command line names, if any, as the open dialog
    // would (form1_desktop.cpp). `arguments` start with the program's name.
    void OpenCommandLineFile(const QStringList& arguments);

    // UM_THUMBNAILS: the open dialog's request for its thumbnail view.
    static constexpr QEvent::Type UM_THUMBNAILS = QEvent::Type(QEvent::User + 1);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class testing_support::FormProbe;

    // ---- Components from the layout (owned by the window) ----
    QStatusBar* StatusBar1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* F1 = nullptr;
    QFrame* ToolBar1 = nullptr;
    platform::Panel* Panel1 = nullptr;
    platform::ImageControl* Image1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    std::unique_ptr<platform::ImageList> ImageList1;
    platform::Edit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QColorDialog* ColorDialog1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* SaveKeepingBlocks1 = nullptr;
    QAction* CopyPicture1 = nullptr;
    QAction* LeaveOutLocation1 = nullptr;  // checkable: leave the location out of saved photos
    // Made when first needed (form1_files.cpp): none is listing a folder at start-up.
    dialogs::PictureDialog* OpenPictureDialog1 = nullptr;
    dialogs::PictureDialog* SavePictureDialog1 = nullptr;
    std::array<QLabel*, 2> StatusPanels{};

    // Window set-up (form1.cpp).
    void CreateStatusPanels();
    // Connects every component's events to their handlers, each through
    // platform::guardedSlot (run by the constructor; FormCreate binds the handles).
    void BindHandlers();

    // ---- Caption box state ----
    std::int32_t BoxLeft = 0;
    std::int32_t BoxTop = 0;
    std::int32_t BoxRight = 0;
    std::int32_t BoxBottom = 0;
    std::int32_t DownX = 0;
    std::int32_t DownY = 0;
    bool Resizing = false;
    bool Moving = false;
    bool Deselected = false;
    std::int32_t BoxWidth = 0;
    std::int32_t BoxHeight = 0;
    std::int32_t GrabX = 0;
    std::int32_t GrabY = 0;
    std::array<std::int32_t, 4> HandleAnchor{};
    std::array<platform::Shape*, 8> Shap{};
    platform::ImageControl* BackImage = nullptr;
    platform::ColorRef TextColor = 0;

    // The box's edges as one value, for the box arithmetic.
    caption::Box box() const;
    void setBox(const caption::Box& box);
    // Refreshes the cached size that a box drag gives the moving box.
    void cacheBoxSize();

    // Box and handle operations (form1_caption.cpp).
    void CreateHandles();
    void ShowHandles(bool show);
    void FollowHandles();
    void PlaceHandles(bool withCursors);
    void RedrawSelected();
    void ShowRectPosition();

    // Handle drags (form1_resize.cpp).
    void Shap_MouseDown(platform::Shape* sender, platform::MouseButton button, platform::ShiftState shift, int X, int Y);
    void Shap_MouseMove(platform::Shape* sender, platform::ShiftState shift, int X, int Y);
    void Shap_MouseUp(platform::Shape* sender, platform::MouseButton button, platform::ShiftState shift, int X, int Y);
    // The handles' events as they come, with the point in window pixels: passed
    // on to the handlers above with the point in picture pixels (form1_view.cpp).
    void Shap_WindowMouseDown(platform::Shape* sender, platform::MouseButton button, platform::ShiftState shift, int x,
                              int y);
    void Shap_WindowMouseMove(platform::Shape* sender, platform::ShiftState shift, int x, int y);
    void Shap_WindowMouseUp(platform::Shape* sender, platform::MouseButton button, platform::ShiftState shift, int x,
                            int y);

    // Box drags and selection (form1_move.cpp).
    void Image1MouseDown(platform::MouseButton button, platform::ShiftState shift, int X, int Y);
    void Image1MouseMove(platform::ShiftState shift, int X, int Y);
    void Image1MouseUp(platform::MouseButton button, platform::ShiftState shift, int X, int Y);
    void Image1DblClick();
    void MoveBox(int x, int y);
    // One arrow-key press on the selected box: a whole move by (dx, dy) picture pixels.
    void NudgeBox(int dx, int dy);

    // ---- Undo and redo of the caption's changes (form1_undo.cpp) ----
    QMenu* EditMenu1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Redo1 = nullptr;
    // Creates the history and the arrow keys of the picture (run by the constructor).
    void PrepareUndo();
    void Undo1Click();
    void Redo1Click();
    app::CaptionState CurrentCaptionState() const;
    // Puts the caption back as it was and draws it as the end of a box drag does.
    void RestoreCaptionState(const app::CaptionState& caption);
    // One undo step from the caption as last recorded to the caption as it is
    // now, if they differ; nudges in a row make one step.
    void RecordCaptionStep(bool nudge = false);
    // Opening a picture starts a new history.
    void StartCaptionHistory();

    // ---- View: fit, zoom and scroll (form1_view.cpp) ----
    QMenu* View1 = nullptr;
    QAction* ActualSize1 = nullptr;
    QAction* FitWindow1 = nullptr;
    QAction* ZoomIn1 = nullptr;
    QAction* ZoomOut1 = nullptr;
    QAction* FindBox1 = nullptr;  // brings the box back into sight

    void ActualSize1Click();
    void FitWindow1Click();
    void ZoomIn1Click();
    void ZoomOut1Click();
    void FindBox1Click();
    // Scrolls the view so that the whole box, or as much of it as fits, is in sight.
    void ScrollBoxIntoSight();
    void Panel1ZoomWheel(int notches, QPoint position);
    void Panel1Resize();
    void Panel1Scroll();
    void Image1PictureReplaced();
    // Lays the panel out for the chosen view: the picture's place and zoom,
    // the scroll bars, the handles and the zoom in the status line.
    void ApplyView();
    void ZoomTo(view::Zoom zoom, QPoint anchor);
    view::Zoom CurrentZoom() const;
    // The handle's Left and Top in Panel1 for a place in picture pixels.
    QPoint HandleWindowPlace(const caption::HandlePlace& place) const;
    void PositionHandles();
    // A handle's place in picture pixels, and a point in the handle in the
    // coordinates of a handle standing there at one picture pixel per window
    // pixel: what the handle handlers work with at every zoom.
    caption::HandlePlace HandlePicturePlace(const platform::Shape* handle) const;
    QPoint HandlePointInPicture(const platform::Shape* handle, int x, int y) const;

    // ---- Rendering (form1_render.cpp) ----
    // Brings the clean picture back into the working picture. Only the part
    // drawn on since the last copy can differ, so only that part is copied.
    void CopyCleanPicture();
    void DrawFrame(int left, int top, int right, int bottom);
    void RestoreAndFrame();
    void DrawCaption(int x, int y, int height);
    // The caption's font at `height` in the chosen face.
    platform::LogFont CaptionFont(int height) const;
    int CaptionTextWidth();
    int CharCount(const QString& text) const;
    // No value for a text without characters.
    std::optional<std::int32_t> CharSize(const QString& text, int width) const;
    // The working picture as it is saved or copied: the frame is a mark on the
    // screen, never part of the picture.
    platform::Bitmap SavedPicture() const;

    // Caption commands (form1_commands.cpp).
    void BitBtn1Click();
    void ComboBox1Click();
    void SpeedButton1Click();
    void FitBoxToTextInChosenFace();

    // Caption style: outline and shadow, off at start (form1_style.cpp).
    QMenu* Text1 = nullptr;
    QAction* Outline1 = nullptr;
    QAction* Shadow1 = nullptr;
    QAction* OutlineColor1 = nullptr;
    QColorDialog* OutlineColorDialog1 = nullptr;
    // Creates the outline's colour dialog (run by the constructor).
    void PrepareCaptionStyle();
    void Outline1Click();
    void Shadow1Click();
    void OutlineColor1Click();
    bool ShowsFrame() const;
    void RedrawInCurrentLook();

    // ---- Styles, remembered settings and inserted details (form1_styles.cpp) ----
    QAction* SaveStyle1 = nullptr;
    QMenu* ApplyStyle1 = nullptr;
    QMenu* DeleteStyle1 = nullptr;
    QMenu* ApplyOnOpen1 = nullptr;
    QMenu* Insert1 = nullptr;
    QAction* InsertDate1 = nullptr;
    QAction* InsertTime1 = nullptr;
    QAction* InsertCamera1 = nullptr;
    QAction* InsertFileName1 = nullptr;
    // Reads the user's settings and puts them into the menus and the view
    // (run by FormCreate); a damaged file is set aside for FormShow to tell.
    void LoadSettings();
    void TellDamagedSettings();
    // Writes the settings file at once; a failure is told once per run.
    void RememberSettings();
    void RebuildStyleMenus();
    void SaveStyle1Click();
    void ApplyStyleClick(const QString& name);
    void DeleteStyleClick(const QString& name);
    void ApplyOnOpenClick(const QString& name);
    void LeaveOutLocation1Click();
    // Sizes and places the box by the style, with its look, and fits the box
    // to the text as a release does; no undo step of its own.
    void PlaceCaptionByStyle(const QString& name);
    // The caption's look and the box's place on the picture, as a style
    // keeps them; no value while there is no box to take.
    std::optional<styles::Style> CurrentStyle() const;
    // What the 插入 items would insert for the open picture; empty for none.
    QString InsertedDetail(const QAction* item) const;
    void UpdateInsertItems();
    void InsertDetail(const QAction* item);

    // ---- Font list (form1_fonts.cpp) ----
    QStringList* FontTypes = nullptr;
    void FillFontList();
    void SelectPreferredFace();
    // ComboBox1's entries are owner-drawn by this.
    void ComboBox1DrawItem(QPainter* canvas, int Index, const QRect& Rect, bool selected);
    void FitDropDownWidth(QComboBox* combo);

    // ---- Picture files (form1_files.cpp) ----
    // The picture dialogs, made on first use; each remembers its name and type.
    dialogs::PictureDialog* OpenPictureDialog();
    dialogs::PictureDialog* SavePictureDialog();
    // Enables the save keeping the blocks, its tip saying why while it is not.
    void EnableSaveKeepingBlocks(bool enable);
    void N1Click();
    void OpenPictureFile(const QString& path);
    void N2Click();
    void SavePictureDialog1CanClose(bool& canClose);
    // Reads the picture upright; its metadata goes to `metadata` when given.
    platform::Bitmap& LoadJpegAsBitmap(const QString& fileName, platform::Bitmap& bitmap,
                                       files::PhotoMetadata* metadata = nullptr);
    // Saves as JPEG keeping the opened JPEG's blocks where the picture is
    // unchanged; enabled only while a JPEG is open.
    void SaveKeepingBlocks1Click();
    // Copies the picture to the clipboard.
    void CopyPicture1Click();
    // What a save writes and a copy puts on the clipboard.
    platform::Bitmap PictureToSave() const;
    void LookAtPictureToSave(const std::function<void(const platform::Bitmap&)>& look);
    void KeepOpenedJpegBeforeReplacing(const QString& path);
    files::JpegMetadataBlocks MetadataToSave(const platform::Bitmap& picture) const;

    // ---- Captioning many photos (form1_batch.cpp) ----
    QAction* BatchCaption1 = nullptr;
    // The current caption, look and place put on the pictures the user
    // chooses, on worker threads, with a progress dialog and a summary.
    void BatchCaption1Click();

    // Thumbnail view of the open dialog (form1_thumbnails.cpp).
    void OpenDialogShow(QWidget* dialog);
    // The window's own event handling: acts on UM_THUMBNAILS, passes every event on.
    bool WndProc(QEvent* event);

    // ---- Desktop: the command line, dropped files, unsaved changes (form1_desktop.cpp) ----
    void NoteSaved();
    bool HasUnsavedChanges();
    std::uint64_t PictureToSaveFingerprint();
    // Before the window closes: asks about unsaved changes; false keeps it open.
    void FormCloseQuery(bool& canClose);
    // Before another picture replaces this one: the same question; false keeps everything.
    bool MayReplacePicture();

    // The window's own state beyond the members above (view, handle places,
    // frameless copy, style, opened photo, saved fingerprint): app/form1_state.h.
    struct State;
    std::unique_ptr<State> state_;

    std::unique_ptr<Ui::TForm1> ui;
};

// The one main window.
extern TForm1* Form1;
