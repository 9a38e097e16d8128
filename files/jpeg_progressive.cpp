// The progressive splice: every scan read with the coefficients' history
// kept as one bit per coefficient, the stretch around the touched blocks
// coded anew as a progressive coder codes it (G.1.2), the rest copied.
#include "files/jpeg_progressive.h"
#include "files/huffman_bits.h"
#include "files/scan_geometry.h"
#include "core/large_buffer.h"

#include <algorithm>
#include <array>
#include <bit>

namespace files::jpeg {

namespace {

enum class Kind { DcFirst, DcRefine, AcFirst, AcRefine };

Kind kindOf(const Scan& scan)
{
    if (scan.spectralStart == 0)
        return scan.approximationHigh == 0 ? Kind::DcFirst : Kind::DcRefine;
    return scan.approximationHigh == 0 ? Kind::AcFirst : Kind::AcRefine;
}

constexpr int kLongestRun = 0x7FFF;

// One block's part of a scan, by zig-zag position: for DC the value shifted
// down by Al (a refinement scan codes its lowest bit); for AC the magnitude
// shifted down by Al with the coefficient's sign. That is all a coder needs:
// in a refinement scan a magnitude of 1 is new, above 1 it was coded before.
using Part = std::array<int, 64>;

int acPart(int coefficient, int low)
{
    return coefficient < 0 ? -((-coefficient) >> low) : coefficient >> low;
}

// Reads one scan's data: unit by unit, block by block.
class ScanReader {
public:
    ScanReader(const Scan& scan, Kind kind) : scan_(&scan), kind_(kind) {}

    void start(const std::uint8_t* data)
    {
        reader_ = FastBitReader(data);
        eobRun_ = 0;
        predictors_.fill(0);
    }

    // Reads the next block of scan component `k` into `part` (the band
    // only); `history` holds its coefficients made non-zero so far (bit k
    // for zig-zag position k) and gets this scan's new ones. With an echo
    // set, the block's codes are written again there with `encoder`'s codes
    // for the same values, its other bits as they are. False on data that
    // no coder writes.
    bool read(std::size_t k, const HuffmanDecoder& decoder, const HuffmanEncoder& encoder, std::uint64_t& history,
              Part& part)
    {
        encoder_ = &encoder;
        if (echo_)
            echo_->ensure(512);
        switch (kind_) {
        case Kind::DcFirst: {
            const int size = symbol(decoder);
            if (size < 0 || size > 15)
                return false;
            predictors_[k] += extend(size);
            // No 8-bit picture's DC comes near this; damaged data could
            // run the sum away.
            if (predictors_[k] < -32768 || predictors_[k] > 32767)
                return false;
            part[0] = predictors_[k];
            return true;
        }
        case Kind::DcRefine:
            part[0] = int(bits(1));
            return true;
        case Kind::AcFirst:
            return readAcFirst(decoder, history, part);
        case Kind::AcRefine:
            return readAcRefine(decoder, history, part);
        }
        return false;
    }

    void setEcho(StuffedWriter* echo) { echo_ = echo; }
    int eobRun() const { return eobRun_; }
    const std::array<int, 4>& predictors() const { return predictors_; }
    std::uint64_t position() const { return reader_.position(); }

private:
    int symbol(const HuffmanDecoder& decoder)
    {
        reader_.refill();
        int length = 0;
        const int value = decoder.lookup(reader_.top(), length);
        if (value < 0)
            return value;
        reader_.skip(length);
        if (echo_) {
            if (!encoder_->has(value))
                return -1;
            echo_->put(encoder_->code(value), encoder_->size(value));
        }
        return value;
    }
    std::uint32_t bits(int count)  // 1..16
    {
        reader_.refill();
        const auto value = std::uint32_t(reader_.top() >> (64 - count));
        reader_.skip(count);
        if (echo_)
            echo_->put(value, count);
        return value;
    }
    int extend(int size)
    {
        return size == 0 ? 0 : valueOf(int(bits(size)), size);
    }

