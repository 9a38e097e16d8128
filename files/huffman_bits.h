#pragma once

// The bit level of Huffman-coded JPEG data: reading codes from the data with
// its stuffed zero bytes removed, and writing codes and copied bits straight
// into a new file with the stuffing put back. Only the scan index
// (jpeg_scan.cpp) uses it; nothing outside files/ includes it.

#include "files/jpeg_markers.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace files::jpeg {

// Zig-zag position -> natural (row-major) position; past 63 as libjpeg
// stores a run that overshoots the block.
inline constexpr std::array<int, 80> kNaturalOrder{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// A value as JPEG codes it: its magnitude category and the bits after the
// code (F.1.2.1).
inline int magnitudeSize(int value)
{
    const unsigned magnitude = unsigned(value < 0 ? -value : value);
    return magnitude ? 32 - std::countl_zero(magnitude) : 0;
}

inline std::uint32_t magnitudeBits(int value, int size)
{
    return std::uint32_t(value < 0 ? value - 1 : value) & ((1u << size) - 1);
}

// The value whose `size` bits after the code are `bits` (F.12).
inline int valueOf(int bits, int size)
{
    return size == 0 ? 0 : bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
}

inline constexpr int kFastBits = 11;
inline constexpr std::size_t kPadding = 512;  // zero bytes after unstuffed data: one block never reads further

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
        return size == 0 ? 0 : valueOf(int(take(size)), size);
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
    // False for a table that no decoder takes.
    bool build(const HuffmanSpec& fields);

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

// Codes of this length or longer are rare in a table fitted to its data:
// the scan index notes where each one stands, so that such a table can make
// room for new symbols by giving only these other codes (extendedSpec).
inline constexpr int kRareCodeLength = 10;

// For passing over AC coefficients without their values: per code prefix,
// the bits of code and value together and how far the position moves.
class AcSkipper {
public:
    // With `rareCodesSlowly`, codes of kRareCodeLength bits and more take
    // the slow way, where onLong hears of them.
    AcSkipper(const HuffmanDecoder& decoder, bool rareCodesSlowly);

    // Passes over one block's AC codes; false for a bad code. Codes that
    // take the slow way are told to `onLong` (position, length, symbol).
    template <typename Reader, typename OnLong>
    bool skipBlock(Reader& reader, OnLong&& onLong) const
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
            onLong(reader.position(), length, symbol);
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

// One block's coefficients in natural order; false for a bad code.
bool decodeBlock(BitReader& reader, const HuffmanDecoder& dc, const HuffmanDecoder& ac, int& predictor,
                 std::int16_t* coefficients);

class HuffmanEncoder {
public:
    // False for a table that no decoder takes or that codes a symbol twice.
    bool build(const HuffmanSpec& fields);
    bool has(int symbol) const { return size_[std::size_t(symbol)] != 0; }
    std::uint16_t code(int symbol) const { return code_[std::size_t(symbol)]; }
    int size(int symbol) const { return size_[std::size_t(symbol)]; }

private:
    std::array<std::uint16_t, 256> code_{};
    std::array<std::uint8_t, 256> size_{};
};

// A DC table that codes every difference of 8-bit samples, an AC table that
// codes every run and magnitude: what coding arbitrary new blocks needs.
bool codesEverything(const HuffmanSpec& fields, bool isAc);

enum class TableUse { Dc, SequentialAc, ProgressiveAc };

// A table that codes every symbol of `original` with about its length and
// every symbol a scan of its kind may need besides, built as the standard's
// annex K.2 builds one from counts (a code's length stands for its count):
// the untouched data keeps codes of nearly their length, and one pass of
// coding does instead of a count and a pass.
HuffmanSpec widenedSpec(const HuffmanSpec& original, TableUse use);

// `original` with the symbols `missing` added as codes of 16 bits, every
// symbol keeping its code where the table has room. Where it has not,
// codes of 15 bits down to kRareCodeLength become 16 bits long, the longest
// first, which moves every longer code too. `changed` gets the symbols whose
// codes differ from the original's. Nothing when that makes too little
// room.
std::optional<HuffmanSpec> extendedSpec(const HuffmanSpec& original, const std::vector<int>& missing,
                                        std::array<bool, 256>& changed);

// Coded bits written straight into the new file, a zero byte stuffed after
// each 0xFF. The vector's size is room; used() is what has been written.
class StuffedWriter {
public:
    StuffedWriter(std::vector<std::uint8_t>& out, std::size_t used) : out_(out), used_(used) {}

    std::size_t used() const { return used_; }

    // Where writing stands, to go back to and write something else instead.
    struct Mark {
        std::size_t used = 0;
        std::uint64_t accumulator = 0;
        int pending = 0;
    };
    Mark mark() const { return {used_, accumulator_, pending_}; }
    void rewind(const Mark& mark)
    {
        used_ = mark.used;
        accumulator_ = mark.accumulator;
        pending_ = mark.pending;
    }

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
    void flushBytes();
    // Ends the data on a byte boundary with 1-bits, as coders do.
    void padToByte();
    // Writes out what is pending, padded to a byte, and gives the end of the
    // data bits as copy() takes positions (the padding left out).
    std::uint64_t endBits()
    {
        flushBytes();
        const std::uint64_t end = std::uint64_t(used_) * 8 + std::uint64_t(pending_);
        padToByte();
        return end;
    }
    // Copies the data bits [from, to) of stuffed coded data, positions
    // counted as byte * 8 + bit in `file`.
    void copy(const std::uint8_t* file, std::uint64_t from, std::uint64_t to);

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

// One table's codes written as another's for the same symbols, so that
// coded data passes to new tables without its values being decoded: per
// code prefix, the old code's length, the new code and the value's size.
class CodeRemap {
public:
    struct Entry {
        std::uint16_t code = 0;
        std::uint8_t length = 0;  // of the old code; 0 where the fast table has none
        std::uint8_t newLength = 0;
        std::uint8_t size = 0;     // value bits after the code
        std::uint8_t advance = 0;  // AC coefficients passed over; 64 ends the block
    };

    // False when `to` lacks a symbol of `from`. `decoder` is `from` built,
    // and must outlive this.
    bool build(const HuffmanDecoder& decoder, const HuffmanSpec& from, const HuffmanEncoder& to, bool isAc);

    // The code at the top of `word`; null for a code the old table lacks.
    const Entry* find(std::uint64_t word) const
    {
        const Entry& entry = fast_[std::size_t(word >> (64 - kFastBits))];
        if (entry.length)
            return &entry;
        int length = 0;
        const int symbol = decoder_->lookup(word, length);
        if (symbol < 0 || !bySymbol_[std::size_t(symbol)].length)
            return nullptr;
        return &bySymbol_[std::size_t(symbol)];
    }

    // One block's codes written again, or only passed over when `Write` is
    // false; the DC difference stays as it was. False for a bad code.
    template <bool Write>
    static bool block(FastBitReader& reader, StuffedWriter& writer, const CodeRemap& dc, const CodeRemap& ac)
    {
        if constexpr (Write)
            writer.ensure(1024);
        return code<Write>(reader, writer, dc) && acCodes<Write>(reader, writer, ac);
    }

    // One block's codes written again with its DC difference coded anew:
    // the original's DC is `originalPredictor` plus the coded difference, and
    // the new data's predictor is `predictor` (set to that DC after).
    static bool blockWithNewDc(FastBitReader& reader, StuffedWriter& writer, const CodeRemap& dc, const CodeRemap& ac,
                               const HuffmanEncoder& dcEncoder, int originalPredictor, int& predictor);

    // `count` whole MCUs written again, their blocks' scan components listed
    // in `components`; false for a bad code or for reading past `dataBits`.
    // Reader and writer work on copies of their own meanwhile: the
    // compiler keeps those in registers, which bytes written through the
    // writer could otherwise alias.
    static bool mcus(FastBitReader& reader, StuffedWriter& writer, const std::array<CodeRemap, 4>& dc,
                     const std::array<CodeRemap, 4>& ac, const std::vector<std::size_t>& components, int count,
                     std::uint64_t dataBits);

private:
    // One code written again with its value bits (or passed over); its
    // entry, null for a bad code.
    template <bool Write>
    static const Entry* code(FastBitReader& reader, StuffedWriter& writer, const CodeRemap& table)
    {
        reader.refill();
        const std::uint64_t word = reader.top();
        const Entry* entry = table.find(word);
        if (!entry)
            return nullptr;
        const int taken = entry->length + entry->size;
        if constexpr (Write) {
            const std::uint32_t value = std::uint32_t(word >> (64 - taken)) & ((1u << entry->size) - 1);
            writer.put(std::uint32_t(entry->code) << entry->size | value, entry->newLength + entry->size);
        }
        reader.skip(taken);
        return entry;
    }

    template <bool Write>
    static bool acCodes(FastBitReader& reader, StuffedWriter& writer, const CodeRemap& ac)
    {
        for (int k = 1; k < 64;) {
            const Entry* entry = code<Write>(reader, writer, ac);
            if (!entry)
                return false;
            k += entry->advance;
        }
        return true;
    }

    const HuffmanDecoder* decoder_ = nullptr;
    std::array<Entry, 1 << kFastBits> fast_{};
    std::array<Entry, 256> bySymbol_{};
};

// Hands `code` each AC code of a block (natural order) as a sequential coder
// writes them: (symbol, value, size of the value's bits), a run of 16 zeros
// as 0xF0 and the zeros at the end as 0x00 with no value. Stops with false
// when `code` gives false or a value is beyond any table.
template <typename Code>
bool forEachAcCode(const std::int16_t* coefficients, Code&& code)
{
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int value = coefficients[kNaturalOrder[std::size_t(k)]];
        if (value == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16)
            if (!code(0xF0, 0, 0))
                return false;
        const int size = magnitudeSize(value);
        if (size > 15 || !code(run << 4 | size, value, size))
            return false;
        run = 0;
    }
    return run == 0 || code(0x00, 0, 0);
}

// Codes one block (natural order); false for a value the tables cannot code.
bool encodeBlock(StuffedWriter& writer, const HuffmanEncoder& dc, const HuffmanEncoder& ac, int& predictor,
                 const std::int16_t* coefficients);

// Removes the zero byte after each 0xFF; adds kPadding zero bytes. Notes
// where the 0xFF bytes are in the result, when asked.
void unstuff(const std::uint8_t* begin, const std::uint8_t* end, std::vector<std::uint8_t>& plain,
             std::vector<std::size_t>* ffPositions = nullptr);

}  // namespace files::jpeg
