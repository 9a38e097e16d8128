#include "files/save_file.h"

#include "files/whole_file.h"
#include "core/exception.h"
#include "core/large_buffer.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace {

[[noreturn]] void cannotCreate(const QString& path)
{
    throw platform::Exception(platform::formatMessage("Cannot create file %s", path.toStdString()));
}

[[noreturn]] void cannotWrite(const QString& path, int error)
{
    char buffer[256];
    // The GNU strerror_r: thread-safe, and returns the text.
    const std::string reason = ::strerror_r(error, buffer, sizeof buffer);
    throw WriteError(platform::formatMessage("Cannot write file %s", path.toStdString()) + ": " + reason, error);
}

constexpr std::size_t kChunk = std::size_t(1) << 20;

// Writes all of data at offset; 0, or the error that stopped it, with the
// number of bytes that did reach the file in `written`.
int writeAllAt(int fd, std::span<const std::uint8_t> data, off_t offset, std::size_t& written)
{
    written = 0;
    while (written < data.size()) {
        const ssize_t step =
            ::pwrite(fd, data.data() + written, std::min(data.size() - written, kChunk), offset + off_t(written));
        if (step < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (step == 0)
            return EIO;
        written += std::size_t(step);
    }
    return 0;
}

// Reads up to buffer.size() bytes from the start; false on a read error. The
// buffer is cut to what the file holds.
bool readAllFromStart(int fd, std::vector<std::uint8_t>& buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::pread(fd, buffer.data() + filled, std::min(buffer.size() - filled, kChunk), off_t(filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    buffer.resize(filled);
    return true;
}

// ---- In place ----

// Writes the file's own blocks: its inode, and so its owner, group, mode and
// other hard links, stay. The old contents are read first and put back when
// the new ones cannot be written whole, so that a failed save leaves the file
// byte for byte as it was.
void writeInPlace(const std::string& target, const struct stat& expected, std::span<const std::uint8_t> bytes,
                  const QString& path)
{
    const FileDescriptor file(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != expected.st_dev
        || info.st_ino != expected.st_ino)
        cannotCreate(path);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        cannotCreate(path);
    // Without its old contents in hand, a failure could not be undone.
    if (info.st_size > kMaxKeptFileBytes)
        cannotCreate(path);
    std::vector<std::uint8_t> old;
    platform::reserveLargeBuffer(old, std::size_t(info.st_size));
    old.resize(std::size_t(info.st_size));
    if (!readAllFromStart(file.get(), old))
        cannotCreate(path);

    int error = 0;
    std::size_t written = 0;
    // Space for the growth first: a full disk is then found before any old
    // byte is overwritten. Not every file system can reserve it.
    if (bytes.size() > old.size() && ::fallocate(file.get(), 0, 0, off_t(bytes.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS)
        error = errno;
    if (!error)
        error = writeAllAt(file.get(), bytes, 0, written);
    // How much of the old contents may have changed.
    std::size_t touched = std::min(written, old.size());
    if (!error) {
        if (::ftruncate(file.get(), off_t(bytes.size())) != 0)
            error = errno;
        else
            touched = old.size();
    }
    if (!error && ::fsync(file.get()) != 0)
        error = errno;
    if (!error)
        return;

    // Put back what was overwritten or cut, and the old length. Only the old
    // file's own range is written, which needs no new room.
    std::size_t restored = 0;
    writeAllAt(file.get(), std::span(old).first(touched), 0, restored);
    if (::ftruncate(file.get(), off_t(old.size())) == 0)
        ::fsync(file.get());
    cannotWrite(path, error);
}

// ---- Through a temporary file ----

// A temporary file's name, removed unless it was renamed into place.
class TemporaryName {
public:
    ~TemporaryName()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    void set(std::string path) { path_ = std::move(path); }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

// Creates a new hidden file beside the target, with the permissions a new
// file gets (0666 less the umask); -1 with errno set if the folder refuses.
int createBeside(const std::string& folder, const std::string& name, TemporaryName& temporary)
{
    // Short enough for any name: the prefix, the name and the suffix must fit NAME_MAX.
    const std::string stem = name.substr(0, std::min<std::size_t>(name.size(), NAME_MAX - 16));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            folder + "/." + stem + "." + std::to_string(QRandomGenerator::global()->bounded(100000000u));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporary.set(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

enum class Outcome { Replaced, WriteInPlace };

// Writes what it is given at the end of a new file, in the order given.
class FileSink final : public ByteSink {
public:
    FileSink(int fd, const QString& path) : fd_(fd), path_(path) {}
    void write(std::span<const std::uint8_t> bytes) override
    {
        std::size_t written = 0;
        if (const int error = writeAllAt(fd_, bytes, offset_, written))
            cannotWrite(path_, error);
        offset_ += off_t(written);
    }

private:
    const int fd_;
    const QString& path_;
    off_t offset_ = 0;
};

// Writes a complete new file and renames it over the target, which is
// replaced all at once or not at all. `existing` is the file it replaces,
// null for a new one.
Outcome replaceByRename(const std::string& target, const struct stat* existing, const ContentsWriter& produce,
                        const QString& path)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    TemporaryName temporary;
    FileDescriptor file(createBeside(folder, name, temporary));
    if (file.get() < 0) {
        // A folder we may not write in still lets us write a file we may write.
        if (existing && (errno == EACCES || errno == EPERM))
            return Outcome::WriteInPlace;
        cannotCreate(path);
    }
    if (existing) {
        // The new file takes the old one's owner and group (which only root
        // may give away), then its permissions: changing the owner clears the
        // set-user and set-group bits.
        struct stat made {};
        if (::fstat(file.get(), &made) != 0)
            cannotCreate(path);
        if ((made.st_uid != existing->st_uid || made.st_gid != existing->st_gid)
            && ::fchown(file.get(), existing->st_uid, existing->st_gid) != 0)
            return Outcome::WriteInPlace;
        if (::fchmod(file.get(), existing->st_mode & 07777) != 0)
            return Outcome::WriteInPlace;
    }

    FileSink sink(file.get(), path);
    produce(sink);
    // On the disk before the name moves, and errors reported at closing
    // (network file systems) still caught.
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0)
        cannotWrite(path, errno);
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        cannotWrite(path, errno);
    temporary.release();
    return Outcome::Replaced;
}

}  // namespace

void writeFileReplacing(const QString& path, std::span<const std::uint8_t> bytes)
{
    writeFileReplacing(path, [bytes](ByteSink& sink) { sink.write(bytes); });
}

void writeFileReplacing(const QString& path, const ContentsWriter& produce)
{
    std::string target = QFile::encodeName(path).toStdString();
    if (target.empty())
        cannotCreate(path);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        cannotCreate(path);
    if (exists) {
        // Folders, pipes and devices are not replaced by a picture.
        if (!S_ISREG(existing.st_mode))
            cannotCreate(path);
        // A file we may not write is not ours to replace.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            cannotCreate(path);
        // Through a symbolic link: the file it points to is replaced, the link stays.
        const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target.c_str(), nullptr), &std::free);
        if (!resolved)
            cannotCreate(path);
        target = resolved.get();
    }

    // Writing in place must know the whole new contents before the first old byte changes.
    const auto inPlace = [&] {
        VectorSink contents;
        produce(contents);
        writeInPlace(target, existing, contents.bytes(), path);
    };
    // A rename would split a file with other hard links from its other names.
    if (exists && existing.st_nlink > 1) {
        inPlace();
        return;
    }
    if (replaceByRename(target, exists ? &existing : nullptr, produce, path) == Outcome::WriteInPlace)
        inPlace();
}

}  // namespace files
