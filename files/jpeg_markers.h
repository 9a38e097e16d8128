#pragma once

// The marker segments of a JPEG file: the codes, what one segment is, and
// one walk over them that the readers of headers, scans and thumbnails share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace files::jpeg {

inline constexpr std::uint8_t kSoi = 0xD8;
inline constexpr std::uint8_t kEoi = 0xD9;
inline constexpr std::uint8_t kSos = 0xDA;
inline constexpr std::uint8_t kDqt = 0xDB;
inline constexpr std::uint8_t kDri = 0xDD;
inline constexpr std::uint8_t kDht = 0xC4;
inline constexpr std::uint8_t kJpg = 0xC8;
inline constexpr std::uint8_t kDac = 0xCC;
inline constexpr std::uint8_t kApp0 = 0xE0;
inline constexpr std::uint8_t kApp1 = 0xE1;

// SOF0 to SOF15: the frame header, its low nibble the kind of coding.
bool isFrameMarker(std::uint8_t marker);

// A Huffman table as a DHT segment gives it: code counts per length, symbols.
struct HuffmanSpec {
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> symbols;
};

// One segment: 0xFF, the marker, a two-byte length and what it holds.
struct Segment {
    std::uint8_t marker = 0;
    std::size_t offset = 0;  // of the 0xFF right before the marker
    std::size_t length = 0;  // as the segment gives it: the payload's size + 2
    std::span<const std::uint8_t> payload;

    std::size_t end() const { return offset + 2 + length; }
};

// Walks the segments of a file from its SOI marker on. A segment whose
// length is under 2 or runs past the end, a file without SOI or too short
// for one segment, or (for a header) anything but a marker where a segment
// should start, ends the walk as broken.
class SegmentWalker {
public:
    enum class Mode {
        // The header as written: segments one after another with only fill
        // bytes (0xFF) between them; every marker has a length. The walk
        // stops at the first SOS marker, before its length.
        Header,
        // As decoders read a whole file: stray bytes and markers without a
        // length are passed over, SOS segments come like any other (the
        // caller goes on after their data with skipTo), and the walk ends at
        // EOI or at the end of the bytes.
        Tolerant,
    };

    SegmentWalker(std::span<const std::uint8_t> file, Mode mode);

    // The next segment; nothing once the walk has ended.
    std::optional<Segment> next();
    // Whether it ended on a broken segment rather than at its end.
    bool broken() const { return state_ == State::Broken; }
    // Where the walk stands: after a header, the SOS marker's 0xFF.
    std::size_t position() const { return at_; }
    // Goes on from `at` (past a scan's coded data).
    void skipTo(std::size_t at) { at_ = at; }

private:
    enum class State { Walking, Ended, Broken };

    std::optional<Segment> nextInHeader();
    std::optional<Segment> nextTolerant();
    std::optional<Segment> segmentAt(std::size_t offset);
    std::optional<Segment> end(State state);

    std::span<const std::uint8_t> file_;
    Mode mode_;
    std::size_t at_ = 2;
    State state_ = State::Walking;
};

}  // namespace files::jpeg
