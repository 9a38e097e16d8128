#pragma once

#include <QString>
#include <cstdint>
#include <span>

namespace files {

// Replaces the file at path with bytes, or leaves it exactly as it was: the
// bytes go to a temporary file in the same folder that is renamed over the
// target only once complete. Raises "Cannot create file %s" when that file
// cannot be made, or the write error with the path.
void writeFileReplacing(const QString& path, std::span<const std::uint8_t> bytes);

}  // namespace files
