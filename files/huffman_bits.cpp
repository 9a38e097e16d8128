/*
 * Reads, writes, rebuilds and translates JPEG Huffman data. A HuffmanSpec, which gives the number
 * of codes per length and the symbols in code order, is turned into a HuffmanDecoder or a
 * HuffmanEncoder. Both number the codes in the same canonical way, so a decoder and an encoder
 * built from one spec agree. Blocks can be decoded to coefficients and encoded again, or CodeRemap
 * can carry them from one table to another without leaving the bit stream. StuffedWriter takes the
 * output bits, and unstuff prepares scan data by dropping the zeros stuffed after 0xFF.
 */
#include "files/huffman_bits.h"

#include <bit>

namespace files::jpeg {

namespace {

// Inverting turns 0xFF into 0x00, and the usual zero-byte test follows: subtracting 1 from a zero
// byte borrows and sets its top bit, while the mask with ~inverted drops bytes whose top bit was
// set before.
bool hasByteFF(std::uint64_t word)
{
    const std::uint64_t inverted = ~word;
    return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
}


}  // namespace

// Numbers the codes canonically: they count up within a length, and the next free code is doubled
// on the way to the next length. Two codes of 2 bits and one of 3 become 00, 01 and 100. The spec
// must hold as many symbols as its counts add up to.
bool HuffmanDecoder::build(const HuffmanSpec& fields)
{
    fast_.fill(0);
    // A length without codes keeps -1, which is below every code value.
    maxCode_.fill(-1);
    int code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = fields.counts[std::size_t(length - 1)];
        if (count > 0) {
            // Adding this to a code of the length gives its symbol's index. In the example above
            // the 3-bit code 100 has k = 2 and code = 4, so the offset is -2 and 4 - 2 finds
            // symbol 2.
            offset_[std::size_t(length)] = k - code;
            for (int i = 0; i < count; ++i, ++code, ++k) {
                symbols_[std::size_t(k)] = fields.symbols[std::size_t(k)];
                if (length <= kFastBits) {
                    const int spread = kFastBits - length;
                    // A short code owns one entry for each value of the bits that may follow it.
                    // An entry holds length << 8 | symbol, and since the length is at least 1,
                    // zero is free to mean that no short code fits.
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

// Precomputes, for the bits that index the fast table, how far a code moves through the block and
// how many bits it takes with its value, so AC coefficients can be passed over without being
// decoded. Longer codes, and with rareCodesSlowly those of kRareCodeLength bits or more, get no
// entry here.
AcSkipper::AcSkipper(const HuffmanDecoder& decoder, bool rareCodesSlowly) : decoder_(decoder)
{
    const auto& fast = decoder.fastTable();
    for (std::size_t i = 0; i < fast.size(); ++i) {
        if (!fast[i] || (rareCodesSlowly && (fast[i] >> 8) >= kRareCodeLength))
            continue;
        const int length = fast[i] >> 8;
        const int symbol = fast[i] & 0xFF;
        const int run = symbol >> 4;
        const int size = symbol & 15;
        // Symbol 0x23 is two zeros and a 3-bit value, so it advances 3; with a 5-bit code the
        // entry is 3 << 8 | 8. 0xF0 stands for 16 zeros. An end of block advances 64, which passes
        // the last coefficient from wherever it is met.
        const int advance = size ? run + 1 : (run == 15 ? 16 : 64);
        skip_[i] = std::uint16_t(advance << 8 | (length + size));
    }
}

// Fills the 64 coefficients in natural order. predictor carries the DC value from one block to the
// next, so blocks must be decoded in stream order. A failure among the AC codes comes after
// predictor has already moved.
bool decodeBlock(BitReader& reader, const HuffmanDecoder& dc, const HuffmanDecoder& ac, int& predictor,
                 std::int16_t* coefficients)
{
    // Just the nonzero values are stored below, so the runs and the tail after an end of block
    // depend on this clearing.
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
            // The loop's own ++k passes the coefficient just stored. At k = 1, symbol 0x23 stores
            // at position 3 and the next code starts at 4.
            k += run;
            coefficients[kNaturalOrder[std::size_t(k)]] = std::int16_t(reader.receiveExtend(size));
        } else if (run == 15) {
            // With the loop's ++k this makes the 16 zeros of 0xF0.
            k += 15;
        } else {
            break;
        }
    }
    return true;
}

// Gives the codes the same numbers as HuffmanDecoder::build. A size of 0 marks a symbol without a
// code, which is also how a repeated symbol is noticed.
bool HuffmanEncoder::build(const HuffmanSpec& fields)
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
        // code is by now the next free one, so this refuses a table that has used the all-ones
        // code of this length or run past it.
        if (code >= (1 << length))
            return false;
        code <<= 1;
    }
    return true;
}

// Tells whether a table can code whatever a baseline block may need: DC sizes 0 to 11, or for AC
// the end of block, the run of 16 zeros and the 160 pairs of a run from 0 to 15 with a size from 1
// to 10.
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

// Builds a table that has the original's symbols and those the use may need. The old code lengths
// are turned back into rough frequencies, absent symbols get the lowest one, and the JPEG
// standard's K.2 procedure makes new lengths from them. Codes of the original may change;
// extendedSpec is the one that tries to keep them.
HuffmanSpec widenedSpec(const HuffmanSpec& original, TableUse use)
{
    std::array<long, 257> count{};
    std::size_t at = 0;
    // A code of length L weighs 2^(17 - L): 65536 for 1 bit, 2 for 16 bits. An added symbol's
    // weight of 1 is thus below that of any symbol the original has.
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < original.counts[std::size_t(length - 1)] && at < original.symbols.size(); ++i)
            count[original.symbols[at++]] = 1L << (17 - length);
    const auto need = [&](int symbol) { count[std::size_t(symbol)] = std::max(count[std::size_t(symbol)], 1L); };
    if (use == TableUse::Dc) {
        for (int size = 0; size <= 11; ++size)
            need(size);
    } else {
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size)
                need(run << 4 | size);
        need(0x00);
        need(0xF0);
        if (use == TableUse::ProgressiveAc)
            for (int eobRun = 1; eobRun <= 14; ++eobRun)
                need(eobRun << 4);
    }
    count[256] = 1;  // keeps the all-ones code unused
    std::array<int, 257> size{};
    std::array<int, 257> others;
    others.fill(-1);
    // Merges the two lightest groups until one is left. Ties go to the higher index, so the
    // reserved symbol 256 is the first one picked.
    for (;;) {
        int c1 = -1;
        int c2 = -1;
        for (int i = 0; i <= 256; ++i)
            if (count[std::size_t(i)] && (c1 < 0 || count[std::size_t(i)] <= count[std::size_t(c1)]))
                c1 = i;
        for (int i = 0; i <= 256; ++i)
            if (count[std::size_t(i)] && i != c1 && (c2 < 0 || count[std::size_t(i)] <= count[std::size_t(c2)]))
                c2 = i;
        if (c2 < 0)
            break;
        count[std::size_t(c1)] += count[std::size_t(c2)];
        count[std::size_t(c2)] = 0;
        // others links the members of a group into a chain. A merge makes each member's code one
        // bit longer, and c2's chain is hung on the end of c1's.
        for (int i = c1;; i = others[std::size_t(i)]) {
            ++size[std::size_t(i)];
            if (others[std::size_t(i)] < 0) {
                others[std::size_t(i)] = c2;
                break;
            }
        }
        for (int i = c2; i >= 0; i = others[std::size_t(i)])
            ++size[std::size_t(i)];
    }
    std::array<int, 33> bits{};
    for (int i = 0; i <= 256; ++i)
        if (size[std::size_t(i)])
            ++bits[std::size_t(std::min(size[std::size_t(i)], 32))];
    // Brings codes longer than 16 bits down to 16. Two codes of length i go: one takes their
    // shared prefix at i - 1, and the other pairs up with a shorter code of length j, both ending
    // at j + 1. With i = 17 and j = 15, that gives three codes of 16 bits for two of 17 and one of
    // 15, so the number of codes stays the same.
    for (int i = 32; i > 16; --i)
        while (bits[std::size_t(i)] > 0) {
            int j = i - 2;
            while (bits[std::size_t(j)] == 0)
                --j;
            bits[std::size_t(i)] -= 2;
            ++bits[std::size_t(i - 1)];
            bits[std::size_t(j + 1)] += 2;
            --bits[std::size_t(j)];
        }
    int longest = 16;
    while (bits[std::size_t(longest)] == 0)
        --longest;
    --bits[std::size_t(longest)];  // the reserved code
    // The symbols are listed by their lengths from before the cut to 16 bits. Just their order
    // counts, since the counts decide how many get each length.
    HuffmanSpec widened;
    for (std::size_t i = 0; i < 16; ++i)
        widened.counts[i] = std::uint8_t(bits[i + 1]);
    // Symbols by code length, as K.2 lists them; the reserved one last of all.
    for (int length = 1; length <= 32; ++length)
        for (int symbol = 0; symbol < 256; ++symbol)
            if (size[std::size_t(symbol)] == length)
                widened.symbols.push_back(std::uint8_t(symbol));
    return widened;
}

