#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// Reads or writes a whole file as bytes.
std::string readFileBytes(const QString& path);
void writeFileBytes(const QString& path, const std::string& bytes);

// A file of `size` bytes of which nothing is written: the file system keeps
// it sparse, so a file over any size limit costs no disk. False when it
// cannot be made.
bool makeSparseFile(const QString& path, qint64 size);

}  // namespace testing_support
