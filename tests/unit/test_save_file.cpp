// The safe file writer: a failed write leaves the old file as it was, and a
// replaced file keeps what the file is (permissions, owner, links).
#include "files/save_file.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "core/exception.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/jpeg_tools.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"
#include "tests/support/unprivileged.h"
#include "tests/support/unwritten_pipe.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::messageOf;
using testing_support::readFileBytes;
using testing_support::TempDir;
using testing_support::writeFileBytes;

namespace {

using testing_support::PrintTo;

// Copies the characters without a terminating zero, so the file should hold exactly the text.
std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

TEST(WriteFileReplacing, CreatesAndReplaces)
{
    TempDir dir;
    const QString path = dir.file("out.bmp");
    files::writeFileReplacing(path, bytesOf("first"));
    EXPECT_EQ(readFileBytes(path), "first");
    files::writeFileReplacing(path, bytesOf("second, longer"));
    EXPECT_EQ(readFileBytes(path), "second, longer");
    // Hidden files are listed too, so a temporary file left behind under a dotted name would be
    // noticed. Other tests here end with the same check.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.bmp"});
}

TEST(WriteFileReplacing, MissingFolderCannotBeCreated)
{
    TempDir dir;
    const QString path = dir.file("no such folder/out.jpg");
    EXPECT_EQ(messageOf([&] { files::writeFileReplacing(path, bytesOf("x")); }),
              "Cannot create file " + path.toStdString());
    // The writer must not have made the missing folder and the file on its own.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(WriteFileReplacing, AFolderInThePlaceCannotBeCreated)
{
    TempDir dir;
    QDir(dir.path()).mkdir("taken.jpg");
    EXPECT_EQ(messageOf([&] { files::writeFileReplacing(dir.file("taken.jpg"), bytesOf("x")); }),
              "Cannot create file " + dir.file("taken.jpg").toStdString());
    // The folder must survive the failed save, not be removed to make room for the file.
    EXPECT_TRUE(QFileInfo(dir.file("taken.jpg")).isDir());
}

// Writes that fail part way, below and above the size that file writes buffer.
class WriteFileFails : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WriteFileFails, AFailedWriteLeavesTheOldFileByteForByte)
{
    TempDir dir;
    const QString path = dir.file("keep.jpg");
    // 3000 bytes stay below the 4096 allowed later, so the old contents alone never run into the
    // limit.
    const std::string old(3000, '\x5A');
    writeFileBytes(path, old);

    std::string message;
    {
        // The limit lives only inside this block, so that reading the file back and reporting
        // results happen without it.
        const testing_support::FileSizeLimit limit(4096);
        message = messageOf([&] { files::writeFileReplacing(path, std::vector<std::uint8_t>(GetParam(), 0x11)); });
    }
    EXPECT_EQ(message, "Cannot write file " + path.toStdString() + ": File too large");
    // The comparison covers contents as well as length, so a file cut short or partly overwritten
    // fails.
    EXPECT_EQ(readFileBytes(path), old);
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.jpg"});
}

// Each size is above 4096, so no case can succeed: 5000 passes the limit by 904 bytes, 100,000 by
// far more.
INSTANTIATE_TEST_SUITE_P(Sizes, WriteFileFails, ::testing::Values(5000, 10'000, 100'000));

// ---- Files streamed as they are encoded ----

struct StreamedEncoder {
    const char* name;
    // The encoder in its two forms, one returning the finished file and one handing it to a sink
    // piece by piece. The tests expect the same bytes from both. Plain function pointers suffice
    // because the lambdas in the table capture nothing.
    std::vector<std::uint8_t> (*whole)(const platform::Bitmap&);
    void (*streamed)(const platform::Bitmap&, files::ByteSink&);
};

const StreamedEncoder kStreamedEncoders[] = {
    {"Jpeg", [](const platform::Bitmap& b) { return files::encodeJpeg(b); },
     [](const platform::Bitmap& b, files::ByteSink& s) { files::encodeJpeg(b, {}, s); }},
    {"Bmp", [](const platform::Bitmap& b) { return files::encodeBmp(b); },
     [](const platform::Bitmap& b, files::ByteSink& s) { files::encodeBmp(b, s); }},
};

class StreamedSave : public ::testing::TestWithParam<StreamedEncoder> {};

// Big enough for many encoder buffers and row bands, with a short last band.
const platform::Bitmap& bigPicture()
{
    // Made on first use and then shared by the cases, as over a million noisy pixels are slow to
    // make. It is const, so no case can change it for the next. If an encoder takes 16 rows at a
    // time, 901 rows are 56 full bands and one of 5.
    static const platform::Bitmap picture = testing_support::makeNoisyPhoto(1201, 901);
    return picture;
}

TEST_P(StreamedSave, TheFileOnDiskIsTheEncodersFile)
{
    TempDir dir;
    const QString path = dir.file("shot");
    writeFileBytes(path, "old");
    // GetParam() is static, so the lambda can ask for the encoder without capturing the test.
    files::writeFileReplacing(path, [](files::ByteSink& sink) { GetParam().streamed(bigPicture(), sink); });
    const std::vector<std::uint8_t> expected = GetParam().whole(bigPicture());
    // More than 524,288 bytes, so the comparison covers a file too big to pass as one small
    // buffer.
    ASSERT_GT(expected.size(), std::size_t(512) << 10);
    // EXPECT_TRUE on a plain comparison keeps a failure from printing both files in full.
    EXPECT_TRUE(readFileBytes(path) == std::string(expected.begin(), expected.end()));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"shot"});
}

