#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace files {

struct JpegEntropyIndex;

// The JPEG file that the working picture came from, for saving with its
// blocks, and the index of its coded data (jpeg_splice.h), made on a worker
// thread from the moment of opening so that such a save need not decode the
// file again. The bytes are held only while the worker reads them: a save
// reads the file again (a big photo's file is a tenth of its pixels, worth
// not holding while the user edits), and only when a save is about to
// replace the file are its bytes held from then on.
class OpenedJpeg {
public:
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    // `contents` were just read from `path`.
    OpenedJpeg(std::string path, std::vector<std::uint8_t> contents);
    // Stops the worker and waits for it.
    ~OpenedJpeg();
    OpenedJpeg(const OpenedJpeg&) = delete;
    OpenedJpeg& operator=(const OpenedJpeg&) = delete;

    const std::string& path() const { return path_; }
    // The bytes as opened. Raises SpliceError (SourceChanged) when the file
    // is no longer what was opened (size, modification time or contents) or
    // cannot be read any more.
    Bytes bytes() const;
    // Before `target` is written: when it is the opened file (the same file
    // under any name), its bytes are held from now on. Nothing when the file
    // changed already (a save keeping blocks then says so).
    void beforeReplacing(const std::string& target);
    // Waits for the worker if it is not done yet. Nothing where the file has
    // no index (saving then transcodes it).
    const JpegEntropyIndex* index() const;

private:
    const std::string path_;
    // What the file was when opened.
    std::uint64_t size_ = 0;
    timespec modified_{};
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::size_t hash_ = 0;
    Bytes held_;

    std::atomic<bool> cancel_{false};
    mutable std::future<std::shared_ptr<const JpegEntropyIndex>> pending_;
    mutable std::shared_ptr<const JpegEntropyIndex> index_;
};

}  // namespace files
