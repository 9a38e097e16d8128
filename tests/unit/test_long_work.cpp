// Work that takes a while shows itself, and the file dialogs are made only
// when a command needs them: the window is up at once and never waits on a
// folder listing.
#include "dialogs/picture_dialog.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "tests/support/file_command_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Checks how the form behaves around slow commands: its file dialogs come into being at first use,
// the window shows a busy state while work runs, and a greyed menu item explains itself. The tests
// drive the form through its actions. An answer is queued before an action is triggered, because
// the trigger runs the modal dialog and returns after it has closed. The busy tests listen to
// signals that fire inside the work and copy the window's state at that moment, since afterwards
// everything has been put back.
const QString kOnlyFromJpeg = QString::fromUtf8("只有從 JPEG 檔開啟的圖片才能保留原畫質");

class LongWorkTest : public testing_support::FileCommandTest {
protected:
    QString writeJpeg(const QString& name)
    {
        const QString path = dir.file(name);
        writeFileBytes(path, bytesAsString(files::encodeJpeg(makeTestPicture(320, 200))));
        return path;
    }
    // Opens through the command and its dialog, so it also creates the open dialog. A failed
    // ASSERT leaves just this helper, not the calling test, which then goes on.
    void openJpeg(const QString& name)
    {
        answerInTurn({typeName(writeJpeg(name))});
        form->N1->trigger();
        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        ASSERT_TRUE(form->SaveKeepingBlocks1->isEnabled());
    }
};

// ---- The dialogs are made when first needed ----

struct DialogCase {
    const char* name;
    // Takes the form as an argument because the cases are built before a test has made its form.
    std::function<QAction*(testing_support::FormProbe&)> command;
    const char* made;  // the one dialog the command makes
    bool needsJpeg;  // the command needs an opened JPEG, given without the open dialog
    // GoogleTest finds this by argument lookup and prints the case's name; otherwise it would dump
    // the struct's bytes.
    friend void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }
};

class DialogsMadeOnUse : public LongWorkTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogsMadeOnUse, OnlyTheCommandsOwnDialogIsMade)
{
    // None at start-up: nothing lists a folder before the window is up.
    EXPECT_EQ(form->OpenPictureDialog1, nullptr);
    EXPECT_EQ(form->SavePictureDialog1, nullptr);
    EXPECT_TRUE(form->findChildren<QFileDialog*>().isEmpty());
    if (GetParam().needsJpeg)
        form->OpenPictureFile(writeJpeg("photo.jpg"));

    // Stays null if no modal appears, so the comparison with the dialog below then fails.
    QWidget* shown = nullptr;
    answerNextModal([&](QWidget* modal) {
        shown = modal;
        cancelDialog()(modal);
    });
    GetParam().command(*form)->trigger();
    const QList<QFileDialog*> made = form->findChildren<QFileDialog*>();
    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.front()->objectName(), GetParam().made);
    EXPECT_EQ(shown, made.front());
    // Made once, kept with what it remembers.
    dialogs::PictureDialog* again
        = std::string(GetParam().made) == "OpenPictureDialog1" ? form->OpenPictureDialog() : form->SavePictureDialog();
    // A second request must hand out the same object; a newly made one would raise the count below
    // to 2.
    EXPECT_EQ(again, made.front());
    EXPECT_EQ(form->findChildren<QFileDialog*>().size(), 1);
}

// The name function supplies the test's suffix, which GoogleTest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, DialogsMadeOnUse,
    ::testing::Values(
        DialogCase{"open", [](testing_support::FormProbe& f) { return f.N1; }, "OpenPictureDialog1", false},
        DialogCase{"save", [](testing_support::FormProbe& f) { return f.N2; }, "SavePictureDialog1", false},
        DialogCase{"save_keeping_blocks", [](testing_support::FormProbe& f) { return f.SaveKeepingBlocks1; },
                   "SavePictureDialog1", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LongWorkTest, TheRegularSaveRemembersItsNameAcrossTheFirstUse)
{
    // The first save goes through and makes the dialog; the second one reads the name field and
    // cancels. The full path was typed, yet the bare file name is expected back.
    answerInTurn({typeName(dir.file("first.bmp"))});
    form->N2->trigger();
    QString nameShown;
    answerNextModal([&](QWidget* modal) {
        nameShown = qobject_cast<dialogs::PictureDialog*>(modal)->fileNameEdit()->text();
        cancelDialog()(modal);
    });
    form->N2->trigger();
    EXPECT_EQ(nameShown, "first.bmp");
}

// ---- Busy while it works ----

// What the window looked like from inside the work.
struct SeenDuringWork {
    bool seen = false;
    bool busyCursor = false;
    QString message;
    bool panelsHidden = false;
    int paintsBeforeWork = 0;
};

struct WorkCase {
    const char* name;
    const char* message;
    bool needsJpeg;
    // Runs the command, answering its dialog with a name in `dir`.
    std::function<void(testing_support::FormProbe&, const QString& dir)> run;
    friend void PrintTo(const WorkCase& c, std::ostream* os) { *os << c.name; }
};

// Paints of the window since the last file dialog went away (or since the
// count began, for a command without a dialog).
class PaintCounter : public QObject {
public:
    // The filter on the application sees events of the form and of the dialogs alike; a filter on
    // the window would miss a dialog's Hide.
    explicit PaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint)
            ++paints;
        // Drops paints that happened while the dialog was open. With 3 paints before the hide and
        // 1 after it, the count ends at 1.
        if (event->type() == QEvent::Hide && qobject_cast<QFileDialog*>(watched))
            paints = 0;
        return false;
    }