    bool readAcFirst(const HuffmanDecoder& decoder, std::uint64_t& history, Part& part)
    {
        const int end = scan_->spectralEnd;
        std::fill(part.begin() + scan_->spectralStart, part.begin() + end + 1, 0);
        if (eobRun_ > 0) {
            --eobRun_;
            return true;
        }
        for (int k = scan_->spectralStart; k <= end; ++k) {
            const int value = symbol(decoder);
            if (value < 0)
                return false;
            const int run = value >> 4;
            const int size = value & 15;
            if (size) {
                k += run;
                if (k > end)
                    return false;
                part[std::size_t(k)] = extend(size);
                history |= std::uint64_t(1) << k;
            } else if (run == 15) {
                k += 15;
            } else {
                eobRun_ = (1 << run) + (run ? int(bits(run)) : 0) - 1;
                break;
            }
        }
        return true;
    }

    bool readAcRefine(const HuffmanDecoder& decoder, std::uint64_t& history, Part& part)
    {
        const int end = scan_->spectralEnd;
        std::fill(part.begin() + scan_->spectralStart, part.begin() + end + 1, 0);
        int k = scan_->spectralStart;
        if (eobRun_ == 0) {
            for (; k <= end; ++k) {
                const int value = symbol(decoder);
                if (value < 0)
                    return false;
                int run = value >> 4;
                const int size = value & 15;
                int newValue = 0;
                if (size) {
                    if (size != 1)
                        return false;
                    newValue = bits(1) ? 1 : -1;
                } else if (run != 15) {
                    eobRun_ = (1 << run) + (run ? int(bits(run)) : 0);
                    break;
                }
                // Past `run` coefficients still zero, reading a correction
                // bit for each one coded before on the way.
                for (; k <= end; ++k) {
                    if (history >> k & 1)
                        part[std::size_t(k)] = 2 | int(bits(1));
                    else if (--run < 0)
                        break;
                }
                if (newValue) {
                    if (k > end)
                        return false;
                    part[std::size_t(k)] = newValue;
                    history |= std::uint64_t(1) << k;
                }
            }
        }
        if (eobRun_ > 0) {
            for (; k <= end; ++k)
                if (history >> k & 1)
                    part[std::size_t(k)] = 2 | int(bits(1));
            --eobRun_;
        }
        return true;
    }

    const Scan* scan_;
    Kind kind_;
    StuffedWriter* echo_ = nullptr;
    const HuffmanEncoder* encoder_ = nullptr;
    FastBitReader reader_{nullptr};
    int eobRun_ = 0;
    std::array<int, 4> predictors_{};
};

// Codes parts of blocks as a progressive coder does (G.1.2): runs of blocks
// with nothing left in the band are one code, a refinement scan's
// correction bits for them follow that code.
class ScanWriter {
public:
    ScanWriter(StuffedWriter& writer, const Scan& scan, Kind kind) : writer_(writer), scan_(scan), kind_(kind) {}

    void setPredictors(const std::array<int, 4>& predictors) { predictors_ = predictors; }

    // False when the table lacks a code the part needs.
    bool write(std::size_t k, const HuffmanEncoder& encoder, const Part& part)
    {
        writer_.ensure(512);
        switch (kind_) {
        case Kind::DcFirst: {
            const int difference = part[0] - predictors_[k];
            predictors_[k] = part[0];
            const int size = magnitudeSize(difference);
            if (!code(encoder, size))
                return false;
            if (size)
                writer_.put(magnitudeBits(difference, size), size);
            return true;
        }
        case Kind::DcRefine:
            writer_.put(std::uint32_t(part[0] & 1), 1);
            return true;
        case Kind::AcFirst:
            return writeAcFirst(encoder, part);
        case Kind::AcRefine:
            return writeAcRefine(encoder, part);
        }
        return false;
    }

    // Ends a restart interval or the stretch: the pending run is coded.
    bool finish(const HuffmanEncoder* encoder)
    {
        return eobRun_ == 0 || (encoder && flushRun(*encoder));
    }
    void restart()
    {
        predictors_.fill(0);
        eobRun_ = 0;
        corrections_.clear();
        blockCorrections_.clear();
    }

private:
    bool code(const HuffmanEncoder& encoder, int symbol)
    {
        if (!encoder.has(symbol))
            return false;
        writer_.put(encoder.code(symbol), encoder.size(symbol));
        return true;
    }

