// File name helpers, the safe file writer, and the picture dialogs.
#include "dialogs/picture_dialog.h"
#include "files/picture_format.h"
#include "files/path_title.h"
#include "dialogs/picture_preview.h"
#include "files/save_file.h"
#include "core/exception.h"
#include "core/file_names.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"
#include "tests/support/unprivileged.h"
#include "tests/support/unwritten_pipe.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>


using dialogs::PictureDialog;
using files::PictureFormat;
using testing_support::answerNextModal;
using testing_support::readFileBytes;
using testing_support::TempDir;
using testing_support::writeFileBytes;

namespace {

// ---- Extensions ----

struct ExtensionCase {
    // UTF-8 text, since the last row holds Chinese names; the test decodes it with fromUtf8.
    const char* path;
    // Includes the dot and keeps the letter case of the path. Empty means the file name has no dot
    // at all.
    const char* extension;
    PictureFormat format;
};

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

// Sends one path through both helpers, because they treat case differently: ExtractFileExt returns
// the letters as written, while pictureFormatOf ignores their case. "/pics/Photo.Jpg" gives ".Jpg"
// from the first and Jpeg from the second.
TEST_P(ExtensionTest, ExtensionAndFormat)
{
    const QString path = QString::fromUtf8(GetParam().path);
    EXPECT_EQ(platform::ExtractFileExt(path), QString::fromUtf8(GetParam().extension));
    EXPECT_EQ(files::pictureFormatOf(path), GetParam().format);
}

// The odd rows fix the edges. A dot in a folder name does not count ("/a.jpg/photo" has no
// extension), a trailing dot gives ".", a trailing space stays part of the extension and makes it
// unsupported, and a name that is just ".jpg" counts as a JPEG. ".jpeg" is Unsupported even though
// the dialogs list it as a type.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExtensionTest,
    ::testing::Values(ExtensionCase{"/pics/photo.jpg", ".jpg", PictureFormat::Jpeg},
                      ExtensionCase{"/pics/PHOTO.JPG", ".JPG", PictureFormat::Jpeg},
                      ExtensionCase{"/pics/Photo.Jpg", ".Jpg", PictureFormat::Jpeg},
                      ExtensionCase{"/pics/PHOTO.BMP", ".BMP", PictureFormat::Bitmap},
                      ExtensionCase{"/pics/photo.Bmp", ".Bmp", PictureFormat::Bitmap},
                      ExtensionCase{"/pics/a.bmp.jpg", ".jpg", PictureFormat::Jpeg},
                      ExtensionCase{"/pics/shot.jpeg", ".jpeg", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/icon.ico", ".ico", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/draw.emf", ".emf", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/draw.wmf", ".wmf", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/photo", "", PictureFormat::Unsupported},
                      ExtensionCase{"/a.jpg/photo", "", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/photo.", ".", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/photo.jpg ", ".jpg ", PictureFormat::Unsupported},
                      ExtensionCase{"/pics/.jpg", ".jpg", PictureFormat::Jpeg},
                      ExtensionCase{"/圖片/風景.JPG", ".JPG", PictureFormat::Jpeg}));

// Qt reads "[*]" in a window title as the place for the modified mark, so a path that contains it
// must be escaped by titleShowingPath. Passed raw, "/pics/[*].jpg" would show as "/pics/.jpg" on
// an unmodified window. The other paths try doubled, nested and broken markers.
TEST(WindowTitle, ShowsThePathExactly)
{
    QWidget window;
    window.winId();  // the platform window, whose title is what is shown
    for (const char* path : {"/pics/photo.jpg", "/pics/[*].jpg", "/a[*]b/c [*][*].bmp", "/[*[*]]/x.jpg",
                             "/x[*]]*]/[*][*][*].jpg", "/[/*]/[*.jpg", "/圖片[*]/風景.JPG"}) {
        // Both states are needed because Qt drops the marker in one and may put an asterisk there
        // in the other; an escaped path must look the same in both.
        for (const bool modified : {false, true}) {
            window.setWindowModified(modified);
            window.setWindowTitle(files::titleShowingPath(QString::fromUtf8(path)));
            // Reads the title from the QWindow, after Qt has processed the markers; windowTitle()
            // would give back the escaped text. The handle exists because winId() was called
            // above.
            EXPECT_EQ(window.windowHandle()->title(), QString::fromUtf8(path)) << path << " modified " << modified;
        }
    }
}

// A folder exists on disk but is not a file, so it gives false, as do a missing name and an empty
// string.
TEST(FileExists, OnlyForFiles)
{
    TempDir dir;
    writeFileBytes(dir.file("a.jpg"), "x");
    EXPECT_TRUE(platform::FileExists(dir.file("a.jpg")));
    EXPECT_FALSE(platform::FileExists(dir.file("missing.jpg")));
    EXPECT_FALSE(platform::FileExists(dir.path()));
    EXPECT_FALSE(platform::FileExists(QString()));
}

