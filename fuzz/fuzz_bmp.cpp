#include "files/bmp_codec.h"
#include "core/exception.h"

#include <cstddef>
#include <cstdint>

// Any bytes: a picture or "Bitmap image is not valid", nothing else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const platform::Bitmap bitmap = files::decodeBmp({data, size});
        // What was read must be writable and read back as the same picture
        // (a missing palette is written out in full, so compare colours).
        const auto encoded = files::encodeBmp(bitmap);
        const platform::Bitmap again = files::decodeBmp(encoded);
        if (again.width() != bitmap.width() || again.height() != bitmap.height() || again.format() != bitmap.format())
            __builtin_trap();
        // Run-length data can describe a large picture in a few bytes; the
        // colour check is for the small ones, where it finishes quickly.
        if (std::int64_t(bitmap.width()) * bitmap.height() > (1 << 20))
            return 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                if (again.pixel(x, y) != bitmap.pixel(x, y))
                    __builtin_trap();
    } catch (const platform::Exception&) {
    }
    return 0;
}
