/*
 * Reads and writes two kinds of segment payload that are too large for one JPEG segment: extended
 * XMP and Photoshop resources. For XMP, the main packet names a GUID, and only chunks carrying
 * that GUID are joined, by their offsets; splitting goes the other way and derives the GUID from
 * the packet's own bytes. Photoshop data has no offsets, so cleaning walks one contiguous block
 * and the segments made from it must stay in order. Nothing is shared between calls, and data that
 * fails a check gives an empty or shortened result, not an error.
 */
#include "files/jpeg_segments.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstring>
#include <map>

namespace files::jpeg {

namespace {

// Big-endian read without a bounds check: the caller must ensure that at + 4 lies within bytes.
std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // Each byte is widened before its shift, as a byte promoted to int could overflow when shifted
    // by 24.
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8
           | std::uint32_t(bytes[at + 3]);
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.insert(out.end(), {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
                           std::uint8_t(value)});
}

bool isGuid(std::string_view text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}

// Chunks of at most this much data, as the XMP toolkit writes them.
constexpr std::size_t kExtendedChunkData = 65000;
// A segment's two-byte length counts itself, leaving 65533 bytes of payload; less the 14-byte
// header, that is 65519 bytes of resources.
constexpr std::size_t kPhotoshopSegmentData = 65533 - kPhotoshopHeader.size();

}  // namespace

bool startsWith(std::span<const std::uint8_t> payload, std::string_view header)
{
    return payload.size() >= header.size() && std::memcmp(payload.data(), header.data(), header.size()) == 0;
}

std::string extendedXmpGuid(std::string_view packet)
{
    return QCryptographicHash::hash(QByteArrayView(packet.data(), qsizetype(packet.size())),
                                     QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

std::string namedExtension(std::string_view mainPacket)
{
    // As an attribute (HasExtendedXMP="...") or an element (>...<).
    const std::size_t at = mainPacket.find("HasExtendedXMP");
    if (at == std::string_view::npos)
        return {};
    const std::size_t start = mainPacket.find_first_of("\">", at);
    // The delimiter and all 32 digits must fit: start + 33 is the position just past the GUID.
    if (start == std::string_view::npos || start + 33 > mainPacket.size())
        return {};
    const std::string_view guid = mainPacket.substr(start + 1, 32);
    return isGuid(guid) ? std::string(guid) : std::string();
}

std::string joinExtendedXmp(const std::vector<std::span<const std::uint8_t>>& chunks, std::string_view mainPacket)
{
    const std::string guid = namedExtension(mainPacket);
    if (guid.empty())
        return {};
    std::map<std::uint32_t, std::span<const std::uint8_t>> parts;
    std::uint32_t length = 0;
    for (const std::span<const std::uint8_t> chunk : chunks) {
        // The size test comes first, so the GUID comparison and both number reads below stay
        // inside the chunk. The comparison is case-sensitive.
        if (chunk.size() < kExtendedXmpChunkHeader || !startsWith(chunk, kExtendedXmpHeader)
            || std::memcmp(chunk.data() + kExtendedXmpHeader.size(), guid.data(), 32) != 0)
            continue;
        const std::uint32_t full = u32At(chunk, kExtendedXmpHeader.size() + 32);
        if (length != 0 && full != length)
            return {};
        length = full;
        // The map sorts chunks by offset, whatever order they came in; a repeated offset replaces
        // the earlier data.
        parts[u32At(chunk, kExtendedXmpHeader.size() + 36)] = chunk.subspan(kExtendedXmpChunkHeader);
    }
    if (length == 0 || length > 64u * 1024 * 1024)
        return {};
    std::string packet;
    for (const auto& [offset, data] : parts) {
        // In sorted order each chunk must begin exactly where the joined data ends, so a gap or an
        // overlap gives up the whole packet.
        if (offset != packet.size() || packet.size() + data.size() > length)
            return {};
        packet.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    return packet.size() == length ? packet : std::string();
}

std::vector<std::vector<std::uint8_t>> extendedXmpChunks(std::string_view packet)
{
    std::vector<std::vector<std::uint8_t>> chunks;
    const std::string guid = extendedXmpGuid(packet);
    // A packet of 150000 bytes gives chunks of 65000, 65000 and 20000 bytes at offsets 0, 65000
    // and 130000; an empty one gives none.
    for (std::size_t offset = 0; offset < packet.size(); offset += kExtendedChunkData) {
        const std::size_t size = std::min(kExtendedChunkData, packet.size() - offset);
        std::vector<std::uint8_t> chunk(kExtendedXmpHeader.begin(), kExtendedXmpHeader.end());
        chunk.insert(chunk.end(), guid.begin(), guid.end());
        putU32(chunk, std::uint32_t(packet.size()));
        putU32(chunk, std::uint32_t(offset));
        chunk.insert(chunk.end(), packet.begin() + std::ptrdiff_t(offset),
                     packet.begin() + std::ptrdiff_t(offset + size));
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::vector<std::uint8_t> cleanedPhotoshopResources(std::span<const std::uint8_t> resources, bool removeLocation)
{
    std::vector<std::uint8_t> kept;
    std::size_t at = 0;
    // Twelve bytes is the smallest resource: signature 4, id 2, empty name 2, size 4.
    while (at + 12 <= resources.size()) {
        // Signature, id, a Pascal name padded to an even size, data size, data padded to even.
        const std::size_t nameSize = (1 + std::size_t(resources[at + 6]) + 1) & ~std::size_t(1);
        const std::size_t sizeAt = at + 6 + nameSize;
        if (std::memcmp(resources.data() + at, "8BIM", 4) != 0 || sizeAt + 4 > resources.size())
            break;
        const std::size_t dataSize = u32At(resources, sizeAt);
        const std::size_t end = sizeAt + 4 + ((dataSize + 1) & ~std::size_t(1));
        // The first test keeps a huge size from wrapping the sum in end where size_t is 32 bits.
        // The second lets odd-sized data lack its padding byte at the very end.
        if (dataSize > resources.size() || end > resources.size() + (dataSize & 1))
            break;
        const int id = resources[at + 4] << 8 | resources[at + 5];
        const bool thumbnail = id == 0x0409 || id == 0x040C;
        const bool mayLocate = id == 0x0422 || id == 0x0423 || id == 0x0424;
        if (!thumbnail && !(removeLocation && mayLocate)) {
            kept.insert(kept.end(), resources.begin() + std::ptrdiff_t(at),
                        resources.begin() + std::ptrdiff_t(std::min(end, resources.size())));
            if (end > resources.size())
                kept.push_back(0);  // the padding a writer left off at the very end
        }
        at = end;
    }
    return kept;
}

std::vector<std::vector<std::uint8_t>> photoshopSegments(std::span<const std::uint8_t> resources)
{
    std::vector<std::vector<std::uint8_t>> segments;
    // The cut ignores resource boundaries, so one resource may run on into the next segment.
    for (std::size_t offset = 0; offset < resources.size(); offset += kPhotoshopSegmentData) {
        const std::size_t size = std::min(kPhotoshopSegmentData, resources.size() - offset);
        std::vector<std::uint8_t> segment(kPhotoshopHeader.begin(), kPhotoshopHeader.end());
        segment.insert(segment.end(), resources.begin() + std::ptrdiff_t(offset),
                       resources.begin() + std::ptrdiff_t(offset + size));
        segments.push_back(std::move(segment));
    }
    return segments;
}

}  // namespace files::jpeg