private:
    QWidget* window_;
};

class BusyWhileWorking : public LongWorkTest, public ::testing::WithParamInterface<WorkCase> {
protected:
    // Keeps the state at the first signal and ignores later ones: a command may fire more than
    // one, and a later one could come when the busy state has ended.
    void note()
    {
        if (seen.seen)
            return;
        seen.seen = true;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        // Without an override cursor the pointer is null, which counts as not busy.
        seen.busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
        seen.message = form->StatusBar1->currentMessage();
        seen.panelsHidden = !form->StatusPanels[0]->isVisible();
        seen.paintsBeforeWork = counter ? counter->paints : 0;
    }

    // Points at a local of the test and is set just while the command runs.
    PaintCounter* counter = nullptr;
    SeenDuringWork seen;
};

TEST_P(BusyWhileWorking, RepaintsShowsTheBusyCursorAndSaysWhatItDoes)
{
    const WorkCase& c = GetParam();
    // The open case types this name, so the file must exist even when no JPEG is opened first.
    writeJpeg("photo.jpg");
    // Must come before the connections below, or note() would record this opening instead of the
    // command.
    if (c.needsJpeg)
        openJpeg("photo.jpg");
    const QString panelText = form->StatusPanels[0]->text();
    // Every command ends in one of these, while its work still runs.
    QObject::connect(form->Image1, &platform::ImageControl::pictureReplaced, form.get(), [this] { note(); });
    QObject::connect(form.get(), &QWidget::windowTitleChanged, form.get(), [this] { note(); });
    // The clipboard outlives the form. With the form as context the connection goes when the form
    // does, and a later clipboard change no longer calls into a finished test.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, form.get(), [this] { note(); });
    {
        // Counting starts here, so that paints from the opening above are left out; the copy
        // command, having no dialog, counts from this point.
        PaintCounter paints(form.get());
        counter = &paints;
        c.run(*form, dir.path());
        counter = nullptr;
    }

    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    ASSERT_TRUE(seen.seen);
    EXPECT_TRUE(seen.busyCursor);
    EXPECT_EQ(seen.message, QString::fromUtf8(c.message));
    EXPECT_TRUE(seen.panelsHidden);
    EXPECT_GT(seen.paintsBeforeWork, 0) << "the window was not drawn anew before the work";
    // Afterwards all is as before: the normal cursor, the panels with their texts.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->StatusBar1->currentMessage(), QString());
    EXPECT_TRUE(form->StatusPanels[0]->isVisible());
    EXPECT_TRUE(form->StatusPanels[1]->isVisible());
    EXPECT_EQ(form->StatusPanels[0]->text(), panelText);
}

