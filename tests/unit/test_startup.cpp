/*
 * Checks the main window as it stands after start: the selected box with its handles and caption,
 * the layout at several sizes, the menu, tooltips and keys, and what remains after closing. These
 * tests take a window from the FormTest fixture and read its members directly. The tests of
 * failures at start-up create their own window through the application object, collect reported
 * errors through its exception observer, and run the message loop until a timer ends it. They also
 * set Form1 themselves, and must clear it and the observer afterwards.
 */
#include "app/form1.h"
#include "platform/application.h"
#include "core/exception.h"
#include "platform/image_control.h"
#include "platform/panel.h"
#include "platform/shape.h"
#include "resources/builtin.h"
#include "tests/support/form_fixture.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

using testing_support::FormTest;

namespace {

using StartupTest = FormTest;

TEST_F(StartupTest, ShowsTheDefaultBoxSelected)
{
    EXPECT_EQ(form->windowTitle(), "Form1");
    EXPECT_EQ(form->BoxLeft, 100);
    EXPECT_EQ(form->BoxTop, 80);
    // Right and bottom lie just past the box: 100 + 125 = 225 and 80 + 28 = 108. The last column
    // and row drawn are therefore 224 and 107.
    EXPECT_EQ(form->BoxRight, 225);
    EXPECT_EQ(form->BoxBottom, 108);
    EXPECT_EQ(form->BoxWidth, 125);
    EXPECT_EQ(form->BoxHeight, 28);
    EXPECT_EQ(form->TextColor, 0xFFFFFFu);
    EXPECT_FALSE(form->Deselected);
    EXPECT_FALSE(form->Moving);
    EXPECT_FALSE(form->Resizing);
    EXPECT_EQ(form->StatusPanels[0]->text(), "Rect Position: (100,80) (225,108)");
    EXPECT_EQ(form->StatusPanels[1]->text(), "");
    // The edit field already shows the text but stays disabled, together with its button, until
    // editing starts.
    EXPECT_FALSE(form->Edit1->isEnabled());
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    EXPECT_EQ(form->Edit1->text(), "布拉格風景");
    EXPECT_EQ(form->BitBtn1->text(), "確定");
}

TEST_F(StartupTest, HandlesStandAroundTheBoxWithTheirCursors)
{
    // The order is left, top, right, bottom, then the corners clockwise from the top left. The
    // index is also the handle's Tag, so the positions, the cursors and the Tag have to agree on
    // it.
    const QPoint expected[] = {{98, 92}, {159, 78}, {222, 92}, {159, 105}, {98, 78}, {222, 78}, {222, 105}, {98, 105}};
    const Qt::CursorShape cursors[] = {Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::SizeHorCursor, Qt::SizeVerCursor,
                                       Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor};
    for (int i = 0; i < 8; ++i) {
        platform::Shape* handle = form->Shap[std::size_t(i)];
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(handle->isVisible()) << i;
        EXPECT_EQ(handle->parentWidget(), form->Panel1) << i;
        EXPECT_EQ(handle->pos(), expected[i]) << i;
        EXPECT_EQ(handle->size(), QSize(7, 7)) << i;
        EXPECT_EQ(handle->Tag, i);
        EXPECT_EQ(handle->cursor().shape(), cursors[i]) << i;
    }
    EXPECT_EQ(form->Image1->pos(), QPoint(1, 1));
}

TEST_F(StartupTest, WorkingPictureIsCleanPicturePlusFrameAndWhiteCaption)
{
    // The picture on show has the frame and caption drawn in; the hidden BackImage holds the same
    // picture without them.
    const platform::Bitmap& working = form->Image1->picture();
    const platform::Bitmap& clean = form->BackImage->picture();
    ASSERT_EQ(working.width(), 690);
    ASSERT_EQ(working.height(), 404);
    EXPECT_EQ(working.format(), platform::PixelFormat::Bgr24);
    EXPECT_FALSE(form->BackImage->isVisible());

    int framePixels = 0, whiteInside = 0;
    for (int y = 0; y < working.height(); ++y)
        for (int x = 0; x < working.width(); ++x) {
            // The frame is one pixel wide: columns 100 and 224 and rows 80 and 107. The branches
            // below then tell the caption's area, where white pixels are counted up to x = 299
            // because the text may pass the box's right side, from the surroundings, which must
            // equal the clean picture.
            const bool onFrame = ((x == 100 || x == 224) && y >= 80 && y <= 107) || ((y == 80 || y == 107) && x >= 100 && x <= 224);
            const platform::Rgb pixel = working.pixel(x, y);
            if (onFrame) {
                EXPECT_TRUE(pixel == 0xFF0000u || pixel == 0xFFFFFFu) << x << "," << y;
                ++framePixels;
            } else if (x >= 100 && x < 100 + 200 && y > 80 && y < 107) {
                // The caption's glyphs: white and blends of white, inside its cell rows.
                whiteInside += pixel == 0xFFFFFFu;
            } else if (y < 78 || y > 110 || x < 95) {
                // ASSERT ends the test at the first difference, where EXPECT could report many
                // thousands of pixels.
                ASSERT_EQ(pixel, clean.pixel(x, y)) << "changed outside the box at " << x << "," << y;
            }
        }
    // Two rows of 125 pixels and two columns of 28 less the corners, which the rows already count:
    // 302.
    EXPECT_EQ(framePixels, 2 * 125 + 2 * 26);
    EXPECT_GT(whiteInside, 100);
    // The caption's font has a 28-pixel cell.
    EXPECT_EQ(form->Image1->canvas().font().height, 28);
    EXPECT_EQ(form->Image1->canvas().TextHeight(), 28);
}

TEST_F(StartupTest, LayoutFollowsTheWindowSize)
{
    EXPECT_EQ(form->ToolBar1->height(), 35);
    EXPECT_EQ(form->ToolBar1->y(), 0);
    EXPECT_EQ(form->ComboBox1->geometry(), QRect(10, 2, 230, 26));
    EXPECT_EQ(form->SpeedButton1->geometry(), QRect(268, 2, 23, 21));
    EXPECT_EQ(form->Edit1->geometry(), QRect(303, 2, 219, 21));
    EXPECT_EQ(form->BitBtn1->geometry(), QRect(542, 2, 69, 21));
    EXPECT_EQ(form->Panel1->height(), 372);
    EXPECT_EQ(form->Panel1->width(), 688);
    EXPECT_EQ(form->StatusPanels[0]->width(), 350);
    EXPECT_EQ(form->StatusPanels[1]->width(), 320);
    // The mask leaves out the vertical alignment, which is not being tested.
    EXPECT_EQ(form->StatusPanels[0]->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);

    form->resize(900, 700);
    // Lets the resize and layout events run; geometry read before this could still be the old one.
    QApplication::processEvents();
    EXPECT_EQ(form->ToolBar1->height(), 35);
    // QRect::bottom() is the last row inside the rectangle, hence height - 1.
    EXPECT_EQ(form->StatusBar1->geometry().bottom(), form->height() - 1);
    EXPECT_EQ(form->Panel1->width(), 900);
    // The row just below the panel must be the status bar's first, so there is neither a gap nor
    // an overlap.
    EXPECT_EQ(form->Panel1->mapTo(form.get(), QPoint(0, form->Panel1->height())).y(), form->StatusBar1->geometry().top());
    EXPECT_EQ(form->ToolBar1->mapTo(form.get(), QPoint(0, 0)).y(), form->MainMenu1->height());
    // The picture keeps its own size whatever the panel's.
    EXPECT_EQ(form->Image1->size(), QSize(690, 404));
}

TEST_F(StartupTest, WindowOpensWhereTheLayoutPlacesIt)
{
    // The offscreen platform places windows where they are asked to be.
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(192, 114));
    EXPECT_EQ(form->windowHandle()->framePosition(), QPoint(192, 114));
}

