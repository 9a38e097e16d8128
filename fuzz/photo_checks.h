#pragma once

// What every reader of the formats that are opened only must give for any
// bytes: a picture in the budget as 24-bit RGB with metadata that a JPEG
// save takes, or the program's own exception.
#include "files/jpeg_codec.h"
#include "files/metadata.h"
#include "core/bitmap.h"
#include "core/exception.h"

#include <cstdlib>

inline void checkOpenedPhoto(const files::Photo& photo)
{
    const platform::Bitmap& picture = photo.picture;
    if (picture.isEmpty() || picture.format() != platform::PixelFormat::Bgr24
        || std::int64_t(picture.width()) * picture.height() > platform::kMaxPixels)
        std::abort();
    if (photo.metadata.orientation != 1)
        std::abort();  // the readers turn the picture themselves
    if (photo.metadata.empty())
        return;
    static const platform::Bitmap small(8, 8, platform::PixelFormat::Bgr24);
    const files::JpegMetadataBlocks blocks = files::metadataForSaving(photo.metadata, 8, 8, false);
    if (blocks.exif.size() > files::kMaxExifBytes || blocks.xmp.size() > files::kMaxXmpBytes)
        std::abort();
    files::encodeJpeg(small, blocks);  // an exception here ends the run as a finding
}

// Runs a reader on the bytes: only platform::Exception may come out of it.
template <typename Read>
int fuzzReader(Read read)
{
    try {
        checkOpenedPhoto(read());
    } catch (const platform::Exception&) {
    }
    return 0;
}
