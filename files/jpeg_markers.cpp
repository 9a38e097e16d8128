/*
 * Steps through a JPEG's marker segments without copying, handing out views into the caller's
 * bytes, which must outlive the walker and its segments. The mode picks how the next marker is
 * found; both ways then share one length check, which also moves the position on. Once the walk
 * ends or breaks, that state stays, even after skipTo.
 */
#include "files/jpeg_markers.h"

#include "files/byte_fields.h"

namespace files::jpeg {

namespace {

// RSTn, SOI, TEM and the stuffed zero: markers that stand alone.
bool hasNoLength(std::uint8_t marker)
{
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= kSoi);
}

}  // namespace

bool isFrameMarker(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != kDht && marker != kJpg && marker != kDac;
}

SegmentWalker::SegmentWalker(std::span<const std::uint8_t> file, Mode mode) : file_(file), mode_(mode)
{
    if (file.size() < 4 || file[0] != 0xFF || file[1] != kSoi)
        state_ = State::Broken;
}

std::optional<Segment> SegmentWalker::next()
{
    if (state_ != State::Walking)
        return std::nullopt;
    return mode_ == Mode::Header ? nextInHeader() : nextTolerant();
}

std::optional<Segment> SegmentWalker::nextInHeader()
{
    while (at_ + 1 < file_.size() && file_[at_] == 0xFF && file_[at_ + 1] == 0xFF)
        ++at_;  // fill bytes before a marker
    // Four bytes cover the marker and its length, so an SOS with fewer left counts as broken, not
    // ended.
    if (at_ + 4 > file_.size() || file_[at_] != 0xFF)
        return end(State::Broken);
    if (file_[at_ + 1] == kSos)
        return end(State::Ended);
    return segmentAt(at_);
}

std::optional<Segment> SegmentWalker::nextTolerant()
{
    const std::size_t size = file_.size();
    while (at_ < size) {
        if (file_[at_] != 0xFF) {  // stray bytes, as decoders skip them
            ++at_;
            continue;
        }
        std::size_t code = at_;
        while (code < size && file_[code] == 0xFF)
            ++code;
        if (code >= size || file_[code] == kEoi)
            break;
        if (hasNoLength(file_[code])) {
            at_ = code + 1;
            continue;
        }
        // After several 0xFF the last one counts as the segment's start, so its length lies at
        // offset + 2.
        return segmentAt(code - 1);
    }
    return end(State::Ended);
}

std::optional<Segment> SegmentWalker::segmentAt(std::size_t offset)
{
    const std::optional<std::uint32_t> length = ByteFields(file_, ByteOrder::BigEndian).u16(offset + 2);
    // A length of 2 is an empty payload; less would wrap the subtraction below. Length 16 gives 14
    // payload bytes and ends at offset + 18.
    if (!length || *length < 2 || file_.size() - offset - 2 < *length)
        return end(State::Broken);
    Segment segment;
    segment.marker = file_[offset + 1];
    segment.offset = offset;
    segment.length = *length;
    segment.payload = file_.subspan(offset + 4, *length - 2);
    // After an SOS segment this is where its coded data starts.
    at_ = segment.end();
    return segment;
}

std::optional<Segment> SegmentWalker::end(State state)
{
    state_ = state;
    return std::nullopt;
}

}  // namespace files::jpeg
