#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace files {

enum class PictureFormat { Jpeg, Bitmap, Unsupported };

// The format a path's extension names for saving: ".jpg" or ".bmp" in any
// letter case. ".jpeg", other extensions and names without one are
// unsupported.
PictureFormat pictureFormatOf(const QString& path);

// What a file is opened as.
enum class OpenFormat { Jpeg, Bitmap, Png, Webp, Tiff, Heif, Avif, Unsupported };

// The reader a path's lower-cased extension chooses: ".jpg", ".jpeg", ".jpe"
// and ".jfif" JPEG; ".bmp"; ".png"; ".webp"; ".tif" and ".tiff"; ".heic" and
// ".heif"; ".avif".
OpenFormat openFormatOf(const QString& path);

// Whether a file of this format opens by its content where that is another
// format one of the readers knows: so for all but JPEG and BMP, whose
// readers and messages stay as they always were.
bool opensByContent(OpenFormat format);

// The format the bytes hold by their signature, among those the readers know.
std::optional<OpenFormat> contentFormatOf(std::span<const std::uint8_t> bytes);

// The format's name in messages ("PNG", "WebP", ...).
const char* formatName(OpenFormat format);

}  // namespace files
