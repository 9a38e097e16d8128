// The Debian package: built from this build with cpack, unpacked into a
// scratch root, its files where the desktop looks for them, its dependencies
// named, its desktop files valid, and its program starting.
#include "tests/e2e/e2e_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Outcome of one tool run. exitCode stays -1 unless the tool ended by itself, so a comparison with
// 0 also catches a tool that never ran, and output then says which one.
struct Result {
    int exitCode = -1;
    QString output;  // standard output and error together
};

// Blocks until the program ends or timeoutMs has passed. The arguments go to it as a list, without
// a shell, so spaces and "*" in them arrive unchanged.
Result runTool(const QString& program, const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess process;
    // With both streams in one, a failed tool's error text reaches the assertion messages that
    // print output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started. After a crash
    // exitCode() has no meaning, so exitStatus() is asked first.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return {-1, program + " did not finish"};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// Packaging is slow, so the package is built and unpacked once for the whole suite. The tests
// share the result through the static pointers and only read the unpacked tree.
class Package : public ::testing::Test {
protected:
    // A failed assertion only leaves this function. If it stops before the package is found, deb
    // and root are still null, which is what SetUp looks at.
    static void SetUpTestSuite()
    {
        scratch = new QTemporaryDir;
        ASSERT_TRUE(scratch->isValid());
        // The package goes into a new scratch folder, so the count of *.deb files below sees this
        // run's output alone.
        const Result built = runTool(QStringLiteral(PC_CPACK_COMMAND),
                                     {"--config", QStringLiteral(PC_BUILD_DIR "/CPackConfig.cmake"), "-G", "DEB", "-B",
                                      scratch->filePath("out")});
        ASSERT_EQ(built.exitCode, 0) << built.output.toStdString();
        const QStringList debs = QDir(scratch->filePath("out")).entryList({"*.deb"}, QDir::Files);
        ASSERT_EQ(debs.size(), 1) << built.output.toStdString();
        deb = new QString(scratch->filePath("out/" + debs.first()));
        root = new QString(scratch->filePath("root"));
        // -x only extracts the files: it runs no maintainer scripts and registers nothing with the
        // system's package database.
        const Result unpacked = runTool("dpkg-deb", {"-x", *deb, *root});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output.toStdString();
    }

    static void TearDownTestSuite()
    {
        // Deleting null does nothing, so this also works after a set-up that stopped early.
        // Deleting scratch removes the folder with the package and the unpacked tree in it.
        delete deb;
        delete root;
        delete scratch;
    }

    void SetUp() override
    {
        if (!deb || !root)
            GTEST_SKIP() << "the package was not built";
    }

    // path is relative to the unpacked root and has no leading slash: "usr/bin/photocaption", not
    // "/usr/bin/photocaption".
    static QString installed(const QString& path) { return *root + "/" + path; }
    static QString field(const QString& name) { return runTool("dpkg-deb", {"-f", *deb, name}).output.trimmed(); }

    static inline QTemporaryDir* scratch = nullptr;
    static inline QString* deb = nullptr;
    static inline QString* root = nullptr;
};

TEST_F(Package, HoldsTheProgramLauncherDescriptionAndIconsWhereTheDesktopLooks)
{
    const QFileInfo program(installed("usr/bin/photocaption"));
    EXPECT_TRUE(program.isFile() && program.isExecutable());
    EXPECT_TRUE(QFileInfo(installed("usr/share/applications/photocaption.desktop")).isFile());
    EXPECT_EQ(QDir(installed("usr/share/metainfo")).entryList({"*.metainfo.xml"}, QDir::Files).size(), 1);
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString icon = installed(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/photocaption.png").arg(size));
        const QImage image(icon);
        // An icon that is missing or cannot be read gives a null image of size 0x0, so this
        // comparison fails for it too.
        EXPECT_EQ(image.size(), QSize(size, size)) << icon.toStdString();
        EXPECT_TRUE(image.hasAlphaChannel()) << icon.toStdString();
    }
    // Nothing outside /usr, nothing of the build or the tests.
    QStringList files;
    // Cutting off the root and its slash leaves paths as the package installs them, such as
    // "usr/bin/photocaption".
    for (QDirIterator it(*root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next().mid(root->size() + 1);
    for (const QString& file : files)
        EXPECT_TRUE(file.startsWith("usr/bin/photocaption") || file.startsWith("usr/share/")) << file.toStdString();
    // The program, the desktop file and the metainfo file, plus one icon for each of the seven
    // sizes. Installing another file means changing this sum.
    EXPECT_EQ(files.size(), 3 + 7);
}

TEST_F(Package, DependsOnThePackagesOfTheLibrariesTheProgramLinks)
{
    const QString depends = field("Depends");
    QStringList packages;
    // An entry such as "libc6 (>= N)" is cut at its first space to "libc6". Of alternatives
    // written "a | b", only "a" is kept.
    for (const QString& entry : depends.split(',', Qt::SkipEmptyParts))
        packages << entry.trimmed().section(' ', 0, 0);
    for (const char* expected : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libjpeg62-turbo", "libfontconfig1",
                                 "libasound2", "libc6", "libstdc++6"})
        EXPECT_TRUE(packages.contains(expected)) << expected << " missing from: " << depends.toStdString();

    // Every library the program names is provided by a package it depends on.
    const Result dynamic = runTool("objdump", {"-p", installed("usr/bin/photocaption")});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.output.toStdString();
    // MultilineOption lets ^ and $ match at each line of the dump, so a line "  NEEDED
    // libc.so.6" yields "libc.so.6".
    const QRegularExpression needed(QStringLiteral("^\\s*NEEDED\\s+(\\S+)$"), QRegularExpression::MultilineOption);
    QStringList sonames;
    for (auto match = needed.globalMatch(dynamic.output); match.hasNext();)
        sonames << match.next().captured(1);
    // One query for all of them: lines "package[:arch]: /path/of/the/library".
    QStringList patterns;
    for (const QString& soname : sonames)
        patterns << "*/" + soname;
    const Result owners = runTool("dpkg-query", QStringList{"-S"} + patterns);
    ASSERT_EQ(owners.exitCode, 0) << owners.output.toStdString();
    for (const QString& soname : sonames) {
        QStringList providers;
        // The slash before the soname keeps out files whose names merely end the same way.
        // "libc6:amd64: /path/libc.so.6" gives "libc6", the form held in packages.
        for (const QString& line : owners.output.split('\n', Qt::SkipEmptyParts))
            if (line.endsWith("/" + soname))
                providers << line.section(':', 0, 0).trimmed();
        // Several packages may own a path with this name; one of them among the dependencies is
        // enough. With no provider found, any_of is false and the check fails.
        EXPECT_TRUE(std::any_of(providers.begin(), providers.end(), [&](const QString& p) { return packages.contains(p); }))
            << soname.toStdString() << " comes from " << providers.join(", ").toStdString() << ", not in "
            << depends.toStdString();
    }
    const qsizetype libraries = sonames.size();
    // A lower bound, so that the loop above cannot pass on a list that the pattern left almost
    // empty.
    EXPECT_GE(libraries, 6);
}

TEST_F(Package, DesktopFileAndMetainfoAreValid)
{
    const QString desktop = installed("usr/share/applications/photocaption.desktop");
    const Result desktopCheck = runTool("desktop-file-validate", {desktop});
    EXPECT_EQ(desktopCheck.exitCode, 0) << desktopCheck.output.toStdString();
    EXPECT_FALSE(desktopCheck.output.contains("error")) << desktopCheck.output.toStdString();

    QFile file(desktop);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // contains() on a list compares whole lines, so each expected entry must match exactly,
    // including the order of the MIME types and the last semicolon.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // A file manager's "Open with" passes one file; the program opens JPEG and BMP.
    EXPECT_TRUE(lines.contains("Exec=photocaption %f"));
    EXPECT_TRUE(lines.contains("MimeType=image/jpeg;image/bmp;image/png;image/webp;image/tiff;image/heif;image/heic;image/avif;"));
    EXPECT_TRUE(lines.contains("Icon=photocaption"));

    const QStringList metainfo = QDir(installed("usr/share/metainfo")).entryList({"*.metainfo.xml"}, QDir::Files);
    ASSERT_EQ(metainfo.size(), 1);
    const QString metainfoPath = installed("usr/share/metainfo/" + metainfo.first());
    // --no-net keeps the validator from looking up web addresses, so the result does not depend on
    // a connection.
    const Result metainfoCheck = runTool("appstreamcli", {"validate", "--no-net", metainfoPath});
    EXPECT_EQ(metainfoCheck.exitCode, 0) << metainfoCheck.output.toStdString();
    QFile xml(metainfoPath);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(xml.readAll());
    EXPECT_TRUE(text.contains("<launchable type=\"desktop-id\">photocaption.desktop</launchable>"));
    // The file is named after the component.
    EXPECT_TRUE(text.contains("<id>" + metainfo.first().chopped(QStringLiteral(".metainfo.xml").size()) + "</id>"));
}

TEST_F(Package, TheUnpackedProgramShowsItsWindow)
{
    e2e::Launch launch;
    // Runs the binary from the scratch root, where it lies outside the usual system folders; its
    // shared libraries still come from the machine running the test.
    launch.program = installed("usr/bin/photocaption");
    e2e::App app(launch);
    EXPECT_EQ(app.windowTitle(), "Form1");
    EXPECT_NO_THROW(app.pictureOrigin()) << "the start-up picture is on the screen";
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
