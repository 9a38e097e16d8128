#pragma once

// The header segments a photo carries besides Exif, the main XMP packet and
// the colour profile: the extended XMP packet split over APP1 segments,
// Photoshop's image resources (IPTC among them) in APP13 and the
// multi-picture index in APP2. How they are recognised, joined, cleaned and
// split again.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace files::jpeg {

inline constexpr std::string_view kExtendedXmpHeader{"http://ns.adobe.com/xmp/extension/\0", 35};
inline constexpr std::string_view kPhotoshopHeader{"Photoshop 3.0\0", 14};
inline constexpr std::string_view kMpfHeader{"MPF\0", 4};
inline constexpr std::uint8_t kApp2 = 0xE2;
inline constexpr std::uint8_t kApp13 = 0xED;
inline constexpr std::uint8_t kCom = 0xFE;

bool startsWith(std::span<const std::uint8_t> payload, std::string_view header);

// An extended XMP chunk's payload: header, GUID (32 hex digits), the whole
// packet's length and this chunk's offset (big-endian), then the data.
inline constexpr std::size_t kExtendedXmpChunkHeader = kExtendedXmpHeader.size() + 32 + 8;

// The GUID that names an extended packet: its MD5 digest in upper-case hex.
std::string extendedXmpGuid(std::string_view packet);

// The GUID that the main packet names as its extension
// (xmpNote:HasExtendedXMP), or empty.
std::string namedExtension(std::string_view mainPacket);

// The extended packet joined from chunk payloads (any order); empty unless
// chunks of the GUID that `mainPacket` names cover it whole.
std::string joinExtendedXmp(const std::vector<std::span<const std::uint8_t>>& chunks, std::string_view mainPacket);

// The chunk payloads that carry `packet`, named by its GUID.
std::vector<std::vector<std::uint8_t>> extendedXmpChunks(std::string_view packet);

// Photoshop's resources without the thumbnail ones (0x0409, 0x040C) and,
// with removeLocation, without the Exif and XMP copies that may carry a
// position (0x0422, 0x0423, 0x0424). Resources after a damaged one are left
// out: what cannot be read cannot be vouched for.
std::vector<std::uint8_t> cleanedPhotoshopResources(std::span<const std::uint8_t> resources, bool removeLocation);

// APP13 payloads that carry `resources`.
std::vector<std::vector<std::uint8_t>> photoshopSegments(std::span<const std::uint8_t> resources);

}  // namespace files::jpeg
