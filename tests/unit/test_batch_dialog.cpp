// 檔案 "批次加上文字…" on the real window, offscreen: the batch dialog with
// its picture dialog and drops, the progress dialog with 取消, the summary.
#include "dialogs/batch_dialog.h"
#include "dialogs/picture_dialog.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "platform/edit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_command_fixture.h"
#include "tests/support/jpeg_tools.h"
#include "tests/support/modal_answers.h"

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using testing_support::Answer;
using testing_support::SeenBox;

// Answers the first modal window of the kind `T` to come; others (the
// window that opens it, a progress dialog) are let be.
template <class T>
Answer when(std::function<void(T*)> answer)
{
    // A modal of another kind is left untouched and the same answer is armed again, for up to 60
    // seconds. The answer runs once: after a match nothing arms it anew.
    return [answer](QWidget* modal) {
        if (auto* wanted = qobject_cast<T*>(modal))
            answer(wanted);
        else
            testing_support::answerNextModal(when<T>(answer), 60000);
    };
}

class BatchDialogTest : public testing_support::FileCommandTest {
protected:
    // Sources and results get separate folders, so that a listing of "out" shows only what the
    // batch wrote.
    void SetUp() override
    {
        FileCommandTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(dir.file("in")) && QDir().mkpath(dir.file("out")));
    }

    // The ending selects the encoder: ".bmp" gives a BMP and any other name a JPEG, so the content
    // fits the name only for those two kinds.
    QString photo(const QString& name, int width = 240, int height = 180)
    {
        const platform::Bitmap picture = testing_support::makeNoisyPhoto(width, height);
        const std::vector<std::uint8_t> bytes =
            name.endsWith(".bmp") ? files::encodeBmp(picture) : files::encodeJpeg(picture);
        const QString path = dir.file("in/" + name);
        testing_support::writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    // Runs the menu item: `fill` sets the batch dialog up, then 開始 is
    // pressed; `onProgress` meets the progress dialog; the summary is noted.
    void runBatch(const std::function<void(dialogs::BatchDialog*)>& fill,
                  const std::function<void(QProgressDialog*)>& onProgress = {})
    {
        // Armed before the menu item is triggered, because a modal dialog holds up the code that
        // opens it until it is closed. `fill` and `onProgress` are captured by copy, so the answer
        // does not depend on the references passed in.
        testing_support::answerNextModal(when<dialogs::BatchDialog>([=, this](dialogs::BatchDialog* dialog) {
            fill(dialog);
            // Without an `onProgress` the progress dialog is simply passed over by the answer
            // waiting for the message box.
            if (onProgress)
                testing_support::answerNextModal(when<QProgressDialog>(onProgress), 60000);
            // Also armed ahead of the click that starts the batch. Pressing OK notes the box in
            // `summary`, which the tests read once `runBatch` has returned.
            testing_support::answerNextModal(
                when<QMessageBox>([this](QMessageBox* box) { testing_support::pressInBox("OK", &summary)(box); }),
                60000);
            // Checked after `fill`, which has to supply both files and a folder. A failure leaves
            // only this answer, not the test.
            ASSERT_TRUE(dialog->startButton()->isEnabled());
            dialog->startButton()->click();
        }));
        form->BatchCaption1->trigger();
    }

    // Stays empty if no summary came, so the tests' checks on its text fail in that case.
    SeenBox summary;
};