TEST_P(StreamedSave, AFullDiskPartWayLeavesTheOldFile)
{
    TempDir dir;
    const QString path = dir.file("keep");
    const std::string old(3000, '\x5A');
    writeFileBytes(path, old);
    std::string message;
    {
        // Lies between the 3000 bytes of the old file and the 524,288 that the encoded file
        // exceeds, so the save fails after part of the data has been written.
        const testing_support::FileSizeLimit limit(300'000);
        message = messageOf(
            [&] { files::writeFileReplacing(path, [](files::ByteSink& sink) { GetParam().streamed(bigPicture(), sink); }); });
    }
    EXPECT_EQ(message, "Cannot write file " + path.toStdString() + ": File too large");
    EXPECT_EQ(readFileBytes(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep"});
}

INSTANTIATE_TEST_SUITE_P(Encoders, StreamedSave, ::testing::ValuesIn(kStreamedEncoders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteFileReplacing, WhatTheWriterThrowsReachesTheCallerAndTheOldFileStays)
{
    TempDir dir;
    const QString path = dir.file("keep.bmp");
    writeFileBytes(path, "old");
    // Writes before it throws, so the writer already holds part of a new file that it has to
    // discard.
    const auto halfThenFail = [](files::ByteSink& sink) {
        sink.write(bytesOf("half of it"));
        throw platform::Exception("Out of memory");
    };
    // The message arrives unchanged, without the "Cannot write file" text that the writer puts
    // before its own failures.
    EXPECT_EQ(messageOf([&] { files::writeFileReplacing(path, halfThenFail); }), "Out of memory");
    EXPECT_EQ(readFileBytes(path), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.bmp"});
}

// ---- Replacing a file keeps what the file is ----

struct stat statOf(const QString& path)
{
    // Zeroed first, so a missing file is reported as a failure and yields zeros rather than
    // leftover memory.
    struct stat info {};
    // lstat describes a symbolic link itself instead of following it, which the symbolic link test
    // needs to see that the link is still a link.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        ADD_FAILURE() << "no file " << path.toStdString();
    return info;
}

std::vector<std::uint8_t> filledBytes(std::size_t size, std::uint8_t value)
{
    // Parentheses are needed: braces would be read as a list of elements, not as a size and a
    // value. The same holds for filledText.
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
    // The mode to set afterwards comes from the caller; the one found on the path is not looked
    // up. The encoded path is stored because the destructor needs it again.
    ModeWhileAlive(const QString& path, mode_t mode, mode_t after) : path_(QFile::encodeName(path).toStdString()), after_(after)
    {
        ::chmod(path_.c_str(), mode);
    }
    ~ModeWhileAlive() { ::chmod(path_.c_str(), after_); }

private:
    std::string path_;
    mode_t after_;
};

TEST(WriteFileReplacing, ANamedPipeInThePlaceIsLeftAloneWithoutWaiting)
{
    TempDir dir;
    const QString path = dir.file("x.jpg");
    // Opening a pipe for writing normally blocks until someone reads from it, so a careless writer
    // would hang here.
    testing_support::UnwrittenPipe pipe(path);
    EXPECT_EQ(messageOf([&] { files::writeFileReplacing(path, bytesOf("new")); }),
              "Cannot create file " + path.toStdString());
    EXPECT_FALSE(pipe.wasReleased()) << "the writer waited on the pipe";
    // The pipe must still be there, not have been swapped for an ordinary file.
    EXPECT_TRUE(S_ISFIFO(statOf(path).st_mode));
}

TEST(WriteFileReplacing, KeepsThePermissionsOfTheFileItReplaces)
{
    TempDir dir;
    const QString path = dir.file("shot.jpg");
    writeFileBytes(path, "old");
    // A mode that a new file would not get by itself: under the common umask 022 it would be 0644.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    files::writeFileReplacing(path, bytesOf("new"));
    EXPECT_EQ(readFileBytes(path), "new");
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(statOf(path).st_mode & 07777, 0604u);
}

TEST(WriteFileReplacing, ANewFileGetsTheUsualPermissions)
{
    TempDir dir;
    // The umask belongs to the whole process, so it is fixed for the one call and put back before
    // anything is checked. 0666 without the bits of 022 gives 0644.
    const mode_t saved = ::umask(022);
    files::writeFileReplacing(dir.file("new.jpg"), bytesOf("new"));
    ::umask(saved);
    EXPECT_EQ(statOf(dir.file("new.jpg")).st_mode & 07777, 0644u);
}

TEST(WriteFileReplacing, RootReplacingAFileKeepsItsOwnerAndGroup)
{
    if (!testing_support::runningAsRoot())
        GTEST_SKIP() << "only root can make a file of another owner";
    TempDir dir;
    const QString path = dir.file("theirs.jpg");
    writeFileBytes(path, "old");
    // A file newly made by root would belong to root, so the owner and group survive only if the
    // writer takes care of them.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), testing_support::kNobody, testing_support::kNoGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    files::writeFileReplacing(path, bytesOf("new"));
    EXPECT_EQ(readFileBytes(path), "new");
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_uid, testing_support::kNobody);
    EXPECT_EQ(after.st_gid, testing_support::kNoGroup);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST(WriteFileReplacing, AFileWithSeveralHardLinksStaysOneFile)
{
    TempDir dir;
    const QString path = dir.file("shot.jpg");
    const QString otherName = dir.file("also shot.jpg");
    // The old contents are longer, 33 bytes against 3, so a write in place must also cut the file
    // short.
    writeFileBytes(path, "old contents, longer than the new");
    // Both names now lead to one inode. Putting a new file under one name would leave the other
    // with the old contents.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);
    const ino_t inode = statOf(path).st_ino;

    files::writeFileReplacing(path, bytesOf("new"));

    EXPECT_EQ(readFileBytes(path), "new");
    EXPECT_EQ(readFileBytes(otherName), "new");
    // The same inode and a link count of 2 show that the file was written in place.
    EXPECT_EQ(statOf(path).st_ino, inode);
    EXPECT_EQ(statOf(path).st_nlink, 2u);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"also shot.jpg", "shot.jpg"}));
}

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
    // The link must remain a link; a save that put the new file in its place would leave the real
    // one old.
    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
    // Looks in the folder of the real file, for leftovers beside it.
    EXPECT_EQ(QDir(dir.file("real")).entryList(QDir::Files | QDir::Hidden), QStringList{"shot.jpg"});
}

TEST(WriteFileReplacing, AnOldFileTooLargeToKeepIsNotWrittenInPlace)
{
    TempDir dir;
    const QString path = dir.file("huge.bmp");
    // A sparse file has the size without taking the disk space. One byte over the limit is the
    // smallest size refused.
    ASSERT_TRUE(testing_support::makeSparseFile(path, files::kMaxKeptFileBytes + 1));
    // The second name calls for a write in place, as replacing would split the two names; the size
    // then forbids it, so the save has to fail.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.file("other.bmp")).constData()), 0);
    EXPECT_EQ(messageOf([&] { files::writeFileReplacing(path, bytesOf("new")); }),
              "Cannot create file " + path.toStdString());
    EXPECT_EQ(QFileInfo(path).size(), files::kMaxKeptFileBytes + 1);
}

// Writes in place that fail at the start, part way, or past the old end.
struct InPlaceFailure {
    const char* name;
    std::size_t oldSize;
    std::size_t newSize;
};

constexpr rlim_t kFileSizeLimit = 4096;

class WriteInPlaceFails : public ::testing::TestWithParam<InPlaceFailure> {};

// The second hard link makes the writer work in the file itself, so a failure has to be undone
// there, under the very limit that caused it. Both names are read back because a repair by
// replacing one of them would separate them.
TEST_P(WriteInPlaceFails, EveryNameKeepsTheOldFileByteForByte)
{
    TempDir dir;
    const QString path = dir.file("keep.jpg");
    const QString otherName = dir.file("keep too.jpg");
    const std::string old = filledText(GetParam().oldSize, '\x5A');
    // Written before the limit is set, since two of the cases have 10,000 old bytes, more than the
    // limit allows.
    writeFileBytes(path, old);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);

    std::string message;
    {
        const testing_support::FileSizeLimit limit(kFileSizeLimit);
        message = messageOf([&] { files::writeFileReplacing(path, filledBytes(GetParam().newSize, 0x11)); });
    }
    EXPECT_EQ(message, "Cannot write file " + path.toStdString() + ": File too large");
    EXPECT_TRUE(readFileBytes(path) == old);
    EXPECT_TRUE(readFileBytes(otherName) == old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"keep too.jpg", "keep.jpg"}));
}

