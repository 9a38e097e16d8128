#pragma once

#include "core/bitmap.h"
#include "files/byte_sink.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace files {

// Reads a BMP file's bytes, keeping its pixel format and palette. Any header,
// size or offset that does not fit the data raises "Bitmap image is not valid";
// pictures over the pixel budget are refused before their pixels are allocated.
platform::Bitmap decodeBmp(std::span<const std::uint8_t> bytes);

// Writes an uncompressed BMP in the bitmap's own pixel format with its palette.
std::vector<std::uint8_t> encodeBmp(const platform::Bitmap& bitmap);
// The same file, handed to `sink` a band of rows at a time.
void encodeBmp(const platform::Bitmap& bitmap, ByteSink& sink);

// Reads a BMP file; "Cannot open file %s" if it cannot be read.
platform::Bitmap loadBmpFile(const std::string& path);

}  // namespace files
