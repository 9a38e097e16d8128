// The scan index and the splice of coded data. The file's layout comes from
// its segments (jpeg_markers.h), the bits from the Huffman coder
// (huffman_bits.h).
#include "files/jpeg_scan.h"

#include "files/byte_fields.h"
#include "files/huffman_bits.h"
#include "files/jpeg_markers.h"
#include "files/splice_error.h"
#include "files/scan_geometry.h"
#include "core/large_buffer.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace files::jpeg {

namespace {

// ---- The header ----

[[noreturn]] void damaged()
{
    throw SpliceError(SpliceError::Reason::BrokenSegments);
}

// A 16-bit field of a segment; one past its end is damage.
int bigEndian16(std::span<const std::uint8_t> payload, std::size_t at)
{
    const std::optional<std::uint32_t> value = ByteFields(payload, ByteOrder::BigEndian).u16(at);
    if (!value)
        damaged();
    return int(*value);
}

void readFrame(const Segment& segment, Layout& layout)
{
    const std::span<const std::uint8_t> payload = segment.payload;
    if (payload.size() < 6)
        damaged();
    layout.process = segment.marker - 0xC0;
    layout.precision = payload[0];
    layout.height = bigEndian16(payload, 1);
    layout.width = bigEndian16(payload, 3);
    const int count = payload[5];
    if (count < 1 || count > 4 || payload.size() < 6 + 3 * std::size_t(count))
        damaged();
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* fields = payload.data() + 6 + 3 * i;
        FrameComponent component;
        component.id = fields[0];
        component.h = fields[1] >> 4;
        component.v = fields[1] & 15;
        component.quantTable = fields[2];
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4)
            damaged();
        layout.components.push_back(component);
    }
}

void readHuffmanTables(std::span<const std::uint8_t> segment, std::array<std::optional<HuffmanSpec>, 4>& dc,
                       std::array<std::optional<HuffmanSpec>, 4>& ac)
{
    const std::size_t length = segment.size();
    std::size_t at = 0;
    while (at < length) {
        if (length - at < 17)
            damaged();
        const int tableClass = segment[at] >> 4;
        const int slot = segment[at] & 15;
        if (tableClass > 1 || slot > 3)
            damaged();
        HuffmanSpec fields;
        std::size_t total = 0;
        for (int i = 0; i < 16; ++i) {
            fields.counts[std::size_t(i)] = segment[at + 1 + std::size_t(i)];
            total += fields.counts[std::size_t(i)];
        }
        if (total > 256 || length - at - 17 < total)
            damaged();
        fields.symbols.assign(segment.begin() + std::ptrdiff_t(at + 17), segment.begin() + std::ptrdiff_t(at + 17 + total));
        (tableClass == 0 ? dc : ac)[std::size_t(slot)] = std::move(fields);
        at += 17 + total;
    }
}

// Notes a DQT segment's tables; a table that differs from the one in force
// when the first scan began counts as redefined (the scans after it are
// quantised differently from what the header says).
void readQuantTables(std::span<const std::uint8_t> segment, std::array<std::vector<std::uint8_t>, 4>& tables,
                     bool afterFirstScan, Layout& layout)
{
    const std::size_t length = segment.size();
    std::size_t at = 0;
    while (at < length) {
        const int slot = segment[at] & 15;
        const std::size_t size = 1 + 64 * std::size_t((segment[at] >> 4) + 1);
        if (slot > 3 || (segment[at] >> 4) > 1 || length - at < size)
            damaged();
        std::vector<std::uint8_t> table(segment.begin() + std::ptrdiff_t(at), segment.begin() + std::ptrdiff_t(at + size));
        if (afterFirstScan && table != tables[std::size_t(slot)])
            layout.quantTablesRedefined = true;
        tables[std::size_t(slot)] = std::move(table);
        at += size;
    }
}

// Finds where a scan's data ends, noting its restart markers on the way.
void findScanData(std::span<const std::uint8_t> bytes, Scan& scan)
{
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = scan.dataOffset;
    for (;;) {
        const void* found = at < size ? std::memchr(data + at, 0xFF, size - at) : nullptr;
        if (!found) {
            scan.dataEnd = size;  // a cut file
            return;
        }
        const std::size_t ff = std::size_t(static_cast<const std::uint8_t*>(found) - data);
        std::size_t next = ff + 1;
        while (next < size && data[next] == 0xFF)
            ++next;
        if (next >= size) {
            scan.dataEnd = ff;
            return;
        }
        const std::uint8_t code = data[next];
        if (code == 0x00) {
            scan.irregularData |= next != ff + 1;
            at = next + 1;
        } else if (code >= 0xD0 && code <= 0xD7) {
            scan.restarts.push_back({ff, next + 1, code - 0xD0});
            at = next + 1;
        } else {
            scan.dataEnd = ff;
            return;
        }
    }
}

void readScanHeader(std::span<const std::uint8_t> segment, const Layout& layout, Scan& scan)
{
    const std::size_t length = segment.size();
    if (length < 1)
        damaged();
    const int count = segment[0];
    if (count < 1 || count > 4 || length < 1 + 2 * std::size_t(count) + 3)
        damaged();
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* fields = segment.data() + 1 + 2 * i;
        const auto component = std::find_if(layout.components.begin(), layout.components.end(),
                                            [&](const FrameComponent& c) { return c.id == fields[0]; });
        if (component == layout.components.end())
            damaged();
        scan.components.push_back(
            {int(component - layout.components.begin()), fields[1] >> 4, fields[1] & 15});
    }
    const std::uint8_t* tail = segment.data() + 1 + 2 * count;
    scan.spectralStart = tail[0];
    scan.spectralEnd = tail[1];
    scan.approximationHigh = tail[2] >> 4;
    scan.approximationLow = tail[2] & 15;
}