// The limit of 4096 falls beyond the old end in the first case (3000 bytes) and inside the old
// contents in the other two (10,000 bytes), where up to 4096 old bytes may already be overwritten
// when the write fails. The last case would also have made the file longer.
INSTANTIATE_TEST_SUITE_P(Sizes, WriteInPlaceFails,
                         ::testing::Values(InPlaceFailure{"GrowingPastTheLimit", 3000, 10'000},
                                           InPlaceFailure{"OverwritingPastTheLimit", 10'000, 6000},
                                           InPlaceFailure{"LongerAndPastTheLimit", 10'000, 20'000}),
                         [](const auto& info) { return std::string(info.param.name); });

// What an ordinary user's save does to a file that is not simply theirs.
struct PermissionCase {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    bool fileOfRoot;  // else of the user who saves
    std::size_t oldSize;
    std::size_t newSize;
    rlim_t sizeLimit;     // 0: none
    const char* message;  // "%s" stands for the path; "" for none
    bool inPlace;         // the file keeps its inode
};

class SaveAsAUser : public ::testing::TestWithParam<PermissionCase> {};

// Prepares the file, narrows the folder's rights, saves as an ordinary user and then compares
// contents, inode, owner, group and mode with those from before.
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
    writeFileBytes(path, old);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.fileMode), 0);
    if (testing_support::runningAsRoot()) {
        // The user who saves (nobody) must reach the folder, and own what is theirs.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        if (!c.fileOfRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), testing_support::kNobody, testing_support::kNoGroup),
                      0);
        }
    }
    // Taken once owner and mode are final, so that a later difference comes from the save.
    const struct stat before = statOf(path);
    std::optional<std::string> message;
    {
        // Comes after the file has been made in the folder. At the end of the block the folder is
        // writable again, so it can be listed and cleared away.
        const ModeWhileAlive folderMode(folder, c.folderMode, 0777);
        const std::vector<std::uint8_t> bytes = filledBytes(c.newSize, 0x11);
        message = testing_support::runUnprivileged([&] {
            // Set up inside the callback so that it covers the save alone; a sizeLimit of 0 leaves
            // it empty.
            std::optional<testing_support::FileSizeLimit> limit;
            if (c.sizeLimit)
                limit.emplace(c.sizeLimit);
            const std::string result = messageOf([&] { files::writeFileReplacing(path, bytes); });
            // messageOf reports a save without an error as "(no error)", which becomes the empty
            // text that the table uses.
            return result == "(no error)" ? std::string() : result;
        });
    }
    // No value means that the callback could not be run as another user, unlike an empty text,
    // which means that the save succeeded.
    if (!message)
        GTEST_SKIP() << "cannot run as an ordinary user here";

    EXPECT_EQ(*message, QString::fromUtf8(c.message).replace("%s", path).toStdString());
    const bool replaced = std::string(c.message).empty();
    EXPECT_TRUE(readFileBytes(path) == (replaced ? std::string(c.newSize, '\x11') : old));
    const struct stat after = statOf(path);
    // The inode may change only when a save succeeds by replacing the file, as in the first case
    // of the table; after a failure it must be the old one.
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace || !replaced);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.jpg"});
}

// A folder with mode 0555 admits no new file, which leaves only writing in place. In the case
// FileNotWritableIsNotReplaced the folder's 0777 would allow a replacement, but the file's own
// 0444 must still be respected.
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

}  // namespace
