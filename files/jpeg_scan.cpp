#include "files/jpeg_scan.h"

#include "core/exception.h"
#include "core/large_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace files::jpeg {

std::string cannotKeepMessage(const std::string& reason)
{
    return platform::formatMessage("無法保留原畫質另存：這個 JPEG 檔%s，無法照原樣寫回。請改用「另存圖檔」。", reason);
}

namespace {

// ---- Markers ----

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kDqt = 0xDB;
constexpr std::uint8_t kDri = 0xDD;
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kJpg = 0xC8;
constexpr std::uint8_t kDac = 0xCC;

[[noreturn]] void damaged()
{
    throw platform::Exception(cannotKeepMessage("的標記區段殘缺"));
}

std::size_t bigEndian16(const std::uint8_t* p)
{
    return std::size_t(p[0]) << 8 | p[1];
}

bool isFrameMarker(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != kDht && marker != kJpg && marker != kDac;
}

void readFrame(const std::uint8_t* segment, std::size_t length, std::uint8_t marker, Layout& layout)
{
    if (length < 6)
        damaged();
    layout.process = marker - 0xC0;
    layout.precision = segment[0];
    layout.height = int(bigEndian16(segment + 1));
    layout.width = int(bigEndian16(segment + 3));
    const int count = segment[5];
    if (count < 1 || count > 4 || length < 6 + 3 * std::size_t(count))
        damaged();
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* fields = segment + 6 + 3 * i;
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

void readHuffmanTables(const std::uint8_t* segment, std::size_t length, std::array<std::optional<HuffmanSpec>, 4>& dc,
                       std::array<std::optional<HuffmanSpec>, 4>& ac)
{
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
        fields.symbols.assign(segment + at + 17, segment + at + 17 + total);
        (tableClass == 0 ? dc : ac)[std::size_t(slot)] = std::move(fields);
        at += 17 + total;
    }
}

// Notes a DQT segment's tables; a table that differs from the one in force
// when the first scan began counts as redefined (the scans after it are
// quantised differently from what the header says).
void readQuantTables(const std::uint8_t* segment, std::size_t length,
                     std::array<std::vector<std::uint8_t>, 4>& tables, bool afterFirstScan, Layout& layout)
{
    std::size_t at = 0;
    while (at < length) {
        const int slot = segment[at] & 15;
        const std::size_t size = 1 + 64 * std::size_t((segment[at] >> 4) + 1);
        if (slot > 3 || (segment[at] >> 4) > 1 || length - at < size)
            damaged();
        std::vector<std::uint8_t> table(segment + at, segment + at + size);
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

void readScanHeader(const std::uint8_t* segment, std::size_t length, const Layout& layout, Scan& scan)
{
    if (length < 1)
        damaged();
    const int count = segment[0];
    if (count < 1 || count > 4 || length < 1 + 2 * std::size_t(count) + 3)
        damaged();
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* fields = segment + 1 + 2 * i;
        const auto component = std::find_if(layout.components.begin(), layout.components.end(),
                                            [&](const FrameComponent& c) { return c.id == fields[0]; });
        if (component == layout.components.end())
            damaged();
        scan.components.push_back(
            {int(component - layout.components.begin()), fields[1] >> 4, fields[1] & 15});
    }
    const std::uint8_t* tail = segment + 1 + 2 * count;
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

// ---- Huffman coding ----

constexpr int kFastBits = 11;
constexpr std::size_t kPadding = 512;  // zero bytes after unstuffed data: one block never reads further

// The coded data with the stuffed zero bytes removed, read from the most
// significant bit of each byte.
struct BitReader {
    const std::uint8_t* data = nullptr;
    std::uint64_t position = 0;

    // The next 57 bits or more at the top of the word.
    std::uint64_t peek64() const
    {
        std::uint64_t word;
        std::memcpy(&word, data + (position >> 3), 8);
        return __builtin_bswap64(word) << (position & 7);
    }
    std::uint32_t take(int count)  // 1..32 bits
    {
        const auto bits = std::uint32_t(peek64() >> (64 - count));
        position += std::uint64_t(count);
        return bits;
    }
    // A value of `size` bits as JPEG codes magnitudes (F.12).
    int receiveExtend(int size)
    {
        if (size == 0)
            return 0;
        const int bits = int(take(size));
        return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    }
};

// The same bits through a register for passing over many codes quickly:
// at least 32 bits are at hand after refill(), so one code with its value
// (31 bits at most) can always be taken without a check.
class FastBitReader {
public:
    explicit FastBitReader(const std::uint8_t* data) : data_(data), next_(data) {}

    void refill()
    {
        if (count_ >= 32)
            return;
        std::uint64_t word;
        std::memcpy(&word, next_, 8);
        buffer_ |= __builtin_bswap64(word) >> count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
    }
    std::uint64_t top() const { return buffer_; }
    void skip(int count)
    {
        buffer_ <<= count;
        count_ -= count;
    }
    std::uint64_t position() const { return std::uint64_t(next_ - data_) * 8 - std::uint64_t(count_); }

private:
    const std::uint8_t* data_;
    const std::uint8_t* next_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

class HuffmanDecoder {
public:
    bool build(const HuffmanSpec& fields)
    {
        fast_.fill(0);
        maxCode_.fill(-1);
        int code = 0;
        int k = 0;
        for (int length = 1; length <= 16; ++length) {
            const int count = fields.counts[std::size_t(length - 1)];
            if (count > 0) {
                offset_[std::size_t(length)] = k - code;
                for (int i = 0; i < count; ++i, ++code, ++k) {
                    symbols_[std::size_t(k)] = fields.symbols[std::size_t(k)];
                    if (length <= kFastBits) {
                        const int spread = kFastBits - length;
                        for (int j = 0; j < (1 << spread); ++j)
                            fast_[std::size_t((code << spread) | j)] =
                                std::uint16_t(length << 8 | fields.symbols[std::size_t(k)]);
                    }
                }
                maxCode_[std::size_t(length)] = code - 1;
            }
            // As libjpeg: the all-ones code of a length is never used.
            if (code >= (1 << length))
                return false;
            code <<= 1;
        }
        return true;
    }

    // The symbol whose code starts at the top of `word`, and the code's
    // length; -1 for a code the table does not have.
    int lookup(std::uint64_t word, int& length) const
    {
        const std::uint16_t entry = fast_[std::size_t(word >> (64 - kFastBits))];
        if (entry) {
            length = entry >> 8;
            return entry & 0xFF;
        }
        for (length = kFastBits + 1; length <= 16; ++length) {
            const auto code = std::int32_t(word >> (64 - length));
            if (code <= maxCode_[std::size_t(length)])
                return symbols_[std::size_t(code + offset_[std::size_t(length)])];
        }
        return -1;
    }

    // The next symbol, or -1 for a code the table does not have.
    int decode(BitReader& reader) const
    {
        int length = 0;
        const int symbol = lookup(reader.peek64(), length);
        if (symbol >= 0)
            reader.position += std::uint64_t(length);
        return symbol;
    }

    const std::array<std::uint16_t, 1 << kFastBits>& fastTable() const { return fast_; }

private:
    std::array<std::uint16_t, 1 << kFastBits> fast_{};  // length << 8 | symbol; 0 for longer codes
    std::array<std::int32_t, 17> maxCode_{};
    std::array<std::int32_t, 17> offset_{};
    std::array<std::uint8_t, 256> symbols_{};
};

// For passing over AC coefficients without their values: per code prefix,
// the bits of code and value together and how far the position moves.
class AcSkipper {
public:
    explicit AcSkipper(const HuffmanDecoder& decoder) : decoder_(decoder)
    {
        const auto& fast = decoder.fastTable();
        for (std::size_t i = 0; i < fast.size(); ++i) {
            if (!fast[i])
                continue;
            const int length = fast[i] >> 8;
            const int symbol = fast[i] & 0xFF;
            const int run = symbol >> 4;
            const int size = symbol & 15;
            const int advance = size ? run + 1 : (run == 15 ? 16 : 64);
            skip_[i] = std::uint16_t(advance << 8 | (length + size));
        }
    }

    // Passes over one block's AC codes; false for a bad code.
    template <typename Reader>
    bool skipBlock(Reader& reader) const
    {
        for (int k = 1; k < 64;) {
            reader.refill();
            const std::uint64_t word = reader.top();
            const std::uint16_t entry = skip_[std::size_t(word >> (64 - kFastBits))];
            if (entry) {
                reader.skip(entry & 0xFF);
                k += entry >> 8;
                continue;
            }
            int length = 0;
            const int symbol = decoder_.lookup(word, length);
            if (symbol < 0)
                return false;
            const int run = symbol >> 4;
            const int size = symbol & 15;
            reader.skip(length + size);
            if (size)
                k += run + 1;
            else if (run == 15)
                k += 16;
            else
                break;
        }
        return true;
    }

private:
    const HuffmanDecoder& decoder_;
    std::array<std::uint16_t, 1 << kFastBits> skip_{};
};

// Zig-zag position -> natural (row-major) position; past 63 as libjpeg
// stores a run that overshoots the block.
constexpr std::array<int, 80> kNaturalOrder{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// One block's coefficients in natural order; false for a bad code.
bool decodeBlock(BitReader& reader, const HuffmanDecoder& dc, const HuffmanDecoder& ac, int& predictor,
                 std::int16_t* coefficients)
{
    std::fill(coefficients, coefficients + 64, std::int16_t(0));
    const int dcSize = dc.decode(reader);
    if (dcSize < 0 || dcSize > 16)
        return false;
    predictor += reader.receiveExtend(dcSize);
    coefficients[0] = std::int16_t(predictor);
    for (int k = 1; k < 64; ++k) {
        const int symbol = ac.decode(reader);
        if (symbol < 0)
            return false;
        const int run = symbol >> 4;
        const int size = symbol & 15;
        if (size) {
            k += run;
            coefficients[kNaturalOrder[std::size_t(k)]] = std::int16_t(reader.receiveExtend(size));
        } else if (run == 15) {
            k += 15;
        } else {
            break;
        }
    }
    return true;
}

class HuffmanEncoder {
public:
    bool build(const HuffmanSpec& fields)
    {
        size_.fill(0);
        int code = 0;
        std::size_t k = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < fields.counts[std::size_t(length - 1)]; ++i, ++code, ++k) {
                const std::uint8_t symbol = fields.symbols[k];
                if (size_[symbol])
                    return false;  // a symbol twice
                code_[symbol] = std::uint16_t(code);
                size_[symbol] = std::uint8_t(length);
            }
            if (code >= (1 << length))
                return false;
            code <<= 1;
        }
        return true;
    }
    bool has(int symbol) const { return size_[std::size_t(symbol)] != 0; }
    std::uint16_t code(int symbol) const { return code_[std::size_t(symbol)]; }
    int size(int symbol) const { return size_[std::size_t(symbol)]; }

private:
    std::array<std::uint16_t, 256> code_{};
    std::array<std::uint8_t, 256> size_{};
};

// A DC table that codes every difference of 8-bit samples, an AC table that
// codes every run and magnitude: what coding arbitrary new blocks needs.
bool codesEverything(const HuffmanSpec& fields, bool isAc)
{
    HuffmanEncoder encoder;
    if (!encoder.build(fields))
        return false;
    if (!isAc) {
        for (int size = 0; size <= 11; ++size)
            if (!encoder.has(size))
                return false;
        return true;
    }
    if (!encoder.has(0x00) || !encoder.has(0xF0))
        return false;
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size <= 10; ++size)
            if (!encoder.has(run << 4 | size))
                return false;
    return true;
}

bool hasByteFF(std::uint64_t word)
{
    const std::uint64_t inverted = ~word;
    return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
}

// Coded bits written straight into the new file, a zero byte stuffed after
// each 0xFF. The vector's size is room; used() is what has been written.
class StuffedWriter {
public:
    StuffedWriter(std::vector<std::uint8_t>& out, std::size_t used) : out_(out), used_(used) {}

    std::size_t used() const { return used_; }

    // Room for `bytes` more bytes of output (stuffing included).
    void ensure(std::size_t bytes)
    {
        if (out_.size() - used_ < bytes + 16)
            out_.resize(std::max(out_.size() + out_.size() / 2, used_ + bytes + 16));
    }
    // count <= 32, value < 2^count.
    void put(std::uint32_t value, int count)
    {
        accumulator_ = (accumulator_ << count) | value;
        pending_ += count;
        if (pending_ >= 32) {
            pending_ -= 32;
            emit32(std::uint32_t(accumulator_ >> pending_));
        }
    }
    // Bytes as they are, already stuffed; only on a byte boundary.
    void append(const std::uint8_t* data, std::size_t size)
    {
        ensure(size);
        std::memcpy(out_.data() + used_, data, size);
        used_ += size;
    }
    // Writes the whole bytes pending: fewer than 8 bits stay.
    void flushBytes()
    {
        ensure(8);
        while (pending_ >= 8) {
            pending_ -= 8;
            emitByte(std::uint8_t(accumulator_ >> pending_));
        }
    }
    // Ends the data on a byte boundary with 1-bits, as coders do.
    void padToByte()
    {
        const int pad = (8 - pending_ % 8) % 8;
        ensure(8);
        put((1u << pad) - 1, pad);
        flushBytes();
    }
    // Copies the data bits [from, to) of stuffed coded data, positions
    // counted as byte * 8 + bit in `file`.
    void copy(const std::uint8_t* file, std::uint64_t from, std::uint64_t to)
    {
        if (from >= to)
            return;
        std::size_t at = std::size_t(from >> 3);
        if (from & 7) {  // the rest of the first byte
            const int offset = int(from & 7);
            const int count = int(std::min<std::uint64_t>(std::uint64_t(8 - offset), to - from));
            ensure(8);
            put(std::uint32_t(file[at] >> (8 - offset - count)) & ((1u << count) - 1), count);
            if (from + std::uint64_t(count) == to)
                return;
            at += file[at] == 0xFF ? 2 : 1;
        }
        const auto end = std::size_t(to >> 3);
        flushBytes();
        if (pending_ == 0) {
            // In step with the source: its stuffed bytes are the new file's.
            append(file + at, end - at);
        } else {
            while (at < end) {
                const std::size_t chunkEnd = std::min(end, at + 65536);
                ensure(2 * (chunkEnd - at) + 16);
                while (chunkEnd - at >= 8) {
                    std::uint64_t word;
                    std::memcpy(&word, file + at, 8);
                    if (hasByteFF(word))
                        break;
                    word = __builtin_bswap64(word);
                    put(std::uint32_t(word >> 32), 32);
                    put(std::uint32_t(word), 32);
                    at += 8;
                }
                // Up to the next 0xFF (and its stuffed zero), byte by byte.
                for (const std::size_t stop = std::min(chunkEnd, at + 8); at < stop;) {
                    const std::uint8_t byte = file[at++];
                    put(byte, 8);
                    if (byte == 0xFF) {
                        ++at;
                        break;
                    }
                }
            }
        }
        if (to & 7) {
            const int count = int(to & 7);
            ensure(8);
            put(std::uint32_t(file[end] >> (8 - count)), count);
        }
    }

private:
    void emitByte(std::uint8_t byte)
    {
        out_[used_++] = byte;
        if (byte == 0xFF)
            out_[used_++] = 0;
    }
    void emit32(std::uint32_t word)
    {
        const std::uint32_t inverted = ~word;
        if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
            const std::uint32_t bigEndian = __builtin_bswap32(word);
            std::memcpy(out_.data() + used_, &bigEndian, 4);
            used_ += 4;
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            emitByte(std::uint8_t(word >> shift));
    }

    std::vector<std::uint8_t>& out_;
    std::size_t used_;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;
};

int magnitudeSize(int value)
{
    const unsigned magnitude = unsigned(value < 0 ? -value : value);
    return magnitude ? 32 - std::countl_zero(magnitude) : 0;
}

std::uint32_t magnitudeBits(int value, int size)
{
    return std::uint32_t(value < 0 ? value - 1 : value) & ((1u << size) - 1);
}

// Codes one block (natural order); false for a value the tables cannot code.
bool encodeBlock(StuffedWriter& writer, const HuffmanEncoder& dc, const HuffmanEncoder& ac, int& predictor,
                 const std::int16_t* coefficients)
{
    writer.ensure(2 * 64 * 8);
    const int difference = coefficients[0] - predictor;
    predictor = coefficients[0];
    const int dcSize = magnitudeSize(difference);
    if (dcSize > 15 || !dc.has(dcSize))
        return false;
    writer.put(std::uint32_t(dc.code(dcSize)) << dcSize | magnitudeBits(difference, dcSize), dc.size(dcSize) + dcSize);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int value = coefficients[kNaturalOrder[std::size_t(k)]];
        if (value == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16) {
            if (!ac.has(0xF0))
                return false;
            writer.put(ac.code(0xF0), ac.size(0xF0));
        }
        const int size = magnitudeSize(value);
        const int symbol = run << 4 | size;
        if (size > 15 || !ac.has(symbol))
            return false;
        writer.put(std::uint32_t(ac.code(symbol)) << size | magnitudeBits(value, size), ac.size(symbol) + size);
        run = 0;
    }
    if (run > 0) {
        if (!ac.has(0x00))
            return false;
        writer.put(ac.code(0x00), ac.size(0x00));
    }
    return true;
}

// Removes the zero byte after each 0xFF; adds kPadding zero bytes. Notes
// where the 0xFF bytes are in the result, when asked.
void unstuff(const std::uint8_t* begin, const std::uint8_t* end, std::vector<std::uint8_t>& plain,
             std::vector<std::size_t>* ffPositions = nullptr)
{
    plain.resize(std::size_t(end - begin) + kPadding);
    if (ffPositions)
        ffPositions->clear();
    std::uint8_t* out = plain.data();
    while (begin < end) {
        const void* found = std::memchr(begin, 0xFF, std::size_t(end - begin));
        const std::uint8_t* stop = found ? static_cast<const std::uint8_t*>(found) + 1 : end;
        std::memcpy(out, begin, std::size_t(stop - begin));
        out += stop - begin;
        begin = stop;
        if (found) {
            if (ffPositions)
                ffPositions->push_back(std::size_t(out - plain.data()) - 1);
            if (begin < end && *begin == 0)
                ++begin;
        }
    }
    const std::size_t used = std::size_t(out - plain.data());
    plain.resize(used + kPadding);
    std::memset(plain.data() + used, 0, kPadding);
}

// ---- Scans ----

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

// The bytes of one restart interval: its data and the marker after it.
struct IntervalBytes {
    std::size_t begin = 0;
    std::size_t dataEnd = 0;
    std::size_t end = 0;  // after its restart marker, if any
};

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

struct ScanCoders {
    std::array<HuffmanDecoder, 4> dcDecoders;
    std::array<HuffmanDecoder, 4> acDecoders;
    std::array<HuffmanEncoder, 4> dcEncoders;
    std::array<HuffmanEncoder, 4> acEncoders;
};

// Per scan component; false when a table is missing or broken.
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

}  // namespace