TEST_F(BatchDialogTest, CaptionsThePicturesChosenAndDroppedAndSaysWhatFailed)
{
    const QString a = photo("a.jpg");
    const QString b = photo("b.bmp");
    const QString c = photo("c.jpg");
    // A JPEG by its name only: the list takes it, and the failure appears when the batch tries to
    // read it.
    testing_support::writeFileBytes(dir.file("in/broken.jpg"), "not a picture");
    form->Edit1->setText(QStringLiteral("Hello {name}"));
    // Set inside the dialog answers and checked after the run. Starting as false, they also fail
    // the test if an answer was never called.
    bool startWasOff = false;
    bool thumbnails = false;

    runBatch([&](dialogs::BatchDialog* dialog) {
        // Read before anything is added, when the dialog has neither files nor, as yet, a folder
        // from the test.
        startWasOff = !dialog->startButton()->isEnabled();
        EXPECT_EQ(dialog->keepQualityBox()->text(), QString::fromUtf8("保留原畫質"));
        // Two at once from the picture dialog.
        testing_support::answerNextModal(when<dialogs::PictureDialog>([&](dialogs::PictureDialog* pictures) {
            // In thumbnails, as the open dialog starts.
            const QListView* list = pictures->findChild<QListView*>(QStringLiteral("listView"));
            ASSERT_NE(list, nullptr);
            // Waits up to five seconds, since the view may be switched only after the dialog has
            // come up.
            thumbnails = QTest::qWaitFor([&] { return list->viewMode() == QListView::IconMode; }, 5000);
            pictures->setDirectory(dir.file("in"));
            // Each name stands in quotes, with a space between them, which is how several files
            // are typed into one field; both are looked up in the folder set just before.
            pictures->fileNameEdit()->setText(QStringLiteral("\"a.jpg\" \"b.bmp\""));
            QTest::keyClick(pictures->fileNameEdit(), Qt::Key_Return);
        }));
        // Opens the picture dialog, whose answer therefore had to be armed above.
        dialog->addButton()->click();
        // Two dropped on the list, one of them not a picture file by name.
        QMimeData data;
        // The third item is the folder itself, which has to be left out without spoiling the drop
        // of the other two.
        data.setUrls({QUrl::fromLocalFile(c), QUrl::fromLocalFile(dir.file("in/broken.jpg")),
                      QUrl::fromLocalFile(dir.file("in"))});
        // An item view receives its drag and drop events through its viewport, so that is where
        // they are sent.
        QWidget* list = dialog->fileList()->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that an accepted event afterwards can only be the work of the list's
        // handling.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(list, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QCoreApplication::sendEvent(list, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // The files stand in the order they were added: the two picked, then the two dropped.
        EXPECT_EQ(dialog->files(), (QStringList{a, b, c, dir.file("in/broken.jpg")}));
        dialog->folderEdit()->setText(dir.file("out"));
        dialog->keepQualityBox()->setChecked(true);
    });

    EXPECT_TRUE(startWasOff);
    EXPECT_TRUE(thumbnails);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_TRUE(summary.text.contains(QString::fromUtf8("完成 3 張，失敗 1 張"))) << summary.text.toStdString();
    EXPECT_TRUE(summary.text.contains(QString::fromUtf8("失敗 broken.jpg"))) << summary.text.toStdString();
    // The broken picture leaves no file behind, not even an empty one; the others keep their names
    // and kinds.
    EXPECT_EQ(QDir(dir.file("out")).entryList(QDir::Files, QDir::Name), (QStringList{"a.jpg", "b.bmp", "c.jpg"}));
    // The window's caption, braces and all, not tokens.
    const std::string saved = testing_support::readFileBytes(dir.file("out/b.bmp"));
    // The result has the source's name, so only differing bytes tell it from a plain copy.
    EXPECT_NE(saved, testing_support::readFileBytes(b));
    // The window is as it was.
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("Hello {name}"));
}

TEST_F(BatchDialogTest, CancelStopsAfterThePhotosInProgress)
{
    QStringList many;
    // Padded to two digits with zeros, 00.bmp to 23.bmp. The size and number keep the batch busy
    // long enough to be cancelled.
    for (int i = 0; i < 24; ++i)
        many << photo(QStringLiteral("%1.bmp").arg(i, 2, 10, QLatin1Char('0')), 900, 700);
    runBatch(
        [&](dialogs::BatchDialog* dialog) {
            // Filled through the dialog's own methods, as choosing and dropping are covered by the
            // test above.
            dialog->addFiles(many);
            dialog->setOutputFolder(dir.file("out"));
        },
        [](QProgressDialog* progress) {
            EXPECT_EQ(progress->labelText(), QString::fromUtf8("正在加上文字…"));
            // The progress dialog is searched for a push button by type, and the text check below
            // makes sure that it is the cancelling one.
            auto* cancel = progress->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), QString::fromUtf8("取消"));
            cancel->click();
        });
    EXPECT_TRUE(summary.text.contains(QString::fromUtf8("已中斷"))) << summary.text.toStdString();
    const QStringList written =
        QDir(dir.file("out")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // No lower bound here, unlike in the command's interrupt test: the click may come before any
    // photo is finished.
    EXPECT_LT(written.size(), many.size());
    for (const QString& name : written) {
        const std::string bytes = testing_support::readFileBytes(dir.file("out/" + name));
        // What was written before the cancel must be whole pictures; a file under a hidden name
        // would be decoded too.
        EXPECT_EQ(files::decodeBmp(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).width(), 900);
    }
}

}  // namespace