    // The pending run of empty blocks, as runs the table has codes for, each
    // followed by its blocks' correction bits.
    bool flushRun(const HuffmanEncoder& encoder)
    {
        std::size_t block = 0;
        std::size_t bit = 0;
        while (eobRun_ > 0) {
            int length = std::bit_width(unsigned(eobRun_)) - 1;
            while (length >= 0 && !encoder.has(length << 4))
                --length;
            if (length < 0)
                return false;
            const int count = std::min(eobRun_, (2 << length) - 1);
            writer_.ensure(64);
            code(encoder, length << 4);
            if (length)
                writer_.put(std::uint32_t(count - (1 << length)), length);
            eobRun_ -= count;
            if (kind_ == Kind::AcRefine) {
                const std::size_t lastBlock = block + std::size_t(count);
                const std::size_t lastBit =
                    lastBlock < blockCorrections_.size() ? blockCorrections_[lastBlock] : corrections_.size();
                writer_.ensure((lastBit - bit) / 4 + 64);
                for (; bit < lastBit; ++bit)
                    writer_.put(corrections_[bit], 1);
                block = lastBlock;
            }
        }
        corrections_.clear();
        blockCorrections_.clear();
        return true;
    }

    bool writeAcFirst(const HuffmanEncoder& encoder, const Part& part)
    {
        int run = 0;
        for (int k = scan_.spectralStart; k <= scan_.spectralEnd; ++k) {
            const int value = part[std::size_t(k)];
            if (value == 0) {
                ++run;
                continue;
            }
            if (eobRun_ > 0 && !flushRun(encoder))
                return false;
            for (; run > 15; run -= 16)
                if (!code(encoder, 0xF0))
                    return false;
            const int size = magnitudeSize(value);
            if (!code(encoder, run << 4 | size))
                return false;
            writer_.put(magnitudeBits(value, size), size);
            run = 0;
        }
        if (run > 0 && ++eobRun_ == kLongestRun)
            return flushRun(encoder);
        return true;
    }

    bool writeAcRefine(const HuffmanEncoder& encoder, const Part& part)
    {
        const int start = scan_.spectralStart;
        const int end = scan_.spectralEnd;
        int lastNew = -1;
        for (int k = start; k <= end; ++k)
            if (part[std::size_t(k)] == 1 || part[std::size_t(k)] == -1)
                lastNew = k;
        std::uint64_t pending = 0;  // correction bits since the last code, first one highest
        int pendingCount = 0;
        const auto putPending = [&] {
            if (pendingCount > 32) {
                writer_.put(std::uint32_t(pending >> 32), pendingCount - 32);
                writer_.put(std::uint32_t(pending), 32);
            } else if (pendingCount > 0) {
                writer_.put(std::uint32_t(pending), pendingCount);
            }
            pending = 0;
            pendingCount = 0;
        };
        int run = 0;
        for (int k = start; k <= end; ++k) {
            const int value = part[std::size_t(k)];
            const int magnitude = value < 0 ? -value : value;
            if (magnitude == 0) {
                ++run;
                continue;
            }
            while (run > 15 && k <= lastNew) {
                if (eobRun_ > 0 && !flushRun(encoder))
                    return false;
                if (!code(encoder, 0xF0))
                    return false;
                run -= 16;
                putPending();
            }
            if (magnitude > 1) {
                pending = pending << 1 | std::uint64_t(magnitude & 1);
                ++pendingCount;
                continue;
            }
            if (eobRun_ > 0 && !flushRun(encoder))
                return false;
            if (!code(encoder, run << 4 | 1))
                return false;
            writer_.put(value < 0 ? 0 : 1, 1);
            putPending();
            run = 0;
        }
        if (run > 0 || pendingCount > 0) {
            blockCorrections_.push_back(corrections_.size());
            for (int i = pendingCount - 1; i >= 0; --i)
                corrections_.push_back(std::uint8_t(pending >> i & 1));
            if (++eobRun_ == kLongestRun || corrections_.size() > 4096)
                return flushRun(encoder);
        }
        return true;
    }

