#include "files/whole_file.h"

#include "platform/exception.h"
#include "platform/large_buffer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string& path)
{
    const auto cannotOpen = [&path] { return platform::Exception(platform::formatMessage("Cannot open file %s", path)); };

    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Folders, pipes and devices are not picture files (a device could be endless).
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw cannotOpen();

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
            throw cannotOpen();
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
