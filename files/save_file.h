#pragma once

#include "core/bitmap.h"
#include "core/exception.h"
#include "files/byte_sink.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <span>

namespace files {

// The largest old file that is kept in memory while a file is written in
// place: the largest picture file this program writes, a 32-bit bitmap at the
// pixel budget, with room for its headers.
inline constexpr std::int64_t kMaxKeptFileBytes = platform::kMaxPixels * 4 + 65536;

// A write that the system refused, with its error number (ENOSPC for a full
// disk), for callers that act on the kind of failure.
class WriteError : public platform::Exception {
public:
    WriteError(const std::string& message, int error) : platform::Exception(message), error_(error) {}
    int error() const { return error_; }

private:
    int error_;
};

// Replaces the file at path with bytes, or leaves it exactly as it was.
//
// The bytes go to a temporary file in the same folder that takes the old
// file's owner, group and permissions and is renamed over it only once
// complete. Where that rename would lose something (a folder we may not
// write in, other hard links to the file, an owner we may not give the new
// file) the file is written in place instead, its old contents (at most
// kMaxKeptFileBytes) kept in memory and put back if the write fails. Saving
// through a symbolic link replaces the file it points to.
//
// Raises "Cannot create file %s" when neither way is open, or the write
// error with the path as a WriteError.
void writeFileReplacing(const QString& path, std::span<const std::uint8_t> bytes);

// The same, with the new contents made by `produce` as it goes: they stream
// to the temporary file and are never held whole (only the rare write in
// place collects them first). What `produce` throws leaves the file as it
// was and reaches the caller.
using ContentsWriter = std::function<void(ByteSink&)>;
void writeFileReplacing(const QString& path, const ContentsWriter& produce);

}  // namespace files