// ---- Writing files ----

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    // Picks the iterator-range constructor, so the result holds exactly the characters of the text
    // with no terminator.
    return {text.begin(), text.end()};
}

// Turns the outcome of a call into text so that a test can compare it in one line. Just
// platform::Exception is caught; an exception of another type passes through and fails the test by
// itself.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const platform::Exception& error) {
        return error.message();
    }
    // A marker instead of an empty string, so that a save that wrongly succeeds shows up clearly
    // in a failed comparison. SaveAsAUser compares with this exact text, so change both together.
    return "(no error)";
}

TEST(WriteFileReplacing, CreatesAndReplaces)
{
    TempDir dir;
    const QString path = dir.file("out.bmp");
    files::writeFileReplacing(path, bytesOf("first"));
    EXPECT_EQ(readFileBytes(path), "first");
    files::writeFileReplacing(path, bytesOf("second, longer"));
    EXPECT_EQ(readFileBytes(path), "second, longer");
    // Hidden files are listed too, so that a working file left behind under a dotted name would
    // also be caught.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.bmp"});
}

// The message for a file that cannot be created ends with the path; the one for a write that fails
// later adds the system's reason after a colon.
TEST(WriteFileReplacing, MissingFolderCannotBeCreated)
{
    TempDir dir;
    const QString path = dir.file("no such folder/out.jpg");
    EXPECT_EQ(messageOf([&] { files::writeFileReplacing(path, bytesOf("x")); }),
              "Cannot create file " + path.toStdString());
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The refusal must leave the folder as it was, which the isDir check confirms.
TEST(WriteFileReplacing, AFolderInThePlaceCannotBeCreated)
{
    TempDir dir;
    QDir(dir.path()).mkdir("taken.jpg");
    EXPECT_EQ(messageOf([&] { files::writeFileReplacing(dir.file("taken.jpg"), bytesOf("x")); }),
              "Cannot create file " + dir.file("taken.jpg").toStdString());
    EXPECT_TRUE(QFileInfo(dir.file("taken.jpg")).isDir());
}

// Writes that fail part way, below and above the size that file writes buffer.
class WriteFileFails : public ::testing::TestWithParam<std::size_t> {};

// The parameter is the size of the new contents. Old and new use different fill bytes, 0x5A and
// 0x11, so a single overwritten byte shows in the comparison.
TEST_P(WriteFileFails, AFailedWriteLeavesTheOldFileByteForByte)
{
    TempDir dir;
    const QString path = dir.file("keep.jpg");
    const std::string old(3000, '\x5A');
    writeFileBytes(path, old);

    std::string message;
    {
        // The limit lives just for this block, so reading back, listing and reporting happen after
        // it has gone.
        const testing_support::FileSizeLimit limit(4096);
        message = messageOf([&] { files::writeFileReplacing(path, std::vector<std::uint8_t>(GetParam(), 0x11)); });
    }
    // "File too large" is the system's text for EFBIG, the error of a write past the process's
    // file size limit.
    EXPECT_EQ(message, "Cannot write file " + path.toStdString() + ": File too large");
    EXPECT_EQ(readFileBytes(path), old);
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.jpg"});
}

// Each size must stay above the 4096 byte limit set in the test; a smaller one would be written
// successfully and no message would come back.
INSTANTIATE_TEST_SUITE_P(Sizes, WriteFileFails, ::testing::Values(5000, 10'000, 100'000));

// ---- Replacing a file keeps what the file is ----

struct stat statOf(const QString& path)
{
    // Zeroed first, so that a failed lstat returns defined values. The failure is recorded with
    // ADD_FAILURE because the ASSERT macros cannot be used in a function that returns a value.
    struct stat info {};
    // lstat does not follow a symbolic link, so the link itself is described. The symbolic link
    // test depends on that to see that the link is still a link.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        ADD_FAILURE() << "no file " << path.toStdString();
    return info;
}

std::vector<std::uint8_t> filledBytes(std::size_t size, std::uint8_t value)
{
    // Parentheses matter here: braces would prefer the initializer-list constructor, which takes
    // the two arguments as elements and not as a count and a value.
    return std::vector<std::uint8_t>(size, value);
}

std::string filledText(std::size_t size, char value)
{
    return std::string(size, value);
}

// Sets a path's permissions while it lives and sets them back after, so
// that the folder can be cleared away.
class ModeWhileAlive {
public:
    // The mode set on destruction is the one the caller passes as the third argument; the mode
    // found at construction is not read. The encoded path is kept so that the destructor changes
    // the same file.
    ModeWhileAlive(const QString& path, mode_t mode, mode_t after) : path_(QFile::encodeName(path).toStdString()), after_(after)
    {
        ::chmod(path_.c_str(), mode);
    }
    ~ModeWhileAlive() { ::chmod(path_.c_str(), after_); }

private:
    std::string path_;
    mode_t after_;
};

// Opening a named pipe normally blocks until its other end is opened, so a save that simply opened
// this path could hang. It must refuse with the usual message instead.
TEST(WriteFileReplacing, ANamedPipeInThePlaceIsLeftAloneWithoutWaiting)
{
    TempDir dir;
    const QString path = dir.file("x.jpg");
    testing_support::UnwrittenPipe pipe(path);
    EXPECT_EQ(messageOf([&] { files::writeFileReplacing(path, bytesOf("new")); }),
              "Cannot create file " + path.toStdString());
    EXPECT_FALSE(pipe.wasReleased()) << "the writer waited on the pipe";
    // Checks that the path still names a pipe and was not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(statOf(path).st_mode));
}

TEST(WriteFileReplacing, KeepsThePermissionsOfTheFileItReplaces)
{
    TempDir dir;
    const QString path = dir.file("shot.jpg");
    writeFileBytes(path, "old");
    // 0604 is unlikely to come about by chance: with the common umask of 022 a newly created file
    // would get 0644. A match therefore shows that the old mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    files::writeFileReplacing(path, bytesOf("new"));
    EXPECT_EQ(readFileBytes(path), "new");
    // st_mode also holds the file type; 07777 keeps just the permission bits with setuid, setgid
    // and sticky.
    EXPECT_EQ(statOf(path).st_mode & 07777, 0604u);
}

TEST(WriteFileReplacing, ANewFileGetsTheUsualPermissions)
{
    TempDir dir;
    // Fixes the umask so that the result does not depend on who runs the tests: 0666 without the
    // bits of 022 is 0644. The umask belongs to the whole process, so it is put back straight
    // after the save.
    const mode_t saved = ::umask(022);
    files::writeFileReplacing(dir.file("new.jpg"), bytesOf("new"));
    ::umask(saved);
    EXPECT_EQ(statOf(dir.file("new.jpg")).st_mode & 07777, 0644u);
}

// A file newly created by root belongs to root, so a whole replacement must be handed to the old
// owner and group, with the mode kept as well.
TEST(WriteFileReplacing, RootReplacingAFileKeepsItsOwnerAndGroup)
{
    if (!testing_support::runningAsRoot())
        GTEST_SKIP() << "only root can make a file of another owner";
    TempDir dir;
    const QString path = dir.file("theirs.jpg");
    writeFileBytes(path, "old");
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), testing_support::kNobody, testing_support::kNoGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    files::writeFileReplacing(path, bytesOf("new"));
    EXPECT_EQ(readFileBytes(path), "new");
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_uid, testing_support::kNobody);
    EXPECT_EQ(after.st_gid, testing_support::kNoGroup);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// Renaming a new file over one name would leave the other name with the old contents, so a file
