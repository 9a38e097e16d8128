/*
 * Picks the reader for a file and runs it. readerFor settles the format from extension and
 * content; decodePhoto then dispatches on the format it is given, without comparing it with the
 * bytes itself.
 */
#include "files/picture_readers.h"

#include "files/bmp_codec.h"
#include "core/exception.h"

namespace files {

OpenFormat readerFor(OpenFormat byExtension, std::span<const std::uint8_t> bytes)
{
    if (!opensByContent(byExtension))
        return byExtension;
    // Recognised content wins: JPEG bytes in a .png file go to the JPEG reader.
    return contentFormatOf(bytes).value_or(byExtension);
}

Photo decodePhoto(OpenFormat format, std::span<const std::uint8_t> bytes, const std::string& name)
{
    switch (format) {
    case OpenFormat::Jpeg: return decodeJpegPhoto(bytes);
    // A bitmap gets empty metadata, which means orientation 1.
    case OpenFormat::Bitmap: return {decodeBmp(bytes), {}};
    case OpenFormat::Png: return decodePngPhoto(bytes, name);
    case OpenFormat::Webp: return decodeWebpPhoto(bytes, name);
    case OpenFormat::Tiff: return decodeTiffPhoto(bytes, name);
    case OpenFormat::Heif: return decodeHeifPhoto(bytes, name, formatName(format));
    case OpenFormat::Avif: return decodeHeifPhoto(bytes, name, formatName(format));
    case OpenFormat::Unsupported: break;
    }
    throw platform::Exception("Unknown picture file extension");
}

}  // namespace files
