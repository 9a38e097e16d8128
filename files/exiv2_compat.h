#pragma once

// Exiv2 0.28 renamed the few calls below; Debian 12 ships 0.27. Code that
// reads metadata goes through these so that it builds with either.

#include <exiv2/exiv2.hpp>

#include <cstddef>
#include <cstdint>

namespace files::exiv2 {

// The n-th component of a metadatum as an integer.
inline std::int64_t integerAt(const Exiv2::Metadatum& datum, std::size_t n)
{
#if EXIV2_TEST_VERSION(0, 28, 0)
    return datum.toInt64(n);
#else
    return datum.toLong(static_cast<long>(n));
#endif
}

inline std::size_t sizeOf(const Exiv2::DataBuf& buffer)
{
#if EXIV2_TEST_VERSION(0, 28, 0)
    return buffer.size();
#else
    return static_cast<std::size_t>(buffer.size_);
#endif
}

inline const std::uint8_t* bytesOf(const Exiv2::DataBuf& buffer)
{
#if EXIV2_TEST_VERSION(0, 28, 0)
    return buffer.c_data();
#else
    return buffer.pData_;
#endif
}

}  // namespace files::exiv2
