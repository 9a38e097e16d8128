// JPEG through libjpeg's classic interface (errors: see libjpeg_support.h).
#include "files/jpeg_codec.h"

#include "files/jpeg_segments.h"

#include "files/libjpeg_support.h"
#include "files/whole_file.h"
#include "core/exception.h"
#include "core/large_buffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <jpeglib.h>
#include <memory>
#include <new>

#ifndef JCS_EXTENSIONS
#error "libjpeg-turbo is needed: rows are passed in B,G,R order (JCS_EXT_BGR)"
#endif

namespace files {

using platform::Bitmap;
using platform::PixelFormat;

namespace {

// The most palette entries libjpeg's quantiser may use for a grayscale picture. The palette itself
// is built from the count libjpeg reports after starting, not from this number.
constexpr int kGrayLevels = 236;

using libjpeg::Compressor;
using libjpeg::Decompressor;
using libjpeg::SinkDestination;
using libjpeg::throwJpegError;

// ---- Decoding ----

bool isCmyk(const jpeg_decompress_struct& cinfo)
{
    // YCCK is included because libjpeg can turn it into CMYK but not into RGB. Both kinds
    // therefore take the route through cmykRowToBgr.
    return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// Parses the header and sets the decoding up; false on a libjpeg error.
bool readJpegHeader(Decompressor* decoder, const std::uint8_t* data, std::size_t size, const JpegDecodeOptions* options)
{
    jpeg_decompress_struct* cinfo = &decoder->cinfo;
    // An error in any libjpeg call below jumps back here, where setjmp then gives a nonzero value.
    // It has to stand before jpeg_create_decompress, which can fail too. The decoder belongs to
    // the caller, so its error state can still be read after false is returned.
    if (setjmp(decoder->errors.jump))
        return false;
    jpeg_create_decompress(cinfo);
    // libjpeg reads from `data` in place, so the bytes must stay alive until the last row has been
    // decoded, not just until this function returns.
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);

    // These settings must follow jpeg_read_header, which fills in defaults and would overwrite
    // them, and must come before jpeg_start_decompress, which acts on them. A scale of 1/8 turns a
    // picture 4000 wide into one 500 wide.
    cinfo->scale_num = options->scaleNum;
    cinfo->scale_denom = options->scaleDenom;
    cinfo->dct_method = options->floatIdct ? JDCT_FLOAT : JDCT_ISLOW;
    cinfo->do_block_smoothing = options->blockSmoothing ? TRUE : FALSE;
    if (cinfo->num_components == 1) {
        // Grayscale: an 8-bit paletted picture through libjpeg's own quantiser
        // (one pass, its default Floyd-Steinberg dithering).
        cinfo->out_color_space = JCS_GRAYSCALE;
        cinfo->quantize_colors = TRUE;
        cinfo->desired_number_of_colors = kGrayLevels;
    } else if (isCmyk(*cinfo)) {
        cinfo->out_color_space = JCS_CMYK;  // converted to RGB below
    } else {
        cinfo->out_color_space = JCS_EXT_BGR;  // the same values as JCS_RGB, in the bitmap's byte order
    }
    // Works out the scaled output size without starting to decode, so that decodeJpeg can check it
    // and allocate the bitmap first.
    jpeg_calc_output_dimensions(cinfo);
    return true;
}

// CMYK files store their inks inverted (0 is full ink), as Adobe's
// applications write them and say in an Adobe segment. libjpeg writes that
// segment with every CMYK file, so one without it has lost it on the way
// (to a metadata stripper): it is read the same way, as other viewers do.
void cmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        // With inverted inks each byte is the light its ink lets through, so a colour is the
        // product of its ink and black over 255, with 127 added to round. For ink 200 and black
        // 128 that is (25600 + 127) / 255 = 100. Cyan gives red, magenta green and yellow blue,
        // hence the index 2 - channel.
        const unsigned k = cmyk[3];
        for (int channel = 0; channel < 3; ++channel)
            bgr[2 - channel] = std::uint8_t((cmyk[channel] * k + 127) / 255);
    }
}

