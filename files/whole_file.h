#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace files {

// Owns a file descriptor: closed on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens a regular file for reading; "Cannot open file %s" (the path in place
// of %s) for anything else. Never waits: a named pipe that nobody writes to
// or a device is refused at once instead of holding the caller.
FileDescriptor openRegularFile(const std::string& path);

// Reads a whole regular file into memory; "Cannot open file %s" if it cannot
// be opened or read to the end, or is not a regular file.
std::vector<std::uint8_t> readWholeFile(const std::string& path);

}  // namespace files
