#include "files/opened_jpeg.h"

#include "files/jpeg_scan.h"
#include "files/jpeg_splice.h"
#include "files/splice_error.h"
#include "files/whole_file.h"
#include "core/exception.h"

#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace files {

namespace {

std::size_t hashOf(const std::vector<std::uint8_t>& bytes)
{
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

OpenedJpeg::OpenedJpeg(std::string path, std::vector<std::uint8_t> contents) : path_(std::move(path))
{
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(contents));
    struct stat status {};
    // A file that cannot be looked at now will not match later: saving says so.
    if (::stat(path_.c_str(), &status) == 0) {
        size_ = std::uint64_t(status.st_size);
        modified_ = status.st_mtim;
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
    hash_ = hashOf(*bytes);
    try {
        // The worker holds the bytes until its index is made.
        pending_ = std::async(std::launch::async, [data = bytes, cancel = &cancel_]() mutable {
            std::shared_ptr<const JpegEntropyIndex> index = indexJpegEntropy(*data, cancel);
            data.reset();
            return index;
        });
    } catch (const std::system_error&) {
        // No thread to be had: saving makes the index itself.
    }
}

OpenedJpeg::~OpenedJpeg()
{
    cancel_ = true;
    if (pending_.valid())
        pending_.wait();
}

OpenedJpeg::Bytes OpenedJpeg::bytes() const
{
    if (held_)
        return held_;
    const auto changed = [] { return SpliceError(SpliceError::Reason::SourceChanged); };
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0 || std::uint64_t(status.st_size) != size_
        || !sameTime(status.st_mtim, modified_))
        throw changed();
    std::vector<std::uint8_t> contents;
    try {
        contents = readWholeFile(path_);
    } catch (const platform::Exception&) {
        throw changed();
    }
    if (contents.size() != size_ || hashOf(contents) != hash_)
        throw changed();
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(contents));
}

void OpenedJpeg::beforeReplacing(const std::string& target)
{
    struct stat status {};
    if (held_ || ::stat(target.c_str(), &status) != 0 || status.st_dev != device_ || status.st_ino != inode_)
        return;
    try {
        held_ = bytes();
    } catch (const SpliceError&) {
        // Changed by someone else already: there is nothing left to hold.
    }
}

const JpegEntropyIndex* OpenedJpeg::index() const
{
    if (pending_.valid()) {
        try {
            index_ = pending_.get();
        } catch (const std::exception&) {
            // Out of memory while indexing: saving transcodes instead.
            index_ = nullptr;
        }
    }
    return index_.get();
}

}  // namespace files