Layout parseLayout(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (size < 4 || data[0] != 0xFF || data[1] != kSoi)
        damaged();
    Layout layout;
    bool haveFrame = false;
    std::array<std::optional<HuffmanSpec>, 4> dcTables;
    std::array<std::optional<HuffmanSpec>, 4> acTables;
    std::array<std::vector<std::uint8_t>, 4> quantTables;
    int restartInterval = 0;
    std::size_t at = 2;
    while (at < size) {
        if (data[at] != 0xFF) {  // stray bytes, as decoders skip them
            ++at;
            continue;
        }
        std::size_t code = at;
        while (code < size && data[code] == 0xFF)
            ++code;
        if (code >= size)
            break;
        const std::uint8_t marker = data[code];
        if (marker == kEoi)
            break;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= kSoi)) {
            at = code + 1;
            continue;
        }
        if (size - code < 3)
            damaged();
        const std::size_t length = bigEndian16(data + code + 1);
        if (length < 2 || size - code - 1 < length)
            damaged();
        const std::uint8_t* segment = data + code + 3;
        const std::size_t segmentLength = length - 2;
        const std::size_t next = code + 1 + length;
        if (isFrameMarker(marker)) {
            if (!haveFrame)
                readFrame(segment, segmentLength, marker, layout);
            haveFrame = true;
        } else if (marker == kDht) {
            readHuffmanTables(segment, segmentLength, dcTables, acTables);
        } else if (marker == kDqt) {
            readQuantTables(segment, segmentLength, quantTables, !layout.scans.empty(), layout);
        } else if (marker == kDri) {
            if (segmentLength < 2)
                damaged();
            restartInterval = int(bigEndian16(segment));
        } else if (marker == kSos) {
            if (!haveFrame)
                damaged();
            Scan scan;
            scan.headerOffset = code - 1;
            readScanHeader(segment, segmentLength, layout, scan);
            scan.restartInterval = restartInterval;
            scan.dcTables = dcTables;
            scan.acTables = acTables;
            scan.dataOffset = next;
            findScanData(bytes, scan);
            at = scan.dataEnd;
            layout.scans.push_back(std::move(scan));
            continue;
        }
        at = next;
    }
    if (!haveFrame)
        damaged();
    deriveGeometry(layout);
    return layout;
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
            if (!dc || !ac || !codesEverything(*dc, false) || !codesEverything(*ac, true))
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
    std::vector<AcSkipper> skippers;
    for (std::size_t k = 0; k < scan.components.size(); ++k)
        skippers.emplace_back(coders.acDecoders[k]);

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
                reader.skip(length);
                reader.refill();
                if (dcSize) {
                    const int bits = int(reader.top() >> (64 - dcSize));
                    reader.skip(dcSize);
                    predictors[k] += bits < (1 << (dcSize - 1)) ? bits - (1 << dcSize) + 1 : bits;
                }
                if (!skippers[k].skipBlock(reader) || reader.position() > dataBits)
                    return std::nullopt;
            }
        }
        index.intervalEnd[std::size_t(interval)] = inFile(reader.position());
    }
    return index;
}

