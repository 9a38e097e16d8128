// PNG through libpng. libpng reports errors by longjmp, so everything that
// owns memory lives outside the functions that set the jump target: those
// hold plain values only and call nothing but libpng and plain helpers.
#include "files/picture_readers.h"

#include "files/reader_support.h"
#include "core/bitmap.h"
#include "core/large_buffer.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace files {

namespace {

constexpr const char* kFormat = "PNG";

// libpng keeps a pointer to this and moves at forward with each read. at stays between 0 and size,
// so size - at cannot wrap.
struct Source {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

void readFromSource(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // Compared with what is left, not as at + count, which could overflow. png_error does not
    // return, so a short file never reaches the copy.
    if (count > source->size - source->at)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

// libpng requires that its error handler does not return. The jump lands in whichever of
// readHeader, readRows or readEnd set the target last, and that one returns false.
[[noreturn]] void onError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Given to libpng because with a null handler it would print warnings to stderr.
void onWarning(png_structp, png_const_charp) {}

// The header, with the transforms that give 8-bit B,G,R or B,G,R,A.
struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int passes = 1;
};

bool readHeader(png_structp png, png_infop info, Header& header)
{
    // Set anew in each function that reads, as jumping into a function that has already returned
    // is undefined.
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Larger pictures are refused by the budget below; libpng's own limit
    // keeps it from reading further into such a file.
    png_set_user_limits(png, platform::kMaxSide, platform::kMaxSide);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // This decides between three and four channels: a palette picture with a tRNS chunk comes out
    // as B,G,R,A, one without as B,G,R.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);  // rounds, where stripping would cut
    // Grey becomes three equal channels, grey with alpha four, so the row code needs to know only
    // those two layouts.
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // 7 for an interlaced picture, otherwise 1. Must come before png_read_update_info, and every
    // row must then be read once in each pass.
    header.passes = png_set_interlace_handling(png);
    // From here the getters describe the rows as transformed, not as stored: a 4-bit palette
    // picture now reports depth 8 and 3 or 4 channels.
    png_read_update_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.channels = png_get_channels(png, info);
    // The caller sizes its alpha rows as width times channels, so a row of any other length is
    // refused: 100 pixels with 4 channels must take exactly 400 bytes.
    return png_get_bit_depth(png, info) == 8 && png_get_rowbytes(png, info) == header.width * png_uint_32(header.channels);
}

// Rows straight into the picture, or through `rows` (one row, or all of
// them when the file is interlaced) when they carry alpha.
struct Target {
    std::uint8_t* picture = nullptr;
    std::size_t pictureStride = 0;
    std::uint8_t* rows = nullptr;
    std::size_t rowsStride = 0;
    bool allRows = false;
};

bool readRows(png_structp png, const Header& header, const Target& target)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int height = int(header.height);
    const int width = int(header.width);
    if (header.channels == 3) {
        // Each pass writes only the pixels it carries and leaves the others, so every pass must
        // get the same rows, still holding what earlier passes wrote.
        for (int pass = 0; pass < header.passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row(png, target.picture + std::size_t(y) * target.pictureStride, nullptr);
    } else if (target.allRows) {
        for (int pass = 0; pass < header.passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row(png, target.rows + std::size_t(y) * target.rowsStride, nullptr);
        // Blended only after the last pass, since until then the rows are incomplete. The alpha is
        // lost in the picture, so blending cannot be done in steps.
        for (int y = 0; y < height; ++y)
            readers::bgraOverWhite(target.rows + std::size_t(y) * target.rowsStride,
                                   target.picture + std::size_t(y) * target.pictureStride, width);
    } else {
        // Without interlacing a row is final once read, so one row buffer serves the whole height.
        for (int y = 0; y < height; ++y) {
            png_read_row(png, target.rows, nullptr);
            readers::bgraOverWhite(target.rows, target.picture + std::size_t(y) * target.pictureStride, width);
        }
    }
    return true;
}

// The chunks after the picture data; metadata may stand there too.
bool readEnd(png_structp png, png_infop endInfo)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_end(png, endInfo);
    return true;
}

// Called for the info before the picture data and then for the one after it. A block is filled
// only while still empty, so the earlier one wins. The contents are copied, as libpng owns the
// originals and frees them with the reader.
void collectBlocks(png_structp png, png_infop info, JpegMetadataBlocks& blocks)
{
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (blocks.exif.empty() && png_get_eXIf_1(png, info, &exifSize, &exif) && exif && exifSize > 0)
        blocks.exif = readers::exifWithoutHeader(exif, exifSize);

    png_textp texts = nullptr;
    int count = 0;
    if (blocks.xmp.empty() && png_get_text(png, info, &texts, &count) > 0) {
        for (int i = 0; i < count; ++i) {
            if (!texts[i].key || std::strcmp(texts[i].key, "XML:com.adobe.xmp") != 0 || !texts[i].text)
                continue;
            // libpng gives the length of an iTXt entry (compression 1 or 2) in itxt_length, and
            // that of tEXt (-1) or zTXt (0) in text_length.
            const std::size_t length = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE ? texts[i].itxt_length
                                                                                        : texts[i].text_length;
            blocks.xmp.assign(texts[i].text, length);
            break;
        }
    }

    png_charp profileName = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (blocks.icc.empty() && png_get_iCCP(png, info, &profileName, &compression, &profile, &profileSize) && profile)
        blocks.icc.assign(profile, profile + profileSize);
}

// Lives in decodePngPhoto, outside the functions that are jumped out of, so its destructor runs on
// every return and exception. Not copyable, since two owners would free the same structs.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    PngReader()
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
        if (png) {
            info = png_create_info_struct(png);
            endInfo = png_create_info_struct(png);
        }
    }
    ~PngReader() { png_destroy_read_struct(&png, &info, &endInfo); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

}  // namespace

Photo decodePngPhoto(std::span<const std::uint8_t> bytes, const std::string& name)
{
    // The length is tested first because png_sig_cmp reads 8 bytes. This only peeks: the source
    // below starts at 0, and libpng reads the signature again.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        readers::cannotRead(kFormat, name);
    PngReader reader;
    if (!reader.png || !reader.info || !reader.endInfo)
        readers::cannotRead(kFormat, name);
    Source source{bytes.data(), bytes.size(), 0};
    png_set_read_fn(reader.png, &source, readFromSource);

    Header header;
    if (!readHeader(reader.png, reader.info, header) || (header.channels != 3 && header.channels != 4))
        readers::cannotRead(kFormat, name);
    // Before the bitmap and row buffer are allocated, as their sizes come from the file's header.
    platform::checkPictureSize(header.width, header.height);

    platform::Bitmap picture(int(header.width), int(header.height), platform::PixelFormat::Bgr24);
    Target target;
    target.picture = picture.bits();
    target.pictureStride = std::size_t(picture.stride());
    std::vector<std::uint8_t> rows;
    if (header.channels == 4) {
        // For 100 x 50 pixels with alpha, an interlaced file needs 400 * 50 = 20000 bytes here,
        // any other just 400.
        target.allRows = header.passes > 1;
        target.rowsStride = std::size_t(header.width) * 4;
        const std::size_t rowCount = target.allRows ? header.height : 1;
        platform::reserveLargeBuffer(rows, target.rowsStride * rowCount);
        rows.resize(target.rowsStride * rowCount);
        // Taken after the resize, which may move the storage.
        target.rows = rows.data();
    }
    if (!readRows(reader.png, header, target))
        readers::cannotRead(kFormat, name);
    rows = {};

    // Metadata after the picture data is read too; a fault there costs the
    // metadata only, the picture is whole.
    JpegMetadataBlocks blocks;
    collectBlocks(reader.png, reader.info, blocks);
    if (readEnd(reader.png, reader.endInfo))
        collectBlocks(reader.png, reader.endInfo, blocks);
    // Worked out in its own statement: within the call below, the blocks might be moved away
    // before they are read.
    const int orientation = readers::orientationOf(blocks);
    return readers::uprightPhoto(std::move(picture), std::move(blocks), orientation);
}

}  // namespace files