void deriveGeometry(Layout& layout)
{
    for (const FrameComponent& c : layout.components) {
        layout.maxH = std::max(layout.maxH, c.h);
        layout.maxV = std::max(layout.maxV, c.v);
    }
    const auto ceilDiv = [](long long a, long long b) { return int((a + b - 1) / b); };
    for (FrameComponent& c : layout.components) {
        c.widthInBlocks = ceilDiv(ceilDiv((long long)layout.width * c.h, layout.maxH), 8);
        c.heightInBlocks = ceilDiv(ceilDiv((long long)layout.height * c.v, layout.maxV), 8);
    }
    layout.cellColumns = ceilDiv(layout.width, layout.cellWidth());
    layout.cellRows = ceilDiv(layout.height, layout.cellHeight());
}

}  // namespace

// ---- Scans ----

ScanGeometry geometryOf(const Layout& layout, const Scan& scan)
{
    ScanGeometry g;
    g.interleaved = scan.components.size() > 1;
    if (g.interleaved) {
        g.mcuColumns = layout.cellColumns;
        g.mcuCount = layout.cellColumns * layout.cellRows;
        for (std::size_t k = 0; k < scan.components.size(); ++k) {
            const FrameComponent& c = layout.components[std::size_t(scan.components[k].component)];
            for (int dy = 0; dy < c.v; ++dy)
                for (int dx = 0; dx < c.h; ++dx)
                    g.slots.push_back({int(k), dx, dy});
        }
    } else {
        const FrameComponent& c = layout.components[std::size_t(scan.components[0].component)];
        g.mcuColumns = c.widthInBlocks;
        g.mcuCount = c.widthInBlocks * c.heightInBlocks;
        g.slots.push_back({0, 0, 0});
    }
    g.intervalLength = scan.restartInterval > 0 ? scan.restartInterval : std::max(g.mcuCount, 1);
    g.intervalCount = (g.mcuCount + g.intervalLength - 1) / g.intervalLength;
    return g;
}

std::optional<IntervalBytes> intervalBytes(const Scan& scan, const ScanGeometry& g, int interval)
{
    const auto markers = int(scan.restarts.size());
    // Some coders also end the last interval with a marker.
    if (markers != g.intervalCount - 1 && markers != g.intervalCount)
        return std::nullopt;
    IntervalBytes bytes;
    bytes.begin = interval == 0 ? scan.dataOffset : scan.restarts[std::size_t(interval - 1)].end;
    if (interval < markers) {
        const RestartMarker& marker = scan.restarts[std::size_t(interval)];
        if (marker.number != interval % 8)
            return std::nullopt;
        bytes.dataEnd = marker.begin;
        bytes.end = marker.end;
    } else {
        bytes.dataEnd = scan.dataEnd;
        bytes.end = scan.dataEnd;
    }
    return bytes;
}

bool buildCoders(const Scan& scan, ScanCoders& coders)
{
    for (std::size_t k = 0; k < scan.components.size(); ++k) {
        const auto& dc = scan.dcTables[std::size_t(scan.components[k].dcTable)];
        const auto& ac = scan.acTables[std::size_t(scan.components[k].acTable)];
        if (!dc || !ac || !coders.dcDecoders[k].build(*dc) || !coders.acDecoders[k].build(*ac)
            || !coders.dcEncoders[k].build(*dc) || !coders.acEncoders[k].build(*ac))
            return false;
    }
    return true;
}

void appendTables(StuffedWriter& writer, const std::array<std::optional<HuffmanSpec>, 4>& dc,
                  const std::array<std::optional<HuffmanSpec>, 4>& ac)
{
    std::vector<std::uint8_t> segment{0xFF, kDht, 0, 0};
    const auto add = [&](int tableClass, std::size_t slot, const HuffmanSpec& table) {
        segment.push_back(std::uint8_t(tableClass << 4 | int(slot)));
        segment.insert(segment.end(), table.counts.begin(), table.counts.end());
        segment.insert(segment.end(), table.symbols.begin(), table.symbols.end());
    };
    for (std::size_t t = 0; t < 4; ++t) {
        if (dc[t])
            add(0, t, *dc[t]);
        if (ac[t])
            add(1, t, *ac[t]);
    }
    if (segment.size() == 4)
        return;
    const std::size_t length = segment.size() - 2;
    segment[2] = std::uint8_t(length >> 8);
    segment[3] = std::uint8_t(length & 0xFF);
    writer.append(segment.data(), segment.size());
}

// A DHT segment defining the tables of `slots` as the scan has them, or,
// given how its AC tables are used, widened.
void appendTables(StuffedWriter& writer, const Scan& scan, const TableSlots& slots, std::optional<TableUse> widenAc)
{
    std::array<std::optional<HuffmanSpec>, 4> dc;
    std::array<std::optional<HuffmanSpec>, 4> ac;
    for (std::size_t t = 0; t < 4; ++t) {
        if (slots.dc[t] && scan.dcTables[t])
            dc[t] = widenAc ? widenedSpec(*scan.dcTables[t], TableUse::Dc) : *scan.dcTables[t];
        if (slots.ac[t] && scan.acTables[t])
            ac[t] = widenAc ? widenedSpec(*scan.acTables[t], *widenAc) : *scan.acTables[t];
    }
    appendTables(writer, dc, ac);
}

TableSlots TableSlots::takeOut(const TableSlots& used)
{
    TableSlots taken;
    for (std::size_t t = 0; t < 4; ++t) {
        taken.dc[t] = dc[t] && used.dc[t];
        taken.ac[t] = ac[t] && used.ac[t];
        dc[t] = dc[t] && !used.dc[t];
        ac[t] = ac[t] && !used.ac[t];
    }
    return taken;
}

