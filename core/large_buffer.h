#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Gives `buffer` room for `size` bytes before anything is written to it, in
// huge pages where the system offers them: a 24-megapixel photo otherwise
// costs tens of thousands of page faults each time it is allocated. Contents
// are not kept when the buffer has to grow.
void reserveLargeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size);
// The same advice for a block of `size` bytes allocated elsewhere, before
// its pages are first touched.
void adviseHugePages(void* memory, std::size_t size);

// `size` bytes for one owner or several (pictures share their pixels until one
// of them writes). Blocks of several megabytes come straight from the system,
// in huge pages where offered, and cost nothing until a page is first used.
// zeroedBlock's bytes are zero; uninitializedBlock's are about to be written.
std::shared_ptr<std::uint8_t[]> zeroedBlock(std::size_t size);
std::shared_ptr<std::uint8_t[]> uninitializedBlock(std::size_t size);

// Makes every block of a megabyte or more its own mapping, given back to the
// system when freed. Without it the C library raises that threshold after the
// first big block is freed, and a photo's file buffers, once freed, stay in
// the heap as memory the program holds. Call once, at start.
void giveBigBlocksBackWhenFreed();

}  // namespace platform
