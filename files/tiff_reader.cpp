// TIFF through libtiff's RGBA interface, which takes every photometric kind,
// bit depth and sample layout that a scanner or camera writes. Its Exif is
// rebuilt from the file's tags by Exiv2, without the tags that describe the
// TIFF's own picture data.
#include "files/picture_readers.h"

#include "files/exiv2_compat.h"
#include "files/reader_support.h"
#include "core/bitmap.h"
#include "core/large_buffer.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace files {

namespace {

constexpr const char* kFormat = "TIFF";

struct Source {
    std::span<const std::uint8_t> bytes;
    toff_t at = 0;
    // Errors libtiff reported: it goes on after some (a damaged colour map
    // read as gray), but a damaged file must not open as another picture.
    int errors = 0;
};

int countError(TIFF*, void* source, const char*, const char*, va_list)
{
    ++static_cast<Source*>(source)->errors;
    return 1;
}

// libtiff goes on after a tag that could not be read, with a warning; where
// the pixels depend on that tag the picture would come out wrong.
int countPictureWarning(TIFF*, void* source, const char*, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::string message(text);
    for (const char* tag : {"ColorMap", "StripOffsets", "StripByteCounts", "TileOffsets", "TileByteCounts",
                            "BitsPerSample", "SamplesPerPixel", "Photometric", "ExtraSamples", "SampleFormat"})
        if (message.find(tag) != std::string::npos)
            ++static_cast<Source*>(source)->errors;
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

tmsize_t readSource(thandle_t handle, void* out, tmsize_t count)
{
    auto* source = static_cast<Source*>(handle);
    if (count < 0 || source->at >= source->bytes.size())
        return 0;
    const std::size_t n = std::min<std::size_t>(std::size_t(count), source->bytes.size() - source->at);
    std::memcpy(out, source->bytes.data() + source->at, n);
    source->at += n;
    return tmsize_t(n);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seekSource(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<Source*>(handle);
    const toff_t size = source->bytes.size();
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = source->at;
    else if (whence == SEEK_END)
        base = size;
    // Offsets come from the file: beyond the end they are kept, reads there give nothing.
    if (offset > ~toff_t(0) - base)
        return toff_t(-1);
    source->at = base + offset;
    return source->at;
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t sizeOfSource(thandle_t handle)
{
    return static_cast<Source*>(handle)->bytes.size();
}

int mapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Tags that describe the TIFF's own strips, samples and blocks: in a JPEG
// they would be wrong, and the XMP packet and the profile travel apart.
constexpr const char* kPictureDataTags[] = {
    "Exif.Image.NewSubfileType", "Exif.Image.SubfileType", "Exif.Image.ImageWidth", "Exif.Image.ImageLength",
    "Exif.Image.BitsPerSample", "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation",
    "Exif.Image.FillOrder", "Exif.Image.StripOffsets", "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts", "Exif.Image.PlanarConfiguration", "Exif.Image.Predictor",
    "Exif.Image.ColorMap", "Exif.Image.TileWidth", "Exif.Image.TileLength", "Exif.Image.TileOffsets",
    "Exif.Image.TileByteCounts", "Exif.Image.SubIFDs", "Exif.Image.ExtraSamples", "Exif.Image.SampleFormat",
    "Exif.Image.JPEGTables", "Exif.Image.YCbCrSubSampling", "Exif.Image.YCbCrPositioning",
    "Exif.Image.XMLPacket", "Exif.Image.InterColorProfile", "Exif.Image.JPEGInterchangeFormat",
    "Exif.Image.JPEGInterchangeFormatLength", "Exif.Image.ImageResources", "Exif.Image.IPTCNAA",
};

std::vector<std::uint8_t> exifOfTiff(std::span<const std::uint8_t> bytes) noexcept
{
    try {
        if (bytes.size() > 0xFFFFFFFFu)
            return {};
        Exiv2::ExifData exif;
        Exiv2::IptcData iptc;
        Exiv2::XmpData xmp;
        const Exiv2::ByteOrder order =
            Exiv2::TiffParser::decode(exif, iptc, xmp, bytes.data(), std::uint32_t(bytes.size()));
        if (order == Exiv2::invalidByteOrder)
            return {};
        for (const char* key : kPictureDataTags) {
            const auto found = exif.findKey(Exiv2::ExifKey(key));
            if (found != exif.end())
                exif.erase(found);
        }
        // Pages after the first are not opened.
        for (auto it = exif.begin(); it != exif.end();) {
            if (it->groupName().rfind("SubImage", 0) == 0 || it->groupName() == "Thumbnail")
                it = exif.erase(it);
            else
                ++it;
        }
        if (exif.empty())
            return {};
        Exiv2::Blob encoded;
        Exiv2::ExifParser::encode(encoded, order, exif);
        if (encoded.size() > kMaxExifBytes)
            return {};
        return encoded;
    } catch (...) {
        return {};
    }
}

JpegMetadataBlocks blocksOf(TIFF* tiff, std::span<const std::uint8_t> bytes)
{
    JpegMetadataBlocks blocks;
    std::uint32_t size = 0;
    void* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &size, &data) && data && size > 0)
        blocks.xmp.assign(static_cast<const char*>(data), size);
    size = 0;
    data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &data) && data && size > 0)
        blocks.icc.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    blocks.exif = exifOfTiff(bytes);
    return blocks;
}

}  // namespace