// Adds the missing symbols as 16-bit codes while keeping as many old codes as it can. changed
// marks the original symbols whose code is different afterwards; the added ones are not marked.
// The missing symbols must not be in the original already. Returns nothing if the original is
// short of symbols or there is no way to make room.
std::optional<HuffmanSpec> extendedSpec(const HuffmanSpec& original, const std::vector<int>& missing,
                                        std::array<bool, 256>& changed)
{
    changed.fill(false);
    std::array<std::vector<std::uint8_t>, 17> byLength;
    std::size_t at = 0;
    long used = 0;  // in codes of 16 bits
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < original.counts[std::size_t(length - 1)]; ++i) {
            if (at >= original.symbols.size())
                return std::nullopt;
            byLength[std::size_t(length)].push_back(original.symbols[at++]);
            // A code of length L covers 2^(16 - L) codes of 16 bits, so the space taken can be
            // added up in one unit.
            used += 1L << (16 - length);
        }
    // The code of all 1-bits stays unused.
    const long room = 65535 - used;
    const long lacking = long(missing.size()) - room;
    if (lacking > 0) {
        // Codes become 16 bits long, the longest first, each making room
        // for 2^(16 - its length) - 1 codes; every code longer than the
        // shortest one moved moves too. Stopping as soon as there is room
        // changes the fewest codes.
        long made = 0;
        int length = 15;
        std::size_t moving = 0;
        for (; length >= kRareCodeLength; --length) {
            const long each = (1L << (16 - length)) - 1;
            const long all = long(byLength[std::size_t(length)].size()) * each;
            if (made + all >= lacking) {
                // Rounds up. If 5 codes are lacking and there are two of 15 bits, those make 2; a
                // 14-bit code makes 3, so (5 - 2 + 3 - 1) / 3 = 1 of them moves.
                moving = std::size_t((lacking - made + each - 1) / each);
                break;
            }
            made += all;
        }
        if (length < kRareCodeLength)
            return std::nullopt;
        // Includes the 16-bit codes that were there before: they stay 16 bits long, but the codes
        // put in front of them shift their numbers.
        for (int longer = length + 1; longer <= 16; ++longer)
            for (const std::uint8_t symbol : byLength[std::size_t(longer)])
                changed[symbol] = true;
        std::vector<std::uint8_t> moved;
        for (int longer = length + 1; longer <= 15; ++longer) {
            moved.insert(moved.end(), byLength[std::size_t(longer)].begin(), byLength[std::size_t(longer)].end());
            byLength[std::size_t(longer)].clear();
        }
        std::vector<std::uint8_t>& shortest = byLength[std::size_t(length)];
        // Taken from the end of the length, so the codes that stay there keep their numbers.
        const auto from = shortest.end() - std::ptrdiff_t(moving);
        for (auto it = from; it != shortest.end(); ++it)
            changed[*it] = true;
        moved.insert(moved.end(), from, shortest.end());
        shortest.erase(from, shortest.end());
        byLength[16].insert(byLength[16].begin(), moved.begin(), moved.end());
    }
    // Placed after the old 16-bit codes, so that these keep their numbers when nothing had to
    // move.
    for (const int symbol : missing)
        byLength[16].push_back(std::uint8_t(symbol));
    HuffmanSpec extended;
    for (int length = 1; length <= 16; ++length) {
        // A JPEG table stores the count of a length in one byte.
        if (byLength[std::size_t(length)].size() > 255)
            return std::nullopt;
        extended.counts[std::size_t(length - 1)] = std::uint8_t(byLength[std::size_t(length)].size());
        extended.symbols.insert(extended.symbols.end(), byLength[std::size_t(length)].begin(),
                                byLength[std::size_t(length)].end());
    }
    return extended;
}