// The two regular saves differ just in the ending of the typed name and must show the same
// message.
INSTANTIATE_TEST_SUITE_P(Commands, BusyWhileWorking,
                         ::testing::Values(WorkCase{"open", "正在開啟…", false,
                                                    [](testing_support::FormProbe& f, const QString& d) {
                                                        answerInTurn({typeName(d + "/photo.jpg")});
                                                        f.N1->trigger();
                                                    }},
                                           WorkCase{"save_jpeg", "正在儲存…", false,
                                                    [](testing_support::FormProbe& f, const QString& d) {
                                                        answerInTurn({typeName(d + "/saved.jpg")});
                                                        f.N2->trigger();
                                                    }},
                                           WorkCase{"save_bitmap", "正在儲存…", false,
                                                    [](testing_support::FormProbe& f, const QString& d) {
                                                        answerInTurn({typeName(d + "/saved.bmp")});
                                                        f.N2->trigger();
                                                    }},
                                           WorkCase{"save_keeping_blocks", "正在儲存…", true,
                                                    [](testing_support::FormProbe& f, const QString& d) {
                                                        answerInTurn({typeName(d + "/kept.jpg")});
                                                        f.SaveKeepingBlocks1->trigger();
                                                    }},
                                           WorkCase{"copy", "正在複製…", false,
                                                    [](testing_support::FormProbe& f, const QString&) {
                                                        f.CopyPicture1->trigger();
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LongWorkTest, ARefusedNameIsToldWithTheNormalCursor)
{
    // Starts as true so that the test fails if the message never appears.
    bool busyAtTheMessage = true;
    answerInTurn({typeName(dir.file("shot.gif")), [&](QWidget* modal) {
                      // Read before OK is pressed, while the box is still up.
                      busyAtTheMessage = QGuiApplication::overrideCursor() != nullptr;
                      pressInBox("OK")(modal);
                  }});
    form->N1->trigger();
    EXPECT_FALSE(busyAtTheMessage);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(LongWorkTest, AFailedSaveGivesTheCursorAndThePanelsBack)
{
    answerInTurn({typeName(dir.file("missing/folder/x.bmp"))});
    form->N2->trigger();
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->StatusBar1->currentMessage(), QString());
    EXPECT_TRUE(form->StatusPanels[0]->isVisible());
}

// ---- A greyed item says why ----

QString menuToolTip(QMenu* menu, QAction* action)
{
    // popup() returns at once, unlike exec(), so the function can go on to send the event itself.
    menu->popup(QPoint(10, 10));
    // A text of its own, so that a menu that failed to open is not taken for an item without a
    // tip.
    if (!QTest::qWaitForWindowExposed(menu))
        return "not shown";
    const QPoint at = menu->actionGeometry(action).center();
    QHelpEvent help(QEvent::ToolTip, at, menu->mapToGlobal(at));
    QCoreApplication::sendEvent(menu, &help);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    menu->hide();
    return shown;
}

TEST_F(LongWorkTest, TheGreyedSaveKeepingBlocksSaysWhyInItsMenu)
{
    // QMenu shows no tooltips unless told to, so a menu without this setting would keep the reason
    // hidden.
    for (const QAction* item : form->MainMenu1->actions()) {
        if (item->menu()) {
            EXPECT_TRUE(item->menu()->toolTipsVisible()) << item->menu()->objectName().toStdString();
        }
    }

    ASSERT_FALSE(form->SaveKeepingBlocks1->isEnabled());
    EXPECT_EQ(form->SaveKeepingBlocks1->statusTip(), kOnlyFromJpeg);
    EXPECT_EQ(menuToolTip(form->F1, form->SaveKeepingBlocks1), kOnlyFromJpeg);
    // The other items show no tip, as before.
    EXPECT_EQ(menuToolTip(form->F1, form->N1), QString());

    // An opened JPEG enables the command and takes the reason away; opening the bitmap below must
    // bring it back.
    openJpeg("photo.jpg");
    EXPECT_EQ(form->SaveKeepingBlocks1->statusTip(), QString());
    EXPECT_EQ(menuToolTip(form->F1, form->SaveKeepingBlocks1), QString());

    writeFileBytes(dir.file("p.bmp"), bytesAsString(files::encodeBmp(makeTestPicture(64, 48))));
    answerInTurn({typeName(dir.file("p.bmp"))});
    form->N1->trigger();
    ASSERT_FALSE(form->SaveKeepingBlocks1->isEnabled());
    EXPECT_EQ(menuToolTip(form->F1, form->SaveKeepingBlocks1), kOnlyFromJpeg);
}

TEST_F(LongWorkTest, TheSaveKeepingBlocksOffersOnlyJpegAndTheRegularSaveEverything)
{
    openJpeg("photo.jpg");
    // `offered` can be returned after trigger() because the handler has filled it and cancelled
    // the dialog by then.
    const auto typesOffered = [&](QAction* command) {
        QStringList offered;
        answerNextModal([&](QWidget* modal) {
            const QComboBox* types = qobject_cast<dialogs::PictureDialog*>(modal)->fileTypeCombo();
            for (int i = 0; i < types->count(); ++i)
                offered << types->itemText(i);
            cancelDialog()(modal);
        });
        command->trigger();
        return offered;
    };
    EXPECT_EQ(typesOffered(form->SaveKeepingBlocks1), QStringList{"JPEG Image File (*.jpg;*.jpeg)"});
    EXPECT_EQ(typesOffered(form->N2), dialogs::pictureFilterTexts());
    // Both commands use the one save dialog, so its list has to fit the command at each use:
    // asking again after the regular save shows that the full list did not stay.
    EXPECT_EQ(typesOffered(form->SaveKeepingBlocks1), QStringList{"JPEG Image File (*.jpg;*.jpeg)"});
}

}  // namespace
