#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace files {

// Where an encoder puts the file it makes, piece by piece: a save streams a
// big photo's file to the disk instead of holding it whole beside the picture.
// A write that fails throws; the encoder stops there.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

// Collects everything in memory, for callers that need the bytes themselves.
class VectorSink final : public ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace files