// Writes out the whole bytes that are pending, oldest bits first, and leaves fewer than 8. With 13
// bits pending it writes one byte and keeps 5.
void StuffedWriter::flushBytes()
{
    ensure(8);
    while (pending_ >= 8) {
        pending_ -= 8;
        emitByte(std::uint8_t(accumulator_ >> pending_));
    }
}

// Fills the last byte with 1-bits, as JPEG asks before a marker: 5 pending bits get three ones. On
// a byte boundary pad is 0 and no bits are added.
void StuffedWriter::padToByte()
{
    const int pad = (8 - pending_ % 8) % 8;
    ensure(8);
    put((1u << pad) - 1, pad);
    flushBytes();
}

// Copies the bits from "from" up to, but not including, "to". Both are bit positions in the file's
// stuffed bytes, so stuffed zeros count in them. An empty or reversed range copies nothing.
void StuffedWriter::copy(const std::uint8_t* file, std::uint64_t from, std::uint64_t to)
{
    if (from >= to)
        return;
    std::size_t at = std::size_t(from >> 3);
    if (from & 7) {  // the rest of the first byte
        const int offset = int(from & 7);
        const int count = int(std::min<std::uint64_t>(std::uint64_t(8 - offset), to - from));
        ensure(8);
        // The range may begin and end in the same byte: from 10 to 13 gives offset 2 and count 3,
        // so the byte is shifted right by 3 and masked to 3 bits.
        put(std::uint32_t(file[at] >> (8 - offset - count)) & ((1u << count) - 1), count);
        if (from + std::uint64_t(count) == to)
            return;
        // A stuffed zero after 0xFF is not data, so the copy goes on behind it.
        at += file[at] == 0xFF ? 2 : 1;
    }
    const auto end = std::size_t(to >> 3);
    // Leaves fewer than 8 bits pending, so pending_ == 0 below means the output stands on a byte
    // boundary.
    flushBytes();
    if (pending_ == 0) {
        // In step with the source: its stuffed bytes are the new file's.
        append(file + at, end - at);
    } else {
        while (at < end) {
            const std::size_t chunkEnd = std::min(end, at + 65536);
            // Stuffing can at worst double the bytes, hence twice the chunk and a little over.
            ensure(2 * (chunkEnd - at) + 16);
            while (chunkEnd - at >= 8) {
                std::uint64_t word;
                std::memcpy(&word, file + at, 8);
                if (hasByteFF(word))
                    break;
                // The first byte of the file holds the highest bits, so the little-endian load has
                // to be turned round before its halves are put.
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
                    // The source's stuffed zero is dropped: the bits are shifted here, so 0xFF
                    // bytes may fall elsewhere in the output.
                    ++at;
                    break;
                }
            }
        }
    }
    // The last byte gives its leading bits: with to = 45 the top 5 bits of byte 5 are put.
    if (to & 7) {
        const int count = int(to & 7);
        ensure(8);
        put(std::uint32_t(file[end] >> (8 - count)), count);
    }
}

