#include "app/form1.h"

#include "app/form1_state.h"
#include "dialogs/colour_dialog.h"
#include "dialogs/picture_dialog.h"
#include "fonts/owner_drawn_combo.h"
#include "platform/application.h"
#include "platform/default_button.h"
#include "platform/edit.h"
#include "platform/image_control.h"
#include "platform/image_list.h"
#include "platform/panel.h"
#include "platform/shape.h"
#include "platform/status_panel.h"
#include "resources/builtin.h"
#include "ui_form1.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QUndoStack>

TForm1* Form1 = nullptr;

namespace {
constexpr int kWindowLeft = 192;
constexpr int kWindowTop = 114;
constexpr int kStatusBarHeight = 19;
constexpr std::array<int, 2> kStatusPanelWidths{350, 320};
constexpr int kClientWidth = 688;
constexpr int kToolAndPanelHeight = 35 + 372;
}  // namespace

TForm1::TForm1(QWidget* owner)
    : QMainWindow(owner), state_(std::make_unique<State>()), ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    StatusBar1 = ui->StatusBar1;
    MainMenu1 = ui->MainMenu1;
    F1 = ui->F1;
    ToolBar1 = ui->ToolBar1;
    Panel1 = ui->Panel1;
    Image1 = ui->Image1;
    ComboBox1 = ui->ComboBox1;
    Edit1 = ui->Edit1;
    BitBtn1 = ui->BitBtn1;
    SpeedButton1 = ui->SpeedButton1;
    N1 = ui->N1;
    N2 = ui->N2;
    Text1 = ui->Text1;
    Outline1 = ui->Outline1;
    Shadow1 = ui->Shadow1;
    OutlineColor1 = ui->OutlineColor1;
    SaveKeepingBlocks1 = ui->SaveKeepingBlocks1;
    LeaveOutLocation1 = ui->LeaveOutLocation1;
    CopyPicture1 = ui->CopyPicture1;
    BatchCaption1 = ui->BatchCaption1;
    View1 = ui->View1;
    ActualSize1 = ui->ActualSize1;
    FitWindow1 = ui->FitWindow1;
    ZoomIn1 = ui->ZoomIn1;
    ZoomOut1 = ui->ZoomOut1;
    FindBox1 = ui->FindBox1;
    EditMenu1 = ui->EditMenu1;
    Undo1 = ui->Undo1;
    SaveStyle1 = ui->SaveStyle1;
    ApplyStyle1 = ui->ApplyStyle1;
    DeleteStyle1 = ui->DeleteStyle1;
    ApplyOnOpen1 = ui->ApplyOnOpen1;
    Insert1 = ui->Insert1;
    InsertDate1 = ui->InsertDate1;
    InsertTime1 = ui->InsertTime1;
    InsertCamera1 = ui->InsertCamera1;
    InsertFileName1 = ui->InsertFileName1;
    Redo1 = ui->Redo1;
    // Ctrl++ is Ctrl+Shift+= on most keyboards; both zoom in.
    ZoomIn1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});

    setWindowIcon(resources::applicationIcon());
    Image1->setPicture(resources::defaultPicture());
    SpeedButton1->setIcon(resources::colourButtonIcon());
    BitBtn1->setIcon(resources::checkMarkIcon());
    ImageList1 = std::make_unique<platform::ImageList>(16, 16);
    ImageList1->add(resources::fontTypeIcon(0));
    ImageList1->add(resources::fontTypeIcon(1));

    CreateStatusPanels();
    // A greyed item's tool tip says why it is greyed.
    for (QMenu* menu : MainMenu1->findChildren<QMenu*>())
        menu->setToolTipsVisible(true);
    EnableSaveKeepingBlocks(false);
    ColorDialog1 = dialogs::createColourDialog(this);
    PrepareCaptionStyle();
    PrepareUndo();
    BindHandlers();
    // A picture dragged from a file manager opens like one chosen in the dialog.
    setAcceptDrops(true);

    // The layout's own size is the client area; the menu bar comes on top.
    resize(kClientWidth, MainMenu1->sizeHint().height() + kToolAndPanelHeight + kStatusBarHeight);
    // Where the window system lets a program place its window.
    move(kWindowLeft, kWindowTop);
}

TForm1::~TForm1() = default;

