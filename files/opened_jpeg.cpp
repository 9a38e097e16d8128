#include "files/opened_jpeg.h"

#include "files/jpeg_scan.h"
#include "files/jpeg_splice.h"

#include <system_error>

namespace files {

OpenedJpeg::OpenedJpeg(std::vector<std::uint8_t> contents) : bytes_(std::move(contents))
{
    try {
        pending_ = std::async(std::launch::async, [data = std::span<const std::uint8_t>(bytes_), cancel = &cancel_] {
            return indexJpegEntropy(data, cancel);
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