// Pairs each code of one table with the other table's code for the same symbol, and notes how many
// value bits follow and how far an AC symbol advances. Returns false if the new table lacks a
// symbol of the old one. The decoder is kept by pointer, so it must outlive this object.
bool CodeRemap::build(const HuffmanDecoder& decoder, const HuffmanSpec& from, const HuffmanEncoder& to, bool isAc)
{
    decoder_ = &decoder;
    fast_.fill({});
    bySymbol_.fill({});
    std::size_t at = 0;
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < from.counts[std::size_t(length - 1)] && at < from.symbols.size(); ++i) {
            const std::uint8_t symbol = from.symbols[at++];
            if (!to.has(symbol))
                return false;
            Entry entry;
            entry.code = to.code(symbol);
            entry.length = std::uint8_t(length);
            entry.newLength = std::uint8_t(to.size(symbol));
            if (isAc) {
                const int run = symbol >> 4;
                entry.size = std::uint8_t(symbol & 15);
                entry.advance = std::uint8_t(entry.size ? run + 1 : (run == 15 ? 16 : 64));
            } else {
                if (symbol > 16)
                    continue;  // no decoder takes it: left out, it reads as a bad code
                entry.size = symbol;
            }
            bySymbol_[symbol] = entry;
        }
    const auto& fast = decoder.fastTable();
    // The low byte of a fast entry is its symbol, so codes that share their leading bits with a
    // table index find the ready-made entry in one step.
    for (std::size_t i = 0; i < fast.size(); ++i)
        if (fast[i])
            fast_[i] = bySymbol_[std::size_t(fast[i] & 0xFF)];
    return true;
}

