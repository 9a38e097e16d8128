/*
 * Encodes small pictures held as interleaved samples into PNG, WebP, animated WebP, TIFF and HEIF
 * files, with optional metadata, and returns the bytes. blockPicture supplies a picture with known
 * colours, and expectedRgb tells what a pixel should look like once it is laid over white. Palette
 * PNG, WebP and 8-bit HEIF share the conversion in rgba8, while the other PNG and TIFF forms write
 * the samples at their own depth. TIFF goes through a temporary file, the others are written
 * straight to memory. Encoder failures that are checked become std::runtime_error.
 */
#include "tests/support/picture_makers.h"

#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

// x265 keeps a few blocks of its own until the process ends; under the
// sanitizers they would count as leaks of whoever encoded a HEIC.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by name, so it has C linkage and stands outside the
    // namespace.
    return "leak:libx265.so\n";
}

namespace testing_support {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Scales 0..65535 to 0..255, rounding to the nearest: 25828 (100 * 257 + 128) gives 100 and 25830
// gives 101. Samples of another depth are taken as 8-bit values already.
std::uint8_t to8(const SourcePicture& picture, std::uint16_t value)
{
    return picture.depth == 16 ? std::uint8_t((unsigned(value) * 255 + 32767) / 65535) : std::uint8_t(value);
}

// 8-bit R, G, B, A of a pixel.
std::array<std::uint8_t, 4> rgba8(const SourcePicture& picture, int x, int y)
{
    const auto sample = [&](int c) { return to8(picture, picture.at(x, y, c)); };
    // Gray is repeated in the three colours, and a picture without alpha counts as opaque.
    switch (picture.channels) {
    case 1: return {sample(0), sample(0), sample(0), 255};
    case 2: return {sample(0), sample(0), sample(0), sample(1)};
    case 3: return {sample(0), sample(1), sample(2), 255};
    default: return {sample(0), sample(1), sample(2), sample(3)};
    }
}

// Rows come without padding, so a row is width * 4 bytes long, the stride that the WebP importers
// are given.
Bytes rgbaRows(const SourcePicture& picture)
{
    Bytes rows;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const auto pixel = rgba8(picture, x, y);
            rows.insert(rows.end(), pixel.begin(), pixel.end());
        }
    return rows;
}

bool hasAlpha(const SourcePicture& picture)
{
    return picture.channels == 2 || picture.channels == 4;
}

// ---- PNG ----

struct PngJob {
    // Only pointers to what makePng owns: libpng leaves writePng by a long jump on an error, and
    // vectors local to that function could then miss their destructors.
    const SourcePicture* picture;
    const Extras* extras;
    const PngOptions* options;
    Bytes* out;
    std::vector<png_color>* palette;
    // Empty for a picture without alpha, which leaves out the tRNS chunk.
    std::vector<png_byte>* paletteAlpha;
    std::vector<png_bytep>* rows;
};