Photo decodeTiffPhoto(std::span<const std::uint8_t> bytes, const std::string& name)
{
    Source source{bytes, 0, 0};
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        readers::cannotRead(kFormat, name);
    // libtiff's own errors and warnings would go to stderr.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), countError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), countPictureWarning, &source);
    // No single block beyond what the largest picture's strips could need.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(platform::kMaxPixels) * 8);
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("picture", "rm", &source, readSource, writeNothing,
                                                                   seekSource, closeNothing, sizeOfSource, mapNothing,
                                                                   unmapNothing, options.get()));
    if (!tiff || source.errors > 0)
        readers::cannotRead(kFormat, name);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)
        || width == 0 || height == 0)
        readers::cannotRead(kFormat, name);
    platform::checkPictureSize(width, height);

    char message[1024] = {};
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tiff.get(), message) || !TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
        readers::cannotRead(kFormat, name);
    // In the order stored: the turn is made below, as the orientation says.
    const int orientation = image.orientation;
    image.req_orientation = image.orientation;
    // Colour comes premultiplied by alpha, except gray with unassociated
    // alpha, which libtiff passes on as stored.
    const bool premultiplied = !(image.alpha == EXTRASAMPLE_UNASSALPHA
                                 && (image.photometric == PHOTOMETRIC_MINISBLACK
                                     || image.photometric == PHOTOMETRIC_MINISWHITE));
    std::vector<std::uint8_t> raster;
    const std::size_t rasterBytes = std::size_t(width) * height * 4;
    platform::reserveLargeBuffer(raster, rasterBytes);
    raster.resize(rasterBytes);
    const int got = TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(raster.data()), width, height);
    TIFFRGBAImageEnd(&image);
    if (!got || source.errors > 0)
        readers::cannotRead(kFormat, name);

    // A,B,G,R words: over white, each colour gains what the alpha leaves.
    platform::Bitmap picture(int(width), int(height), platform::PixelFormat::Bgr24);
    std::vector<std::uint8_t> bgra(premultiplied ? 0 : std::size_t(width) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t* in = reinterpret_cast<const std::uint32_t*>(raster.data()) + std::size_t(y) * width;
        std::uint8_t* out = picture.row(int(y));
        if (!premultiplied) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t pixel = in[x];
                bgra[x * 4 + 0] = std::uint8_t(TIFFGetB(pixel));
                bgra[x * 4 + 1] = std::uint8_t(TIFFGetG(pixel));
                bgra[x * 4 + 2] = std::uint8_t(TIFFGetR(pixel));
                bgra[x * 4 + 3] = std::uint8_t(TIFFGetA(pixel));
            }
            readers::bgraOverWhite(bgra.data(), out, int(width));
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x, out += 3) {
            const std::uint32_t pixel = in[x];
            const int rest = 255 - int(TIFFGetA(pixel));
            out[0] = std::uint8_t(std::min(255, int(TIFFGetB(pixel)) + rest));
            out[1] = std::uint8_t(std::min(255, int(TIFFGetG(pixel)) + rest));
            out[2] = std::uint8_t(std::min(255, int(TIFFGetR(pixel)) + rest));
        }
    }
    raster = {};
    return readers::uprightPhoto(std::move(picture), blocksOf(tiff.get(), bytes), orientation);
}

}  // namespace files
