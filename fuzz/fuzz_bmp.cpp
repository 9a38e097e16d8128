#include "files/bmp_codec.h"
#include "platform/exception.h"

#include <cstddef>
#include <cstdint>

// Any bytes: a picture or "Bitmap image is not valid", nothing else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const platform::Bitmap bitmap = files::decodeBmp({data, size});
        // What was read must be writable and read back the same.
        const auto encoded = files::encodeBmp(bitmap);
        const platform::Bitmap again = files::decodeBmp(encoded);
        if (!(again == bitmap))
            __builtin_trap();
    } catch (const platform::Exception&) {
    }
    return 0;
}