void TableSlots::add(const TableSlots& other)
{
    for (std::size_t t = 0; t < 4; ++t) {
        dc[t] = dc[t] || other.dc[t];
        ac[t] = ac[t] || other.ac[t];
    }
}

Layout parseLayout(std::span<const std::uint8_t> bytes)
{
    Layout layout;
    bool haveFrame = false;
    std::array<std::optional<HuffmanSpec>, 4> dcTables;
    std::array<std::optional<HuffmanSpec>, 4> acTables;
    std::array<std::vector<std::uint8_t>, 4> quantTables;
    int restartInterval = 0;
    SegmentWalker walker(bytes, SegmentWalker::Mode::Tolerant);
    while (const std::optional<Segment> segment = walker.next()) {
        const std::uint8_t marker = segment->marker;
        if (isFrameMarker(marker)) {
            if (!haveFrame)
                readFrame(*segment, layout);
            haveFrame = true;
        } else if (marker == kDht) {
            readHuffmanTables(segment->payload, dcTables, acTables);
        } else if (marker == kDqt) {
            readQuantTables(segment->payload, quantTables, !layout.scans.empty(), layout);
        } else if (marker == kDri) {
            restartInterval = bigEndian16(segment->payload, 0);
        } else if (marker == kSos) {
            if (!haveFrame)
                damaged();
            Scan scan;
            scan.headerOffset = segment->offset;
            readScanHeader(segment->payload, layout, scan);
            scan.restartInterval = restartInterval;
            scan.dcTables = dcTables;
            scan.acTables = acTables;
            scan.dataOffset = segment->end();
            findScanData(bytes, scan);
            walker.skipTo(scan.dataEnd);
            layout.scans.push_back(std::move(scan));
        }
    }
    if (walker.broken() || !haveFrame)
        damaged();
    deriveGeometry(layout);
    return layout;
}

namespace {

bool scanTablesCodeEverything(const Scan& scan)
{
    for (const ScanComponent& component : scan.components) {
        const auto& dc = scan.dcTables[std::size_t(component.dcTable)];
        const auto& ac = scan.acTables[std::size_t(component.acTable)];
        if (!dc || !ac || !codesEverything(*dc, false) || !codesEverything(*ac, true))
            return false;
    }
    return true;
}

}  // namespace

bool tablesCodeEverything(const Layout& layout)
{
    return std::all_of(layout.scans.begin(), layout.scans.end(), scanTablesCodeEverything);
}

bool canSpliceEntropy(const Layout& layout)
{
    if ((layout.process != 0 && layout.process != 1) || layout.precision != 8 || layout.quantTablesRedefined
        || layout.width <= 0 || layout.height <= 0 || layout.scans.empty())
        return false;
    std::vector<int> coded(layout.components.size(), 0);
    for (const Scan& scan : layout.scans) {
        if (scan.spectralStart != 0 || scan.spectralEnd != 63 || scan.approximationHigh != 0
            || scan.approximationLow != 0 || scan.irregularData)
            return false;
        int blocks = 0;
        for (const ScanComponent& component : scan.components) {
            const auto& dc = scan.dcTables[std::size_t(component.dcTable)];
            const auto& ac = scan.acTables[std::size_t(component.acTable)];
            // Trimmed tables (optimised ones) will do: where a new block
            // needs a code that they lack, spliceFile widens them.
            if (!dc || !ac)
                return false;
            const FrameComponent& c = layout.components[std::size_t(component.component)];
            blocks += c.h * c.v;
            ++coded[std::size_t(component.component)];
        }
        if (scan.components.size() > 1 && blocks > 10)
            return false;
    }
    return std::all_of(coded.begin(), coded.end(), [](int n) { return n == 1; });
}