// Translates a block whose DC predictor differs between source and output, then passes its AC
// codes through the remap. predictor leaves with the block's real DC value, which is also the
// original predictor for the component's next block.
bool CodeRemap::blockWithNewDc(FastBitReader& reader, StuffedWriter& writer, const CodeRemap& dc,
                               const CodeRemap& ac, const HuffmanEncoder& dcEncoder, int originalPredictor,
                               int& predictor)
{
    writer.ensure(1024);
    reader.refill();
    const std::uint64_t word = reader.top();
    const Entry* entry = dc.find(word);
    if (!entry)
        return false;
    const int size = entry->size;
    int difference = 0;
    // A size of 0 has no value bits, and it would make the shift below 64, which is undefined for
    // a 64-bit word.
    if (size) {
        const int bits = int((word << entry->length) >> (64 - size));
        difference = valueOf(bits, size);
    }
    reader.skip(entry->length + size);
    const int value = originalPredictor + difference;
    // The DC value itself stays the same. With an original predictor of 50 and a difference of 4
    // it is 54; against a new predictor of 40 the difference is 14, which takes 4 bits.
    const int newDifference = value - predictor;
    predictor = value;
    const int newSize = magnitudeSize(newDifference);
    if (newSize > 15 || !dcEncoder.has(newSize))
        return false;
    writer.put(std::uint32_t(dcEncoder.code(newSize)) << newSize | magnitudeBits(newDifference, newSize),
               dcEncoder.size(newSize) + newSize);
    return acCodes<true>(reader, writer, ac);
}

// Translates count MCUs as one step. It works on copies of the reader and writer and hands their
// positions back at the end, so after a false the caller's own are where they were and the same
// MCUs can be handled another way.
bool CodeRemap::mcus(FastBitReader& reader, StuffedWriter& writer, const std::array<CodeRemap, 4>& dc,
                     const std::array<CodeRemap, 4>& ac, const std::vector<std::size_t>& components, int count,
                     std::uint64_t dataBits)
{
    FastBitReader in = reader;
    StuffedWriter out = writer;
    for (int mcu = 0; mcu < count; ++mcu) {
        for (const std::size_t k : components)
            if (!block<true>(in, out, dc[k], ac[k]))
                return false;
        // A position past dataBits means the last codes were read from beyond the scan's data, so
        // the result is refused even though they decoded.
        if (in.position() > dataBits)
            return false;
    }
    reader = in;
    writer.rewind(out.mark());
    return true;
}

// The reverse of decodeBlock: the DC value goes out as its difference from predictor, then the AC
// codes follow. Returns false when a table has no code for a symbol, by which time predictor, and
// possibly part of the block, has already gone ahead.
bool encodeBlock(StuffedWriter& writer, const HuffmanEncoder& dc, const HuffmanEncoder& ac, int& predictor,
                 const std::int16_t* coefficients)
{
    writer.ensure(2 * 64 * 8);
    const int difference = coefficients[0] - predictor;
    predictor = coefficients[0];
    const int dcSize = magnitudeSize(difference);
    if (dcSize > 15 || !dc.has(dcSize))
        return false;
    // Code and value bits go out in one put, the code shifted up to make room. A difference of 5
    // has size 3 and value bits 101; for -5 JPEG uses 010.
    writer.put(std::uint32_t(dc.code(dcSize)) << dcSize | magnitudeBits(difference, dcSize), dc.size(dcSize) + dcSize);
    return forEachAcCode(coefficients, [&](int symbol, int value, int size) {
        if (!ac.has(symbol))
            return false;
        writer.put(std::uint32_t(ac.code(symbol)) << size | magnitudeBits(value, size), ac.size(symbol) + size);
        return true;
    });
}

// Copies in runs that end with an 0xFF and leaves out a zero directly after it: FF 00 12 becomes
// FF 12. An 0xFF followed by another value is kept along with that value. ffPositions, if given,
// receives the index in plain of each 0xFF.
void unstuff(const std::uint8_t* begin, const std::uint8_t* end, std::vector<std::uint8_t>& plain,
             std::vector<std::size_t>* ffPositions)
{
    // Dropping zeros can just shorten the data, so the input's length is enough room to write
    // through a plain pointer.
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
    // Needed because the shortened vector may still hold older bytes here. The padding is part of
    // plain's size, so the data's length is plain.size() - kPadding.
    std::memset(plain.data() + used, 0, kPadding);
}

}  // namespace files::jpeg
