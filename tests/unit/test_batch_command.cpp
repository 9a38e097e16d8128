// The real program run as a batch command: exit statuses, what it prints,
// an interruption by a signal and a full disk.
#include "files/bmp_codec.h"
#include "tests/support/file_bytes.h"
#include "tests/support/jpeg_tools.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using testing_support::TempDir;

// The -1 is what `run` also reports for a program that crashed, so neither a crash nor an unset
// value can pass for one of the statuses 0, 1 and 2 the tests expect.
struct Finished {
    int status = -1;
    QString out;
    QString err;
};

class BatchCommand : public testing::Test {
protected:
    // The output folder has to exist before the program starts: a missing one is an error of its
    // own, which the no_folder case provokes with another path.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(out())); }
    QString out() const { return dir.file("out"); }

    // Writes a BMP beside the output folder, not in it, so that listing `out()` shows only what
    // the program left there. Returns the full path, ready to be an argument.
    QString photo(const QString& name, int width = 120, int height = 90)
    {
        const std::vector<std::uint8_t> bytes = files::encodeBmp(testing_support::makeNoisyPhoto(width, height));
        testing_support::writeFileBytes(dir.file(name), std::string(bytes.begin(), bytes.end()));
        return dir.file(name);
    }

    void start(QProcess& process, const QStringList& arguments)
    {
        // No display: the program picks its platform itself.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // An inherited value would override the program's own choice of platform, and the test
        // would then depend on the session it was started from.
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PC_PHOTOCAPTION_BINARY), arguments);
        // An ASSERT in a helper leaves only the helper; the calling test goes on to its own wait,
        // which then fails as well.
        ASSERT_TRUE(process.waitForStarted());
    }

    Finished run(const QStringList& arguments)
    {
        QProcess process;
        start(process, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        // The exit code has a meaning only after a normal exit, hence the check before it is read.
        // Both streams are read after the end, so they hold the whole output.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // The options without any photo; a test appends its files, and further options if it needs
    // them. {name} gives each photo a different caption.
    QStringList common() const
    {
        // The face in other letters than the font list's.
        return {"--batch", "--caption", "{name}", "--font", "dejavu sans", "--output", out()};
    }

    TempDir dir;
};

TEST_F(BatchCommand, HelpPrintsTheUsage)
{
    const Finished help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("--batch")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
}

struct StatusCase {
    const char* name;
    int status;
    // A part is enough, as the full text holds paths in a temporary folder that change from run to
    // run.
    const char* printed;  // part of the error stream
};

class ExitStatus : public BatchCommand, public testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, SaysHowTheRunWent)
{
    // As a std::string the comparisons below go by text; two `const char*` would be compared by
    // address.
    const std::string name = GetParam().name;
    QStringList arguments = common();
    if (name == "all_done") {
        arguments << photo("a.bmp") << photo("b.bmp");
    } else if (name == "some_failed") {
        // Begins with the two letters of a BMP signature but has no valid header after them, so
        // the failure comes from reading the picture, not from a missing file.
        testing_support::writeFileBytes(dir.file("broken.bmp"), "BM broken");
        arguments << photo("a.bmp") << dir.file("broken.bmp");
    } else if (name == "quiet") {
        // The same failing pair as in some_failed: the status must still be 1 and the broken file
        // still named, while the line for the finished photo goes.
        testing_support::writeFileBytes(dir.file("broken.bmp"), "BM broken");
        arguments << "--quiet" << photo("a.bmp") << dir.file("broken.bmp");
    } else if (name == "usage") {
        arguments << "--place" << "nowhere" << photo("a.bmp");
    } else if (name == "no_style") {
        // A list of its own instead of `common()`, which holds --font: a style and a font together
        // are refused before the style is even looked up.
        arguments = QStringList{"--batch", "--caption", "x", "--style", "None", "--output", out(), photo("a.bmp")};
    } else if (name == "no_face") {
        // Replaces the list rather than appending a second --font, so that the unknown face is the
        // only thing wrong with the command.
        arguments = QStringList{"--batch", "--caption", "x", "--font", "No Such Face 123", "--output", out(),
                                photo("a.bmp")};
    } else if (name == "no_folder") {
        // "none" is not created anywhere, as `SetUp` makes only "out". The face is a real one, so
        // the folder is what stops the run.
        arguments = QStringList{"--batch", "--caption", "x", "--font", "DejaVu Sans", "--output", dir.file("none"),
                                photo("a.bmp")};
    }
    const Finished result = run(arguments);
    EXPECT_EQ(result.status, GetParam().status) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QString::fromUtf8(GetParam().printed))) << result.err.toStdString();
    // None of the messages expected for status 2 holds "--caption" itself, so finding it shows
    // that the usage was printed along with the message.
    if (GetParam().status == 2) {
        EXPECT_TRUE(result.err.contains("--caption")) << "with the usage";
    }
    if (name == "all_done") {
        EXPECT_TRUE(result.err.contains(QString::fromUtf8("完成 %1 -> %2").arg(dir.file("a.bmp"), out() + "/a.bmp")));
        // One result for each of the two photos and no further file.
        EXPECT_EQ(QDir(out()).entryList(QDir::Files).size(), 2);
    }
    if (name == "quiet") {
        // The space matters: a line for a photo reads "完成 " and a path, while the closing count
        // has "完成" followed by a comma and would not match.
        EXPECT_FALSE(result.err.contains(QString::fromUtf8("完成 "))) << result.err.toStdString();
    }
}

