#pragma once

// Fixed-size fields of a file format read at absolute offsets, each checked
// against the end of the bytes first (in 64-bit arithmetic, so a huge offset
// from a damaged file cannot wrap around). What a field past the end means
// is the format's own business: the reads give nothing then.

#include <cstdint>
#include <optional>
#include <span>

namespace files {

enum class ByteOrder { BigEndian, LittleEndian };

class ByteFields {
public:
    ByteFields(std::span<const std::uint8_t> bytes, ByteOrder order) : bytes_(bytes), order_(order) {}

    std::uint64_t size() const { return bytes_.size(); }
    bool fits(std::uint64_t at, std::uint64_t count) const
    {
        return at <= bytes_.size() && count <= bytes_.size() - at;
    }

    std::optional<std::uint32_t> u16(std::uint64_t at) const { return read(at, 2); }
    std::optional<std::uint32_t> u32(std::uint64_t at) const { return read(at, 4); }

private:
    std::optional<std::uint32_t> read(std::uint64_t at, int count) const
    {
        if (!fits(at, std::uint64_t(count)))
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const int from = order_ == ByteOrder::BigEndian ? i : count - 1 - i;
            value = (value << 8) | bytes_[at + std::uint64_t(from)];
        }
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    ByteOrder order_;
};

}  // namespace files