TEST_F(StartupTest, WindowIsFreelySizeableBelowItsStartSize)
{
    const int menu = form->MainMenu1->height();
    form->resize(300, 200);
    QApplication::processEvents();
    EXPECT_EQ(form->width(), 300);
    EXPECT_EQ(form->height(), 200);
    // The tool bar keeps its height at the top, the status bar stays at the
    // bottom, the panel gets the rest; the status panels are cut off.
    EXPECT_EQ(form->ToolBar1->height(), 35);
    EXPECT_EQ(form->ToolBar1->mapTo(form.get(), QPoint(0, 0)).y(), menu);
    EXPECT_EQ(form->StatusBar1->geometry().bottom(), 199);
    EXPECT_EQ(form->StatusBar1->height(), 19);
    // What the menu, the tool bar and the status bar leave over: 146 pixels less the menu's
    // height.
    EXPECT_EQ(form->Panel1->height(), 200 - menu - 35 - 19);
    EXPECT_EQ(form->Panel1->width(), 300);
    // The full widths, 350 + 320 = 670, no longer fit into 300, so the status panels have to give
    // way without forcing the window wider.
    EXPECT_LE(form->StatusPanels[0]->width() + form->StatusPanels[1]->width(), 300);
    EXPECT_EQ(form->Image1->size(), QSize(690, 404));

    form->resize(120, 100);
    QApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(120, 100));

    // Room again: the panels take their widths back.
    form->resize(900, 600);
    QApplication::processEvents();
    // Shrinking must not have overwritten the intended widths.
    EXPECT_EQ(form->StatusPanels[0]->width(), 350);
    EXPECT_EQ(form->StatusPanels[1]->width(), 320);
}

