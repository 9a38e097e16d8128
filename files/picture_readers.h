#pragma once

// Readers of the picture formats that are opened but never saved: PNG, WebP,
// TIFF and HEIF (HEIC and AVIF). Each gives the picture upright as 24-bit
// RGB: alpha laid over white, 16-bit samples rounded to 8, palettes and gray
// turned into colour, the first page, frame or the primary image of a file
// holding several. Its Exif, XMP and colour profile come along for a JPEG
// save, as from a JPEG; the orientation they name has been applied already.
//
// The pixel budget (platform::checkPictureSize) holds before the picture is
// allocated. A file that cannot be read raises platform::Exception with
// "無法讀取 <format> 圖檔 %s", `name` in place of %s.
#include "files/metadata.h"
#include "files/picture_format.h"

#include <cstdint>
#include <span>
#include <string>

namespace files {

Photo decodePngPhoto(std::span<const std::uint8_t> bytes, const std::string& name);
Photo decodeWebpPhoto(std::span<const std::uint8_t> bytes, const std::string& name);
Photo decodeTiffPhoto(std::span<const std::uint8_t> bytes, const std::string& name);
// HEIC and AVIF: the container's rotation, mirroring and crop are applied;
// an Exif orientation inside is not applied a second time. `formatName`
// ("HEIF" or "AVIF") names the format in the message.
Photo decodeHeifPhoto(std::span<const std::uint8_t> bytes, const std::string& name,
                      const char* formatName = "HEIF");


// The reader for a file that its extension names `byExtension`: for the
// formats that open by content, the one the bytes hold where a reader knows
// them; else the extension's.
OpenFormat readerFor(OpenFormat byExtension, std::span<const std::uint8_t> bytes);

// The photo in `bytes` read as `format`; JPEG and BMP with their own readers
// and messages. `format` must not be Unsupported.
Photo decodePhoto(OpenFormat format, std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace files