// with several links has to be written in place. The old text is longer than the new, so the test
// also shows that the leftover tail is cut off.
TEST(WriteFileReplacing, AFileWithSeveralHardLinksStaysOneFile)
{
    TempDir dir;
    const QString path = dir.file("shot.jpg");
    const QString otherName = dir.file("also shot.jpg");
    writeFileBytes(path, "old contents, longer than the new");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);
    const ino_t inode = statOf(path).st_ino;

    files::writeFileReplacing(path, bytesOf("new"));

    EXPECT_EQ(readFileBytes(path), "new");
    EXPECT_EQ(readFileBytes(otherName), "new");
    // The same inode with a link count still at 2 proves that neither name was detached from the
    // file.
    EXPECT_EQ(statOf(path).st_ino, inode);
    EXPECT_EQ(statOf(path).st_nlink, 2u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"also shot.jpg", "shot.jpg"}));
}

// The link must survive while its target gets the new contents. The listing looks in the target's
// folder, where a leftover beside the real file would be.
TEST(WriteFileReplacing, ThroughASymbolicLinkTheFileItPointsToIsReplaced)
{
    TempDir dir;
    QDir(dir.path()).mkdir("real");
    const QString real = dir.file("real/shot.jpg");
    writeFileBytes(real, "old");
    const QString link = dir.file("link.jpg");
    ASSERT_TRUE(QFile::link(real, link));
    files::writeFileReplacing(link, bytesOf("new"));
    EXPECT_EQ(readFileBytes(real), "new");
    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
    EXPECT_EQ(QDir(dir.file("real")).entryList(QDir::Files | QDir::Hidden), QStringList{"shot.jpg"});
}