// Status 1 means that the run took place but a photo failed, 2 that the command could not be
// carried out. The name both selects the branch in the test and becomes part of the test's name,
// so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ExitStatus,
                         testing::Values(StatusCase{"all_done", 0, "2 張完成，0 張失敗"},
                                         StatusCase{"some_failed", 1, "失敗 "},
                                         StatusCase{"quiet", 1, "broken.bmp"},
                                         StatusCase{"usage", 2, "--place"},
                                         StatusCase{"no_style", 2, "沒有名為「None」的樣式"},
                                         StatusCase{"no_face", 2, "沒有安裝字型"},
                                         StatusCase{"no_folder", 2, "輸出資料夾不存在"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchCommand, AnInterruptStopsAfterThePhotosInProgress)
{
    QStringList arguments = common();
    // With one job few photos are under way when the signal comes, so the later ones are still
    // untouched.
    arguments << "--jobs" << "1";
    // Enough photos, and large ones, for the run to be still going when the signal arrives.
    constexpr int kPhotos = 30;
    for (int i = 0; i < kPhotos; ++i)
        arguments << photo(QStringLiteral("%1.bmp").arg(i), 600, 450);
    QProcess process;
    start(process, arguments);
    // Once the first photo is done, which the error stream says.
    process.setReadChannel(QProcess::StandardError);
    // Gathers the stream piece by piece, as each read takes away what it returns.
    QByteArray printed;
    // The arrow stands in the line for a finished photo. The second condition ends the loop if the
    // program stops early, which would otherwise leave it waiting for an arrow that cannot come.
    while (!printed.contains("->") && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        printed += process.readAllStandardError();
    }
    // Zero when the process has ended. It must not reach `kill`, where 0 means the whole process
    // group and would interrupt the test itself.
    const qint64 pid = process.processId();
    ASSERT_GT(pid, 0) << "ended before the signal: " << printed.toStdString();
    ::kill(pid_t(pid), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    printed += process.readAllStandardError();
    const QString err = QString::fromLocal8Bit(printed);
    // Shows that the program handled the signal: SIGINT's default action would end it as a crash,
    // not with a status.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8("已中斷"))) << err.toStdString();
    // Hidden files are listed too, so a temporary file left under a dotted name would be counted
    // and decoded below.
    const QStringList written =
        QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // One at least, because the signal was sent only after a photo was reported done; fewer than
    // 30, because the run was cut short.
    EXPECT_GE(written.size(), 1);
    EXPECT_LT(written.size(), kPhotos);
    for (const QString& name : written) {
        const std::string bytes = testing_support::readFileBytes(QDir(out()).filePath(name));
        // Decoding to the full width of 600 shows that the interruption left a readable picture
        // and not a fragment.
        EXPECT_EQ(files::decodeBmp(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).width(), 600)
            << name.toStdString();
    }
}

TEST_F(BatchCommand, AFullDiskStopsTheRunWithAMessage)
{
    QStringList arguments = common();
    arguments << "--jobs" << "1";
    // At 24 bits a pixel 200 x 150 takes 90 000 bytes, far beyond the limit set below, so the very
    // first result cannot be written. The sources are written by the test itself, which has no
    // such limit.
    for (int i = 0; i < 5; ++i)
        arguments << photo(QStringLiteral("%1.bmp").arg(i), 200, 150);
    QProcess process;
    // Every file the program writes stops at 40 000 bytes, as on a full disk.
    process.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // program. Both settings are made in the child before the program is loaded and survive
        // that step, so the test's own process keeps its limits.
        rlimit limit{40000, 40000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    start(process, arguments);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1);
    // The counts add up to the five photos: the first fails and the other four are not tried,
    // since they would meet the same full disk.
    EXPECT_TRUE(err.contains(QString::fromUtf8("磁碟已滿，已停止：0 張完成，1 張失敗，4 張未處理"))) << err.toStdString();
    // The file begun before the write failed must be gone as well, under a hidden name or a plain
    // one.
    EXPECT_TRUE(QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// A shell word for `script`'s command line.
QString quoted(const QString& word)
{
    // A copy, as `replace` changes the string in place. Nothing can be escaped inside single
    // quotes, so each one closes the word, adds a quote behind a backslash and opens it again:
    // it's becomes 'it'\''s'.
    QString inner = word;
    return "'" + inner.replace("'", "'\\''") + "'";
}

TEST_F(BatchCommand, OnATerminalProgressIsOneBarDrawnAgain)
{
    // `script` takes the command as one string for a shell, so the words are quoted one by one and
    // joined with spaces below.
    QStringList words{quoted(QStringLiteral(PC_PHOTOCAPTION_BINARY))};
    for (const QString& argument : common())
        words << quoted(argument);
    for (int i = 0; i < 3; ++i)
        words << quoted(photo(QStringLiteral("%1.bmp").arg(i)));
    // `script` gives the program a terminal of its own.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    // -e passes on the program's exit status, without which the check below would see only that of
    // `script`; -q drops its own start and end messages, and /dev/null takes the recording.
    process.start(QStringLiteral("script"), {"-qec", words.join(' '), "/dev/null"});
    ASSERT_TRUE(process.waitForFinished(60000));
    // On a terminal both of the program's streams end up in the same place, so the bar arrives
    // here although other tests read such messages from the error stream.
    const QString shown = QString::fromLocal8Bit(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8("] 3/3"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8("張/秒"))) << shown.toStdString();
    // The carriage return puts the bar back at the start of its line, which is how it is drawn
    // over the one before.
    EXPECT_TRUE(shown.contains(QString::fromUtf8("\r["))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QString::fromUtf8("完成 "))) << "no line per photo";
}

}  // namespace
