// WebP through libwebp: a still picture decodes straight into the bitmap's
// rows; an animation gives its first frame as shown on the canvas.
#include "files/picture_readers.h"

#include "files/reader_support.h"
#include "core/bitmap.h"
#include "core/large_buffer.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace files {

namespace {

constexpr const char* kFormat = "WebP";

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Copies the payload of the first chunk with this four-character code; libwebp numbers chunks from
// 1. The result is empty when there is no such chunk. The iterator is released only after a
// successful lookup, once the bytes have been copied out.
std::vector<std::uint8_t> chunkOf(const WebPDemuxer* demux, const char* fourcc)
{
    WebPChunkIterator chunk;
    std::vector<std::uint8_t> bytes;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) {
        bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return bytes;
}

// A still picture (one frame covering the canvas).
bool decodeStill(std::span<const std::uint8_t> bytes, platform::Bitmap& picture)
{
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK)
        return false;
    // The bitmap has the size of the container's canvas, while these features come from the
    // picture data itself. The two must agree, or a smaller picture would leave part of the bitmap
    // unfilled.
    if (config.input.width != picture.width() || config.input.height != picture.height())
        return false;
    std::vector<std::uint8_t> bgra;
    // With alpha, the pixels need a buffer of their own at 4 bytes each, since the bitmap has room
    // for 3: a picture 100 wide takes 400 bytes a row here. Without alpha, libwebp writes the rows
    // in place, spaced by the bitmap's own stride.
    if (config.input.has_alpha) {
        const std::size_t stride = std::size_t(picture.width()) * 4;
        platform::reserveLargeBuffer(bgra, stride * std::size_t(picture.height()));
        bgra.resize(stride * std::size_t(picture.height()));
        config.output.colorspace = MODE_BGRA;
        config.output.u.RGBA.rgba = bgra.data();
        config.output.u.RGBA.stride = int(stride);
        config.output.u.RGBA.size = bgra.size();
    } else {
        config.output.colorspace = MODE_BGR;
        config.output.u.RGBA.rgba = picture.bits();
        config.output.u.RGBA.stride = picture.stride();
        config.output.u.RGBA.size = picture.byteCount();
    }
    // Makes libwebp write into the memory set above instead of allocating its own, so it must be
    // set before WebPDecode. WebPFreeDecBuffer then leaves that memory alone, and the pixels can
    // still be read after it.
    config.output.is_external_memory = 1;
    const bool decoded = WebPDecode(data, size, &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    if (!decoded)
        return false;
    if (config.input.has_alpha)
        for (int y = 0; y < picture.height(); ++y)
            readers::bgraOverWhite(bgra.data() + std::size_t(y) * std::size_t(picture.width()) * 4, picture.row(y),
                                   picture.width());
    return true;
}

// The first frame of an animation, as laid on the canvas.
bool decodeFirstFrame(std::span<const std::uint8_t> bytes, platform::Bitmap& picture)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return false;
    // Colours not premultiplied by alpha, the same layout that decodeStill hands to bgraOverWhite.
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        return false;
    if (int(info.canvas_width) != picture.width() || int(info.canvas_height) != picture.height())
        return false;
    // The decoder owns the canvas, so the frame is blended into the bitmap before the decoder goes
    // out of scope. Its rows are packed at width * 4 bytes: with a width of 100, row 3 starts at
    // byte 1200.
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        return false;
    for (int y = 0; y < picture.height(); ++y)
        readers::bgraOverWhite(canvas + std::size_t(y) * std::size_t(picture.width()) * 4, picture.row(y),
                               picture.width());
    return true;
}

}  // namespace

Photo decodeWebpPhoto(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const WebPData data{bytes.data(), bytes.size()};
    // Only a whole file demuxes: a cut one is refused here.
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux)
        readers::cannotRead(kFormat, name);
    const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    // Checked before the casts to int that the bitmap needs.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
        readers::cannotRead(kFormat, name);
    platform::checkPictureSize(width, height);

    platform::Bitmap picture(int(width), int(height), platform::PixelFormat::Bgr24);
    const bool decoded = (flags & ANIMATION_FLAG) ? decodeFirstFrame(bytes, picture) : decodeStill(bytes, picture);
    if (!decoded)
        readers::cannotRead(kFormat, name);

    // The container's flags decide which chunks are looked up; a block whose flag is not set stays
    // empty.
    JpegMetadataBlocks blocks;
    if (flags & EXIF_FLAG) {
        const std::vector<std::uint8_t> exif = chunkOf(demux.get(), "EXIF");
        blocks.exif = readers::exifWithoutHeader(exif.data(), exif.size());
    }
    if (flags & XMP_FLAG) {
        // Chunk codes are four characters long, hence the trailing space.
        const std::vector<std::uint8_t> xmp = chunkOf(demux.get(), "XMP ");
        blocks.xmp.assign(xmp.begin(), xmp.end());
    }
    if (flags & ICCP_FLAG)
        blocks.icc = chunkOf(demux.get(), "ICCP");
    // Read in a step of its own: blocks is moved in the call below, and the order in which
    // arguments are evaluated is not fixed.
    const int orientation = readers::orientationOf(blocks);
    return readers::uprightPhoto(std::move(picture), std::move(blocks), orientation);
}

}  // namespace files