TEST(WriteFileReplacing, AnOldFileTooLargeToKeepIsNotWrittenInPlace)
{
    TempDir dir;
    const QString path = dir.file("huge.bmp");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the largest old file that is kept, which is the smallest size that must be
    // refused.
    ASSERT_TRUE(file.resize(files::kMaxKeptFileBytes + 1));  // sparse: nothing is written
    file.close();
    // The second name rules out replacing the file whole, and the size rules out writing in place,
    // so the save has to refuse. The size check afterwards shows that the file was not truncated
    // first.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.file("other.bmp")).constData()), 0);
    EXPECT_EQ(messageOf([&] { files::writeFileReplacing(path, bytesOf("new")); }),
              "Cannot create file " + path.toStdString());
    EXPECT_EQ(QFileInfo(path).size(), files::kMaxKeptFileBytes + 1);
}

// Writes in place that fail at the start, part way, or past the old end.
struct InPlaceFailure {
    const char* name;
    // Compare both sizes with kFileSizeLimit: newSize must exceed it for the write to fail, while
    // oldSize decides whether the old end lies before or beyond it.
    std::size_t oldSize;
    std::size_t newSize;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would print the raw bytes of the struct.
void PrintTo(const InPlaceFailure& c, std::ostream* out) { *out << c.name; }

// Shared by the in-place failures and the permission cases. The sizes in both tables are chosen
// around this value, so changing it means checking them again.
constexpr rlim_t kFileSizeLimit = 4096;

class WriteInPlaceFails : public ::testing::TestWithParam<InPlaceFailure> {};

// The hard link forces the write in place, where there is no untouched original to fall back on: a
// failure part way must be undone in the file itself, and both names must show the old bytes.
TEST_P(WriteInPlaceFails, EveryNameKeepsTheOldFileByteForByte)
{
    TempDir dir;
    const QString path = dir.file("keep.jpg");
    const QString otherName = dir.file("keep too.jpg");
    const std::string old = filledText(GetParam().oldSize, '\x5A');
    // Written before the limit is set, since an old file of 10'000 bytes is itself over 4096.
    writeFileBytes(path, old);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);

    std::string message;
    {
        const testing_support::FileSizeLimit limit(kFileSizeLimit);
        message = messageOf([&] { files::writeFileReplacing(path, filledBytes(GetParam().newSize, 0x11)); });
    }
    EXPECT_EQ(message, "Cannot write file " + path.toStdString() + ": File too large");
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of filler bytes.
    EXPECT_TRUE(readFileBytes(path) == old);
    EXPECT_TRUE(readFileBytes(otherName) == old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"keep too.jpg", "keep.jpg"}));
}