TEST_F(StartupTest, ColourButtonDrawsItsGlyphPixelForPixel)
{
    const QImage shown = form->SpeedButton1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(23, 21));
    // Both images are brought to the same format without alpha, so their pixel values can be
    // compared directly.
    const QImage glyph = resources::colourGlyph().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(glyph.size(), QSize(20, 20));
    // Centred in the 23 x 21 button: the glyph's top-left pixel at (1, 0).
    const QPoint origin(1, 0);
    // Row 19 and column 19 take the button's colour; the rest is the glyph as stored.
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ(shown.pixel(origin + QPoint(x, y)), glyph.pixel(x, y)) << "glyph pixel (" << x << ", " << y << ")";
    // One black line between the squares: red, black, yellow across the top row of squares.
    for (int y = 1; y <= 5; ++y) {
        // Columns 5 to 7 of the glyph are the last red, the black line and the first yellow;
        // columns 11 to 13 are the last yellow, the line and the first blue.
        EXPECT_EQ(shown.pixel(origin + QPoint(5, y)), qRgb(255, 0, 0));
        EXPECT_EQ(shown.pixel(origin + QPoint(6, y)), qRgb(0, 0, 0));
        EXPECT_EQ(shown.pixel(origin + QPoint(7, y)), qRgb(255, 255, 0));
        EXPECT_EQ(shown.pixel(origin + QPoint(11, y)), qRgb(255, 255, 0));
        EXPECT_EQ(shown.pixel(origin + QPoint(12, y)), qRgb(0, 0, 0));
        EXPECT_EQ(shown.pixel(origin + QPoint(13, y)), qRgb(0, 0, 255));
    }
}

TEST_F(StartupTest, ToolBarHasTheClassicEtchedTopEdge)
{
    const QImage shown = form->ToolBar1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The expected edge colours come from the bar's own palette rather than from fixed numbers.
    const QRgb shadow = form->ToolBar1->palette().color(QPalette::Dark).rgb();
    const QRgb highlight = form->ToolBar1->palette().color(QPalette::Light).rgb();
    // With two equal colours the rows below could not show that the edge has a dark and a light
    // line.
    ASSERT_NE(shadow, highlight);
    for (int x = 0; x < shown.width(); ++x) {
        ASSERT_EQ(shown.pixel(x, 0), shadow) << "x " << x;
        ASSERT_EQ(shown.pixel(x, 1), highlight) << "x " << x;
    }
    // Below the edge, the bar's own silver.
    EXPECT_EQ(shown.pixel(shown.width() - 2, 20), qRgb(192, 192, 192));
}

TEST_F(StartupTest, ShortTooltipsInTraditionalChineseShowOnHover)
{
    const struct {
        QWidget* widget;
        QString tip;
    } cases[] = {
        {form->Image1, QStringLiteral("按兩下圖上的文字框以編輯文字")},
        {form->Edit1, QStringLiteral("按兩下圖上的文字框以編輯文字")},  // disabled at start: shown all the same
        {form->ComboBox1, QStringLiteral("文字的字型")},
        {form->SpeedButton1, QStringLiteral("文字的顏色")},
        {form->BitBtn1, QStringLiteral("確定文字")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->toolTip().toStdString(), c.tip.toStdString());
        // The pointer resting on the control brings the tip up.
        QToolTip::hideText();
        // Waits until the previous tip is really gone; otherwise it could satisfy the wait for the
        // next one.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        // The centre will do for the other controls; on the picture a spot well away from the text
        // box and its handles is used.
        const QPoint spot = c.widget == form->Image1 ? QPoint(400, 250) : c.widget->rect().center();
        // The move goes to the window in window coordinates, so Qt finds the control under the
        // pointer as it would with a real mouse.
        QTest::mouseMove(form->windowHandle(), c.widget->mapTo(form.get(), spot));
        EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
        EXPECT_EQ(QToolTip::text().toStdString(), c.tip.toStdString());
    }
    // Leaves no tip on screen for the test that follows.
    QToolTip::hideText();
}

