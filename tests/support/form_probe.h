#pragma once

#include "app/form1.h"
#include "app/form1_state.h"
#include "platform/edit.h"

#include <QCloseEvent>

namespace testing_support {

// The main window as the tests see it: the window's components, state and
// handlers are private, and this friend publishes them to the tests only.
class FormProbe : public TForm1 {
public:
    using TForm1::TForm1;

    // Components.
    using TForm1::BitBtn1;
    using TForm1::ColorDialog1;
    using TForm1::ComboBox1;
    using TForm1::Edit1;
    using TForm1::F1;
    using TForm1::Image1;
    using TForm1::ImageList1;
    using TForm1::MainMenu1;
    using TForm1::N1;
    using TForm1::N2;
    using TForm1::SaveKeepingBlocks1;
    using TForm1::CopyPicture1;
    using TForm1::BatchCaption1;
    using TForm1::LeaveOutLocation1;
    using TForm1::OpenPictureDialog1;
    using TForm1::Panel1;
    using TForm1::SavePictureDialog1;
    using TForm1::OpenPictureDialog;
    using TForm1::SavePictureDialog;
    using TForm1::SpeedButton1;
    using TForm1::StatusBar1;
    using TForm1::StatusPanels;
    using TForm1::ToolBar1;
    using TForm1::View1;
    using TForm1::ActualSize1;
    using TForm1::FitWindow1;
    using TForm1::ZoomIn1;
    using TForm1::ZoomOut1;
    using TForm1::FindBox1;
    using TForm1::EditMenu1;
    using TForm1::Undo1;
    using TForm1::Redo1;

    // Caption box state and operations.
    using TForm1::BackImage;
    using TForm1::BoxBottom;
    using TForm1::BoxHeight;
    using TForm1::BoxLeft;
    using TForm1::BoxRight;
    using TForm1::BoxTop;
    using TForm1::BoxWidth;
    using TForm1::Deselected;
    using TForm1::DownX;
    using TForm1::DownY;
    using TForm1::FollowHandles;
    using TForm1::GrabX;
    using TForm1::GrabY;
    using TForm1::HandleAnchor;
    using TForm1::Moving;
    using TForm1::RedrawSelected;
    using TForm1::Resizing;
    using TForm1::Shap;
    using TForm1::ShowHandles;
    using TForm1::TextColor;

    // Handlers.
    using TForm1::BitBtn1Click;
    using TForm1::ComboBox1Click;
    using TForm1::OpenPictureFile;
    using TForm1::PictureToSave;
    using TForm1::Image1DblClick;
    using TForm1::Image1MouseDown;
    using TForm1::Image1MouseMove;
    using TForm1::Image1MouseUp;
    using TForm1::SaveKeepingBlocks1Click;
    using TForm1::OpenDialogShow;
    using TForm1::Shap_MouseDown;
    using TForm1::Shap_MouseMove;
    using TForm1::Shap_MouseUp;
    using TForm1::SpeedButton1Click;
    using TForm1::NudgeBox;

    // Caption style.
    using TForm1::OutlineColorDialog1;
    using TForm1::Outline1;
    using TForm1::OutlineColor1;
    using TForm1::Shadow1;
    using TForm1::Text1;

    // Styles, remembered settings and inserted details.
    using TForm1::SaveStyle1;
    using TForm1::ApplyStyle1;
    using TForm1::DeleteStyle1;
    using TForm1::ApplyOnOpen1;
    using TForm1::Insert1;
    using TForm1::InsertDate1;
    using TForm1::InsertTime1;
    using TForm1::InsertCamera1;
    using TForm1::InsertFileName1;
    // View.
    using TForm1::ApplyView;

    // Rendering and font list.
    using TForm1::CaptionTextWidth;
    using TForm1::CharCount;
    using TForm1::CharSize;
    using TForm1::CopyCleanPicture;
    using TForm1::DrawCaption;
    using TForm1::DrawFrame;
    using TForm1::FontTypes;
    using TForm1::RestoreAndFrame;
    using TForm1::SavedPicture;

    // Desktop.
    using TForm1::dropEvent;

    // The window's own state, kept in TForm1::State, under the names the tests use.
    decltype(State::View)& View = state_->View;
    decltype(State::HandlePlaces)& HandlePlaces = state_->HandlePlaces;
    decltype(State::Frameless)& Frameless = state_->Frameless;
    decltype(State::Captions)& Captions = state_->Captions;
    decltype(State::OutlineOn)& OutlineOn = state_->OutlineOn;
    decltype(State::ShadowOn)& ShadowOn = state_->ShadowOn;
    decltype(State::OutlineColor)& OutlineColor = state_->OutlineColor;
    decltype(State::PictureMetadata)& PictureMetadata = state_->PictureMetadata;
    decltype(State::OpenedJpeg)& OpenedJpeg = state_->OpenedJpeg;
    decltype(State::Settings)& Settings = state_->Settings;

    // Closing. Test windows close without the question about unsaved changes,
    // so that no test waits on a box nobody answers; the tests of that
    // question turn it on.
    using TForm1::HasUnsavedChanges;
    bool askAboutUnsavedChanges = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (!askAboutUnsavedChanges)
            NoteSaved();
        TForm1::closeEvent(event);
    }
};

}  // namespace testing_support