void writeToBytes(png_structp png, png_bytep data, png_size_t size)
{
    // The pointer that png_set_write_fn was given, here the output vector.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flushNothing(png_structp) {}

// What is set before png_write_info lands ahead of the picture data; what is set after the picture
// is written by png_write_end. The caller picks the place by when it calls this.
void setTexts(png_structp png, png_infop info, const Extras& extras)
{
    if (!extras.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(extras.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(extras.exif.data())));
    if (!extras.xmp.empty()) {
        png_text text{};
        // An iTXt entry has its length in itxt_length, not text_length. Zeroing the struct leaves
        // the language and the translated keyword null, which libpng takes as empty.
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("XML:com.adobe.xmp");
        text.text = const_cast<char*>(extras.xmp.c_str());
        text.itxt_length = extras.xmp.size();
        png_set_text(png, info, &text, 1);
    }
}

bool writePng(const PngJob& job)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng's errors in the calls below come back here, and both structs are released before
    // failure is reported.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const SourcePicture& picture = *job.picture;
    png_set_write_fn(png, job.out, writeToBytes, flushNothing);
    // Indexed by the number of channels, 1 to 4; the entry at 0 only fills the gap.
    static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    const int type = job.options->palette ? PNG_COLOR_TYPE_PALETTE : types[picture.channels];
    // A palette picture is written with 8 bits whatever the source depth, because its pixels are
    // one-byte indices.
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height),
                 job.options->palette ? 8 : picture.depth, type,
                 job.options->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The profile stays out of setTexts because iCCP must come before the palette and the picture
    // data, even when the other metadata goes last.
    if (!job.extras->icc.empty())
        png_set_iCCP(png, info, "test profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(job.extras->icc.data()), png_uint_32(job.extras->icc.size()));
    if (job.options->palette) {
        png_set_PLTE(png, info, job.palette->data(), int(job.palette->size()));
        if (!job.paletteAlpha->empty())
            png_set_tRNS(png, info, job.paletteAlpha->data(), int(job.paletteAlpha->size()), nullptr);
    }
    if (!job.options->metadataAfterPicture)
        setTexts(png, info, *job.extras);
    png_write_info(png, info);
    // Needs the pointers to every row at once, since an interlaced picture is written in seven
    // passes over the rows; libpng runs the passes itself.
    png_write_image(png, job.rows->data());
    if (job.options->metadataAfterPicture)
        setTexts(png, info, *job.extras);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- TIFF ----

std::string temporaryName()
{
    // mkstemp replaces the six X characters in place and creates the file, which reserves the
    // name. Only the name is needed, so the descriptor is closed and libtiff opens the file again.
    char name[] = "/tmp/pc_pictureXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("no temporary file");
    close(fd);
    return name;
}

Bytes readAndRemove(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stream is still open at this point, which POSIX allows; the bytes have been read
    // already.
    std::remove(name.c_str());
    return bytes;
}

// ---- HEIF ----

heif_error writeHeif(heif_context*, const void* data, size_t size, void* userdata)
{
    // The pointer handed to heif_context_write. Appending keeps the result right even if the data
    // arrives in several pieces.
    auto* out = static_cast<Bytes*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

void check(heif_error error)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string("libheif: ") + error.message);
}

// The picture as interleaved RGB or RGBA, with gray spread over the three colours. The caller
// releases the image.
heif_image* heifImageOf(const SourcePicture& picture)
{
    const bool alpha = hasAlpha(picture);
    const bool deep = picture.depth == 16;  // coded with 10 bits, as HDR photos are
    heif_image* image = nullptr;
    // The layout must agree with the depth of the plane added below: 10-bit samples take two
    // bytes, low byte first.
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    check(heif_image_create(picture.width, picture.height, heif_colorspace_RGB, chroma, &image));
    check(heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, deep ? 10 : 8));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // Rows are stride bytes apart, which can be more than the pixels need. In a deep
            // picture with alpha, pixel 3 starts 3 * 4 * 2 = 24 bytes into its row.
            std::uint8_t* out = plane + std::size_t(y) * std::size_t(stride) + std::size_t(x * channels * (deep ? 2 : 1));
            if (!deep) {
                const auto pixel = rgba8(picture, x, y);
                // Without alpha this copies three of the four bytes, leaving out the 255.
                std::memcpy(out, pixel.data(), std::size_t(channels));
                continue;
            }
            for (int c = 0; c < channels; ++c) {
                // In a gray picture the three colours read sample 0 and the alpha reads sample 1.
                const int source = picture.channels <= 2 ? (c < 3 ? 0 : 1) : c;
                // Rounds 16 bits to 10: 32768 becomes 512, stored as the bytes 0 and 2, and 65535
                // becomes 1023.
                const unsigned value = (unsigned(picture.at(x, y, source)) * 1023 + 32767) / 65535;
                out[c * 2] = std::uint8_t(value & 0xFF);
                out[c * 2 + 1] = std::uint8_t(value >> 8);
            }
        }
    return image;
}

}  // namespace

