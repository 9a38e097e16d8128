#pragma once

// A JPEG file as it is stored: its frame, its scans and where their
// entropy-coded data lie, and for sequential Huffman-coded scans the bit
// position of every MCU. With that, some MCUs can be coded anew while the
// coded bits of all the others are copied as they are, which is far cheaper
// than decoding and coding the whole file again. Where a scan's tables lack
// a code for a new value, its tables are widened and the others' codes are
// written again one by one for the widened tables, values untouched.

#include "files/jpeg_markers.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace files::jpeg {

struct FrameComponent {
    int id = 0;
    int h = 1;  // sampling factors
    int v = 1;
    int quantTable = 0;
    int widthInBlocks = 0;
    int heightInBlocks = 0;
};

// A restart marker between two intervals of a scan: [begin, end) holds the
// marker and any fill bytes before it.
struct RestartMarker {
    std::size_t begin = 0;
    std::size_t end = 0;
    int number = 0;  // n of RSTn
};

struct ScanComponent {
    int component = 0;  // index into the frame's components
    int dcTable = 0;
    int acTable = 0;
};

struct Scan {
    std::size_t headerOffset = 0;  // its SOS marker
    std::size_t dataOffset = 0;    // first byte of the entropy-coded data
    std::size_t dataEnd = 0;       // first byte of the marker after the data (fill bytes included)
    std::vector<ScanComponent> components;
    int spectralStart = 0;
    int spectralEnd = 63;
    int approximationHigh = 0;
    int approximationLow = 0;
    int restartInterval = 0;  // MCUs per interval, 0 for none
    std::array<std::optional<HuffmanSpec>, 4> dcTables;  // as defined when the scan starts
    std::array<std::optional<HuffmanSpec>, 4> acTables;
    std::vector<RestartMarker> restarts;
    bool irregularData = false;  // bytes in the data that no coder writes (FF FF 00...)
};

struct Layout {
    int process = 0;  // the SOF marker's low nibble: 0 baseline, 1 extended, 2 progressive, 9.. arithmetic
    int precision = 8;
    int width = 0;
    int height = 0;
    std::vector<FrameComponent> components;
    int maxH = 1;
    int maxV = 1;
    int cellColumns = 0;  // MCUs of an interleaved scan across and down
    int cellRows = 0;
    bool quantTablesRedefined = false;  // a quantisation table changed after the first scan
    std::vector<Scan> scans;

    int cellWidth() const { return 8 * maxH; }
    int cellHeight() const { return 8 * maxV; }
    bool arithmetic() const { return process >= 8; }
    bool progressive() const { return process == 2 || process == 6 || process == 10 || process == 14; }
    bool lossless() const { return process == 3 || process == 7 || process == 11 || process == 15; }
    bool hierarchical() const { return (process >= 5 && process <= 7) || process >= 13; }
};

// Reads the markers of a JPEG file (tolerating what decoders tolerate, such
// as stray bytes between markers and a missing EOI). Raises SpliceError
// (BrokenSegments) when there is no frame or a segment is malformed.
Layout parseLayout(std::span<const std::uint8_t> bytes);

// The bit position of each MCU of one sequential Huffman-coded scan, and the
// DC predictors at that point, so that coding can resume there.
struct ScanIndex {
    int mcuCount = 0;
    // Per MCU: its first bit in the file, as byte offset * 8 + bit from the
    // most significant (always in a data byte, never a stuffed zero).
    std::vector<std::uint64_t> mcuStart;
    // Per MCU: the DC predictors (per scan component) before it.
    std::vector<std::array<std::int16_t, 4>> dcBefore;
    // Per interval: the bit after its last MCU, in the file.
    std::vector<std::uint64_t> intervalEnd;
    // The rare codes (10 bits long or more) of tables that lack symbols
    // (fitted to their data), in order: where each stands
    // (counted as mcuStart), its length, symbol and table (scan component
    // * 2, + 1 for AC). A table given room for new symbols changes only
    // these codes, so only these are written again.
    struct RareCode {
        std::uint64_t position = 0;
        std::uint8_t length = 0;
        std::uint8_t symbol = 0;
        std::uint8_t table = 0;
    };
    std::vector<RareCode> rareCodes;
};

// Whether the fast way applies: sequential Huffman-coded 8-bit scans with
// their Huffman tables defined. Trimmed tables will do: spliceFile widens
// them where a new block needs a code that they lack.
bool canSpliceEntropy(const Layout& layout);

// Whether every scan's tables hold a code for every symbol that coding any
// blocks may need (as the standard tables do).
bool tablesCodeEverything(const Layout& layout);

// Decodes one scan's Huffman-coded data far enough to know where every MCU
// starts. Nothing when the data does not decode as the layout says (a cut or
// damaged file) or when `cancel` turns true.
std::optional<ScanIndex> indexScan(std::span<const std::uint8_t> bytes, const Layout& layout, const Scan& scan,
                                   const std::atomic<bool>* cancel = nullptr);

// Gives the new coefficients (natural order, quantised) of one block of a
// component, for blocks inside replaced cells only.
using BlockSource = std::function<const std::int16_t*(int component, int blockX, int blockY)>;

// The file again with the MCUs of the cells flagged in `replacedCells`
// (cellColumns x cellRows) coded from `blocks` with the scans' own tables,
// the one after each run of them coded again for its new DC predictor, and
// all other bytes as they are: the coded bits of untouched MCUs are copied
// bit for bit. A scan whose tables cannot code a value of the new blocks
// (trimmed, optimised tables) gets them widened (widenedSpec) in a DHT
// segment right before its header, and each code of its untouched MCUs is
// written as the widened table's code for the same symbol, its value bits
// as they are: the same coefficients, other bytes. A later scan that uses
// those slots gets the original's tables defined again before it. Nothing
// when the data does not decode as indexed or a block cannot be coded.
std::optional<std::vector<std::uint8_t>> spliceFile(std::span<const std::uint8_t> bytes, const Layout& layout,
                                                    const std::vector<ScanIndex>& scans,
                                                    const std::vector<std::uint8_t>& replacedCells,
                                                    const BlockSource& blocks);

}  // namespace files::jpeg

namespace files {

// A whole file's scan index: its layout and every scan's MCU positions.
struct JpegEntropyIndex {
    jpeg::Layout layout;
    std::vector<jpeg::ScanIndex> scans;
    std::size_t originalSize = 0;
};

}  // namespace files