std::optional<ScanIndex> indexScan(std::span<const std::uint8_t> bytes, const Layout& layout, const Scan& scan,
                                   const std::atomic<bool>* cancel)
{
    const ScanGeometry g = geometryOf(layout, scan);
    ScanCoders coders;
    if (!buildCoders(scan, coders))
        return std::nullopt;
    // Tables that code every symbol never need room: their long codes are
    // not noted (a file of the standard tables has many).
    std::array<bool, 4> noteDc{};
    std::array<bool, 4> noteAc{};
    for (std::size_t k = 0; k < scan.components.size(); ++k) {
        noteDc[k] = !codesEverything(*scan.dcTables[std::size_t(scan.components[k].dcTable)], false);
        noteAc[k] = !codesEverything(*scan.acTables[std::size_t(scan.components[k].acTable)], true);
    }
    std::vector<AcSkipper> skippers;
    for (std::size_t k = 0; k < scan.components.size(); ++k)
        skippers.emplace_back(coders.acDecoders[k], noteAc[k]);
    ScanIndex index;
    index.mcuCount = g.mcuCount;
    index.mcuStart.resize(std::size_t(g.mcuCount));
    index.dcBefore.resize(std::size_t(g.mcuCount));
    index.intervalEnd.resize(std::size_t(g.intervalCount));
    std::vector<std::uint8_t> plain;
    std::vector<std::size_t> ffPositions;
    for (int interval = 0; interval < g.intervalCount; ++interval) {
        const std::optional<IntervalBytes> range = intervalBytes(scan, g, interval);
        if (!range)
            return std::nullopt;
        unstuff(bytes.data() + range->begin, bytes.data() + range->dataEnd, plain, &ffPositions);
        const std::uint64_t dataBits = std::uint64_t(plain.size() - kPadding) * 8;
        // A position in the unstuffed data as one in the file: each 0xFF
        // before it has a stuffed zero after it.
        std::size_t stuffedBefore = 0;
        const auto inFile = [&](std::uint64_t position) {
            const auto byte = std::size_t(position >> 3);
            while (stuffedBefore < ffPositions.size() && ffPositions[stuffedBefore] < byte)
                ++stuffedBefore;
            return (std::uint64_t(range->begin + byte + stuffedBefore) << 3) | (position & 7);
        };
        FastBitReader reader(plain.data());
        std::array<int, 4> predictors{};
        const int first = interval * g.intervalLength;
        const int last = std::min(g.mcuCount, first + g.intervalLength);
        for (int mcu = first; mcu < last; ++mcu) {
            if (cancel && mcu % 4096 == 0 && cancel->load(std::memory_order_relaxed))
                return std::nullopt;
            index.mcuStart[std::size_t(mcu)] = inFile(reader.position());
            auto& before = index.dcBefore[std::size_t(mcu)];
            for (std::size_t k = 0; k < 4; ++k) {
                if (predictors[k] < INT16_MIN || predictors[k] > INT16_MAX)
                    return std::nullopt;
                before[k] = std::int16_t(predictors[k]);
            }
            for (const BlockSlot& slot : g.slots) {
                const auto k = std::size_t(slot.scanComponent);
                reader.refill();
                int length = 0;
                const int dcSize = coders.dcDecoders[k].lookup(reader.top(), length);
                if (dcSize < 0 || dcSize > 16)
                    return std::nullopt;
                if (length >= kRareCodeLength && noteDc[k])
                    index.rareCodes.push_back({inFile(reader.position()), std::uint8_t(length), std::uint8_t(dcSize),
                                               std::uint8_t(k * 2)});
                reader.skip(length);
                reader.refill();
                if (dcSize) {
                    const int bits = int(reader.top() >> (64 - dcSize));
                    reader.skip(dcSize);
                    predictors[k] += valueOf(bits, dcSize);
                }
                const auto noteRare = [&](std::uint64_t position, int codeLength, int symbol) {
                    if (codeLength >= kRareCodeLength && noteAc[k])
                        index.rareCodes.push_back({inFile(position), std::uint8_t(codeLength), std::uint8_t(symbol),
                                                   std::uint8_t(k * 2 + 1)});
                };
                if (!skippers[k].skipBlock(reader, noteRare) || reader.position() > dataBits)
                    return std::nullopt;
            }
        }
        index.intervalEnd[std::size_t(interval)] = inFile(reader.position());
    }
    return index;
}

namespace {

// One scan being spliced: what coding its MCUs one by one needs, and where
// the writing stands.
struct ScanSplice {
    std::span<const std::uint8_t> bytes;
    const Layout& layout;
    const Scan& scan;
    const ScanIndex& index;
    const ScanGeometry& geometry;
    const ScanCoders& coders;
    const BlockSource& blocks;
    StuffedWriter& writer;
    // Which MCUs get new blocks.
    std::vector<std::uint8_t> replaced{};
    // The restart interval being written: its bytes, its MCUs [first, last)
    // and the DC predictors of the new data.
    IntervalBytes range{};
    int interval = 0;
    int first = 0;
    int last = 0;
    std::array<int, 4> predictors{};
    // Room for the original data of one MCU, unstuffed.
    std::vector<std::uint8_t> window{};
    // Only coding the replaced MCUs (and the ones after them), to learn
    // whether the tables can: nothing is copied.
    bool trial = false;
    // Per scan component * 2 (+ 1 for AC): the symbols whose codes the
    // tables written before the scan changed; none when they are the
    // original's.
    const std::array<std::array<bool, 256>, 8>* changed = nullptr;

