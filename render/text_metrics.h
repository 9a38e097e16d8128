#pragma once

#include "core/codepage.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace render {

// One character's share of `width`: width / number of characters, truncated
// toward zero. A text without characters has no share.
std::optional<std::int32_t> charSize(std::string_view text, std::int32_t width, platform::CodePage codePage);

}  // namespace render
