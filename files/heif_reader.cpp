// HEIC and AVIF through libheif, which applies the container's rotation,
// mirroring and crop while decoding. The Exif orientation of such a file
// describes the coded picture before those, so it is not applied again.
#include "files/picture_readers.h"

#include "files/reader_support.h"
#include "core/bitmap.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <vector>

namespace files {

namespace {

// These deleters let unique_ptr give libheif's objects back on each way out of decodeHeifPhoto,
// exceptions included.
struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// Returns an empty vector both for a block of size zero and for a failed read, so callers have one
// case to test.
std::vector<std::uint8_t> metadataBlock(heif_image_handle* handle, heif_item_id id)
{
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    std::vector<std::uint8_t> block(size);
    if (size == 0 || heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return {};
    return block;
}

// Collects the Exif, XMP and ICC data independently of one another: a part that is absent or
// unreadable stays empty and does not stop the picture from loading.
JpegMetadataBlocks blocksOf(heif_image_handle* handle)
{
    JpegMetadataBlocks blocks;
    heif_item_id id = 0;
    // Asks for one ID at most, so just the first Exif block is used.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
        // A 4-byte offset to the TIFF header comes first.
        const std::vector<std::uint8_t> block = metadataBlock(handle, id);
        if (block.size() > 4) {
            // The offset is big-endian and counts from the end of these four bytes. With 00 00 00
            // 06 the TIFF data starts at byte 10 of the block. Comparing with size - 4, which
            // cannot wrap since the block is longer than 4, leaves at least one byte to pass on.
            const std::size_t offset = (std::size_t(block[0]) << 24) | (std::size_t(block[1]) << 16)
                                       | (std::size_t(block[2]) << 8) | std::size_t(block[3]);
            if (offset < block.size() - 4)
                blocks.exif = readers::exifWithoutHeader(block.data() + 4 + offset, block.size() - 4 - offset);
        }
    }
    const int mimeCount = heif_image_handle_get_number_of_metadata_blocks(handle, "mime");
    if (mimeCount > 0) {
        std::vector<heif_item_id> ids(static_cast<std::size_t>(mimeCount));
        const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids.data(), mimeCount);
        for (int i = 0; i < listed; ++i) {
            const char* type = heif_image_handle_get_metadata_content_type(handle, ids[std::size_t(i)]);
            // "mime" blocks can hold other things than XMP, so the content type decides, and the
            // first match ends the search.
            if (type && std::strcmp(type, "application/rdf+xml") == 0) {
                const std::vector<std::uint8_t> block = metadataBlock(handle, ids[std::size_t(i)]);
                blocks.xmp.assign(block.begin(), block.end());
                break;
            }
        }
    }
    const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(handle);
    // These two types carry raw ICC bytes. With another type, or none, blocks.icc stays empty.
    if (profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC) {
        std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
        if (!profile.empty() && heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
            blocks.icc = std::move(profile);
    }
    return blocks;
}

}  // namespace

// Goes from context to primary image handle to decoded image, then copies the rows into a 24-bit
// BGR bitmap. The code after each failed step relies on cannotRead not returning.
Photo decodeHeifPhoto(std::span<const std::uint8_t> bytes, const std::string& name, const char* formatName)
{
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        readers::cannotRead(formatName, name);
    heif_context_set_maximum_image_size_limit(context.get(), platform::kMaxSide);
    // libheif keeps pointing into bytes, so the span's data must stay valid for as long as the
    // context lives.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code
        != heif_error_Ok)
        readers::cannotRead(formatName, name);
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok || !primary)
        readers::cannotRead(formatName, name);
    // Declared after the context, so it is released before the context is freed.
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
    // The size as shown, after the container's turn and crop.
    platform::checkPictureSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        readers::cannotRead(formatName, name);
    // Deeper pictures are brought down to 8 bits per channel, which the row copy below depends on.
    options->convert_hdr_to_8bit = 1;
    heif_image* decodedImage = nullptr;
    if (heif_decode_image(handle.get(), &decodedImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code
        != heif_error_Ok
        || !decodedImage)
        readers::cannotRead(formatName, name);
    const std::unique_ptr<heif_image, ImageDeleter> image(decodedImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The copy loops assume 8-bit interleaved samples, so a missing plane, an empty size or
    // another depth is refused here.
    if (!plane || width <= 0 || height <= 0
        || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
        readers::cannotRead(formatName, name);
    // Checked again because the bitmap is allocated from the decoded image's size, not from the
    // one the handle gave.
    platform::checkPictureSize(width, height);

    platform::Bitmap picture(width, height, platform::PixelFormat::Bgr24);
    // One row of scratch space, reused for each row. It stays empty when there is no alpha.
    std::vector<std::uint8_t> bgra(alpha ? std::size_t(width) * 4 : 0);
    for (int y = 0; y < height; ++y) {
        // Rows are found by stride, since a row of the plane may be longer than its pixels.
        const std::uint8_t* in = plane + std::size_t(y) * std::size_t(stride);
        std::uint8_t* out = picture.row(y);
        if (alpha) {
            for (int x = 0; x < width; ++x) {
                // Swaps red and blue: RGBA 10, 20, 30, 255 becomes BGRA 30, 20, 10, 255. The
                // bitmap has no alpha channel, so the row is then blended over white.
                bgra[std::size_t(x) * 4 + 0] = in[x * 4 + 2];
                bgra[std::size_t(x) * 4 + 1] = in[x * 4 + 1];
                bgra[std::size_t(x) * 4 + 2] = in[x * 4 + 0];
                bgra[std::size_t(x) * 4 + 3] = in[x * 4 + 3];
            }
            readers::bgraOverWhite(bgra.data(), out, width);
        } else {
            for (int x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
    // Upright already.
    return readers::uprightPhoto(std::move(picture), blocksOf(handle.get()), 1);
}

}  // namespace files
