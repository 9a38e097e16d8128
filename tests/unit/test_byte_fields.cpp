// The checked reader of fixed-size byte fields that the picture readers share.
#include "files/byte_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

TEST(ByteFields, ReadsBothOrdersAndNothingPastTheEnd)
{
    // Five bytes put the last whole 16-bit field at offset 3 and the last 32-bit field at offset
    // 1, so the cases sit on both sides of each limit.
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    const files::ByteFields big(bytes, files::ByteOrder::BigEndian);
    const files::ByteFields little(bytes, files::ByteOrder::LittleEndian);
    // Adding 2 to this offset gives 0 and adding 4 gives 2, so a reader that compared offset plus
    // size with the length would accept both reads.
    const std::uint64_t huge = ~std::uint64_t(0) - 1;  // would wrap around to the start
    const struct {
        const char* name;
        // An empty optional equals only another empty one, so a refused read cannot pass for a
        // zero.
        std::optional<std::uint32_t> read;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"big-endian 16 bits", big.u16(0), 0x1234},
        {"little-endian 16 bits", little.u16(0), 0x3412},
        {"big-endian 32 bits", big.u32(1), 0x3456789A},
        {"little-endian 32 bits", little.u32(1), 0x9A785634},
        {"16 bits at the end", big.u16(3), 0x789A},
        {"16 bits past the end", big.u16(4), std::nullopt},
        {"32 bits past the end", little.u32(2), std::nullopt},
        {"at the end", big.u16(5), std::nullopt},
        {"far past the end", big.u16(huge), std::nullopt},
        {"far past the end, 32 bits", little.u32(huge), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read, c.expected) << c.name;
}


}  // namespace