TEST_F(StartupTest, FileMenuItemsInOrderWithTheirShortcuts)
{
    EXPECT_EQ(form->F1->title(), "檔案 &F");
    const QList<QAction*> actions = form->F1->actions();
    // Must hold before the entries are read by index.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions[0], form->N1);
    EXPECT_EQ(actions[1], form->N2);
    EXPECT_EQ(actions[2], form->SaveKeepingBlocks1);
    EXPECT_EQ(actions[3], form->CopyPicture1);
    EXPECT_EQ(actions[4], form->BatchCaption1);
    EXPECT_TRUE(actions[5]->isSeparator());
    EXPECT_EQ(actions[6], form->LeaveOutLocation1);
    EXPECT_EQ(form->BatchCaption1->text(), "批次加上文字…");
    EXPECT_TRUE(form->BatchCaption1->isEnabled());
    EXPECT_EQ(form->LeaveOutLocation1->text(), "儲存時移除位置資訊");
    EXPECT_TRUE(form->LeaveOutLocation1->isCheckable());
    EXPECT_FALSE(form->LeaveOutLocation1->isChecked());
    EXPECT_EQ(form->N1->text(), "開啟舊圖檔");
    EXPECT_EQ(form->N2->text(), "另存圖檔");
    EXPECT_EQ(form->SaveKeepingBlocks1->text(), "另存圖檔（保留原畫質）");
    EXPECT_EQ(form->CopyPicture1->text(), "複製圖片");
    EXPECT_EQ(form->N1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(form->N2->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    EXPECT_EQ(form->SaveKeepingBlocks1->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(form->CopyPicture1->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    EXPECT_TRUE(form->N1->isEnabled());
    EXPECT_TRUE(form->N2->isEnabled());
    // The built-in picture has no blocks of a file to keep.
    EXPECT_FALSE(form->SaveKeepingBlocks1->isEnabled());
}

TEST_F(StartupTest, EnterDoesNothingWhileTheOkButtonIsDisabled)
{
    int clicks = 0;
    // Counts the button's clicks, which is how a press of Enter in another control becomes visible
    // here.
    QObject::connect(form->BitBtn1, &QPushButton::clicked, [&] { ++clicks; });
    form->ComboBox1->setFocus();
    QTest::keyClick(form->ComboBox1, Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
    form->Edit1->setEnabled(true);
    form->BitBtn1->setEnabled(true);
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    // Confirming the text ends the editing: start it again for the second key.
    form->Edit1->setEnabled(true);
    form->BitBtn1->setEnabled(true);
    // Key_Enter with the keypad modifier is the key on the number pad, as opposed to Return.
    QTest::keyClick(form->ComboBox1, Qt::Key_Enter, Qt::KeypadModifier);
    // One click from Return in the edit field and one from the keypad's Enter in the font list.
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(form->Edit1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);
}

TEST_F(StartupTest, PanelCaptionShowsWhereNoPictureCoversIt)
{
    // A picture of 20 by 20 leaves the panel's centre uncovered, where the caption is expected.
    form->Image1->setPicture(platform::Bitmap(20, 20, platform::PixelFormat::Bgr24));
    const QImage panel = form->Panel1->grab().toImage();
    // Text pixels (darker than the panel face) appear around the panel's centre.
    const QPoint centre = panel.rect().center();
    // Counts dark pixels in a field of 61 by 17 around the centre; an empty panel face would give
    // none.
    int ink = 0;
    for (int y = centre.y() - 8; y <= centre.y() + 8; ++y)
        for (int x = centre.x() - 30; x <= centre.x() + 30; ++x)
            ink += qGray(panel.pixel(x, y)) < 100;
    EXPECT_GT(ink, 10);
    EXPECT_EQ(form->Panel1->caption(), "Panel1");
}

TEST_F(StartupTest, AfterCloseNothingReachesTheDeletedObjects)
{
    form->close();
    // Closing must reset these pointers, so that later calls can tell that the objects are gone.
    EXPECT_EQ(form->BackImage, nullptr);
    EXPECT_EQ(form->FontTypes, nullptr);
    for (platform::Shape* handle : form->Shap)
        EXPECT_EQ(handle, nullptr);
    // Late events after shut-down are harmless.
    form->RedrawSelected();
    // These calls have no results to check; the test passes if none of them uses a deleted object.
    form->FollowHandles();
    form->ShowHandles(true);
    form->RestoreAndFrame();
}

// ---- Exceptions at start-up ----

// A window whose FormCreate fails at once, so that none of its steps is done.
class FormCreateFails : public testing_support::FormProbe {
public:
    // Static because the application object creates the window itself and leaves no chance to hand
    // anything to it. It must be set before CreateForm, as calling an empty std::function throws
    // an exception of its own.
    static inline std::function<void()> failure;
    // Hides TForm1's: the application object calls the one of the class it creates.
    void FormCreate() { failure(); }
};

// One way for FormCreate to fail, with the text that must reach the exception observer.
struct StartFailureCase {
    const char* name;
    std::function<void()> failure;
    const char* message;
};

class StartFailure : public ::testing::TestWithParam<StartFailureCase> {
protected:
    void SetUp() override
    {
        // The observer holds a pointer to this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        platform::Application::setExceptionObserver([this](const QString& message) { errors << message; });
    }
    void TearDown() override { platform::Application::setExceptionObserver({}); }

    // Runs the message loop of the application object as the program does,
    // noting what the shown window is like, and leaves it at once.
    bool runShowsMainWindow(TForm1* form)
    {
        bool shown = false;
        // A delay of zero fires as soon as the message loop runs, which is after Run has been
        // entered. Capturing the local variable by reference works because Run returns only after
        // quit, while this function is still active.
        QTimer::singleShot(0, form, [&] {
            shown = form->isVisible() && QTest::qWaitForWindowExposed(form);
            QCoreApplication::quit();
        });
        platform::Application::instance()->Run();
        return shown;
    }

    QStringList errors;
};

TEST_P(StartFailure, InFormCreateIsShownAndTheMainWindowStillShows)
{
    // Set before CreateForm, which is what calls FormCreate.
    FormCreateFails::failure = GetParam().failure;
    FormCreateFails* form = nullptr;
    platform::Application::instance()->CreateForm(form);
    // From here on the test owns the window and deletes it at a moment of its choosing.
    std::unique_ptr<FormCreateFails> owner(form);
    Form1 = form;
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(platform::Application::instance()->mainForm(), form);
    // The error is already there before the message loop starts, and exactly once.
    EXPECT_EQ(errors, QStringList{QString::fromUtf8(GetParam().message)});

    EXPECT_TRUE(runShowsMainWindow(form));
    // FormShow ran in full on the window that FormCreate left unfinished.
    EXPECT_EQ(form->StatusPanels[0]->text(), "Rect Position: (100,80) (225,108)");
    // Still null, since the failure came before FormCreate could do any of its work.
    EXPECT_EQ(form->BackImage, nullptr);
    // FormShow must not have added a second error.
    EXPECT_EQ(errors.size(), 1);
    form->close();
    owner.reset();
    Form1 = nullptr;
    // Asked after the window's deletion, because the application object must not keep pointing to
    // it.
    EXPECT_EQ(platform::Application::instance()->mainForm(), nullptr) << "a deleted window is no main window";
}

// Only platform::Exception brings its text along. Another exception class, or a thrown number, is
// reported too, but with an empty message: "not ours" does not appear.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StartFailure,
    ::testing::Values(StartFailureCase{"Exception", [] { throw platform::Exception("資源不足"); }, "資源不足"},
                      StartFailureCase{"OtherType", [] { throw std::runtime_error("not ours"); }, ""},
                      StartFailureCase{"NotAnExceptionClass", [] { throw 42; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartFailureInFormShow, SkipsTheRestOfFormShowAndTheWindowStillShows)
{
    QStringList errors;
    platform::Application::setExceptionObserver([&](const QString& message) { errors << message; });
    testing_support::FormProbe* form = nullptr;
    platform::Application::instance()->CreateForm(form);
    std::unique_ptr<testing_support::FormProbe> owner(form);
    Form1 = form;
    // Creation must succeed here, so that the error found later can only come from the time the
    // window is shown.
    ASSERT_TRUE(errors.isEmpty());
    // Something fails while FormShow fills the font list, its first step: as
    // the filled list is left without a selection.
    QObject::connect(form->ComboBox1, &QComboBox::currentIndexChanged, form, [](int index) {
        // The combo box gives index -1 when nothing is selected; other changes of the selection
        // pass unharmed.
        if (index < 0)
            throw platform::Exception("字型清單失敗");
    });

    bool shown = false;
    QTimer::singleShot(0, form, [&] {
        shown = form->isVisible() && QTest::qWaitForWindowExposed(form);
        QCoreApplication::quit();
    });
    platform::Application::instance()->Run();

    EXPECT_TRUE(shown);
    // Exactly one report: the failure is caught once and the loop goes on running.
    EXPECT_EQ(errors, QStringList{QStringLiteral("字型清單失敗")});
    // The steps after the failure were skipped: no box, no status line.
    EXPECT_EQ(form->BoxRight, 0);
    EXPECT_EQ(form->StatusPanels[0]->text(), "");
    form->close();
    owner.reset();
    Form1 = nullptr;
    // The observer refers to the local list of errors, so it has to go before that list does.
    platform::Application::setExceptionObserver({});
}

}  // namespace