// Carries the gray levels from readJpegRows to decodeJpeg, which makes the bitmap's palette of
// them. Entry i is the brightness that pixel index i stands for.
struct GrayColourMap {
    std::array<std::uint8_t, 256> levels{};
    int count = 0;
};

// Decodes every row into the bitmap's rows; false on a libjpeg error.
bool readJpegRows(Decompressor* decoder, std::uint8_t* firstRow, std::size_t stride, std::uint8_t* cmykRow,
                  GrayColourMap* colourMap)
{
    jpeg_decompress_struct* cinfo = &decoder->cinfo;
    if (setjmp(decoder->errors.jump))
        return false;
    // The quantiser's colour map exists only after this call, so the levels are copied below it
    // and before the rows are read.
    jpeg_start_decompress(cinfo);
    if (cinfo->quantize_colors) {
        colourMap->count = std::min(cinfo->actual_number_of_colors, 256);
        for (int i = 0; i < colourMap->count; ++i)
            colourMap->levels[std::size_t(i)] = cinfo->colormap[0][i];
    }
    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    // jpeg_read_scanlines may give fewer rows than it was asked for, so progress is taken from
    // output_scanline and not from the batch size. Each pass works out its row pointers afresh
    // from there.
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        // CMYK rows go one at a time through the scratch row, since four bytes a pixel do not fit
        // the bitmap's three. `first` was noted before the read, which moves output_scanline on.
        if (cmykRow) {
            rows[0] = cmykRow;
            jpeg_read_scanlines(cinfo, rows, 1);
            cmykRowToBgr(cmykRow, firstRow + first * stride, cinfo->output_width);
            continue;
        }
        // The last batch is cut to the rows left, so no pointer goes past the bitmap: with 4 rows
        // to go, batch is 4 and not 16.
        const int batch = int(std::min<JDIMENSION>(kBatch, cinfo->output_height - first));
        for (int i = 0; i < batch; ++i)
            rows[i] = firstRow + (first + JDIMENSION(i)) * stride;
        jpeg_read_scanlines(cinfo, rows, JDIMENSION(batch));
    }
    // Not finished with jpeg_finish_decompress: damage after the last row
    // must not lose a picture that is already complete.
    return true;
}

// Unit 1 is dots per inch, and an inch is 0.0254 m: 72 dpi gives 2834.6, rounded to 2835. Any
// other unit is taken as dots per centimetre, so the caller must keep out unit 0, which gives only
// an aspect ratio.
int pelsPerMeter(int density, int unit)
{
    if (unit == 1)
        return int(std::lround(density / 0.0254));
    return density * 100;
}

// ---- Metadata blocks ----

constexpr const char* kExifHeader = kExifSegmentHeader.data();
constexpr const char* kXmpHeader = kXmpSegmentHeader.data();
constexpr std::size_t kExifHeaderSize = kExifSegmentHeader.size();
constexpr std::size_t kXmpHeaderSize = kXmpSegmentHeader.size();

// The length is compared first, so that memcmp never reads past the end of a short segment.
bool startsWith(const jpeg_marker_struct& marker, const char* header, std::size_t size)
{
    return marker.data_length >= size && std::memcmp(marker.data, header, size) == 0;
}