// From 3000 to 10'000 bytes the file would grow across the limit. From 10'000 to 6000 the first
// 4096 bytes can be overwritten before the error comes, and from 10'000 to 20'000 the new end is
// also past the old one. Where the old file is 10'000 bytes, cutting it short first would be
// fatal: it could not grow back to that size while the limit holds.
INSTANTIATE_TEST_SUITE_P(Sizes, WriteInPlaceFails,
                         ::testing::Values(InPlaceFailure{"GrowingPastTheLimit", 3000, 10'000},
                                           InPlaceFailure{"OverwritingPastTheLimit", 10'000, 6000},
                                           InPlaceFailure{"LongerAndPastTheLimit", 10'000, 20'000}),
                         [](const auto& info) { return std::string(info.param.name); });

// What an ordinary user's save does to a file that is not simply theirs.
struct PermissionCase {
    const char* name;
    // Without write permission on the folder, no new file can be made in it or renamed over the
    // old one, which leaves writing in place.
    mode_t folderMode;
    mode_t fileMode;
    bool fileOfRoot;  // else of the user who saves
    std::size_t oldSize;
    std::size_t newSize;
    rlim_t sizeLimit;     // 0: none
    const char* message;  // "%s" stands for the path; "" for none
    bool inPlace;         // the file keeps its inode
};

void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }

class SaveAsAUser : public ::testing::TestWithParam<PermissionCase> {};

// Sets up the file with the rights of whoever runs the tests, performs just the save as an
// ordinary user, then checks contents, inode, owner, group and mode once the folder is open again.
TEST_P(SaveAsAUser, KeepsTheFileWhatItWasOrExplains)
{
    const PermissionCase& c = GetParam();
    if (c.fileOfRoot && !testing_support::runningAsRoot())
        GTEST_SKIP() << "only root can make a file of another owner";
    TempDir dir;
    const QString folder = dir.file("folder");
    const QString path = dir.file("folder/photo.jpg");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const std::string old = filledText(c.oldSize, '\x42');
    // The file is made while the folder is still writable; the restrictive folder mode is applied
    // later, just around the save.
    writeFileBytes(path, old);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.fileMode), 0);
    if (testing_support::runningAsRoot()) {
        // The user who saves (nobody) must reach the folder, and own what is theirs.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        // A file meant to belong to root needs no change here, since root has just created it.
        if (!c.fileOfRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), testing_support::kNobody, testing_support::kNoGroup),
                      0);
        }
    }
    // Taken after chmod and chown, because those settings are what the save must preserve.
    const struct stat before = statOf(path);
    // Empty when the save could not be run as an ordinary user, which skips the test. An empty
    // string inside it means that the save succeeded.
    std::optional<std::string> message;
    {
        // Ends with the block, so the folder is back at 0777 before its contents are checked and
        // the temporary folder is removed.
        const ModeWhileAlive folderMode(folder, c.folderMode, 0777);
        const std::vector<std::uint8_t> bytes = filledBytes(c.newSize, 0x11);
        message = testing_support::runUnprivileged([&] {
            std::optional<testing_support::FileSizeLimit> limit;
            // Zero means no limit, so the object must not be made then: a real limit of 0 would
            // make the first written byte fail.
            if (c.sizeLimit)
                limit.emplace(c.sizeLimit);
            const std::string result = messageOf([&] { files::writeFileReplacing(path, bytes); });
            // Maps the marker of messageOf to an empty string, the form in which the table writes
            // success.
            return result == "(no error)" ? std::string() : result;
        });
    }
    if (!message)
        GTEST_SKIP() << "cannot run as an ordinary user here";

    EXPECT_EQ(*message, QString::fromUtf8(c.message).replace("%s", path).toStdString());
    // The expected message also decides the expected contents: no message means the new bytes, a
    // message means the old ones.
    const bool replaced = std::string(c.message).empty();
    EXPECT_TRUE(readFileBytes(path) == (replaced ? std::string(c.newSize, '\x11') : old));
    const struct stat after = statOf(path);
    // Compares two truth values, so it checks both directions. The inode must stay the same when
    // the file is written in place or the save is refused, and must change when the file is
    // replaced whole, as in the first row.
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace || !replaced);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.jpg"});
}

