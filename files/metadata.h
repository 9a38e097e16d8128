#pragma once

// What a photo carries besides its pixels: its Exif data (date, camera,
// location, orientation), its XMP packet and its colour profile. Kept from
// opening a JPEG to saving it, so that a captioned photo keeps them.
#include "files/jpeg_codec.h"
#include "core/bitmap.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace files {

struct PhotoMetadata {
    // The blocks as the file held them: Exif only when it could be read,
    // an XMP packet even when it cannot be parsed (it is kept as it came).
    JpegMetadataBlocks blocks;
    // How the stored picture is to be turned to be shown (Exif values 1 to 8).
    int orientation = 1;

    bool empty() const { return blocks.empty(); }
};

// The metadata that blocks read from any kind of file give: the blocks that
// hold together and the orientation they name. Never fails.
PhotoMetadata photoMetadataFromBlocks(JpegMetadataBlocks found) noexcept;

// The metadata of a JPEG file's bytes. Never fails: a block that does not
// hold together is left out, a value out of range reads as orientation 1,
// and a file without any gives an empty value.
PhotoMetadata readPhotoMetadata(std::span<const std::uint8_t> jpeg) noexcept;

// The blocks to save with the upright picture of width x height: the Exif
// data with orientation 1, the new pixel dimensions and no thumbnail (it
// would show the picture without its caption); the XMP packet with
// tiff:Orientation 1 (one that cannot be parsed as it came); the colour
// profile, the extended XMP packet, Photoshop's resources without their
// thumbnail, and the comments, as they were. With removeLocation every
// position is left out: Exif GPS data, XMP GPS properties wherever they
// stand (Iptc4xmpExt:LocationCreated and LocationShown too), an XMP packet
// that cannot be parsed, and the Exif and XMP copies among Photoshop's
// resources. A block that cannot be made so is left out.
JpegMetadataBlocks metadataForSaving(const PhotoMetadata& metadata, int width, int height,
                                     bool removeLocation) noexcept;

// The blocks to save with the stored picture's blocks kept: as
// metadataForSaving for the stored picture of storedWidth x storedHeight,
// but the orientation (Exif and XMP) stays as it was, since the picture is
// still stored so.
JpegMetadataBlocks metadataForKeepingBlocks(const PhotoMetadata& metadata, int storedWidth, int storedHeight,
                                            bool removeLocation) noexcept;

// `jpeg` with its Exif and XMP segments replaced by those of `blocks`: the
// new ones stand where the first old one stood, or after the SOI marker and
// any APP0 segments when there was none; an empty block is left out. The
// extended XMP and Photoshop segments are written anew where `blocks` holds
// them otherwise (left out when empty); the multi-picture index (APP2 MPF)
// and everything after the picture's EOI marker (the previews it indexes)
// are dropped. Every other byte stays as it was, the colour profile's
// segments and the comments too. Raises SpliceError (BrokenSegments) when
// the segments before the picture data do not hold together.
std::vector<std::uint8_t> withExifAndXmp(std::span<const std::uint8_t> jpeg, const JpegMetadataBlocks& blocks);
// The same file handed to `sink`: the new header, then the rest of `jpeg`
// as it stands, never copied whole.
void writeWithExifAndXmp(std::span<const std::uint8_t> jpeg, const JpegMetadataBlocks& blocks, ByteSink& sink);

// What the Exif data says of the shot, each as written there with the
// padding cut off; empty where it says nothing.
struct ShotDetails {
    std::string dateTimeOriginal;  // "YYYY:MM:DD HH:MM:SS"
    std::string make;
    std::string model;
    friend bool operator==(const ShotDetails&, const ShotDetails&) = default;
};
ShotDetails readShotDetails(const PhotoMetadata& metadata) noexcept;

// The camera's name from its make and model: the model alone when it starts
// with the make (as many do), else both; empty when neither is known.
std::string cameraName(const std::string& make, const std::string& model);

// A photo opened: its picture turned upright and its metadata.
struct Photo {
    platform::Bitmap picture;
    PhotoMetadata metadata;
};
using JpegPhoto = Photo;

// Decodes a JPEG as decodeJpeg does, then turns it upright. Fails only where
// decodeJpeg fails; the metadata never makes it fail.
JpegPhoto decodeJpegPhoto(std::span<const std::uint8_t> jpeg);

// Reads a JPEG file; "Cannot open file %s" if it cannot be read.
JpegPhoto loadJpegPhoto(const std::string& path);

}  // namespace files