    // The bit after an MCU's coded data in the file.
    std::uint64_t endOf(int mcu) const
    {
        return mcu + 1 < last ? index.mcuStart[std::size_t(mcu + 1)] : index.intervalEnd[std::size_t(interval)];
    }
};

// Codes an MCU into the new data: the new blocks, or the original's decoded
// again (when the DC predictor before it changed).
bool codeMcu(ScanSplice& s, int mcu, bool fromOriginal)
{
    std::array<std::int16_t, 64> original{};
    std::array<std::int16_t, 64> dummy{};
    std::array<int, 4> originalPredictors{};
    BitReader reader;
    if (fromOriginal) {
        const std::uint64_t start = s.index.mcuStart[std::size_t(mcu)];
        const std::size_t from = std::size_t(start >> 3);
        const std::size_t to = std::min(std::size_t(s.endOf(mcu) >> 3) + 1, s.range.dataEnd);
        unstuff(s.bytes.data() + from, s.bytes.data() + to, s.window);
        reader = BitReader{s.window.data(), start & 7};
        for (std::size_t k = 0; k < 4; ++k)
            originalPredictors[k] = s.index.dcBefore[std::size_t(mcu)][k];
    }
    for (const BlockSlot& slot : s.geometry.slots) {
        const auto k = std::size_t(slot.scanComponent);
        const std::int16_t* coefficients = nullptr;
        if (fromOriginal) {
            if (!decodeBlock(reader, s.coders.dcDecoders[k], s.coders.acDecoders[k], originalPredictors[k],
                             original.data()))
                return false;
            coefficients = original.data();
        } else {
            const auto [bx, by] = s.geometry.blockOf(s.layout, s.scan, mcu, slot);
            const int component = s.scan.components[k].component;
            const FrameComponent& c = s.layout.components[std::size_t(component)];
            if (bx < c.widthInBlocks && by < c.heightInBlocks) {
                coefficients = s.blocks(component, bx, by);
                if (!coefficients)
                    return false;
            } else {
                // Past the picture's edge: as libjpeg fills such blocks.
                dummy[0] = std::int16_t(s.predictors[k]);
                coefficients = dummy.data();
            }
        }
        if (!encodeBlock(s.writer, s.coders.dcEncoders[k], s.coders.acEncoders[k], s.predictors[k], coefficients))
            return false;
    }
    return true;
}

// `count` data bits on from `position` in stuffed coded data.
std::uint64_t dataBitsOn(const std::uint8_t* file, std::uint64_t position, int count)
{
    while (count > 0) {
        const int step = std::min(count, 8 - int(position & 7));
        position += std::uint64_t(step);
        count -= step;
        if ((position & 7) == 0 && file[(position >> 3) - 1] == 0xFF)
            position += 8;  // the stuffed zero
    }
    return position;
}

// Copies the coded bits [from, to) of untouched MCUs, each rare code whose
// code the new tables changed written with its new code.
void copyUntouched(ScanSplice& s, std::uint64_t from, std::uint64_t to)
{
    if (!s.changed) {
        s.writer.copy(s.bytes.data(), from, to);
        return;
    }
    const auto& rare = s.index.rareCodes;
    auto code = std::lower_bound(rare.begin(), rare.end(), from,
                                 [](const ScanIndex::RareCode& c, std::uint64_t at) { return c.position < at; });
    for (; code != rare.end() && code->position < to; ++code) {
        if (!(*s.changed)[code->table][code->symbol])
            continue;
        s.writer.copy(s.bytes.data(), from, code->position);
        const std::size_t k = code->table / 2;
        const HuffmanEncoder& encoder = code->table & 1 ? s.coders.acEncoders[k] : s.coders.dcEncoders[k];
        s.writer.ensure(16);
        s.writer.put(encoder.code(code->symbol), encoder.size(code->symbol));
        from = dataBitsOn(s.bytes.data(), code->position, code->length);
    }
    s.writer.copy(s.bytes.data(), from, to);
}

// Writes the interval that `s` stands at, some of whose MCUs are replaced:
// those coded anew, the first after each run of them coded again, the
// others' bits copied; then the restart marker after it.
bool spliceInterval(ScanSplice& s)
{
    const std::vector<std::uint8_t>& replaced = s.replaced;
    for (int mcu = s.first; mcu < s.last;) {
        if (replaced[std::size_t(mcu)]) {
            if (!codeMcu(s, mcu, false))
                return false;
            ++mcu;
            continue;
        }
        int runEnd = mcu;
        while (runEnd < s.last && !replaced[std::size_t(runEnd)])
            ++runEnd;
        if (mcu > s.first && replaced[std::size_t(mcu - 1)]) {
            if (!codeMcu(s, mcu, true))
                return false;
            ++mcu;
        }
        if (mcu < runEnd) {
            if (!s.trial)
                copyUntouched(s, s.index.mcuStart[std::size_t(mcu)], s.endOf(runEnd - 1));
            if (runEnd < s.last)
                for (std::size_t k = 0; k < 4; ++k)
                    s.predictors[k] = s.index.dcBefore[std::size_t(runEnd)][k];
        }
        mcu = runEnd;
    }
    if (s.trial)
        return true;
    s.writer.padToByte();
    s.writer.append(s.bytes.data() + s.range.dataEnd, s.range.end - s.range.dataEnd);
    return true;
}

// A scan's tables given room for the symbols its new blocks need
// (extendedSpec): per table slot as written before the scan, per scan
// component as the coder uses them.
struct ExtendedTables {
    std::array<std::optional<HuffmanSpec>, 4> dc;
    std::array<std::optional<HuffmanSpec>, 4> ac;
    std::array<HuffmanEncoder, 4> dcEncoders;
    std::array<HuffmanEncoder, 4> acEncoders;
    std::array<std::array<bool, 256>, 8> changed{};
};

// Which MCUs of a scan lie in replaced cells.
std::vector<std::uint8_t> replacedMcus(const Layout& layout, const Scan& scan, const ScanGeometry& g,
                                       const std::vector<std::uint8_t>& replacedCells)
{
    std::vector<std::uint8_t> replaced(std::size_t(g.mcuCount));
    for (int mcu = 0; mcu < g.mcuCount; ++mcu) {
        const auto [x, y] = g.cellOf(layout, scan, mcu);
        replaced[std::size_t(mcu)] = replacedCells[std::size_t(y) * std::size_t(layout.cellColumns) + std::size_t(x)];
    }
    return replaced;
}

// Writes one scan's coded data and restart markers (see spliceFile); on
// `trial`, only codes what is coded anew, into scratch, to see whether the
// scan's tables can.
bool spliceScan(std::span<const std::uint8_t> bytes, const Layout& layout, const Scan& scan, const ScanIndex& index,
                const std::vector<std::uint8_t>& replacedCells, const BlockSource& blocks, StuffedWriter& writer,
                bool trial = false, const ExtendedTables* extended = nullptr)
{
    const ScanGeometry g = geometryOf(layout, scan);
    ScanCoders coders;
    if (index.mcuCount != g.mcuCount || !buildCoders(scan, coders))
        return false;
    if (extended) {
        coders.dcEncoders = extended->dcEncoders;
        coders.acEncoders = extended->acEncoders;
    }
    ScanSplice s{bytes, layout, scan, index, g, coders, blocks, writer};
    s.replaced = replacedMcus(layout, scan, g, replacedCells);
    s.trial = trial;
    if (extended)
        s.changed = &extended->changed;

    for (int interval = 0; interval < g.intervalCount; ++interval) {
        const std::optional<IntervalBytes> range = intervalBytes(scan, g, interval);
        if (!range)
            return false;
        const int first = interval * g.intervalLength;
        const int last = std::min(g.mcuCount, first + g.intervalLength);
        const auto begin = s.replaced.begin() + first;
        const auto end = s.replaced.begin() + last;
        if (std::find(begin, end, 1) == end) {
            if (trial)
                continue;
            if (!s.changed) {
                writer.append(bytes.data() + range->begin, range->end - range->begin);
                continue;
            }
            copyUntouched(s, std::uint64_t(range->begin) << 3, index.intervalEnd[std::size_t(interval)]);
            writer.padToByte();
            writer.append(bytes.data() + range->dataEnd, range->end - range->dataEnd);
            continue;
        }
        s.range = *range;
        s.interval = interval;
        s.first = first;
        s.last = last;
        s.predictors = {};
        if (!spliceInterval(s))
            return false;
    }
    // Anything between the last interval's marker and the scan's end.
    const std::optional<IntervalBytes> lastRange = intervalBytes(scan, g, g.intervalCount - 1);
    if (!lastRange)
        return false;
    if (!trial)
        writer.append(bytes.data() + lastRange->end, scan.dataEnd - lastRange->end);
    return true;
}

// The Huffman table slots a sequential scan codes with.
TableSlots slotsOf(const Scan& scan)
{
    TableSlots slots;
    for (const ScanComponent& component : scan.components) {
        slots.dc[std::size_t(component.dcTable)] = true;
        slots.ac[std::size_t(component.acTable)] = true;
    }
    return slots;
}

struct ScanRemaps {
    std::array<CodeRemap, 4> dc;
    std::array<CodeRemap, 4> ac;
};

// Writes the MCUs [from, to) of the scan with widened tables (see
// recodeScan), ending each interval that ends there with its padding and
// marker (but for one ending at `to` when `closeLast` is false). `from`
// starts an interval or neither is replaced nor follows a replaced MCU: the
// new data's DC predictors there are the original's.
bool recodeMcus(ScanSplice& s, const ScanRemaps& remaps, int from, int to, bool closeLast = true)
{
    const ScanGeometry& g = s.geometry;
    std::vector<std::uint8_t> plain;
    while (from < to) {
        const int interval = from / g.intervalLength;
        const std::optional<IntervalBytes> range = intervalBytes(s.scan, g, interval);
        if (!range)
            return false;
        s.range = *range;
        s.interval = interval;
        s.first = interval * g.intervalLength;
        s.last = std::min(g.mcuCount, s.first + g.intervalLength);
        const int stop = std::min(to, s.last);
        const std::uint64_t start = from == s.first ? std::uint64_t(range->begin) * 8 : s.index.mcuStart[std::size_t(from)];
        const std::size_t dataEnd =
            stop == s.last ? range->dataEnd
                           : std::min(range->dataEnd, std::size_t(s.index.mcuStart[std::size_t(stop)] >> 3) + 1);
        unstuff(s.bytes.data() + (start >> 3), s.bytes.data() + dataEnd, plain);
        const std::uint64_t dataBits = std::uint64_t(plain.size() - kPadding) * 8;
        FastBitReader reader(plain.data());
        reader.refill();
        reader.skip(int(start & 7));
        const auto& first = s.index.dcBefore[std::size_t(from)];
        std::copy(first.begin(), first.end(), s.predictors.begin());
        bool afterReplaced = false;
        std::vector<std::size_t> components;
        for (const BlockSlot& slot : g.slots)
            components.push_back(std::size_t(slot.scanComponent));
        for (int mcu = from; mcu < stop; ++mcu) {
            const auto& dcBefore = s.index.dcBefore[std::size_t(mcu)];
            if (s.replaced[std::size_t(mcu)]) {
                if (!afterReplaced)
                    std::copy(dcBefore.begin(), dcBefore.end(), s.predictors.begin());
                for (const BlockSlot& slot : g.slots) {
                    const auto k = std::size_t(slot.scanComponent);
                    if (!CodeRemap::block<false>(reader, s.writer, remaps.dc[k], remaps.ac[k])
                        || reader.position() > dataBits)
                        return false;
                }
                if (!codeMcu(s, mcu, false))
                    return false;
                afterReplaced = true;
            } else if (afterReplaced) {
                std::array<bool, 4> recoded{};
                for (const BlockSlot& slot : g.slots) {
                    const auto k = std::size_t(slot.scanComponent);
                    const bool ok = recoded[k] ? CodeRemap::block<true>(reader, s.writer, remaps.dc[k], remaps.ac[k])
                                               : CodeRemap::blockWithNewDc(reader, s.writer, remaps.dc[k], remaps.ac[k],
                                                                           s.coders.dcEncoders[k], dcBefore[k],
                                                                           s.predictors[k]);
                    recoded[k] = true;
                    if (!ok || reader.position() > dataBits)
                        return false;
                }
                afterReplaced = false;
            } else {
                int runEnd = mcu + 1;
                while (runEnd < stop && !s.replaced[std::size_t(runEnd)])
                    ++runEnd;
                if (!CodeRemap::mcus(reader, s.writer, remaps.dc, remaps.ac, components, runEnd - mcu, dataBits))
                    return false;
                mcu = runEnd - 1;
            }
        }
        if (stop == s.last && (closeLast || stop < to)) {
            s.writer.padToByte();
            s.writer.append(s.bytes.data() + range->dataEnd, range->end - range->dataEnd);
        }
        from = stop;
    }
    return true;
}

// Where a scan's recoding can be split in two: the interval start nearest
// the middle, or for one interval an MCU near the middle that neither is
// replaced nor follows a replaced one; 0 for none, or for a scan too small
// to be worth a thread.
int splitPoint(const ScanGeometry& g, const std::vector<std::uint8_t>& replaced)
{
    const int count = g.mcuCount;
    if (count < 64)
        return 0;
    if (g.intervalCount > 1)
        return std::clamp((g.intervalCount + 1) / 2, 1, g.intervalCount - 1) * g.intervalLength;
    for (int distance = 0; distance < count / 4; ++distance)
        for (const int mcu : {count / 2 + distance, count / 2 - distance})
            if (!replaced[std::size_t(mcu)] && !replaced[std::size_t(mcu - 1)])
                return mcu;
    return 0;
}

// Writes one scan's data with its tables widened (widenedSpec), every
// interval anew: the replaced MCUs from their new blocks, the others code by
// code, each code of the original's table written as the widened table's
// code for the same symbol with its value bits as they are; the MCU after a
// run of replaced ones gets its DC differences coded for the new predictors.
// The second half of the scan is written on a thread of its own, its bits
// joined after the first's.
bool recodeScan(std::span<const std::uint8_t> bytes, const Layout& layout, const Scan& scan, const ScanIndex& index,
                const std::vector<std::uint8_t>& replacedCells, const BlockSource& blocks, StuffedWriter& writer)
{
    const ScanGeometry g = geometryOf(layout, scan);
    if (index.mcuCount != g.mcuCount || g.mcuCount == 0)
        return false;
    ScanCoders coders;
    ScanRemaps remaps;
    for (std::size_t k = 0; k < scan.components.size(); ++k) {
        const auto& dc = scan.dcTables[std::size_t(scan.components[k].dcTable)];
        const auto& ac = scan.acTables[std::size_t(scan.components[k].acTable)];
        if (!dc || !ac || !coders.dcDecoders[k].build(*dc) || !coders.acDecoders[k].build(*ac)
            || !coders.dcEncoders[k].build(widenedSpec(*dc, TableUse::Dc))
            || !coders.acEncoders[k].build(widenedSpec(*ac, TableUse::SequentialAc))
            || !remaps.dc[k].build(coders.dcDecoders[k], *dc, coders.dcEncoders[k], false)
            || !remaps.ac[k].build(coders.acDecoders[k], *ac, coders.acEncoders[k], true))
            return false;
    }
    ScanSplice s{bytes, layout, scan, index, g, coders, blocks, writer};
    s.replaced = replacedMcus(layout, scan, g, replacedCells);
    const int middle = splitPoint(g, s.replaced);
    if (middle == 0) {
        if (!recodeMcus(s, remaps, 0, g.mcuCount))
            return false;
    } else {
        std::vector<std::uint8_t> secondOut;
        const std::size_t secondStart = std::size_t(index.mcuStart[std::size_t(middle)] >> 3);
        const std::size_t room = scan.dataEnd - std::min(secondStart, scan.dataEnd);
        platform::reserveLargeBuffer(secondOut, room + room / 8 + 65536);
        secondOut.resize(secondOut.capacity());
        StuffedWriter secondWriter(secondOut, 0);
        ScanSplice second{bytes, layout, scan, index, g, coders, blocks, secondWriter};
        second.replaced = s.replaced;
        // Split inside an interval, the second part's bits do not start on
        // a byte of the new data: its padding and marker come after the join.
        const bool inside = middle % g.intervalLength != 0;
        bool secondDone = false;
        std::thread worker([&] { secondDone = recodeMcus(second, remaps, middle, g.mcuCount, !inside); });
        const bool firstDone = recodeMcus(s, remaps, 0, middle);
        worker.join();
        if (!firstDone || !secondDone)
            return false;
        writer.copy(secondOut.data(), 0, secondWriter.endBits());
        if (inside) {
            const std::optional<IntervalBytes> range = intervalBytes(scan, g, g.intervalCount - 1);
            if (!range)
                return false;
            writer.padToByte();
            writer.append(bytes.data() + range->dataEnd, range->end - range->dataEnd);
        }
    }
    const std::optional<IntervalBytes> lastRange = intervalBytes(scan, g, g.intervalCount - 1);
    if (!lastRange)
        return false;
    writer.append(bytes.data() + lastRange->end, scan.dataEnd - lastRange->end);
    return true;
}

// Whether a scan's own tables can code its new blocks: tables that code
// every value can; for trimmed ones, only what is coded anew is coded, into
// scratch, before the rest is copied.
bool originalTablesCode(std::span<const std::uint8_t> bytes, const Layout& layout, const Scan& scan,
                        const ScanIndex& index, const std::vector<std::uint8_t>& replacedCells,
                        const BlockSource& blocks)
{
    if (scanTablesCodeEverything(scan))
        return true;
    std::vector<std::uint8_t> scratch(65536);
    StuffedWriter writer(scratch, 0);
    return spliceScan(bytes, layout, scan, index, replacedCells, blocks, writer, true);
}

// The scan's tables given room for every DC difference and every AC symbol
// of its new blocks, where the rarest codes can make it; nothing where
// they cannot.
std::optional<ExtendedTables> extendTables(const Layout& layout, const Scan& scan,
                                           const std::vector<std::uint8_t>& replacedCells, const BlockSource& blocks)
{
    const ScanGeometry g = geometryOf(layout, scan);
    const std::vector<std::uint8_t> replaced = replacedMcus(layout, scan, g, replacedCells);
    std::array<std::array<bool, 256>, 4> acNeeded{};
    for (int mcu = 0; mcu < g.mcuCount; ++mcu) {
        if (!replaced[std::size_t(mcu)])
            continue;
        for (const BlockSlot& slot : g.slots) {
            const ScanComponent& component = scan.components[std::size_t(slot.scanComponent)];
            const FrameComponent& c = layout.components[std::size_t(component.component)];
            const auto [bx, by] = g.blockOf(layout, scan, mcu, slot);
            if (bx >= c.widthInBlocks || by >= c.heightInBlocks)
                continue;
            const std::int16_t* coefficients = blocks(component.component, bx, by);
            if (!coefficients)
                return std::nullopt;
            std::array<bool, 256>& needed = acNeeded[std::size_t(component.acTable)];
            // A value beyond any table: the trial says so.
            forEachAcCode(coefficients, [&needed](int symbol, int, int) { return needed[std::size_t(symbol)] = true; });
        }
    }
    ExtendedTables extended;
    std::array<std::array<bool, 256>, 4> dcChanged{};
    std::array<std::array<bool, 256>, 4> acChanged{};
    const auto extend = [](const HuffmanSpec& original, const std::array<bool, 256>& needed,
                           std::array<bool, 256>& changed) -> std::optional<HuffmanSpec> {
        HuffmanEncoder has;
        if (!has.build(original))
            return std::nullopt;
        std::vector<int> missing;
        for (int symbol = 0; symbol < 256; ++symbol)
            if (needed[std::size_t(symbol)] && !has.has(symbol))
                missing.push_back(symbol);
        return extendedSpec(original, missing, changed);
    };
    std::array<bool, 256> everyDifference{};
    for (int size = 0; size <= 11; ++size)
        everyDifference[std::size_t(size)] = true;
    for (const ScanComponent& component : scan.components) {
        const auto dcSlot = std::size_t(component.dcTable);
        const auto acSlot = std::size_t(component.acTable);
        const auto& dc = scan.dcTables[dcSlot];
        const auto& ac = scan.acTables[acSlot];
        if (!dc || !ac)
            return std::nullopt;
        if (!extended.dc[dcSlot] && !(extended.dc[dcSlot] = extend(*dc, everyDifference, dcChanged[dcSlot])))
            return std::nullopt;
        if (!extended.ac[acSlot] && !(extended.ac[acSlot] = extend(*ac, acNeeded[acSlot], acChanged[acSlot])))
            return std::nullopt;
    }
    for (std::size_t k = 0; k < scan.components.size(); ++k) {
        const auto dcSlot = std::size_t(scan.components[k].dcTable);
        const auto acSlot = std::size_t(scan.components[k].acTable);
        if (!extended.dcEncoders[k].build(*extended.dc[dcSlot]) || !extended.acEncoders[k].build(*extended.ac[acSlot]))
            return std::nullopt;
        extended.changed[k * 2] = dcChanged[dcSlot];
        extended.changed[k * 2 + 1] = acChanged[acSlot];
    }
    return extended;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> spliceFile(std::span<const std::uint8_t> bytes, const Layout& layout,
                                                    const std::vector<ScanIndex>& scans,
                                                    const std::vector<std::uint8_t>& replacedCells,
                                                    const BlockSource& blocks)
{
    if (scans.size() != layout.scans.size())
        return std::nullopt;
    std::vector<std::uint8_t> out;
    // Room for the new file at once: growing it would copy it.
    const std::size_t room = bytes.size() + bytes.size() / 16 + 65536;
    platform::reserveLargeBuffer(out, room);
    out.resize(room);
    std::size_t used = 0;
    std::size_t copied = 0;
    TableSlots replaced;  // slots holding tables other than the original's in the new file
    for (std::size_t s = 0; s < layout.scans.size(); ++s) {
        const Scan& scan = layout.scans[s];
        const std::span<const std::uint8_t> header = bytes.subspan(scan.headerOffset, scan.dataOffset - scan.headerOffset);
        {
            StuffedWriter writer(out, used);
            writer.append(bytes.data() + copied, scan.headerOffset - copied);
            used = writer.used();
        }
        const TableSlots slots = slotsOf(scan);
        // The original's tables first (defined again where an earlier scan
        // replaced them): then the untouched MCUs' bits are copied.
        StuffedWriter writer(out, used);
        appendTables(writer, scan, replaced.takeOut(slots), std::nullopt);
        writer.append(header.data(), header.size());
        if (originalTablesCode(bytes, layout, scan, scans[s], replacedCells, blocks)
            && spliceScan(bytes, layout, scan, scans[s], replacedCells, blocks, writer)) {
            used = writer.used();
        } else {
            // They lack a code for a new value. Made room for by giving the
            // rarest codes other codes, only those are written again;
            // otherwise the tables are widened and every code is.
            const std::optional<ExtendedTables> extended = extendTables(layout, scan, replacedCells, blocks);
            StuffedWriter extendedWriter(out, used);
            bool spliced = false;
            if (extended) {
                appendTables(extendedWriter, extended->dc, extended->ac);
                extendedWriter.append(header.data(), header.size());
                spliced = spliceScan(bytes, layout, scan, scans[s], replacedCells, blocks, extendedWriter, false,
                                     &*extended);
            }
            if (spliced) {
                used = extendedWriter.used();
            } else {
                StuffedWriter widenedWriter(out, used);
                appendTables(widenedWriter, scan, slots, TableUse::SequentialAc);
                widenedWriter.append(header.data(), header.size());
                if (!recodeScan(bytes, layout, scan, scans[s], replacedCells, blocks, widenedWriter))
                    return std::nullopt;
                used = widenedWriter.used();
            }
            replaced.add(slots);
        }
        copied = scan.dataEnd;
    }
    StuffedWriter writer(out, used);
    writer.append(bytes.data() + copied, bytes.size() - copied);
    out.resize(writer.used());
    return out;
}

}  // namespace files::jpeg

