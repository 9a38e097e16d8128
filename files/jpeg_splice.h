#pragma once

// Saving a captioned JPEG without recompressing it: the blocks (MCUs) that
// the caption did not touch keep their coefficients, only the touched ones
// are coded anew from the working picture, with the original's quantisation
// tables, sampling, markers and kind of coding. The coded bits of untouched
// MCUs are copied for sequential Huffman-coded files whose tables can code
// the new blocks; otherwise the scans are coded anew from the same
// coefficients (jpeg_splice.cpp says when).

#include "files/jpeg_codec.h"
#include "core/bitmap.h"

#include <QRect>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace files {

struct JpegEntropyIndex;

// The original's MCU in pixels: the unit whose blocks are kept or replaced.
// Raises SpliceError (BrokenSegments) when the file's markers cannot be read.
QSize jpegCellSize(std::span<const std::uint8_t> original);

// The cells (`cell`-sized, on a grid from the top-left) where `working`
// differs from `clean`, merged into rectangles, in pixels and inside the
// picture. Pictures of different size, format or palette differ everywhere.
std::vector<QRect> changedCells(const platform::Bitmap& clean, const platform::Bitmap& working, QSize cell);

// Learns where every MCU of the original's coded data starts, so that
// spliceJpeg can copy the coded bits of untouched MCUs without decoding
// them. Costs about what decoding the file's Huffman codes costs: worth doing
// ahead, while the user edits. Nothing when the file is not a sequential
// Huffman-coded 8-bit JPEG with full tables, or cannot be read that far (then
// spliceJpeg transcodes), or when `cancel` turns true.
std::shared_ptr<const JpegEntropyIndex> indexJpegEntropy(std::span<const std::uint8_t> original,
                                                         const std::atomic<bool>* cancel = nullptr);

struct SpliceOptions {
    // From indexJpegEntropy on the same bytes. Without it spliceJpeg makes
    // one itself where it applies.
    const JpegEntropyIndex* index = nullptr;
    // Transcode with libjpeg (read and write every coefficient) even where
    // the coded data could be copied: the slower way, for comparison.
    bool transcodeOnly = false;
    // The Exif data and XMP packet to write instead of the original's (as
    // withExifAndXmp in metadata.h does); null keeps the original's header
    // as it is.
    const JpegMetadataBlocks* metadata = nullptr;
    // How the stored picture is turned to give `working` (Exif values 1 to
    // 8): `working` and the touched rectangles are upright; the blocks stay
    // as stored, and the touched cells' pixels are turned back for coding.
    int orientation = 1;
};

// The original with the blocks of every cell that a rectangle of `touched`
// meets coded anew from `working` (the original's size, turned as
// options.orientation says), all other
// blocks kept. Nothing touched gives the original's bytes (with
// options.metadata in its header when given). Raises SpliceError with
// the reason when the original's coding cannot be written back (12-bit or
// lossless files, an unusual colour space...), and platform::Exception
// "JPEG error #%d" for an error of the library.
std::vector<std::uint8_t> spliceJpeg(std::span<const std::uint8_t> original, const platform::Bitmap& working,
                                     const std::vector<QRect>& touched, const SpliceOptions& options = {});
// The same file handed to `sink`, its header written anew when
// options.metadata asks: the spliced file is not copied once more for it.
void spliceJpeg(std::span<const std::uint8_t> original, const platform::Bitmap& working,
                const std::vector<QRect>& touched, const SpliceOptions& options, ByteSink& sink);

}  // namespace files
