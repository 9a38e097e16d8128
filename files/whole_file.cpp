#include "files/whole_file.h"

#include "core/exception.h"
#include "core/large_buffer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

namespace {
platform::Exception cannotOpen(const std::string& path)
{
    return platform::Exception(platform::formatMessage("Cannot open file %s", path));
}
}  // namespace

FileDescriptor openRegularFile(const std::string& path)
{
    // Without O_NONBLOCK, opening a named pipe waits until someone opens it
    // for writing, perhaps for ever. The type is checked on what was opened,
    // so that nothing can be swapped in between.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    // Folders, pipes and devices are not picture files (a device could be endless).
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw cannotOpen(path);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw cannotOpen(path);
    return file;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path)
{
    const FileDescriptor file = openRegularFile(path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw cannotOpen(path);

    // Read what fstat promised, then on to the real end in case the file grew.
    std::vector<std::uint8_t> bytes;
    platform::reserveLargeBuffer(bytes, std::size_t(info.st_size));
    bytes.resize(std::size_t(info.st_size));
    std::size_t filled = 0;
    std::uint8_t more[65536];
    for (;;) {
        const bool intoBytes = filled < bytes.size();
        std::uint8_t* target = intoBytes ? bytes.data() + filled : more;
        const std::size_t room = intoBytes ? bytes.size() - filled : sizeof more;
        const ssize_t got = ::read(file.get(), target, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw cannotOpen(path);
        }
        if (got == 0)
            break;
        if (!intoBytes)
            bytes.insert(bytes.end(), more, more + got);
        filled += std::size_t(got);
    }
    bytes.resize(filled);  // the file may also have shrunk
    return bytes;
}

}  // namespace files
