#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <vector>

namespace files {

struct JpegEntropyIndex;

// The JPEG file that the working picture came from: its bytes, kept for
// saving with its blocks, and the index of its coded data (jpeg_splice.h),
// made on a worker thread from the moment of opening so that such a save
// need not decode the file again. The worker only reads the bytes.
class OpenedJpeg {
public:
    explicit OpenedJpeg(std::vector<std::uint8_t> contents);
    // Stops the worker and waits for it.
    ~OpenedJpeg();
    OpenedJpeg(const OpenedJpeg&) = delete;
    OpenedJpeg& operator=(const OpenedJpeg&) = delete;

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // Waits for the worker if it is not done yet. Nothing where the file has
    // no index (saving then transcodes it).
    const JpegEntropyIndex* index() const;

private:
    const std::vector<std::uint8_t> bytes_;
    std::atomic<bool> cancel_{false};
    mutable std::future<std::shared_ptr<const JpegEntropyIndex>> pending_;
    mutable std::shared_ptr<const JpegEntropyIndex> index_;
};

}  // namespace files
