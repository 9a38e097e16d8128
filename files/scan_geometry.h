#pragma once

// How a scan's MCUs and blocks lie and where its restart intervals are: what
// the scan index, the splice and the progressive splice share. Only files/
// includes it.

#include "files/huffman_bits.h"
#include "files/jpeg_scan.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace files::jpeg {

// Where the blocks of one MCU lie.
struct BlockSlot {
    int scanComponent = 0;
    int dx = 0;
    int dy = 0;
};

struct ScanGeometry {
    bool interleaved = false;
    int mcuColumns = 0;
    int mcuCount = 0;
    std::vector<BlockSlot> slots;
    int intervalCount = 0;
    int intervalLength = 0;  // MCUs

    // The cell of an MCU and the block of one of its slots.
    std::pair<int, int> cellOf(const Layout& layout, const Scan& scan, int mcu) const
    {
        const int x = mcu % mcuColumns;
        const int y = mcu / mcuColumns;
        if (interleaved)
            return {x, y};
        const FrameComponent& c = layout.components[std::size_t(scan.components[0].component)];
        return {x / c.h, y / c.v};
    }
    std::pair<int, int> blockOf(const Layout& layout, const Scan& scan, int mcu, const BlockSlot& slot) const
    {
        const int x = mcu % mcuColumns;
        const int y = mcu / mcuColumns;
        if (!interleaved)
            return {x, y};
        const FrameComponent& c = layout.components[std::size_t(scan.components[std::size_t(slot.scanComponent)].component)];
        return {x * c.h + slot.dx, y * c.v + slot.dy};
    }
};

// The bytes of one restart interval: its data and the marker after it.
struct IntervalBytes {
    std::size_t begin = 0;
    std::size_t dataEnd = 0;
    std::size_t end = 0;  // after its restart marker, if any
};

struct ScanCoders {
    std::array<HuffmanDecoder, 4> dcDecoders;
    std::array<HuffmanDecoder, 4> acDecoders;
    std::array<HuffmanEncoder, 4> dcEncoders;
    std::array<HuffmanEncoder, 4> acEncoders;
};

ScanGeometry geometryOf(const Layout& layout, const Scan& scan);

// Nothing when the restart markers do not match the scan's intervals.
std::optional<IntervalBytes> intervalBytes(const Scan& scan, const ScanGeometry& g, int interval);

// Per scan component; false when a table is missing or broken.
bool buildCoders(const Scan& scan, ScanCoders& coders);

// Huffman table slots, DC and AC.
struct TableSlots {
    std::array<bool, 4> dc{};
    std::array<bool, 4> ac{};

    // Those of `used` among these, taken out of them.
    TableSlots takeOut(const TableSlots& used);
    void add(const TableSlots& other);
};

// A DHT segment defining the tables of `slots` as the scan has them, or,
// given how its AC tables are used, widened; nothing for no slots.
void appendTables(StuffedWriter& writer, const Scan& scan, const TableSlots& slots, std::optional<TableUse> widenAc);

// A DHT segment defining the tables given, by slot; nothing for none.
void appendTables(StuffedWriter& writer, const std::array<std::optional<HuffmanSpec>, 4>& dc,
                  const std::array<std::optional<HuffmanSpec>, 4>& ac);

}  // namespace files::jpeg