// The first row is the plain case: own file, writable folder, new inode. A 0555 folder forces
// writing in place, for longer and shorter contents and for failures. A file of root with mode
// 0666 could be replaced in a 0777 folder, but the new file would belong to the user, so it is
// written in place. A file with mode 0444 is refused even where the folder would permit a
// replacement.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveAsAUser,
    ::testing::Values(
        PermissionCase{"OwnFileInOwnFolderIsReplacedWhole", 0777, 0644, false, 3000, 5000, 0, "", false},
        PermissionCase{"FolderNotWritableIsWrittenInPlace", 0555, 0644, false, 3000, 5000, 0, "", true},
        PermissionCase{"FolderNotWritableShorterFile", 0555, 0644, false, 5000, 3000, 0, "", true},
        PermissionCase{"FolderNotWritableWriteFailsAtTheStart", 0555, 0644, false, 3000, 10'000, kFileSizeLimit,
                       "Cannot write file %s: File too large", true},
        PermissionCase{"FolderNotWritableWriteFailsPartWay", 0555, 0644, false, 10'000, 6000, kFileSizeLimit,
                       "Cannot write file %s: File too large", true},
        PermissionCase{"FileOfAnotherOwnerIsWrittenInPlaceToKeepTheOwner", 0777, 0666, true, 3000, 5000, 0, "", true},
        PermissionCase{"FileNotWritableIsNotReplaced", 0777, 0444, false, 3000, 5000, 0, "Cannot create file %s",
                       true},
        PermissionCase{"NeitherWritableIsNotReplaced", 0555, 0444, false, 3000, 5000, 0, "Cannot create file %s",
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The dialogs ----

TEST(PictureFilters, SevenEntriesShownWithTheirPatterns)
{
    // The order is part of the contract: other tests pick entries by position, such as 3 for
    // Bitmaps, and FilterIndex counts the same entries from 1.
    EXPECT_EQ(dialogs::pictureFilterTexts(), (QStringList{
                                               "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)",
                                               "JPEG Image File (*.jpg)",
                                               "JPEG Image File (*.jpeg)",
                                               "Bitmaps (*.bmp)",
                                               "Icons (*.ico)",
                                               "Enhanced Metafiles (*.emf)",
                                               "Metafiles (*.wmf)",
                                           }));
    // The list is split at the semicolons and each letter becomes a pair of both cases, so
    // "*.[jJ][pP][gG]" matches "PHOTO.JPG" even when matching respects case.
    EXPECT_EQ(dialogs::anyCaseWildcards("*.jpg;*.bmp"), (QStringList{"*.[jJ][pP][gG]", "*.[bB][mM][pP]"}));
    EXPECT_EQ(dialogs::anyCaseWildcards("*.jpg"), QStringList{"*.[jJ][pP][gG]"});
}

TEST(PictureDialog, SettingsOfBothKinds)
{
    for (const auto kind : {PictureDialog::Kind::Open, PictureDialog::Kind::Save}) {
        PictureDialog dialog(kind);
        // A native dialog would not contain Qt's own child widgets, which the preview and these
        // tests rely on.
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        // AnyFile for opening too, so that a typed name of a missing file is returned and not
        // rejected by the dialog.
        EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
        EXPECT_EQ(dialog.acceptMode(),
                  kind == PictureDialog::Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.nameFilters(), dialogs::pictureFilterTexts());
        EXPECT_EQ(dialog.selectedNameFilter(), dialogs::pictureFilterTexts().front());
        // Counts from 1, so this is the first entry, the one that covers all the listed types.
        EXPECT_EQ(dialog.FilterIndex(), 1);
        EXPECT_EQ(dialog.FileName(), QString());
        EXPECT_EQ(dialog.defaultSuffix(), QString());
        EXPECT_EQ(dialog.directory().absolutePath(), QDir::currentPath());
        ASSERT_NE(dialog.preview(), nullptr);
        EXPECT_TRUE(dialog.isAncestorOf(dialog.preview()));
    }
}

// Types a name into the dialog that is showing and confirms it with Enter.
void typeAndConfirm(QWidget* modal, const QString& name)
{
    // The cast gives null if some other modal window is showing. The ASSERT then leaves just this
    // helper, not the test that called it.
    auto* dialog = qobject_cast<PictureDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Typed with the focus in the name field, as a user does: the dialog then
    // drops the list's selection that an earlier name left.
    dialog->activateWindow();
    dialog->fileNameEdit()->setFocus();
    // Focus can arrive later, through the event loop, so it is awaited for up to 2 seconds before
    // the name is typed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->fileNameEdit()->hasFocus(); }, 2000));
    dialog->fileNameEdit()->setText(name);
    // The key press is delivered before keyClick returns, so a caller can look at the dialog's
    // state on the next line.
    QTest::keyClick(dialog->fileNameEdit(), Qt::Key_Return);
}

TEST(PictureDialog, ReturnsATypedNameOfAFileThatDoesNotExist)
{
    TempDir dir;
    for (const auto kind : {PictureDialog::Kind::Open, PictureDialog::Kind::Save}) {
        PictureDialog dialog(kind);
        const QString path = dir.file("not there.jpg");
        // The answer is set up before Execute, which does not return until the dialog has been
        // closed.
        answerNextModal([&](QWidget* modal) { typeAndConfirm(modal, path); });
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.FileName(), path);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(PictureDialog, RemembersNameAndTypeForTheNextUseButNotACancelledOne)
{
    TempDir dir;
    PictureDialog dialog(PictureDialog::Kind::Open);
    const QString path = dir.file("photo.bmp");
    writeFileBytes(path, "BM");
    answerNextModal([&](QWidget* modal) {
        auto* shown = qobject_cast<PictureDialog*>(modal);
        shown->fileTypeCombo()->setCurrentIndex(3);
        // setCurrentIndex alone does not emit activated, the signal of a choice made by the user,
        // which QFileDialog acts on. It is therefore emitted by hand.
        shown->fileTypeCombo()->activated(3);
        typeAndConfirm(modal, path);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), path);
    // Entry 3 of the combo box counts from 0, FilterIndex from 1, so the same choice reads as 4.
    EXPECT_EQ(dialog.FilterIndex(), 4);

    QString startName, startFilter, startFolder;
    // The second showing records what the dialog starts with. The accepted path comes back split
    // in two: the bare name in the field and its folder as the current directory.
    answerNextModal([&](QWidget* modal) {
        auto* shown = qobject_cast<PictureDialog*>(modal);
        startName = shown->fileNameEdit()->text();
        startFilter = shown->selectedNameFilter();
        startFolder = shown->directory().absolutePath();
        // Change everything, then cancel: none of it is kept.
        shown->fileTypeCombo()->setCurrentIndex(1);
        shown->fileNameEdit()->setText("other.jpg");
        shown->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(startName, "photo.bmp");
    EXPECT_EQ(startFilter, "Bitmaps (*.bmp)");
    EXPECT_EQ(startFolder, dir.path());
    // A cancelled showing leaves the results of the last accepted one in place, both the full path
    // and the type.
    EXPECT_EQ(dialog.FileName(), path);
    EXPECT_EQ(dialog.FilterIndex(), 4);

    // A third showing proves that "other.jpg", typed before the cancel, does not come back as the
    // starting name.
    answerNextModal([&](QWidget* modal) { startName = qobject_cast<PictureDialog*>(modal)->fileNameEdit()->text(); qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(startName, "photo.bmp");
}

// Uses the Save kind because a plain QFileDialog in that mode swaps the typed suffix when another
// type is chosen: entry 1 could turn "shot.bmp" into "shot.jpg".
TEST(PictureDialog, ChangingTheTypeKeepsTheTypedName)
{
    PictureDialog dialog(PictureDialog::Kind::Save);
    QStringList names;
    answerNextModal([&](QWidget* modal) {
        auto* shown = qobject_cast<PictureDialog*>(modal);
        shown->fileNameEdit()->setText("shot.bmp");
        // Moves between the combined entry and single types, including icons (4) and bitmaps (3),
        // so the name is tried against types that do and do not match it.
        for (const int entry : {0, 1, 4, 3, 0}) {
            shown->fileTypeCombo()->setCurrentIndex(entry);
            emit shown->fileTypeCombo()->activated(entry);
            names << shown->fileNameEdit()->text();
        }
        shown->reject();
    });
    dialog.Execute();
    // Five choices were made, so the unchanged name is expected five times.
    EXPECT_EQ(names, QStringList(5, "shot.bmp"));
}

TEST(PictureDialog, ListsTheChosenTypesInAnyLetterCase)
{
    TempDir dir;
    for (const char* name : {"PHOTO.JPG", "b.bmp", "c.Bmp", "d.png", "e.jpeg", "f.ICO"})
        writeFileBytes(dir.file(name), "x");
    PictureDialog dialog(PictureDialog::Kind::Open);
    // The model behind the dialog's file list is looked up as a child object, so the test sees the
    // rows after the type filter has been applied.
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    dialog.setDirectory(dir.path());

    // Sorted here so that the comparison does not depend on the order of the rows. The sort
    // respects case, which puts "PHOTO.JPG" ahead of the lower-case names.
    const auto listed = [&] {
        const QModelIndex folder = model->index(dir.path());
        QStringList names;
        for (int row = 0; row < model->rowCount(folder); ++row)
            names << model->index(row, 0, folder).data().toString();
        names.sort();
        return names;
    };
    const QStringList all{"PHOTO.JPG", "b.bmp", "c.Bmp", "e.jpeg", "f.ICO"};
    // QFileSystemModel reads folders in the background, so the listing is polled for up to 5
    // seconds. "d.png" must be absent because no entry covers that type.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == all; }, 5000)) << listed().join(",").toStdString();

    dialog.fileTypeCombo()->setCurrentIndex(3);
    emit dialog.fileTypeCombo()->activated(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{"b.bmp", "c.Bmp"}; }, 5000))
        << listed().join(",").toStdString();
}

// Runs three confirmations in one showing: a refused file, a folder, then an accepted file.
// Execute returns after the last one.
TEST(PictureDialog, AsksBeforeAcceptingAndStaysOpenOnRefusal)
{
    TempDir dir;
    writeFileBytes(dir.file("taken.jpg"), "x");
    PictureDialog dialog(PictureDialog::Kind::Save);
    QStringList asked;
    bool allow = false;
    // The callback answers through its reference argument. FileName must already give the name
    // being confirmed at this point, while Execute is still running, because a handler needs it to
    // ask its question.
    dialog.setOnCanClose([&](bool& canClose) {
        asked << dialog.FileName();
        canClose = allow;
    });
    bool stillOpen = false;
    answerNextModal([&](QWidget* modal) {
        typeAndConfirm(modal, dir.file("taken.jpg"));
        // Read inside the handler, while the dialog is running; after Execute it would be closed
        // in either case.
        stillOpen = modal->isVisible();
        // A folder is entered, not confirmed: no question.
        typeAndConfirm(modal, dir.path());
        allow = true;
        typeAndConfirm(modal, dir.file("new.jpg"));
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_TRUE(stillOpen);
    // Two questions for three confirmations: entering the folder did not call the callback.
    EXPECT_EQ(asked, (QStringList{dir.file("taken.jpg"), dir.file("new.jpg")}));
    EXPECT_EQ(dialog.FileName(), dir.file("new.jpg"));
}

TEST(PictureDialog, SignalsEachShowing)
{
    PictureDialog dialog(PictureDialog::Kind::Open);
    QSignalSpy shown(&dialog, &PictureDialog::shown);
    // Shows the same dialog twice, because a signal sent just for the first showing would pass a
    // single round.
    for (int i = 0; i < 2; ++i) {
        answerNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        dialog.Execute();
    }
    // An ASSERT, because reading the first entry of an empty spy below would be out of range.
    ASSERT_EQ(shown.count(), 2);
    EXPECT_EQ(shown.at(0).at(0).value<QWidget*>(), &dialog);
}

// ---- Preview ----

struct PreviewCase {
    const char* name;
    const char* file;
    const char* qtFormat;  // written by Qt; "garbage" for other bytes, null for no file
    // The size of the picture that Qt writes. Rows without such a picture leave it empty, and it
    // is not used for them.
    QSize size;
    const char* sizeText;
    // Given as {0, 0} where nothing is shown, because a null picture reports that size; a default
    // QSize is -1 by -1 and would not match.
    QSize shown;
};

class PreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewTest, ShowsThePictureFittedAndItsSize)
{
    TempDir dir;
    const PreviewCase& c = GetParam();
    const QString path = dir.file(c.file);
    // The null check must come first: building a std::string from a null pointer is undefined.
    if (c.qtFormat && std::string(c.qtFormat) == "garbage") {
        writeFileBytes(path, "not a picture at all");
    } else if (c.qtFormat) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The format is passed explicitly, so contents and extension can disagree, as in the row
        // that writes JPEG data to "fake.bmp".
        ASSERT_TRUE(image.save(path, c.qtFormat));
    }
    dialogs::PicturePreview preview;
    preview.showFile(path);
    EXPECT_EQ(preview.sizeText(), c.sizeText);
    EXPECT_EQ(preview.shownPicture().size(), c.shown);
}

// The larger pictures are scaled until the longer side is 200, keeping their proportions: 640 x
// 480 times 200/640 gives 200 x 150, and 100 x 400 halved gives 50 x 200. A 50 x 30 picture is not
// enlarged. The size text reports the original size, not the shown one. A valid PNG shows nothing
// because its type is unsupported, and JPEG data named .bmp because it does not match its
// extension.
INSTANTIATE_TEST_SUITE_P(
    Files, PreviewTest,
    ::testing::Values(
        PreviewCase{"large_jpeg_fitted", "wide.jpg", "JPEG", {640, 480}, "640 x 480", {200, 150}},
        PreviewCase{"tall_bitmap_fitted", "TALL.BMP", "BMP", {100, 400}, "100 x 400", {50, 200}},
        PreviewCase{"small_bitmap_as_is", "small.bmp", "BMP", {50, 30}, "50 x 30", {50, 30}},
        PreviewCase{"unsupported_type_shows_nothing", "pic.png", "PNG", {50, 30}, "", {0, 0}},
        PreviewCase{"jpeg_named_bmp_shows_nothing", "fake.bmp", "JPEG", {50, 30}, "", {0, 0}},
        PreviewCase{"garbage_shows_nothing", "broken.jpg", "garbage", {}, "", {0, 0}},
        PreviewCase{"missing_file_shows_nothing", "gone.jpg", nullptr, {}, "", {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Run for both supported extensions, so that neither the JPEG nor the bitmap path blocks on
// opening a pipe. The result is the same as for a missing file: no size text and a null picture.
TEST(PreviewTest, ANamedPipeShowsNothingWithoutWaiting)
{
    TempDir dir;
    for (const char* name : {"x.jpg", "x.bmp"}) {
        const QString path = dir.file(QString::fromLatin1(name));
        testing_support::UnwrittenPipe pipe(path);
        dialogs::PicturePreview preview;
        preview.showFile(path);
        EXPECT_EQ(preview.sizeText(), "") << name;
        EXPECT_TRUE(preview.shownPicture().isNull()) << name;
        EXPECT_FALSE(pipe.wasReleased()) << name << ": the preview waited on the pipe";
    }
}

TEST(PictureDialog, PreviewFollowsTheCurrentFile)
{
    TempDir dir;
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.file("p.bmp"), "BMP"));
    PictureDialog dialog(PictureDialog::Kind::Open);
    // Emits the signal that QFileDialog sends when the current entry changes, so the preview can
    // be tested without showing the dialog.
    emit dialog.currentChanged(dir.file("p.bmp"));
    EXPECT_EQ(dialog.preview()->sizeText(), "64 x 48");
    // Moving on to a folder must clear the preview, or it would go on showing the size of the
    // earlier picture.
    emit dialog.currentChanged(dir.path());
    EXPECT_EQ(dialog.preview()->sizeText(), "");
}

}  // namespace
