#include "platform/large_buffer.h"

#include <sys/mman.h>

namespace platform {

void reserveLargeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (buffer.capacity() >= size)
        return;
    buffer = std::vector<std::uint8_t>();
    buffer.reserve(size);  // not touched yet, so the advice applies to every page
    if (size < 4 * kHugePage)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t start = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (begin + size) & ~(kHugePage - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // only advice: failure is harmless
}

}  // namespace platform