// Channels and depth change only how the blocks are stored, not which colour a block starts from,
// so pictures of different kinds can be compared.
SourcePicture blockPicture(int width, int height, int channels, int depth)
{
    SourcePicture picture{width, height, channels, depth, {}};
    // Sixteen distinct colours in a 4 x 4 grid of blocks.
    static const unsigned colours[16][4] = {
        {255, 0, 0, 255},     {0, 255, 0, 255},     {0, 0, 255, 255},     {255, 255, 255, 255},
        {0, 0, 0, 255},       {200, 100, 50, 128},  {30, 160, 220, 0},    {250, 240, 10, 64},
        {128, 128, 128, 200}, {60, 30, 90, 255},    {10, 200, 120, 255},  {90, 90, 240, 32},
        {240, 120, 180, 255}, {20, 20, 20, 100},    {180, 220, 140, 255}, {110, 60, 10, 255},
    };
    picture.samples.reserve(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer division picks the block: in an 8 x 8 picture, x = 5, y = 3 is column 2 of
            // row 1, so entry 6. The index stays below 16 for any size, as x < width and y <
            // height.
            const unsigned* colour = colours[(y * 4 / height) * 4 + x * 4 / width];
            // 16-bit samples that are not a multiple of 257 test the rounding.
            const auto scaled = [&](unsigned v) {
                // An added 100 rounds back to v and an added 130 rounds up to v + 1: 200 becomes
                // 51530, which reads as 201 in 8 bits. The cap is for 255, where adding 100 would
                // pass 65535.
                return std::uint16_t(depth == 16 ? std::min(65535u, v * 257 + (v % 3 == 0 ? 100 : v % 3 == 1 ? 0 : 130)) : v);
            };
            // The weights add up to 10, so white stays 255; the colour 200, 100, 50 gives 1200 /
            // 10 = 120.
            const unsigned gray = (colour[0] * 3 + colour[1] * 5 + colour[2] * 2) / 10;
            switch (channels) {
            case 1: picture.samples.push_back(scaled(gray)); break;
            case 2: picture.samples.insert(picture.samples.end(), {scaled(gray), scaled(colour[3])}); break;
            case 3:
                picture.samples.insert(picture.samples.end(), {scaled(colour[0]), scaled(colour[1]), scaled(colour[2])});
                break;
            default:
                picture.samples.insert(picture.samples.end(),
                                       {scaled(colour[0]), scaled(colour[1]), scaled(colour[2]), scaled(colour[3])});
            }
        }
    return picture;
}

// The pixel as 0xRRGGBB after blending over white. makeTiff builds its palette from the same
// values, because a TIFF colour map has no alpha.
std::uint32_t expectedRgb(const SourcePicture& picture, int x, int y)
{
    const auto pixel = rgba8(picture, x, y);
    // Blends with rounding: 200 at alpha 128 gives (25600 + 32385 + 127) / 255 = 227. Alpha 0
    // gives plain white and 255 leaves the colour as it is.
    const auto over = [&](unsigned c) { return (c * pixel[3] + 255 * (255 - pixel[3]) + 127) / 255; };
    return (over(pixel[0]) << 16) | (over(pixel[1]) << 8) | over(pixel[2]);
}

// Prepares the bytes, palette and row pointers that writePng only refers to, so they have to live
// until it returns. The height must not be 0.
std::vector<std::uint8_t> makePng(const SourcePicture& picture, const Extras& extras, const PngOptions& options)
{
    Bytes pixels;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    if (options.palette) {
        std::map<std::array<std::uint8_t, 4>, int> indices;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const auto pixel = rgba8(picture, x, y);
                // A colour met for the first time gets the next free number; a known one keeps its
                // own. Pixels that differ only in alpha get separate entries. The index is stored
                // in a byte, so the picture may have at most 256 of them.
                auto [found, added] = indices.emplace(pixel, int(indices.size()));
                if (added) {
                    palette.push_back(png_color{pixel[0], pixel[1], pixel[2]});
                    paletteAlpha.push_back(pixel[3]);
                }
                pixels.push_back(std::uint8_t(found->second));
            }
        if (!hasAlpha(picture))
            paletteAlpha.clear();
    } else {
        for (std::uint16_t sample : picture.samples) {
            // PNG stores 16-bit samples with the high byte first: 51530 is written as 0xC9, 0x4A.
            if (picture.depth == 16)
                pixels.push_back(std::uint8_t(sample >> 8));
            pixels.push_back(std::uint8_t(sample & 0xFF));
        }
    }
    // Taken from the data, so it fits each form: 5 x 2 RGB pixels at 16 bits are 60 bytes, 30 a
    // row. The pointers are collected only now because growing the vector could have moved the
    // bytes.
    const std::size_t rowBytes = pixels.size() / std::size_t(picture.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < picture.height; ++y)
        rows.push_back(pixels.data() + std::size_t(y) * rowBytes);
    Bytes out;
    const PngJob job{&picture, &extras, &options, &out, &palette, &paletteAlpha, &rows};
    if (!writePng(job))
        throw std::runtime_error("libpng could not write the test picture");
    return out;
}

