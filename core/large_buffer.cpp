#include "core/large_buffer.h"

#include <malloc.h>
#include <new>
#include <sys/mman.h>

namespace platform {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Fresh pages from the system are zero, so a large block needs no clearing
// (clearing 72 MB would touch every page before the decoder writes it).
std::uint8_t* mapHugeAligned(std::size_t size)
{
    const std::size_t mapped = size + kHugePage;
    void* start = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    // Give back what the alignment left over on both sides.
    if (aligned > begin)
        ::munmap(start, aligned - begin);
    const std::uintptr_t end = aligned + size;
    const std::uintptr_t mappedEnd = begin + mapped;
    const std::uintptr_t pageEnd = (end + 4095) & ~std::uintptr_t(4095);
    if (mappedEnd > pageEnd)
        ::munmap(reinterpret_cast<void*>(pageEnd), mappedEnd - pageEnd);
    ::madvise(reinterpret_cast<void*>(aligned), pageEnd - aligned, MADV_HUGEPAGE);  // only advice
    return reinterpret_cast<std::uint8_t*>(aligned);
}

std::shared_ptr<std::uint8_t[]> block(std::size_t size, bool zeroed)
{
    if (size >= 4 * kHugePage) {
        std::uint8_t* memory = mapHugeAligned(size);
        const std::size_t length = (size + 4095) & ~std::size_t(4095);
        return std::shared_ptr<std::uint8_t[]>(memory, [length](std::uint8_t* p) { ::munmap(p, length); });
    }
    if (size == 0)
        size = 1;
    return zeroed ? std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]())
                  : std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]);
}

}  // namespace

void reserveLargeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size)
{
    if (buffer.capacity() >= size)
        return;
    buffer = std::vector<std::uint8_t>();
    buffer.reserve(size);  // not touched yet, so the advice applies to every page
    adviseHugePages(buffer.data(), size);
}

void adviseHugePages(void* memory, std::size_t size)
{
    if (size < 4 * kHugePage)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t start = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (begin + size) & ~(kHugePage - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // only advice: failure is harmless
}

void giveBigBlocksBackWhenFreed()
{
    // Setting it fixes it: the library no longer moves it on its own.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

std::shared_ptr<std::uint8_t[]> zeroedBlock(std::size_t size)
{
    return block(size, true);
}

std::shared_ptr<std::uint8_t[]> uninitializedBlock(std::size_t size)
{
    return block(size, false);
}

}  // namespace platform
