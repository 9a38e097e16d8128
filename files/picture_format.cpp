/*
 * Finds a picture's format in two independent ways: from the lower-cased extension of its path, or
 * from the signature bytes at its start. Saving and opening have separate extension lookups, and
 * the one for saving accepts fewer names. The content lookup tries one signature after another and
 * leaves ISO media files to a walk through their brand list. An unknown extension gives
 * Unsupported, while unknown content gives no value, so a caller can fall back on the extension.
 */
#include "files/picture_format.h"

#include "core/file_names.h"

#include <cstring>

namespace files {

namespace {

QByteArray lowerCaseExtension(const QString& path)
{
    return platform::ExtractFileExt(platform::AnsiLowerCase(path)).toUtf8();
}

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char* text)
{
    // The length ends at the first zero byte, so a signature passed here must not contain one.
    const std::size_t length = std::strlen(text);
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

// The brands of an ISO base media file ("ftyp" box): AVIF where an AV1
// brand comes first or is the only image brand, HEIF for the others.
std::optional<OpenFormat> isoBrand(std::span<const std::uint8_t> bytes)
{
    // Sixteen bytes cover the box's size, its type, the main brand and the minor version, so the
    // reads below stay inside the data.
    if (!startsWith(bytes, 4, "ftyp") || bytes.size() < 16)
        return std::nullopt;
    const std::size_t boxSize = (std::size_t(bytes[0]) << 24) | (std::size_t(bytes[1]) << 16)
                                | (std::size_t(bytes[2]) << 8) | std::size_t(bytes[3]);
    // A declared size below 16 still lets the main brand be read, and one beyond the data stops at
    // its end. A size of 24 gives brands at 8, 16 and 20.
    const std::size_t end = std::min(bytes.size(), std::max<std::size_t>(boxSize, 16));
    bool heif = false;
    for (std::size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12)
            continue;  // the minor version
        const std::string brand(reinterpret_cast<const char*>(bytes.data() + at), 4);
        // An AV1 brand decides at once, while a HEIF brand is only remembered: mif1 followed by
        // avif gives Avif.
        if (brand == "avif" || brand == "avis")
            return OpenFormat::Avif;
        if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim"
            || brand == "heis" || brand == "mif1" || brand == "msf1")
            heif = true;
    }
    if (heif)
        return OpenFormat::Heif;
    return std::nullopt;
}

}  // namespace

PictureFormat pictureFormatOf(const QString& path)
{
    const QByteArray extension = lowerCaseExtension(path);
    if (extension == ".jpg")
        return PictureFormat::Jpeg;
    if (extension == ".bmp")
        return PictureFormat::Bitmap;
    return PictureFormat::Unsupported;
}

OpenFormat openFormatOf(const QString& path)
{
    const QByteArray extension = lowerCaseExtension(path);
    if (extension == ".jpg" || extension == ".jpeg" || extension == ".jpe" || extension == ".jfif")
        return OpenFormat::Jpeg;
    if (extension == ".bmp")
        return OpenFormat::Bitmap;
    if (extension == ".png")
        return OpenFormat::Png;
    if (extension == ".webp")
        return OpenFormat::Webp;
    if (extension == ".tif" || extension == ".tiff")
        return OpenFormat::Tiff;
    if (extension == ".heic" || extension == ".heif")
        return OpenFormat::Heif;
    if (extension == ".avif")
        return OpenFormat::Avif;
    return OpenFormat::Unsupported;
}

bool opensByContent(OpenFormat format)
{
    // Unsupported counts as no too, so readerFor returns it without looking at the bytes.
    return format != OpenFormat::Jpeg && format != OpenFormat::Bitmap && format != OpenFormat::Unsupported;
}

std::optional<OpenFormat> contentFormatOf(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return OpenFormat::Jpeg;
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n"))
        return OpenFormat::Png;
    // Bytes 4 to 7 hold the RIFF length, which differs from file to file and is not compared.
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP"))
        return OpenFormat::Webp;
    // Classic TIFF (42) and BigTIFF (43), either byte order.
    if (bytes.size() >= 4
        && ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0)
            || (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43))))
        return OpenFormat::Tiff;
    if (const std::optional<OpenFormat> brand = isoBrand(bytes))
        return brand;
    if (startsWith(bytes, 0, "BM"))
        return OpenFormat::Bitmap;
    return std::nullopt;
}

const char* formatName(OpenFormat format)
{
    switch (format) {
    case OpenFormat::Jpeg: return "JPEG";
    case OpenFormat::Bitmap: return "BMP";
    case OpenFormat::Png: return "PNG";
    case OpenFormat::Webp: return "WebP";
    case OpenFormat::Tiff: return "TIFF";
    case OpenFormat::Heif: return "HEIF";
    case OpenFormat::Avif: return "AVIF";
    case OpenFormat::Unsupported: break;
    }
    return "";
}

}  // namespace files
