// Captioning many photos from the window: the batch dialog, the run on
// worker threads and its summary.
#include "app/form1.h"
#include "app/form1_state.h"
#include "batch/batch_runner.h"
#include "dialogs/batch_dialog.h"
#include "platform/edit.h"
#include "platform/messages.h"
#include "styles/caption_style_place.h"

#include <QAction>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <thread>

namespace {

namespace texts {
const char* const kRunning = "正在加上文字…";
const char* const kStopping = "正在停止，等待處理中的圖片完成…";
const char* const kCancel = "取消";
const char* const kNoFolder = "輸出資料夾不存在：%1";
const char* const kCounts = "完成 %1 張，失敗 %2 張。";
const char* const kStopped = "已中斷：%1 張未處理。";
const char* const kDiskFull = "磁碟已滿，已停止：%1 張未處理。";
const char* const kFailedLine = "失敗 %1：%2";
const char* const kNoteLine = "注意 %1：%2";
const char* const kMore = "…還有 %1 項";
}  // namespace texts

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The window's caption as it stands: braces are the text's own, not tokens.
QString literalCaption(QString caption)
{
    // Each brace is doubled, so "{a}" becomes "{{a}}". The two replacements touch different
    // characters, so neither doubles what the other added.
    return caption.replace(u'{', QStringLiteral("{{")).replace(u'}', QStringLiteral("}}"));
}

QString summaryText(const batch::RunSummary& summary)
{
    QStringList lines{text(texts::kCounts).arg(summary.done).arg(summary.failed)};
    // A full disk takes precedence over the plain stopped line, so at most one of the two appears.
    // A run that started every photo with room on the disk shows neither.
    if (summary.diskFull)
        lines << text(texts::kDiskFull).arg(summary.notStarted);
    else if (summary.notStarted > 0)
        lines << text(texts::kStopped).arg(summary.notStarted);
    QStringList details;
    for (const batch::JobResult& result : summary.results) {
        const QString name = QFileInfo(result.input).fileName();
        // A failed photo that also has a note gives two lines, so there can be more details than
        // photos. The two-argument arg() fills both places in one pass, which keeps a "%2" inside
        // a file name as it is.
        if (result.outcome != batch::JobResult::Outcome::Done)
            details << text(texts::kFailedLine).arg(name, result.reason);
        if (!result.note.isEmpty())
            details << text(texts::kNoteLine).arg(name, result.note);
    }
    // A box that still fits on the screen.
    constexpr qsizetype kShown = 20;
    // With 23 details, the first 20 stay and one more line counts the other 3. The count has to be
    // taken before the list is cut.
    if (details.size() > kShown) {
        const qsizetype more = details.size() - kShown;
        details.resize(kShown);
        details << text(texts::kMore).arg(more);
    }
    if (!details.isEmpty())
        lines << QString() << details;
    return lines.join(u'\n');
}

}  // namespace

void TForm1::BatchCaption1Click()
{
    // Taken before the dialog opens; without a box there is no place to give the photos, and the
    // command ends silently.
    std::optional<styles::Style> style = CurrentStyle();
    if (!style)
        return;
    dialogs::BatchDialog dialog(this);
    dialog.setObjectName(QStringLiteral("BatchDialog1"));
    // Its picture dialog starts in thumbnails, as the open dialog does.
    connect(&dialog, &dialogs::BatchDialog::pictureDialogShown, this, &TForm1::OpenDialogShow);
    dialog.setOutputFolder(state_->BatchFolder);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Remembered even when the check below turns it down, so the next dialog starts from the same
    // entry.
    state_->BatchFolder = dialog.outputFolder();
    if (!QFileInfo(dialog.outputFolder()).isDir()) {
        platform::ShowMessage(text(texts::kNoFolder).arg(dialog.outputFolder()));
        return;
    }

    batch::JobSettings settings;
    settings.style = std::move(*style);
    settings.caption = literalCaption(Edit1->text());
    settings.outputDir = dialog.outputFolder();
    settings.keepQuality = dialog.keepQuality();
    settings.removeLocation = LeaveOutLocation1->isChecked();
    const QStringList files = dialog.files();

    QProgressDialog progress(text(texts::kRunning), text(texts::kCancel), 0, int(files.size()), this);
    progress.setObjectName(QStringLiteral("BatchProgress1"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    // Set on the UI thread while the batch runs on others, hence atomic.
    std::atomic<bool> cancel{false};
    // 取消 lets the photos in progress finish: the dialog stays until they have.
    disconnect(&progress, &QProgressDialog::canceled, &progress, &QProgressDialog::cancel);
    connect(&progress, &QProgressDialog::canceled, &progress, [&] {
        cancel = true;
        progress.setLabelText(text(texts::kStopping));
        if (auto* button = progress.findChild<QPushButton*>())
            button->setEnabled(false);
    });

    // The window goes on drawing and answering while the workers run.
    QEventLoop running;
    batch::RunSummary summary;
    // The batch gets a thread of its own because the UI thread has to stay in the event loop
    // below. Widgets belong to the UI thread, so progress is posted there as queued calls, with
    // the count copied into each.
    std::thread worker([&] {
        const int jobs = std::max(1, QThread::idealThreadCount());
        summary = batch::runBatch(files, settings, jobs, &cancel, [&progress](const batch::JobResult&, int ended, int) {
            QMetaObject::invokeMethod(&progress, [&progress, ended] { progress.setValue(ended); }, Qt::QueuedConnection);
        });
        // Queued, so that a batch ending before exec() starts still ends the loop; a direct quit()
        // that early would be lost.
        QMetaObject::invokeMethod(&running, &QEventLoop::quit, Qt::QueuedConnection);
    });
    progress.show();
    running.exec();
    // The worker writes the summary and holds references to locals of this method, so it must have
    // ended before the summary is read or those locals go.
    worker.join();
    progress.hide();
    platform::ShowMessage(summaryText(summary));
}
