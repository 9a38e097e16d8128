#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace files {

// Reads a whole regular file into memory; "Cannot open file %s" (the path in
// place of %s) if it cannot be opened or read to the end.
std::vector<std::uint8_t> readWholeFile(const std::string& path);

}  // namespace files