void TForm1::CreateStatusPanels()
{
    StatusBar1->setFixedHeight(kStatusBarHeight);
    for (std::size_t i = 0; i < StatusPanels.size(); ++i) {
        // Their widths where there is room; a narrower window cuts them off.
        auto* panel = new platform::StatusPanel(kStatusPanelWidths[i], StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusBar1->addWidget(panel);
        StatusPanels[i] = panel;
    }
}

void TForm1::BindHandlers()
{
    using platform::guardedSlot;
    // The picture and the caption box on it.
    connect(Image1, &platform::ImageControl::mouseDown, this, guardedSlot(this, &TForm1::Image1MouseDown));
    connect(Image1, &platform::ImageControl::mouseMove, this, guardedSlot(this, &TForm1::Image1MouseMove));
    connect(Image1, &platform::ImageControl::mouseUp, this, guardedSlot(this, &TForm1::Image1MouseUp));
    connect(Image1, &platform::ImageControl::dblClick, this, guardedSlot(this, &TForm1::Image1DblClick));
    connect(Image1, &platform::ImageControl::pictureReplaced, this, guardedSlot(this, &TForm1::Image1PictureReplaced));

    // The tool bar.
    connect(BitBtn1, &QPushButton::clicked, this, guardedSlot(this, &TForm1::BitBtn1Click));
    connect(SpeedButton1, &QToolButton::clicked, this, guardedSlot(this, &TForm1::SpeedButton1Click));
    connect(ComboBox1, &QComboBox::activated, this, guardedSlot(this, &TForm1::ComboBox1Click));
    platform::makeDefaultButton(BitBtn1, {Edit1, ComboBox1});
    fonts::makeOwnerDrawn(ComboBox1, guardedSlot(this, &TForm1::ComboBox1DrawItem));

    // The file menu and the picture dialogs.
    connect(N1, &QAction::triggered, this, guardedSlot(this, &TForm1::N1Click));
    connect(N2, &QAction::triggered, this, guardedSlot(this, &TForm1::N2Click));
    connect(SaveKeepingBlocks1, &QAction::triggered, this, guardedSlot(this, &TForm1::SaveKeepingBlocks1Click));
    connect(CopyPicture1, &QAction::triggered, this, guardedSlot(this, &TForm1::CopyPicture1Click));
    connect(BatchCaption1, &QAction::triggered, this, guardedSlot(this, &TForm1::BatchCaption1Click));

    // The edit menu: items enabled only while there is a step to undo or redo.
    connect(Undo1, &QAction::triggered, this, guardedSlot(this, &TForm1::Undo1Click));
    connect(Redo1, &QAction::triggered, this, guardedSlot(this, &TForm1::Redo1Click));
    connect(state_->Undo, &QUndoStack::canUndoChanged, Undo1, &QAction::setEnabled);
    connect(state_->Undo, &QUndoStack::canRedoChanged, Redo1, &QAction::setEnabled);

    // The view menu, the panel's wheel and scroll bars.
    connect(ActualSize1, &QAction::triggered, this, guardedSlot(this, &TForm1::ActualSize1Click));
    connect(FitWindow1, &QAction::triggered, this, guardedSlot(this, &TForm1::FitWindow1Click));
    connect(ZoomIn1, &QAction::triggered, this, guardedSlot(this, &TForm1::ZoomIn1Click));
    connect(ZoomOut1, &QAction::triggered, this, guardedSlot(this, &TForm1::ZoomOut1Click));
    connect(FindBox1, &QAction::triggered, this, guardedSlot(this, &TForm1::FindBox1Click));
    connect(Panel1, &platform::Panel::zoomWheel, this, guardedSlot(this, &TForm1::Panel1ZoomWheel));
    connect(Panel1, &platform::Panel::resized, this, guardedSlot(this, &TForm1::Panel1Resize));
    connect(Panel1->horizontalScrollBar(), &QScrollBar::valueChanged, this, guardedSlot(this, &TForm1::Panel1Scroll));
    connect(Panel1->verticalScrollBar(), &QScrollBar::valueChanged, this, guardedSlot(this, &TForm1::Panel1Scroll));

    // The text menu.
    connect(Outline1, &QAction::triggered, this, guardedSlot(this, &TForm1::Outline1Click));
    connect(Shadow1, &QAction::triggered, this, guardedSlot(this, &TForm1::Shadow1Click));
    connect(OutlineColor1, &QAction::triggered, this, guardedSlot(this, &TForm1::OutlineColor1Click));
    connect(SaveStyle1, &QAction::triggered, this, guardedSlot(this, &TForm1::SaveStyle1Click));
    connect(LeaveOutLocation1, &QAction::triggered, this, guardedSlot(this, &TForm1::LeaveOutLocation1Click));
    for (QAction* item : {InsertDate1, InsertTime1, InsertCamera1, InsertFileName1})
        connect(item, &QAction::triggered, this, [this, item, insert = guardedSlot(this, &TForm1::InsertDetail)] {
            insert(item);
        });
}

void TForm1::FormCreate()
{
    // Qt paints every widget through an off-screen buffer already, so the
    // panel's redraws during drags do not flicker.
    FontTypes = new QStringList;
    BackImage = new platform::ImageControl(this);
    BackImage->setObjectName(QStringLiteral("BackImage"));
    CreateHandles();
    BackImage->setPicture(Image1->picture());
    BackImage->hide();
    LoadSettings();
}

void TForm1::FormShow()
{
    FillFontList();
    SelectPreferredFace();
    BoxLeft = 100;
    BoxTop = 80;
    BoxRight = 225;
    BoxBottom = 108;
    RestoreAndFrame();
    ShowHandles(true);
    TextColor = platform::clWhite;
    DrawCaption(BoxLeft, BoxTop, BoxBottom - BoxTop);
    BoxWidth = BoxRight - BoxLeft;
    BoxHeight = BoxBottom - BoxTop;
    ShowRectPosition();
    FitDropDownWidth(ComboBox1);
    StartCaptionHistory();
    TellDamagedSettings();
}

void TForm1::FormClose()
{
    // Every reader of these checks for null, so nothing reaches them after this.
    delete BackImage;
    BackImage = nullptr;
    delete FontTypes;
    FontTypes = nullptr;
    for (platform::Shape*& handle : Shap) {
        delete handle;
        handle = nullptr;
    }
}

bool TForm1::event(QEvent* event)
{
    return WndProc(event);
}

void TForm1::showEvent(QShowEvent* event)
{
    // Restoring from the task bar is not a new showing of the window.
    if (!event->spontaneous()) {
        platform::runHandler([this] { FormShow(); });
        // Start-up counts as saved: closing right away asks nothing.
        NoteSaved();
    }
    QMainWindow::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Kept open unless the question is answered; an error in it keeps it open too.
    bool canClose = false;
    platform::runHandler([&] {
        bool answer = true;
        FormCloseQuery(answer);
        canClose = answer;
    });
    if (!canClose) {
        event->ignore();
        return;
    }
    platform::runHandler([this] { FormClose(); });
    event->accept();
}
