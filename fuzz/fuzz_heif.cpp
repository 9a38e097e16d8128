#include "files/picture_readers.h"
#include "photo_checks.h"

#include <cstddef>
#include <cstdint>

// Any bytes: an upright 24-bit picture in the budget, or the reader's message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzReader([&] { return files::decodeHeifPhoto({data, size}, "fuzz"); });
}