// A negative quality asks for lossless coding; other values go to the lossy encoder as they are.
std::vector<std::uint8_t> makeWebp(const SourcePicture& picture, const Extras& extras, int quality)
{
    WebPConfig config;
    WebPConfigInit(&config);
    if (quality < 0) {
        config.lossless = 1;
        // Keeps the colours under fully transparent pixels, which the encoder may otherwise change
        // to save space.
        config.exact = 1;
        config.method = 0;
    } else {
        config.quality = float(quality);
        // A big noisy picture would overflow the first partition's 512 kB
        // with the fastest method.
        config.method = 4;
        config.partition_limit = 100;
    }
    WebPPicture source;
    WebPPictureInit(&source);
    // Has to be set before the import, which fills either the ARGB buffer or the YUV planes
    // depending on it. Lossless coding works from ARGB.
    source.use_argb = config.lossless;
    source.width = picture.width;
    source.height = picture.height;
    const Bytes rgba = rgbaRows(picture);
    if (hasAlpha(picture)) {
        WebPPictureImportRGBA(&source, rgba.data(), picture.width * 4);
    } else {
        Bytes rgb;
        // Drops every fourth byte, so that an opaque picture is imported without an alpha channel.
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + std::ptrdiff_t(i), rgba.begin() + std::ptrdiff_t(i + 3));
        WebPPictureImportRGB(&source, rgb.data(), picture.width * 3);
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    source.writer = WebPMemoryWrite;
    // WebPMemoryWrite finds its target through this pointer, so the writer must outlive the
    // encoding.
    source.custom_ptr = &writer;
    const bool encoded = WebPEncode(&config, &source);
    const int error = source.error_code;
    WebPPictureFree(&source);
    if (!encoded)
        throw std::runtime_error("libwebp could not write the test picture: error " + std::to_string(error));
    Bytes out(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    // Without metadata the encoder's own output is the result and no container is built around it.
    if (extras.exif.empty() && extras.xmp.empty() && extras.icc.empty())
        return out;

    const WebPData plain{out.data(), out.size()};
    // The 1 makes the mux keep its own copy of the data, as it does for each chunk below.
    WebPMux* mux = WebPMuxCreate(&plain, 1);
    const auto setChunk = [&](const char* fourcc, const std::string& bytes) {
        if (bytes.empty())
            return;
        const WebPData chunk{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
        WebPMuxSetChunk(mux, fourcc, &chunk, 1);
    };
    // Chunk names are four characters long, hence the blank after XMP. The order of these calls
    // does not matter: assembling puts the chunks where the container format wants them.
    setChunk("EXIF", extras.exif);
    setChunk("XMP ", extras.xmp);
    setChunk("ICCP", extras.icc);
    WebPData assembled;
    WebPDataInit(&assembled);
    const bool ok = WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok)
        throw std::runtime_error("libwebp could not add the metadata");
    Bytes result(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return result;
}

// Needs at least one frame. The first one sets the canvas size, and the others should have the
// same size.
std::vector<std::uint8_t> makeAnimatedWebp(const std::vector<SourcePicture>& frames)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames.front().width, frames.front().height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.exact = 1;
    int timestamp = 0;
    for (const SourcePicture& frame : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // The animation encoder works on ARGB pictures, and the import below fills that buffer
        // only when this is set.
        picture.use_argb = 1;
        picture.width = frame.width;
        picture.height = frame.height;
        const Bytes rgba = rgbaRows(frame);
        WebPPictureImportRGBA(&picture, rgba.data(), frame.width * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        // Timestamps are in milliseconds and mark where a frame starts, so each frame shows for
        // 100 ms.
        timestamp += 100;
    }
    // A null frame ends the animation and gives the last frame its duration: three frames start at
    // 0, 100 and 200, and this call says 300.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    const bool ok = WebPAnimEncoderAssemble(encoder, &data);
    WebPAnimEncoderDelete(encoder);
    if (!ok)
        throw std::runtime_error("libwebp could not write the animation");
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return out;
}

// The first page holds the picture and the metadata. Further pages are black 8-bit RGB of the same
// size, so a reader that picks the wrong page is easy to notice.
std::vector<std::uint8_t> makeTiff(const SourcePicture& picture, const Extras& extras, const TiffOptions& options)
{
    const std::string name = temporaryName();
    TIFF* tiff = TIFFOpen(name.c_str(), "w");
    if (!tiff)
        throw std::runtime_error("libtiff could not write the test picture");
    for (int page = 0; page < options.pages; ++page) {
        const bool first = page == 0;
        const bool palette = first && options.palette;
        const int channels = first ? (palette ? 1 : picture.channels) : 3;
        const int depth = first && !palette ? picture.depth : 8;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(picture.width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(picture.height));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(channels));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(depth));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
        // Makes taller pictures span several strips: 40 rows become strips of 16, 16 and 8.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(16));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                     palette ? PHOTOMETRIC_PALETTE : channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        if (channels == 2 || channels == 4) {
            // Says that the colours are not multiplied by alpha, which is how the samples are
            // stored.
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        std::vector<std::uint8_t> indices;
        if (palette) {
            // An 8-bit palette needs a map of 256 entries even when fewer are used; the rest stay
            // 0. The picture may therefore have at most 256 distinct blended colours.
            std::vector<std::uint16_t> red(256), green(256), blue(256);
            std::map<std::uint32_t, int> found;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x) {
                    const std::uint32_t rgb = expectedRgb(picture, x, y);
                    auto [at, added] = found.emplace(rgb, int(found.size()));
                    if (added) {
                        // Colour map entries have 16 bits; multiplying by 257 takes 255 to exactly
                        // 65535.
                        red[std::size_t(at->second)] = std::uint16_t(((rgb >> 16) & 0xFF) * 257);
                        green[std::size_t(at->second)] = std::uint16_t(((rgb >> 8) & 0xFF) * 257);
                        blue[std::size_t(at->second)] = std::uint16_t((rgb & 0xFF) * 257);
                    }
                    indices.push_back(std::uint8_t(at->second));
                }
            TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        }
        if (first) {
            // Orientation 1 is the default of the format, so the tag is left out for it.
            if (extras.orientation != 1)
                TIFFSetField(tiff, TIFFTAG_ORIENTATION, std::uint16_t(extras.orientation));
            TIFFSetField(tiff, TIFFTAG_ARTIST, "Test Artist");
            TIFFSetField(tiff, TIFFTAG_MAKE, "Testmaker");
            TIFFSetField(tiff, TIFFTAG_DATETIME, "2023:05:17 14:03:59");
            if (!extras.xmp.empty())
                TIFFSetField(tiff, TIFFTAG_XMLPACKET, std::uint32_t(extras.xmp.size()), extras.xmp.data());
            if (!extras.icc.empty())
                TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(extras.icc.size()), extras.icc.data());
        }
        if (options.pages > 1) {
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            // Page numbers count from 0 and come with the total: the second of three pages gets 1
            // and 3.
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, std::uint16_t(page), std::uint16_t(options.pages));
        }
        const std::size_t rowSamples = std::size_t(picture.width) * std::size_t(channels);
        std::vector<std::uint8_t> row8(rowSamples);
        // Only one of the two buffers is used, depending on the depth. Rows are copied because
        // libtiff may alter the buffer it is given, and the source is const.
        std::vector<std::uint16_t> row16(rowSamples);
        for (int y = 0; y < picture.height; ++y) {
            void* row = nullptr;
            if (palette) {
                std::memcpy(row8.data(), indices.data() + std::size_t(y) * std::size_t(picture.width), rowSamples);
                row = row8.data();
            } else if (!first) {
                std::fill(row8.begin(), row8.end(), 0);
                row = row8.data();
            } else if (depth == 16) {
                // Samples go over in the machine's own byte order, which is what libtiff expects
                // from its caller.
                std::copy_n(picture.samples.begin() + std::ptrdiff_t(std::size_t(y) * rowSamples), rowSamples, row16.begin());
                row = row16.data();
            } else {
                for (std::size_t i = 0; i < rowSamples; ++i)
                    row8[i] = std::uint8_t(picture.samples[std::size_t(y) * rowSamples + i]);
                row = row8.data();
            }
            if (TIFFWriteScanline(tiff, row, std::uint32_t(y), 0) < 0)
                throw std::runtime_error("libtiff could not write a row");
        }
        // Ends the page and starts an empty one, which is why the tags are set afresh in each
        // round of the loop.
        TIFFWriteDirectory(tiff);
    }
    // Writes out what is still buffered, so it must come before the file is read back.
    TIFFClose(tiff);
    return readAndRemove(name);
}

