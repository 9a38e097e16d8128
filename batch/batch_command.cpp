/*
 * Runs a captioning batch from its arguments to its exit status. runCommand settles what concerns
 * the whole run, the style, the font and the output folder, before runBatch starts, and a failure
 * there goes through usageError and returns 2. During the run a callback writes failures and
 * progress to the error stream. The signal handler shares a single atomic flag with the rest:
 * stopOnSignals installs the handler and returns the flag's address, which the caller passes on as
 * `stop`.
 */
#include "batch/batch_command.h"

#include "batch/batch_options.h"
#include "batch/batch_runner.h"
#include "styles/settings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cmath>
#include <unistd.h>

namespace batch {

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Flushes each time, because the progress bar ends without a newline and might otherwise stay in
// the buffer.
void print(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Lives as long as the process, so the pointer stopOnSignals returns stays valid. Nothing here
// sets it back to false.
std::atomic<bool> signalled{false};
// An atomic built on a lock could deadlock if the signal arrived while the interrupted thread held
// that lock.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onStopSignal(int)
{
    signalled.store(true);
}

// Rounds before splitting, so 59.6 seconds becomes 60 and prints as 1:00, not as 0:60.
QString minutesAndSeconds(double seconds)
{
    const long long whole = std::llround(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Progress on a terminal: one line drawn again as photos end.
QString progressBar(int ended, int total, double seconds)
{
    constexpr int kWidth = 24;
    // With 5 of 12 photos ended, 5 * 24 / 12 fills 10 of the 24 places. A total of 0 draws a full
    // bar and avoids the division.
    const int filled = total > 0 ? int(std::lround(double(ended) * kWidth / total)) : kWidth;
    const double rate = seconds > 0 ? ended / seconds : 0;
    QString line = QStringLiteral("\r[%1%2] %3/%4  %5 張/秒")
                       .arg(QString(filled, u'#'), QString(kWidth - filled, u' '))
                       .arg(ended)
                       .arg(total)
                       .arg(rate, 0, 'f', 1);
    // Assumes the average speed so far: 10 photos in 5 seconds are 2 a second, so 30 remaining
    // photos show 0:15. A rate of 0 gives no estimate.
    if (rate > 0)
        line += text("  剩餘 ") + minutesAndSeconds((total - ended) / rate);
    // Erases to the end of the line, so that a shorter text leaves nothing of a longer one behind.
    return line + QStringLiteral("\x1b[K");
}

int usageError(std::FILE* err, const QString& reason)
{
    print(err, QStringLiteral("photocaption: %1\n\n").arg(reason) + usageText());
    return 2;
}

}  // namespace

bool wantsCommand(const QStringList& arguments)
{
    // Whichever of these words comes first decides, so a file named --batch can still be opened in
    // the window when it follows "--".
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String("--batch") || argument == QLatin1String("--help"))
            return true;
    }
    return false;
}

const std::atomic<bool>* stopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return &signalled;
}

int runCommand(const QStringList& arguments, std::FILE* out, std::FILE* err, const std::atomic<bool>* stop)
{
    // Help and errors must return before the font list is read, since main calls this without a
    // QGuiApplication in those cases.
    const Parsed parsed = parseArguments(arguments);
    if (parsed.kind == Parsed::Kind::Help) {
        print(out, usageText());
        return 0;
    }
    if (parsed.kind == Parsed::Kind::Error)
        return usageError(err, parsed.error);
    const Options& options = parsed.options;

    JobSettings settings;
    settings.caption = options.caption;
    settings.keepQuality = options.keepQuality;
    settings.overwrite = options.overwrite;
    settings.outputDir = options.outputDir;
    // The user's own choices, as the window would save with them.
    const styles::Loaded loaded = styles::loadSettings(styles::settingsPath());
    // Unreadable settings do not stop the run by themselves: removal is then off, and the problem
    // is fatal only when --style needs a saved style.
    settings.removeLocation = !loaded.problem && loaded.settings.removeLocation;
    if (options.styleName) {
        if (loaded.problem)
            return usageError(err, text("設定檔無法讀取（%1），無法使用樣式").arg(*loaded.problem));
        const styles::Style* style = styles::findStyle(loaded.settings, *options.styleName);
        if (!style)
            return usageError(err, text("沒有名為「%1」的樣式").arg(*options.styleName));
        settings.style = *style;
    } else {
        settings.style = styleFromOptions(options);
    }
    if (!settings.style.face.isEmpty()) {
        // As the font list spells it, in any letter case.
        const QStringList families = QFontDatabase::families();
        // Escaped because a font name may hold characters special to a pattern, and anchored so
        // that "Sans" does not match "Sans Serif".
        const qsizetype found = families.indexOf(
            QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(settings.style.face)),
                               QRegularExpression::CaseInsensitiveOption));
        if (found < 0)
            return usageError(err, text("沒有安裝字型「%1」").arg(settings.style.face));
        settings.style.face = families[found];
    }
    if (!QFileInfo(options.outputDir).isDir())
        return usageError(err, text("輸出資料夾不存在：%1").arg(options.outputDir));

    const bool terminal = ::isatty(::fileno(err)) != 0;
    const int jobs = options.jobs > 0 ? options.jobs : std::max(1, QThread::idealThreadCount());
    QElapsedTimer clock;
    clock.start();
    // Captures locals by reference, so it must not be called after runCommand returns. Message and
    // bar are joined into one string and go out in one print.
    const ResultReport report = [&](const JobResult& result, int ended, int total) {
        const bool failed = result.outcome != JobResult::Outcome::Done;
        QString line;
        // Failures are listed even with --quiet. On a terminal the bar stands in for the lines of
        // finished photos.
        if (failed)
            line = text("失敗 %1：%2\n").arg(result.input, result.reason);
        else if (!options.quiet && !terminal)
            line = text("完成 %1 -> %2\n").arg(result.input, result.output);
        if (!result.note.isEmpty() && (!options.quiet || failed))
            line += text("注意 %1：%2\n").arg(result.input, result.note);
        if (terminal) {
            // A message goes above the bar, which is drawn again below it.
            if (!line.isEmpty())
                line = QStringLiteral("\r\x1b[K") + line;
            if (!options.quiet)
                line += progressBar(ended, total, double(clock.elapsed()) / 1000);
        }
        print(err, line);
    };
    const RunSummary summary = runBatch(options.files, settings, jobs, stop, report);

    // The bar has no newline of its own; without this one the summary would be written onto it.
    if (terminal && !options.quiet)
        print(err, QStringLiteral("\n"));
    // If both flags are set, the full disk is reported rather than the interruption.
    if (summary.diskFull)
        print(err, text("磁碟已滿，已停止：%1 張完成，%2 張失敗，%3 張未處理\n")
                       .arg(summary.done)
                       .arg(summary.failed)
                       .arg(summary.notStarted));
    else if (summary.cancelled)
        print(err, text("已中斷：%1 張完成，%2 張失敗，%3 張未處理\n")
                       .arg(summary.done)
                       .arg(summary.failed)
                       .arg(summary.notStarted));
    else if (summary.failed > 0 || !options.quiet)
        print(err, text("%1 張完成，%2 張失敗\n").arg(summary.done).arg(summary.failed));
    // Photos never started count too: 8 done, 0 failed and 2 not started give 1.
    return summary.failed == 0 && summary.notStarted == 0 ? 0 : 1;
}

}  // namespace batch
