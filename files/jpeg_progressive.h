#pragma once

// Keeping the blocks of a progressive Huffman-coded JPEG without coding the
// whole file again. Each scan of such a file covers every block of its
// components, so every scan changes; but only between two points where no
// run of empty blocks is pending: the coded data before the first such point
// ahead of the first touched block, and after the first one past the last
// touched block, is copied bit for bit. In between the units are coded anew
// from what the original's data gives them in that scan (untouched blocks)
// or from the new coefficients (touched ones). Every scan is still read to
// its end: a refinement scan's data can only be read knowing which of its
// coefficients earlier scans made non-zero.

#include "files/jpeg_scan.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace files::jpeg {

// Progressive Huffman-coded 8-bit scans that this splice can read and write.
bool canSpliceProgressive(const Layout& layout);

// The file again with the blocks of the cells flagged in `replacedCells`
// (cellColumns x cellRows) coded from `blocks`, every other block's
// coefficients and every byte outside the scans' data kept. Nothing when the
// data does not decode as the layout says (a cut or damaged file), or when a
// table lacks a code that the new data needs: then the scans are coded anew.
std::optional<std::vector<std::uint8_t>> spliceProgressive(std::span<const std::uint8_t> bytes, const Layout& layout,
                                                           const std::vector<std::uint8_t>& replacedCells,
                                                           const BlockSource& blocks);

}  // namespace files::jpeg