    StuffedWriter& writer_;
    const Scan& scan_;
    Kind kind_;
    std::array<int, 4> predictors_{};
    int eobRun_ = 0;
    std::vector<std::uint8_t> corrections_;        // of the pending run's blocks, in order
    std::vector<std::size_t> blockCorrections_;    // where each pending block's bits start
};

struct Coders {
    std::array<HuffmanDecoder, 4> decoders;  // per scan component
    std::array<HuffmanEncoder, 4> encoders;
};

// The table each component of the scan codes with: none for a DC
// refinement scan.
const std::optional<HuffmanSpec>& tableOf(const Scan& scan, Kind kind, std::size_t k)
{
    return kind == Kind::DcFirst ? scan.dcTables[std::size_t(scan.components[k].dcTable)]
                                 : scan.acTables[std::size_t(scan.components[k].acTable)];
}

bool buildScanCoders(const Scan& scan, Kind kind, Coders& coders)
{
    if (kind == Kind::DcRefine)
        return true;
    for (std::size_t k = 0; k < scan.components.size(); ++k) {
        const auto& table = tableOf(scan, kind, k);
        if (!table || !coders.decoders[k].build(*table) || !coders.encoders[k].build(*table))
            return false;
    }
    return true;
}

// The table slots a scan codes with: DC ones for a first DC scan, AC ones
// for an AC scan, none for a DC refinement scan.
TableSlots slotsOf(const Scan& scan, Kind kind)
{
    TableSlots slots;
    for (const ScanComponent& component : scan.components) {
        if (kind == Kind::DcFirst)
            slots.dc[std::size_t(component.dcTable)] = true;
        else if (kind != Kind::DcRefine)
            slots.ac[std::size_t(component.acTable)] = true;
    }
    return slots;
}

// What splicing the file needs across its scans: each coefficient's history.
struct Splice {
    std::span<const std::uint8_t> bytes;
    const Layout& layout;
    const std::vector<std::uint8_t>& replacedCells;
    const BlockSource& blocks;
    StuffedWriter& writer;
    std::vector<std::vector<std::uint64_t>> history;  // per component, per block
};

// Where reading (and writing) stood at the start of a unit with no run
// pending.
struct CleanPoint {
    int unit = -1;
    std::array<int, 4> predictors{};
    std::uint64_t history = 0;  // of a single-component scan's block
    ScanReader reader;
    StuffedWriter::Mark written;
};

enum class Outcome { Done, Damaged, LacksCode };

// Writes one scan's data. With `coders` the original's tables, the coded
// bits outside the stretch are copied; with widened ones (`echo`), every
// code outside it is written again with the new table's code.
Outcome spliceScan(Splice& s, const Scan& scan, const Coders& coders, bool echo)
{
    const Kind kind = kindOf(scan);
    const ScanGeometry g = geometryOf(s.layout, scan);

    // Units (MCUs of this scan) with new blocks.
    int firstTouched = -1;
    int lastTouched = -1;
    std::vector<std::uint8_t> replaced(std::size_t(g.mcuCount));
    for (int unit = 0; unit < g.mcuCount; ++unit) {
        const auto [x, y] = g.cellOf(s.layout, scan, unit);
        if (s.replacedCells[std::size_t(y) * std::size_t(s.layout.cellColumns) + std::size_t(x)]) {
            replaced[std::size_t(unit)] = 1;
            if (firstTouched < 0)
                firstTouched = unit;
            lastTouched = unit;
        }
    }

    enum class Stage { Before, Within, After } stage = firstTouched < 0 ? Stage::After : Stage::Before;
    if (firstTouched < 0 && !echo)
        s.writer.append(s.bytes.data() + scan.dataOffset, scan.dataEnd - scan.dataOffset);

    ScanReader reader(scan, kind);
    ScanWriter coder(s.writer, scan, kind);
    CleanPoint clean{-1, {}, 0, reader, {}};
    Part part{};
    std::vector<std::uint8_t> plain;
    std::vector<std::size_t> ffPositions;
    IntervalBytes range{};
    // A position in the unstuffed interval as one in the file.
    const auto inFile = [&](std::uint64_t position) {
        const auto byte = std::size_t(position >> 3);
        const auto stuffed =
            std::size_t(std::lower_bound(ffPositions.begin(), ffPositions.end(), byte) - ffPositions.begin());
        return (std::uint64_t(range.begin + byte + stuffed) << 3) | (position & 7);
    };
    const auto historyOf = [&](int unit) -> std::uint64_t* {
        if (g.interleaved)
            return nullptr;
        const auto [bx, by] = g.blockOf(s.layout, scan, unit, g.slots[0]);
        const int component = scan.components[0].component;
        const std::size_t across = std::size_t(s.layout.components[std::size_t(component)].widthInBlocks);
        return &s.history[std::size_t(component)][std::size_t(by) * across + std::size_t(bx)];
    };
    const HuffmanEncoder* runEncoder = kind == Kind::AcFirst || kind == Kind::AcRefine ? &coders.encoders[0] : nullptr;
    std::uint64_t copyFrom = 0;  // the first bit after the stretch, in the file
    if (echo && stage != Stage::Within)
        reader.setEcho(&s.writer);

    for (int interval = 0; interval < g.intervalCount; ++interval) {
        const std::optional<IntervalBytes> bytesOfInterval = intervalBytes(scan, g, interval);
        if (!bytesOfInterval)
            return Outcome::Damaged;
        if (stage == Stage::Within && interval > 0) {
            // The stretch goes on past a restart marker.
            if (!coder.finish(runEncoder))
                return Outcome::LacksCode;
            s.writer.padToByte();
            s.writer.append(s.bytes.data() + range.dataEnd, range.end - range.dataEnd);
            coder.restart();
        }
        range = *bytesOfInterval;
        unstuff(s.bytes.data() + range.begin, s.bytes.data() + range.dataEnd, plain, &ffPositions);
        const std::uint64_t dataBits = std::uint64_t(plain.size() - kPadding) * 8;
        reader.start(plain.data());
        const int first = interval * g.intervalLength;
        const int last = std::min(g.mcuCount, first + g.intervalLength);
        for (int unit = first; unit < last; ++unit) {
            std::uint64_t* unitHistory = historyOf(unit);
            if (stage == Stage::Before && reader.eobRun() == 0)
                clean = {unit, reader.predictors(), unitHistory ? *unitHistory : 0, reader, s.writer.mark()};
            if (stage == Stage::Before && unit == firstTouched) {
                // Back to the last clean point: the stretch starts there.
                reader = clean.reader;
                reader.setEcho(nullptr);
                unit = clean.unit;
                unitHistory = historyOf(unit);
                if (unitHistory)
                    *unitHistory = clean.history;
                if (echo) {
                    s.writer.rewind(clean.written);
                } else {
                    s.writer.append(s.bytes.data() + scan.dataOffset, range.begin - scan.dataOffset);
                    s.writer.copy(s.bytes.data(), std::uint64_t(range.begin) << 3, inFile(reader.position()));
                }
                coder.setPredictors(clean.predictors);
                stage = Stage::Within;
            }
            if (stage == Stage::Within && unit > lastTouched + 1 && reader.eobRun() == 0) {
                if (!coder.finish(runEncoder))
                    return Outcome::LacksCode;
                if (echo)
                    reader.setEcho(&s.writer);
                else
                    copyFrom = inFile(reader.position());
                stage = Stage::After;
            }
            for (const BlockSlot& slot : g.slots) {
                const auto k = std::size_t(slot.scanComponent);
                std::uint64_t scratch = 0;
                std::uint64_t& blockHistory = unitHistory ? *unitHistory : scratch;
                if (!reader.read(k, coders.decoders[k], coders.encoders[k], blockHistory, part)
                    || reader.position() > dataBits)
                    return Outcome::Damaged;
                if (stage != Stage::Within)
                    continue;
                const std::int16_t* coefficients = nullptr;
                if (replaced[std::size_t(unit)]) {
                    const auto [bx, by] = g.blockOf(s.layout, scan, unit, slot);
                    const int component = scan.components[k].component;
                    const FrameComponent& c = s.layout.components[std::size_t(component)];
                    if (bx < c.widthInBlocks && by < c.heightInBlocks)
                        coefficients = s.blocks(component, bx, by);
                }
                if (coefficients) {
                    const int low = scan.approximationLow;
                    if (kind == Kind::DcFirst || kind == Kind::DcRefine)
                        part[0] = coefficients[0] >> low;
                    else
                        for (int z = scan.spectralStart; z <= scan.spectralEnd; ++z)
                            part[std::size_t(z)] = acPart(coefficients[kNaturalOrder[std::size_t(z)]], low);
                }
                if (!coder.write(k, coders.encoders[k], part))
                    return Outcome::LacksCode;
            }
        }
        const bool lastInterval = interval + 1 == g.intervalCount;
        if (echo && stage != Stage::Within) {
            s.writer.padToByte();
            s.writer.append(s.bytes.data() + range.dataEnd, (lastInterval ? scan.dataEnd : range.end) - range.dataEnd);
        } else if (stage == Stage::After && copyFrom) {
            // The rest of this interval's bits, then everything after it.
            s.writer.copy(s.bytes.data(), copyFrom, inFile(reader.position()));
            s.writer.padToByte();
            s.writer.append(s.bytes.data() + range.dataEnd, scan.dataEnd - range.dataEnd);
            copyFrom = 0;
        }
    }
    if (stage == Stage::Within) {
        if (!coder.finish(runEncoder))
            return Outcome::LacksCode;
        s.writer.padToByte();
        s.writer.append(s.bytes.data() + range.dataEnd, scan.dataEnd - range.dataEnd);
    }
    return Outcome::Done;
}

}  // namespace

bool canSpliceProgressive(const Layout& layout)
{
    if (layout.process != 2 || layout.precision != 8 || layout.quantTablesRedefined || layout.width <= 0
        || layout.height <= 0 || layout.scans.empty())
        return false;
    for (const Scan& scan : layout.scans) {
        const bool dc = scan.spectralStart == 0;
        if (scan.irregularData || scan.spectralEnd > 63 || scan.spectralStart > scan.spectralEnd
            || (dc && scan.spectralEnd != 0) || (!dc && scan.components.size() != 1) || scan.approximationLow > 13
            || (scan.approximationHigh != 0 && scan.approximationHigh != scan.approximationLow + 1))
            return false;
        Coders coders;
        if (!buildScanCoders(scan, kindOf(scan), coders))
            return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> spliceProgressive(std::span<const std::uint8_t> bytes, const Layout& layout,
                                                           const std::vector<std::uint8_t>& replacedCells,
                                                           const BlockSource& blocks)
{
    if (!canSpliceProgressive(layout))
        return std::nullopt;
    std::vector<std::uint8_t> out;
    const std::size_t room = bytes.size() + bytes.size() / 8 + 65536;
    platform::reserveLargeBuffer(out, room);
    out.resize(room);
    StuffedWriter writer(out, 0);
    Splice s{bytes, layout, replacedCells, blocks, writer, {}};
    for (const FrameComponent& c : layout.components)
        s.history.emplace_back(std::size_t(c.widthInBlocks) * std::size_t(c.heightInBlocks), 0);
    TableSlots replaced;  // slots holding tables other than the original's in the new file
    std::vector<std::uint64_t> historyBefore;
    std::size_t copied = 0;
    for (const Scan& scan : layout.scans) {
        const Kind kind = kindOf(scan);
        writer.append(bytes.data() + copied, scan.headerOffset - copied);
        const TableSlots slots = slotsOf(scan, kind);
        appendTables(writer, scan, replaced.takeOut(slots), std::nullopt);
        const StuffedWriter::Mark beforeHeader = writer.mark();
        writer.append(bytes.data() + scan.headerOffset, scan.dataOffset - scan.headerOffset);
        std::vector<std::uint64_t>* history =
            kind == Kind::AcFirst || kind == Kind::AcRefine ? &s.history[std::size_t(scan.components[0].component)]
                                                            : nullptr;
        if (history)
            historyBefore = *history;
        Coders coders;
        buildScanCoders(scan, kind, coders);
        Outcome outcome = spliceScan(s, scan, coders, false);
        if (outcome == Outcome::LacksCode) {
            // Again with the scan's tables widened, defined right before it.
            writer.rewind(beforeHeader);
            if (history)
                *history = historyBefore;
            replaced.add(slots);
            for (std::size_t k = 0; k < scan.components.size(); ++k)
                if (!coders.encoders[k].build(widenedSpec(*tableOf(scan, kind, k),
                                                          kind == Kind::DcFirst ? TableUse::Dc : TableUse::ProgressiveAc)))
                    return std::nullopt;
            appendTables(writer, scan, slots, TableUse::ProgressiveAc);
            writer.append(bytes.data() + scan.headerOffset, scan.dataOffset - scan.headerOffset);
            outcome = spliceScan(s, scan, coders, true);
        }
        if (outcome != Outcome::Done)
            return std::nullopt;
        copied = scan.dataEnd;
    }
    writer.append(bytes.data() + copied, bytes.size() - copied);
    out.resize(writer.used());
    return out;
}

}  // namespace files::jpeg
