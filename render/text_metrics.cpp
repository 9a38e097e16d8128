/*
 * Divides a width evenly among a text's characters.
 */
#include "render/text_metrics.h"

namespace render {

std::optional<std::int32_t> charSize(std::string_view text, std::int32_t width, platform::CodePage codePage)
{
    const int count = platform::charCount(text, codePage);
    // Keeps the division below from dividing by zero.
    if (count == 0)
        return std::nullopt;
    return width / count;
}

}  // namespace render