// Reads the header keeping the APP1 and APP2 segments, and takes the blocks
// out of them; false on a libjpeg error. The profile comes back in memory
// that libjpeg allocated with malloc, for the caller to free.
bool readMetadataSegments(Decompressor* decoder, const std::uint8_t* data, std::size_t size,
                          JpegMetadataBlocks* blocks, JOCTET** profile, unsigned* profileSize)
{
    jpeg_decompress_struct* cinfo = &decoder->cinfo;
    if (setjmp(decoder->errors.jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    // Markers must be asked for before jpeg_read_header, or libjpeg skips them. A segment holds at
    // most 65533 bytes after its length field, so the limit 0xFFFF never cuts one short. APP2 is
    // kept for jpeg_read_icc_profile below.
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 13, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    // These spans point into libjpeg's own marker memory, so they are valid only as long as the
    // decoder is. They are joined after the loop because joining needs the main XMP packet, which
    // may come later in the list.
    std::vector<std::span<const std::uint8_t>> extended;
    for (const jpeg_marker_struct* marker = cinfo->marker_list; marker; marker = marker->next) {
        const auto* begin = reinterpret_cast<const char*>(marker->data);
        const auto* end = begin + marker->data_length;
        const std::span<const std::uint8_t> payload(marker->data, marker->data_length);
        if (marker->marker == JPEG_COM) {
            blocks->comments.emplace_back(begin, end);
        } else if (marker->marker == JPEG_APP0 + 13) {
            // Photoshop data can be split over several segments. Their bodies are appended in file
            // order, each without its header, to form one block.
            if (jpeg::startsWith(payload, jpeg::kPhotoshopHeader))
                blocks->photoshop.insert(blocks->photoshop.end(), marker->data + jpeg::kPhotoshopHeader.size(),
                                         marker->data + marker->data_length);
        } else if (marker->marker == JPEG_APP0 + 1) {
            // The first Exif and the first XMP block with any content are kept. A later segment
            // with the same header fails the `empty()` test, falls through the other branches and
            // is ignored.
            if (blocks->exif.empty() && startsWith(*marker, kExifHeader, kExifHeaderSize))
                blocks->exif.assign(begin + kExifHeaderSize, end);
            else if (blocks->xmp.empty() && startsWith(*marker, kXmpHeader, kXmpHeaderSize))
                blocks->xmp.assign(begin + kXmpHeaderSize, end);
            else if (jpeg::startsWith(payload, jpeg::kExtendedXmpHeader))
                extended.push_back(payload);
        }
    }
    if (!extended.empty())
        blocks->extendedXmp = jpeg::joinExtendedXmp(extended, blocks->xmp);
    // Missing or inconsistent chunks give no profile (a warning, ignored).
    if (!jpeg_read_icc_profile(cinfo, profile, profileSize))
        *profile = nullptr;
    return true;
}

// Writes one marker segment made of a header and a body.
void writeSegment(jpeg_compress_struct* cinfo, int marker, const char* header, std::size_t headerSize,
                  const std::uint8_t* body, std::size_t bodySize)
{
    // A longer segment raises libjpeg's own length error.
    jpeg_write_m_header(cinfo, marker, static_cast<unsigned>(std::min<std::size_t>(headerSize + bodySize, 0xFFFFFFu)));
    // Segments that already carry their header pass null and size 0 here, and this loop then does
    // nothing.
    for (std::size_t i = 0; i < headerSize; ++i)
        jpeg_write_m_byte(cinfo, static_cast<unsigned char>(header[i]));
    for (std::size_t i = 0; i < bodySize; ++i)
        jpeg_write_m_byte(cinfo, body[i]);
}

// To be called between jpeg_start_compress and the first row, the only time libjpeg accepts
// markers. Empty blocks write no segment.
void writeMetadataSegments(jpeg_compress_struct* cinfo, const JpegMetadataBlocks& blocks)
{
    if (!blocks.exif.empty())
        writeSegment(cinfo, JPEG_APP0 + 1, kExifHeader, kExifHeaderSize, blocks.exif.data(), blocks.exif.size());
    if (!blocks.xmp.empty())
        writeSegment(cinfo, JPEG_APP0 + 1, kXmpHeader, kXmpHeaderSize,
                     reinterpret_cast<const std::uint8_t*>(blocks.xmp.data()), blocks.xmp.size());
    if (!blocks.icc.empty())
        jpeg_write_icc_profile(cinfo, blocks.icc.data(), static_cast<unsigned>(blocks.icc.size()));
    // The extension only where the main packet names it.
    if (!blocks.extendedXmp.empty() && !blocks.xmp.empty()
        && jpeg::namedExtension(blocks.xmp) == jpeg::extendedXmpGuid(blocks.extendedXmp))
        for (const std::vector<std::uint8_t>& chunk : jpeg::extendedXmpChunks(blocks.extendedXmp))
            writeSegment(cinfo, JPEG_APP0 + 1, nullptr, 0, chunk.data(), chunk.size());
    for (const std::vector<std::uint8_t>& segment : jpeg::photoshopSegments(blocks.photoshop))
        writeSegment(cinfo, JPEG_APP0 + 13, nullptr, 0, segment.data(), segment.size());
    // A segment's 16-bit length counts its own two bytes, which leaves 65533 for the text. A
    // longer comment is left out, as writing it would raise an error and lose the whole file.
    for (const std::string& comment : blocks.comments)
        if (comment.size() <= 65533)
            writeSegment(cinfo, JPEG_COM, nullptr, 0, reinterpret_cast<const std::uint8_t*>(comment.data()),
                         comment.size());
}

// ---- Encoding ----

// One row as R,G,B bytes, for the formats that libjpeg cannot take as they are.
void rowToRgb(const Bitmap& bitmap, int y, const std::array<std::uint8_t, 3 * 256>& paletteRgb, std::uint8_t* rgb)
{
    const std::uint8_t* line = bitmap.row(y);
    const int width = bitmap.width();
    const auto putIndex = [&](int x, unsigned index) { std::memcpy(rgb + 3 * x, &paletteRgb[3 * index], 3); };
    const auto putWord = [&](int x, bool sixBitGreen) {
        // 16-bit pixels are stored low byte first. Each field is widened to 8 bits by repeating
        // its top bits at the bottom, so that full scale stays full: 5-bit 31 gives 248 | 7 = 255,
        // and 16 gives 128 | 4 = 132.
        const unsigned word = line[2 * x] | (unsigned(line[2 * x + 1]) << 8);
        const unsigned r = sixBitGreen ? (word >> 11) & 31 : (word >> 10) & 31;
        const unsigned g = sixBitGreen ? (word >> 5) & 63 : (word >> 5) & 31;
        const unsigned b = word & 31;
        rgb[3 * x] = std::uint8_t((r << 3) | (r >> 2));
        rgb[3 * x + 1] = sixBitGreen ? std::uint8_t((g << 2) | (g >> 4)) : std::uint8_t((g << 3) | (g >> 2));
        rgb[3 * x + 2] = std::uint8_t((b << 3) | (b >> 2));
    };
    for (int x = 0; x < width; ++x) {
        switch (bitmap.format()) {
        // The leftmost pixel is in the highest bit: x = 10 is in byte 1, shifted down by 5. With 4
        // bits a pixel, an even x is the high half of its byte.
        case PixelFormat::Indexed1: putIndex(x, (line[x >> 3] >> (7 - (x & 7))) & 1); break;
        case PixelFormat::Indexed4: putIndex(x, (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F); break;
        case PixelFormat::Indexed8: putIndex(x, line[x]); break;
        case PixelFormat::Rgb555: putWord(x, false); break;
        case PixelFormat::Rgb565: putWord(x, true); break;
        case PixelFormat::Bgr24:
        case PixelFormat::Bgrx32: {
            const std::uint8_t* pixel = line + x * (platform::bitsPerPixel(bitmap.format()) / 8);
            rgb[3 * x] = pixel[2];
            rgb[3 * x + 1] = pixel[1];
            rgb[3 * x + 2] = pixel[0];
            break;
        }
        }
    }
}

// The palette as R,G,B triplets; indices past a short palette are black.
std::array<std::uint8_t, 3 * 256> paletteAsRgb(const Bitmap& bitmap)
{
    std::array<std::uint8_t, 3 * 256> table{};
    const platform::Palette& palette = bitmap.palette();
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
        table[3 * i] = std::uint8_t(platform::redOf(palette[i]));
        table[3 * i + 1] = std::uint8_t(platform::greenOf(palette[i]));
        table[3 * i + 2] = std::uint8_t(platform::blueOf(palette[i]));
    }
    return table;
}

// Compresses every row; false on a libjpeg error. 24- and 32-bit rows go to
// libjpeg as they are (its BGR input gives the same file as RGB input), the
// other formats through rgbRow.
bool writeJpegRows(Compressor* encoder, const Bitmap* bitmap, SinkDestination* output, std::uint8_t* rgbRow,
                   const std::array<std::uint8_t, 3 * 256>* paletteRgb, const JpegMetadataBlocks* blocks)
{
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    if (setjmp(encoder->errors.jump))
        return false;
    jpeg_create_compress(cinfo);
    // Attached only after jpeg_create_compress, which clears the structure and would wipe out the
    // destination.
    output->attach(cinfo);
    cinfo->image_width = JDIMENSION(bitmap->width());
    cinfo->image_height = JDIMENSION(bitmap->height());
    switch (bitmap->format()) {
    case PixelFormat::Bgr24:
        cinfo->in_color_space = JCS_EXT_BGR;
        cinfo->input_components = 3;
        break;
    case PixelFormat::Bgrx32:
        cinfo->in_color_space = JCS_EXT_BGRX;
        cinfo->input_components = 4;
        break;
    default:
        cinfo->in_color_space = JCS_RGB;
        cinfo->input_components = 3;
        break;
    }
    // Needs in_color_space set, as it picks the file's colour space from it. It also resets the
    // DCT method and the quality, so both are set after it.
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, 100, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    writeMetadataSegments(cinfo, *blocks);
    while (cinfo->next_scanline < cinfo->image_height) {
        const int y = int(cinfo->next_scanline);
        JSAMPROW row = const_cast<JSAMPROW>(bitmap->row(y));  // libjpeg only reads it
        // JCS_RGB is set only by the default case above, so this test picks just the formats that
        // need converting through rgbRow.
        if (cinfo->in_color_space == JCS_RGB) {
            rowToRgb(*bitmap, y, *paletteRgb, rgbRow);
            row = rgbRow;
        }
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

Bitmap decodeJpeg(std::span<const std::uint8_t> bytes, const JpegDecodeOptions& options)
{
    Decompressor decoder;
    if (!readJpegHeader(&decoder, bytes.data(), bytes.size(), &options))
        throwJpegError(decoder.errors);
    const jpeg_decompress_struct& cinfo = decoder.cinfo;
    // Checked before the bitmap is allocated, because a tiny file can declare enormous dimensions.
    // The size judged is the one after scaling.
    platform::checkPictureSize(cinfo.output_width, cinfo.output_height, options.maxPixels);

    const bool gray = cinfo.quantize_colors;
    Bitmap bitmap(int(cinfo.output_width), int(cinfo.output_height),
                  gray ? PixelFormat::Indexed8 : PixelFormat::Bgr24);
    if (cinfo.density_unit == 1 || cinfo.density_unit == 2) {
        bitmap.xPelsPerMeter = pelsPerMeter(cinfo.X_density, cinfo.density_unit);
        bitmap.yPelsPerMeter = pelsPerMeter(cinfo.Y_density, cinfo.density_unit);
    }
    // Empty unless the file is CMYK, and that emptiness tells readJpegRows which route to take. It
    // is allocated here because a jump out of libjpeg would skip the destructor of a vector made
    // inside that function.
    std::vector<std::uint8_t> cmykRow(isCmyk(cinfo) ? std::size_t(cinfo.output_width) * 4 : 0);
    GrayColourMap colourMap;
    if (!readJpegRows(&decoder, bitmap.bits(), std::size_t(bitmap.stride()), cmykRow.empty() ? nullptr : cmykRow.data(),
                      &colourMap))
        throwJpegError(decoder.errors);

    if (gray) {
        platform::Palette palette;
        for (int i = 0; i < colourMap.count; ++i) {
            const int level = colourMap.levels[std::size_t(i)];
            palette.push_back(platform::makeRgb(level, level, level));
        }
        bitmap.setPalette(std::move(palette));
    }
    return bitmap;
}

// Gives the size stored in the header, which scaling does not affect, and decodes no rows. A
// header that libjpeg rejects throws, as in decodeJpeg.
JpegSize jpegPictureSize(std::span<const std::uint8_t> bytes)
{
    Decompressor decoder;
    const JpegDecodeOptions fullSize;
    if (!readJpegHeader(&decoder, bytes.data(), bytes.size(), &fullSize))
        throwJpegError(decoder.errors);
    return {int(decoder.cinfo.image_width), int(decoder.cinfo.image_height)};
}

JpegMetadataBlocks readJpegMetadataBlocks(std::span<const std::uint8_t> bytes)
{
    Decompressor decoder;
    JpegMetadataBlocks blocks;
    JOCTET* profile = nullptr;
    unsigned profileSize = 0;
    const bool read = readMetadataSegments(&decoder, bytes.data(), bytes.size(), &blocks, &profile, &profileSize);
    // Takes ownership before anything can throw, so the profile is freed even if the copy into
    // blocks.icc fails.
    const std::unique_ptr<JOCTET, decltype(&std::free)> profileOwner(read ? profile : nullptr, &std::free);
    if (!read)
        throwJpegError(decoder.errors);
    if (profile)
        blocks.icc.assign(profile, profile + profileSize);
    return blocks;
}

void encodeJpeg(const Bitmap& bitmap, const JpegMetadataBlocks& blocks, ByteSink& sink)
{
    // Declared before the encoder, so it is destroyed after it: the encoder's structure points to
    // this destination.
    SinkDestination output(sink);
    Compressor encoder;
    // Must name the same formats as the switch in writeJpegRows. A format called direct here but
    // converted there would be written into an empty row.
    const bool direct = bitmap.format() == PixelFormat::Bgr24 || bitmap.format() == PixelFormat::Bgrx32;
    std::vector<std::uint8_t> rgbRow(direct ? 0 : std::size_t(bitmap.width()) * 3);
    const std::array<std::uint8_t, 3 * 256> paletteRgb = paletteAsRgb(bitmap);
    if (!writeJpegRows(&encoder, &bitmap, &output, rgbRow.data(), &paletteRgb, &blocks)) {
        // The sink's own exception goes first, since it is the cause of the libjpeg error that
        // follows from it.
        output.rethrowSinkFailure();
        throwJpegError(encoder.errors);
    }
}

// Reserves width * height + 65536 bytes, so 4000 x 3000 gives 12,065,536. A negative height counts
// as 0, as it would otherwise become a huge unsigned size.
std::vector<std::uint8_t> encodeJpeg(const Bitmap& bitmap, const JpegMetadataBlocks& blocks)
{
    VectorSink sink;
    // Room for a typical quality-100 photo (about a byte per pixel); untouched
    // pages of a large block cost nothing.
    platform::reserveLargeBuffer(sink.bytes(),
                                 std::size_t(bitmap.width()) * std::size_t(std::max(bitmap.height(), 0)) + 65536);
    encodeJpeg(bitmap, blocks, sink);
    return std::move(sink.bytes());
}

Bitmap loadJpegFile(const std::string& path, const JpegDecodeOptions& options)
{
    const std::vector<std::uint8_t> bytes = readWholeFile(path);
    return decodeJpeg(bytes, options);
}

}  // namespace files