namespace {

// Writes one scan's coded data and restart markers (see spliceFile).
bool spliceScan(std::span<const std::uint8_t> bytes, const Layout& layout, const Scan& scan, const ScanIndex& index,
                const std::vector<std::uint8_t>& replacedCells, const BlockSource& blocks, StuffedWriter& writer)
{
    const ScanGeometry g = geometryOf(layout, scan);
    ScanCoders coders;
    if (index.mcuCount != g.mcuCount || !buildCoders(scan, coders))
        return false;
    std::vector<std::uint8_t> replaced(std::size_t(g.mcuCount));
    for (int mcu = 0; mcu < g.mcuCount; ++mcu) {
        const auto [x, y] = g.cellOf(layout, scan, mcu);
        replaced[std::size_t(mcu)] = replacedCells[std::size_t(y) * std::size_t(layout.cellColumns) + std::size_t(x)];
    }

    std::array<std::int16_t, 64> original{};
    std::array<std::int16_t, 64> dummy{};
    std::vector<std::uint8_t> window;
    for (int interval = 0; interval < g.intervalCount; ++interval) {
        const std::optional<IntervalBytes> range = intervalBytes(scan, g, interval);
        if (!range)
            return false;
        const int first = interval * g.intervalLength;
        const int last = std::min(g.mcuCount, first + g.intervalLength);
        if (std::find(replaced.begin() + first, replaced.begin() + last, 1) == replaced.begin() + last) {
            writer.append(bytes.data() + range->begin, range->end - range->begin);
            continue;
        }
        const auto endOf = [&](int mcu) {
            return mcu + 1 < last ? index.mcuStart[std::size_t(mcu + 1)] : index.intervalEnd[std::size_t(interval)];
        };

        std::array<int, 4> predictors{};
        // Codes an MCU: the new blocks, or the original's decoded again
        // (when the DC predictor before it changed).
        const auto codeMcu = [&](int mcu, bool fromOriginal) {
            std::array<int, 4> originalPredictors{};
            BitReader reader;
            if (fromOriginal) {
                const std::uint64_t start = index.mcuStart[std::size_t(mcu)];
                const std::size_t from = std::size_t(start >> 3);
                const std::size_t to = std::min(std::size_t(endOf(mcu) >> 3) + 1, range->dataEnd);
                unstuff(bytes.data() + from, bytes.data() + to, window);
                reader = BitReader{window.data(), start & 7};
                for (std::size_t k = 0; k < 4; ++k)
                    originalPredictors[k] = index.dcBefore[std::size_t(mcu)][k];
            }
            for (const BlockSlot& slot : g.slots) {
                const auto k = std::size_t(slot.scanComponent);
                const std::int16_t* coefficients = nullptr;
                if (fromOriginal) {
                    if (!decodeBlock(reader, coders.dcDecoders[k], coders.acDecoders[k], originalPredictors[k],
                                     original.data()))
                        return false;
                    coefficients = original.data();
                } else {
                    const auto [bx, by] = g.blockOf(layout, scan, mcu, slot);
                    const FrameComponent& c = layout.components[std::size_t(scan.components[k].component)];
                    if (bx < c.widthInBlocks && by < c.heightInBlocks) {
                        coefficients = blocks(scan.components[k].component, bx, by);
                        if (!coefficients)
                            return false;
                    } else {
                        // Past the picture's edge: as libjpeg fills such blocks.
                        dummy[0] = std::int16_t(predictors[k]);
                        coefficients = dummy.data();
                    }
                }
                if (!encodeBlock(writer, coders.dcEncoders[k], coders.acEncoders[k], predictors[k], coefficients))
                    return false;
            }
            return true;
        };

        for (int mcu = first; mcu < last;) {
            if (replaced[std::size_t(mcu)]) {
                if (!codeMcu(mcu, false))
                    return false;
                ++mcu;
                continue;
            }
            int runEnd = mcu;
            while (runEnd < last && !replaced[std::size_t(runEnd)])
                ++runEnd;
            if (mcu > first && replaced[std::size_t(mcu - 1)]) {
                if (!codeMcu(mcu, true))
                    return false;
                ++mcu;
            }
            if (mcu < runEnd) {
                writer.copy(bytes.data(), index.mcuStart[std::size_t(mcu)], endOf(runEnd - 1));
                if (runEnd < last)
                    for (std::size_t k = 0; k < 4; ++k)
                        predictors[k] = index.dcBefore[std::size_t(runEnd)][k];
            }
            mcu = runEnd;
        }
        writer.padToByte();
        writer.append(bytes.data() + range->dataEnd, range->end - range->dataEnd);
    }
    // Anything between the last interval's marker and the scan's end.
    const std::optional<IntervalBytes> lastRange = intervalBytes(scan, g, g.intervalCount - 1);
    if (!lastRange)
        return false;
    writer.append(bytes.data() + lastRange->end, scan.dataEnd - lastRange->end);
    return true;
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
    StuffedWriter writer(out, 0);
    std::size_t copied = 0;
    for (std::size_t s = 0; s < layout.scans.size(); ++s) {
        const Scan& scan = layout.scans[s];
        writer.append(bytes.data() + copied, scan.dataOffset - copied);
        if (!spliceScan(bytes, layout, scan, scans[s], replacedCells, blocks, writer))
            return std::nullopt;
        copied = scan.dataEnd;
    }
    writer.append(bytes.data() + copied, bytes.size() - copied);
    out.resize(writer.used());
    return out;
}

}  // namespace files::jpeg
