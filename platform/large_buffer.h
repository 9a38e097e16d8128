#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Gives `buffer` room for `size` bytes before anything is written to it, in
// huge pages where the system offers them: a 24-megapixel photo otherwise
// costs tens of thousands of page faults each time it is allocated. Contents
// are not kept when the buffer has to grow.
void reserveLargeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size);

}  // namespace platform