// Encodes the picture as the primary image and, if asked, a second all-zero image beside it. The
// metadata needs the handle that encoding returns, so it can only be attached afterwards.
std::vector<std::uint8_t> makeHeif(const SourcePicture& picture, HeifCodec codec, const Extras& extras,
                                   bool secondImage, bool quick)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    check(heif_context_get_encoder_for_format(
        context, codec == HeifCodec::Hevc ? heif_compression_HEVC : heif_compression_AV1, &encoder));
    check(heif_encoder_set_lossy_quality(encoder, 90));
    // These parameters belong to the encoder behind libheif. Their results are not checked, so an
    // encoder that lacks one goes on with its own settings.
    if (codec == HeifCodec::Av1)
        heif_encoder_set_parameter(encoder, "speed", quick ? "9" : "8");
    else if (quick)
        heif_encoder_set_parameter(encoder, "preset", "ultrafast");
    heif_image* image = heifImageOf(picture);
    if (!extras.icc.empty())
        check(heif_image_set_raw_color_profile(image, "prof", extras.icc.data(), extras.icc.size()));
    heif_encoding_options* options = heif_encoding_options_alloc();
    // libheif numbers the orientations 1 to 8 as Exif does, so the value passes through unchanged.
    options->image_orientation = heif_orientation(extras.orientation);
    heif_image_handle* handle = nullptr;
    check(heif_context_encode_image(context, image, encoder, options, &handle));
    if (!extras.exif.empty())
        check(heif_context_add_exif_metadata(context, handle, extras.exif.data(), int(extras.exif.size())));
    if (!extras.xmp.empty())
        check(heif_context_add_XMP_metadata(context, handle, extras.xmp.data(), int(extras.xmp.size())));
    if (secondImage) {
        // Zeroing the samples clears the alpha as well, so with an alpha channel the second image
        // is fully transparent.
        SourcePicture black = picture;
        std::fill(black.samples.begin(), black.samples.end(), std::uint16_t(0));
        heif_image* other = heifImageOf(black);
        heif_image_handle* otherHandle = nullptr;
        check(heif_context_encode_image(context, other, encoder, nullptr, &otherHandle));
        heif_image_handle_release(otherHandle);
        heif_image_release(other);
        // Names the real picture as primary explicitly, so that readers showing only one image do
        // not depend on the order of encoding.
        check(heif_context_set_primary_image(context, handle));
    }
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    Bytes out;
    // The 1 is the version of the writer interface, which has just this one callback.
    heif_writer writer{1, writeHeif};
    // The file is put together only here, so the context must stay alive until now, while the
    // image, the handle and the encoder can already be released.
    check(heif_context_write(context, &writer, &out));
    heif_context_free(context);
    return out;
}

}  // namespace testing_support
