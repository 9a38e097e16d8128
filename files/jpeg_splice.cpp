// Saving with the original's blocks kept.
//
// The touched cells are coded as small JPEGs of their own, with the
// original's critical parameters, and their coefficients are read back:
// each such patch covers whole MCUs at the original's MCU grid positions, so
// its blocks (chroma and edge padding included) are what coding the whole
// picture would give there. Then the coefficients go back into the file in
// one of these ways, each keeping every untouched block's coefficients:
//   - sequential Huffman-coded files (jpeg_scan.h): the coded bits of every
//     untouched MCU are copied bit for bit where the scan's tables have a
//     code for every value of the new blocks; where they lack one (trimmed,
//     optimised tables) the scan gets tables with room for them in a DHT
//     segment right before it, made by giving the rarest codes other codes,
//     and only those codes are written again in the untouched MCUs; where
//     that cannot make room, the tables are widened and every code of the
//     untouched MCUs is written again as the widened table's code for the
//     same value, its value bits copied;
//   - progressive Huffman-coded files (jpeg_progressive.h): each scan is
//     coded anew only around the touched blocks, its other coded bits
//     copied (with widened tables, re-coded code by code);
//   - progressive files where that fails (damaged data): each scan is coded
//     anew from the coefficients with the restart interval the original
//     gives it and its tables (widened where they lack a code, with a DHT
//     segment before the scan), and the original's bytes between the scans
//     are copied (scan by scan, below);
//   - all others (arithmetic coding, or where that fails): libjpeg reads all
//     coefficients, takes the new ones in and writes them with the
//     original's scans and tables fitted to the data
//     (jpeg_read_coefficients, jpeg_write_coefficients).
#include "files/jpeg_splice.h"

#include "files/huffman_bits.h"
#include "files/jpeg_progressive.h"
#include "files/jpeg_scan.h"
#include "files/libjpeg_restarts.h"
#include "files/libjpeg_support.h"
#include "files/metadata.h"
#include "files/orientation.h"
#include "files/splice_error.h"
#include "core/large_buffer.h"

#include <algorithm>
#include <cstring>
#include <jerror.h>
#include <optional>

namespace files {

using platform::Bitmap;
using platform::PixelFormat;

namespace {

using libjpeg::Compressor;
using libjpeg::Decompressor;
using libjpeg::OutputBuffer;
using libjpeg::PerScanRestarts;

static_assert(sizeof(JCOEF) == sizeof(std::int16_t) && sizeof(JBLOCK) == 64 * sizeof(std::int16_t));

using Reason = SpliceError::Reason;

[[noreturn]] void cannotKeep(Reason reason)
{
    throw SpliceError(reason);
}

// Errors of libjpeg that mean it cannot write the original's coding again.
[[noreturn]] void throwTranscodeError(const libjpeg::ErrorManager& errors)
{
    switch (errors.pub.msg_code) {
    case JERR_MISMATCHED_QUANT_TABLE:
        cannotKeep(Reason::QuantTablesChanged);
    case JERR_BAD_SCAN_SCRIPT:
    case JERR_BAD_PROG_SCRIPT:
    case JERR_BAD_PROGRESSION:
        cannotKeep(Reason::UnusualScanOrder);
    case JERR_ARITH_NOTIMPL:
    case JERR_NOT_COMPILED:
        cannotKeep(Reason::Arithmetic);
    case JERR_BAD_PRECISION:
        cannotKeep(Reason::NotEightBit);
    case JERR_SOF_UNSUPPORTED:
        cannotKeep(Reason::UnusualCoding);
    default:
        libjpeg::throwJpegError(errors);
    }
}

void checkKeepable(const jpeg::Layout& layout, const Bitmap& working, int orientation)
{
    if (layout.lossless())
        cannotKeep(Reason::Lossless);
    if (layout.hierarchical())
        cannotKeep(Reason::Hierarchical);
    if (layout.precision != 8)
        throw SpliceError(Reason::Precision, layout.precision);
    if (layout.height == 0)
        cannotKeep(Reason::HeightAfterData);
    if (layout.scans.empty())
        cannotKeep(Reason::BrokenSegments);
    if (layout.quantTablesRedefined)
        cannotKeep(Reason::QuantTablesChanged);
    if (layout.components.size() == 2)
        cannotKeep(Reason::UnusualColourSpace);
    for (const jpeg::FrameComponent& c : layout.components)
        if (layout.maxH % c.h != 0 || layout.maxV % c.v != 0)
            cannotKeep(Reason::UnusualSampling);
    const bool swap = swapsSides(orientation);
    if (working.width() != (swap ? layout.height : layout.width)
        || working.height() != (swap ? layout.width : layout.height))
        cannotKeep(Reason::SizeChanged);
}

// ---- Cells ----

// Flagged cells of a grid merged into rectangles (in cells): runs along each
// row, joined with the same run of the rows above.
std::vector<QRect> cellRectangles(const std::vector<std::uint8_t>& cells, int columns, int rows)
{
    std::vector<QRect> done;
    std::vector<QRect> open;
    for (int y = 0; y < rows; ++y) {
        std::vector<QRect> next;
        for (int x = 0; x < columns;) {
            if (!cells[std::size_t(y) * std::size_t(columns) + std::size_t(x)]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < columns && cells[std::size_t(y) * std::size_t(columns) + std::size_t(x)])
                ++x;
            const auto above = std::find_if(open.begin(), open.end(), [&](const QRect& r) {
                return r.left() == start && r.right() == x - 1;
            });
            if (above != open.end()) {
                QRect grown = *above;
                grown.setBottom(y);
                next.push_back(grown);
                open.erase(above);
            } else {
                next.push_back(QRect(start, y, x - start, 1));
            }
        }
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(next);
    }
    done.insert(done.end(), open.begin(), open.end());
    return done;
}

std::vector<std::uint8_t> cellsMeeting(const jpeg::Layout& layout, const std::vector<QRect>& touched)
{
    std::vector<std::uint8_t> cells(std::size_t(layout.cellColumns) * std::size_t(layout.cellRows), 0);
    const QRect picture(0, 0, layout.width, layout.height);
    for (const QRect& rect : touched) {
        const QRect inside = rect.intersected(picture);
        if (inside.isEmpty())
            continue;
        for (int y = inside.top() / layout.cellHeight(); y <= inside.bottom() / layout.cellHeight(); ++y)
            for (int x = inside.left() / layout.cellWidth(); x <= inside.right() / layout.cellWidth(); ++x)
                cells[std::size_t(y) * std::size_t(layout.cellColumns) + std::size_t(x)] = 1;
    }
    return cells;
}

// ---- Patches: the touched cells coded anew ----

enum class InputKind { Colour, Gray, Cmyk };

struct Patch {
    QRect cells;
    std::array<std::vector<std::int16_t>, 4> blocks;  // per component, row by row
    std::array<int, 4> across{};
    std::array<int, 4> down{};
};

struct Patches {
    const jpeg::Layout* layout = nullptr;
    std::vector<Patch> list;
    std::vector<int> patchOfCell;

    const std::int16_t* block(int component, int bx, int by) const
    {
        const jpeg::FrameComponent& c = layout->components[std::size_t(component)];
        const int cell = patchOfCell[std::size_t(by / c.v) * std::size_t(layout->cellColumns) + std::size_t(bx / c.h)];
        if (cell < 0)
            return nullptr;
        const Patch& patch = list[std::size_t(cell)];
        const int x = bx - patch.cells.left() * c.h;
        const int y = by - patch.cells.top() * c.v;
        const auto k = std::size_t(component);
        if (x >= patch.across[k] || y >= patch.down[k])
            return nullptr;
        return patch.blocks[k].data() + (std::size_t(y) * std::size_t(patch.across[k]) + std::size_t(x)) * 64;
    }
};

bool readHeader(Decompressor* decoder, const std::uint8_t* data, std::size_t size)
{
    jpeg_decompress_struct* cinfo = &decoder->cinfo;
    if (setjmp(decoder->errors.jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    return true;
}

// What a patch is coded from: a rectangle of the working picture.
struct PatchPixels {
    const Bitmap* picture = nullptr;
    QRect area;
    InputKind kind = InputKind::Colour;
    bool invertedCmyk = false;  // as print programs store it (Adobe marker)
    std::uint8_t* scratch = nullptr;  // room for a row of 4-byte pixels
};

int grayOf(platform::Rgb colour)
{
    const int r = platform::redOf(colour);
    const int g = platform::greenOf(colour);
    const int b = platform::blueOf(colour);
    if (r == g && g == b)
        return r;
    return (77 * r + 150 * g + 29 * b + 128) >> 8;
}

// The inverse of the decoder's CMYK to RGB (colour = lightness of ink x
// lightness of black).
void cmykOf(platform::Rgb colour, bool inverted, std::uint8_t* cmyk)
{
    const int rgb[3] = {platform::redOf(colour), platform::greenOf(colour), platform::blueOf(colour)};
    const int black = std::max({rgb[0], rgb[1], rgb[2]});
    for (int i = 0; i < 3; ++i) {
        const int light = black ? (rgb[i] * 255 + black / 2) / black : 0;
        cmyk[i] = std::uint8_t(inverted ? light : 255 - light);
    }
    cmyk[3] = std::uint8_t(inverted ? black : 255 - black);
}

// One row of the patch as libjpeg takes it: straight from the picture where
// its layout allows.
JSAMPROW patchRow(const PatchPixels& pixels, int y)
{
    const Bitmap& picture = *pixels.picture;
    const int top = pixels.area.top() + y;
    const int left = pixels.area.left();
    const int width = pixels.area.width();
    if (pixels.kind == InputKind::Colour && picture.format() == PixelFormat::Bgr24)
        return const_cast<JSAMPROW>(picture.row(top) + 3 * left);  // libjpeg only reads it
    if (pixels.kind == InputKind::Colour && picture.format() == PixelFormat::Bgrx32)
        return const_cast<JSAMPROW>(picture.row(top) + 4 * left);
    for (int x = 0; x < width; ++x) {
        const platform::Rgb colour = picture.pixel(left + x, top);
        switch (pixels.kind) {
        case InputKind::Colour:
            pixels.scratch[3 * x] = std::uint8_t(platform::redOf(colour));
            pixels.scratch[3 * x + 1] = std::uint8_t(platform::greenOf(colour));
            pixels.scratch[3 * x + 2] = std::uint8_t(platform::blueOf(colour));
            break;
        case InputKind::Gray:
            pixels.scratch[x] = std::uint8_t(grayOf(colour));
            break;
        case InputKind::Cmyk:
            cmykOf(colour, pixels.invertedCmyk, pixels.scratch + 4 * x);
            break;
        }
    }
    return pixels.scratch;
}

// Codes the patch as a JPEG of its own with the original's quantisation
// tables, colour space and sampling; false on a libjpeg error.
bool encodePatch(Compressor* encoder, jpeg_decompress_struct* original, const PatchPixels* pixels, OutputBuffer* output)
{
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    if (setjmp(encoder->errors.jump))
        return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &output->current, &output->size);
    jpeg_copy_critical_parameters(original, cinfo);
    cinfo->image_width = JDIMENSION(pixels->area.width());
    cinfo->image_height = JDIMENSION(pixels->area.height());
    switch (pixels->kind) {
    case InputKind::Colour:
        cinfo->input_components = pixels->picture->format() == PixelFormat::Bgrx32 ? 4 : 3;
        cinfo->in_color_space = pixels->picture->format() == PixelFormat::Bgr24    ? JCS_EXT_BGR
                                : pixels->picture->format() == PixelFormat::Bgrx32 ? JCS_EXT_BGRX
                                                                                   : JCS_RGB;
        break;
    case InputKind::Gray:
        cinfo->input_components = 1;
        cinfo->in_color_space = JCS_GRAYSCALE;
        break;
    case InputKind::Cmyk:
        cinfo->input_components = 4;
        cinfo->in_color_space = JCS_CMYK;
        break;
    }
    // The same forward DCT as the program's own JPEG save.
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = patchRow(*pixels, int(cinfo->next_scanline));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Reads the patch's coefficients into its block arrays (sized beforehand);
// false on a libjpeg error, `fits` false when the patch's blocks are not laid
// out as expected.
bool readPatch(Decompressor* decoder, const std::uint8_t* data, std::size_t size, Patch* patch, bool* fits)
{
    jpeg_decompress_struct* cinfo = &decoder->cinfo;
    if (setjmp(decoder->errors.jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(cinfo);
    *fits = true;
    for (int c = 0; c < cinfo->num_components && c < 4; ++c) {
        const auto k = std::size_t(c);
        if (int(cinfo->comp_info[c].width_in_blocks) != patch->across[k]
            || int(cinfo->comp_info[c].height_in_blocks) != patch->down[k]) {
            *fits = false;
            return true;
        }
        for (int y = 0; y < patch->down[k]; ++y) {
            JBLOCKARRAY rows = cinfo->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(cinfo), arrays[c],
                                                              JDIMENSION(y), 1, FALSE);
            std::memcpy(patch->blocks[k].data() + std::size_t(y) * std::size_t(patch->across[k]) * 64, rows[0],
                        std::size_t(patch->across[k]) * sizeof(JBLOCK));
        }
    }
    return true;
}

Patches codePatches(std::span<const std::uint8_t> original, const jpeg::Layout& layout, const Bitmap& working,
                    int orientation, const std::vector<std::uint8_t>& cells)
{
    Decompressor header;
    if (!readHeader(&header, original.data(), original.size()))
        libjpeg::throwJpegError(header.errors);
    PatchPixels pixels;
    pixels.picture = &working;
    switch (header.cinfo.jpeg_color_space) {
    case JCS_YCbCr:
    case JCS_RGB:
        pixels.kind = InputKind::Colour;
        break;
    case JCS_GRAYSCALE:
        pixels.kind = InputKind::Gray;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        pixels.kind = InputKind::Cmyk;
        pixels.invertedCmyk = header.cinfo.saw_Adobe_marker;
        break;
    default:
        cannotKeep(Reason::UnusualColourSpace);
    }
    if (header.cinfo.num_components != int(layout.components.size()))
        cannotKeep(Reason::UnusualColourSpace);
    std::vector<std::uint8_t> scratch(std::size_t(layout.width) * 4);
    pixels.scratch = scratch.data();

    Patches patches;
    patches.layout = &layout;
    patches.patchOfCell.assign(cells.size(), -1);
    for (const QRect& area : cellRectangles(cells, layout.cellColumns, layout.cellRows)) {
        Patch patch;
        patch.cells = area;
        for (std::size_t k = 0; k < layout.components.size(); ++k) {
            const jpeg::FrameComponent& c = layout.components[k];
            patch.across[k] = std::min(area.width() * c.h, c.widthInBlocks - area.left() * c.h);
            patch.down[k] = std::min(area.height() * c.v, c.heightInBlocks - area.top() * c.v);
            patch.blocks[k].resize(std::size_t(patch.across[k]) * std::size_t(patch.down[k]) * 64);
        }
        const QRect pixelArea = QRect(area.left() * layout.cellWidth(), area.top() * layout.cellHeight(),
                                      area.width() * layout.cellWidth(), area.height() * layout.cellHeight())
                                    .intersected(QRect(0, 0, layout.width, layout.height));
        // A turned picture gives the area's pixels as stored, turned back on
        // their own: the blocks are coded in the stored orientation.
        Bitmap turnedBack;
        if (orientation != 1) {
            turnedBack = storedPixels(working, orientation, pixelArea);
            pixels.picture = &turnedBack;
            pixels.area = QRect(QPoint(0, 0), pixelArea.size());
        } else {
            pixels.area = pixelArea;
        }
        Compressor encoder;
        OutputBuffer coded(std::size_t(pixelArea.width()) * std::size_t(pixelArea.height()) * 4 + 65536);
        if (!encodePatch(&encoder, &header.cinfo, &pixels, &coded))
            throwTranscodeError(encoder.errors);
        Decompressor reader;
        bool fits = false;
        if (!readPatch(&reader, coded.current, coded.size, &patch, &fits))
            libjpeg::throwJpegError(reader.errors);
        if (!fits)
            cannotKeep(Reason::UnusualBlockLayout);

        const int number = int(patches.list.size());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                patches.patchOfCell[std::size_t(y) * std::size_t(layout.cellColumns) + std::size_t(x)] = number;
        patches.list.push_back(std::move(patch));
    }
    return patches;
}

// ---- The fast way: copy the coded bits of untouched MCUs ----

std::shared_ptr<const JpegEntropyIndex> indexLayout(std::span<const std::uint8_t> original, jpeg::Layout layout,
                                                    const std::atomic<bool>* cancel)
{
    if (!jpeg::canSpliceEntropy(layout))
        return nullptr;
    auto index = std::make_shared<JpegEntropyIndex>();
    index->originalSize = original.size();
    for (const jpeg::Scan& scan : layout.scans) {
        std::optional<jpeg::ScanIndex> scanIndex = jpeg::indexScan(original, layout, scan, cancel);
        if (!scanIndex)
            return nullptr;
        index->scans.push_back(std::move(*scanIndex));
    }
    index->layout = std::move(layout);
    return index;
}

std::optional<std::vector<std::uint8_t>> spliceEntropy(std::span<const std::uint8_t> original,
                                                       const JpegEntropyIndex& index,
                                                       const std::vector<std::uint8_t>& cells, const Patches& patches)
{
    return jpeg::spliceFile(original, index.layout, index.scans, cells, [&patches](int component, int bx, int by) {
        return patches.block(component, bx, by);
    });
}

// ---- The general way: libjpeg transcodes every coefficient ----

bool readCoefficients(Decompressor* decoder, const std::uint8_t* data, std::size_t size, bool keepMarkers,
                      jvirt_barray_ptr** arrays)
{
    jpeg_decompress_struct* cinfo = &decoder->cinfo;
    if (setjmp(decoder->errors.jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    if (keepMarkers) {
        jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
        for (int n = 0; n < 16; ++n)
            jpeg_save_markers(cinfo, JPEG_APP0 + n, 0xFFFF);
    }
    jpeg_read_header(cinfo, TRUE);
    *arrays = jpeg_read_coefficients(cinfo);
    return true;
}

struct Replacement {
    const jpeg::Layout* layout = nullptr;
    const std::vector<std::uint8_t>* cells = nullptr;
    const Patches* patches = nullptr;
};

bool replaceBlocks(Decompressor* decoder, jvirt_barray_ptr* arrays, const Replacement* job)
{
    jpeg_decompress_struct* cinfo = &decoder->cinfo;
    if (setjmp(decoder->errors.jump))
        return false;
    const jpeg::Layout& layout = *job->layout;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg::FrameComponent& component = layout.components[std::size_t(c)];
        for (int by = 0; by < component.heightInBlocks; ++by) {
            const std::uint8_t* cellRow =
                job->cells->data() + std::size_t(by / component.v) * std::size_t(layout.cellColumns);
            if (std::find(cellRow, cellRow + layout.cellColumns, 1) == cellRow + layout.cellColumns)
                continue;
            JBLOCKARRAY rows = cinfo->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(cinfo), arrays[c],
                                                              JDIMENSION(by), 1, TRUE);
            for (int bx = 0; bx < component.widthInBlocks; ++bx) {
                if (!cellRow[bx / component.h])
                    continue;
                if (const std::int16_t* block = job->patches->block(c, bx, by))
                    std::memcpy(rows[0][bx], block, sizeof(JBLOCK));
            }
        }
    }
    return true;
}

// How the original was coded, to be coded the same way again.
struct Coding {
    std::vector<jpeg_scan_info> scans;
    std::vector<unsigned> restartIntervals;  // per scan
    // Sequential Huffman files with full tables keep them; other Huffman
    // files get tables fitted to the data, as progressive ones always have.
    bool keepTables = false;
    const jpeg::Scan* tablesFrom = nullptr;
};

// A scan of the original as libjpeg's scan script gives it.
jpeg_scan_info scanInfoOf(const jpeg::Scan& scan)
{
    jpeg_scan_info info{};
    info.comps_in_scan = int(scan.components.size());
    for (std::size_t k = 0; k < scan.components.size(); ++k)
        info.component_index[k] = scan.components[k].component;
    info.Ss = scan.spectralStart;
    info.Se = scan.spectralEnd;
    info.Ah = scan.approximationHigh;
    info.Al = scan.approximationLow;
    return info;
}

Coding codingOf(const jpeg::Layout& layout)
{
    Coding coding;
    for (const jpeg::Scan& scan : layout.scans) {
        coding.scans.push_back(scanInfoOf(scan));
    }
    for (const jpeg::Scan& scan : layout.scans)
        coding.restartIntervals.push_back(unsigned(scan.restartInterval));
    coding.keepTables = !layout.arithmetic() && !layout.progressive() && layout.scans.size() == 1
                        && jpeg::canSpliceEntropy(layout) && jpeg::tablesCodeEverything(layout);
    coding.tablesFrom = &layout.scans.front();
    return coding;
}

void setHuffmanTable(jpeg_compress_struct* cinfo, JHUFF_TBL** slot, const jpeg::HuffmanSpec& table)
{
    if (!*slot)
        *slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
    (*slot)->bits[0] = 0;
    for (std::size_t i = 0; i < 16; ++i)
        (*slot)->bits[i + 1] = table.counts[i];
    std::memset((*slot)->huffval, 0, sizeof((*slot)->huffval));
    std::memcpy((*slot)->huffval, table.symbols.data(), table.symbols.size());
    (*slot)->sent_table = FALSE;
}

bool writeCoefficients(Compressor* encoder, Decompressor* source, jvirt_barray_ptr* arrays, const Coding* coding,
                       PerScanRestarts* restarts, OutputBuffer* output)
{
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    jpeg_decompress_struct* original = &source->cinfo;
    if (setjmp(encoder->errors.jump))
        return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &output->current, &output->size);
    jpeg_copy_critical_parameters(original, cinfo);
    // The original's own JFIF and Adobe segments are copied below.
    cinfo->write_JFIF_header = FALSE;
    cinfo->write_Adobe_marker = FALSE;
    cinfo->restart_interval = coding->restartIntervals.front();
    cinfo->num_scans = int(coding->scans.size());
    cinfo->scan_info = coding->scans.data();
    if (original->arith_code) {
        cinfo->arith_code = TRUE;
        std::memcpy(cinfo->arith_dc_L, original->arith_dc_L, sizeof cinfo->arith_dc_L);
        std::memcpy(cinfo->arith_dc_U, original->arith_dc_U, sizeof cinfo->arith_dc_U);
        std::memcpy(cinfo->arith_ac_K, original->arith_ac_K, sizeof cinfo->arith_ac_K);
    } else if (coding->keepTables) {
        const jpeg::Scan& scan = *coding->tablesFrom;
        for (std::size_t t = 0; t < 4; ++t) {
            if (scan.dcTables[t])
                setHuffmanTable(cinfo, &cinfo->dc_huff_tbl_ptrs[t], *scan.dcTables[t]);
            if (scan.acTables[t])
                setHuffmanTable(cinfo, &cinfo->ac_huff_tbl_ptrs[t], *scan.acTables[t]);
        }
        for (const jpeg::ScanComponent& component : scan.components) {
            cinfo->comp_info[component.component].dc_tbl_no = component.dcTable;
            cinfo->comp_info[component.component].ac_tbl_no = component.acTable;
        }
    } else {
        cinfo->optimize_coding = TRUE;
    }
    jpeg_write_coefficients(cinfo, arrays);
    for (jpeg_saved_marker_ptr marker = original->marker_list; marker; marker = marker->next)
        jpeg_write_marker(cinfo, marker->marker, marker->data, marker->data_length);
    restarts->install(cinfo, coding->restartIntervals);
    jpeg_finish_compress(cinfo);
    return true;
}

// ---- Scan by scan: the original's segments kept, each scan's data coded anew ----

// The encoder's output in a vector that the original's bytes are put in too.
struct VectorDestination {
    jpeg_destination_mgr pub{};
    std::vector<std::uint8_t>* bytes = nullptr;

    static VectorDestination& of(j_compress_ptr cinfo) { return *reinterpret_cast<VectorDestination*>(cinfo->dest); }
    std::size_t used() const { return bytes->size() - pub.free_in_buffer; }
    void placeAt(std::size_t used)
    {
        pub.next_output_byte = bytes->data() + used;
        pub.free_in_buffer = bytes->size() - used;
    }
    void reserve(std::size_t used, std::size_t more)
    {
        if (bytes->size() - used < more)
            bytes->resize(std::max(bytes->size() * 2, used + more + 65536));
        placeAt(used);
    }
    // The original's bytes between two scans' data, as they are.
    void copy(std::span<const std::uint8_t> from)
    {
        const std::size_t at = used();
        reserve(at, from.size());
        std::memcpy(bytes->data() + at, from.data(), from.size());
        placeAt(at + from.size());
    }
    static void start(j_compress_ptr cinfo) { of(cinfo).placeAt(0); }
    // Out of memory, libjpeg stops as for a destination that cannot take more.
    static boolean grow(j_compress_ptr cinfo) noexcept
    {
        VectorDestination& self = of(cinfo);
        try {
            self.reserve(self.bytes->size(), 65536);
            return TRUE;
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
    }
    static void end(j_compress_ptr) {}
};

// What libjpeg's master control does before a scan (per_scan_setup in
// jcmaster.c): the MCU geometry of the scan's components.
void setScanGeometry(jpeg_compress_struct* cinfo)
{
    const auto ceilDiv = [](JDIMENSION a, JDIMENSION b) { return (a + b - 1) / b; };
    if (cinfo->comps_in_scan == 1) {
        jpeg_component_info* c = cinfo->cur_comp_info[0];
        cinfo->MCUs_per_row = c->width_in_blocks;
        cinfo->MCU_rows_in_scan = c->height_in_blocks;
        c->MCU_width = 1;
        c->MCU_height = 1;
        c->MCU_blocks = 1;
        c->MCU_sample_width = DCTSIZE;
        c->last_col_width = 1;
        const int rest = int(c->height_in_blocks % JDIMENSION(c->v_samp_factor));
        c->last_row_height = rest == 0 ? c->v_samp_factor : rest;
        cinfo->blocks_in_MCU = 1;
        cinfo->MCU_membership[0] = 0;
        return;
    }
    cinfo->MCUs_per_row = ceilDiv(cinfo->image_width, JDIMENSION(cinfo->max_h_samp_factor * DCTSIZE));
    cinfo->MCU_rows_in_scan = ceilDiv(cinfo->image_height, JDIMENSION(cinfo->max_v_samp_factor * DCTSIZE));
    cinfo->blocks_in_MCU = 0;
    for (int k = 0; k < cinfo->comps_in_scan; ++k) {
        jpeg_component_info* c = cinfo->cur_comp_info[k];
        c->MCU_width = c->h_samp_factor;
        c->MCU_height = c->v_samp_factor;
        c->MCU_blocks = c->MCU_width * c->MCU_height;
        c->MCU_sample_width = c->MCU_width * DCTSIZE;
        const int restColumns = int(c->width_in_blocks % JDIMENSION(c->MCU_width));
        c->last_col_width = restColumns == 0 ? c->MCU_width : restColumns;
        const int restRows = int(c->height_in_blocks % JDIMENSION(c->MCU_height));
        c->last_row_height = restRows == 0 ? c->MCU_height : restRows;
        if (cinfo->blocks_in_MCU + c->MCU_blocks > C_MAX_BLOCKS_IN_MCU)
            ERREXIT(cinfo, JERR_BAD_MCU_SIZE);
        for (int b = 0; b < c->MCU_blocks; ++b)
            cinfo->MCU_membership[cinfo->blocks_in_MCU++] = k;
    }
}

void fillTable(JHUFF_TBL* table, const jpeg::HuffmanSpec& fields)
{
    table->bits[0] = 0;
    for (std::size_t i = 0; i < 16; ++i)
        table->bits[i + 1] = fields.counts[i];
    std::memset(table->huffval, 0, sizeof(table->huffval));
    std::memcpy(table->huffval, fields.symbols.data(), std::min(fields.symbols.size(), sizeof(table->huffval)));
    table->sent_table = FALSE;
}

// Only where a libjpeg error jumps back to: it may fail for memory.
JHUFF_TBL* tableFrom(jpeg_compress_struct* cinfo, const jpeg::HuffmanSpec& fields)
{
    JHUFF_TBL* table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
    fillTable(table, fields);
    return table;
}

struct ScanJob {
    const jpeg::Layout* layout = nullptr;
    std::span<const std::uint8_t> original;
    std::vector<std::uint8_t>* out = nullptr;
    VectorDestination* destination = nullptr;
};

// Sets up libjpeg to code the original's coefficients scan by scan; false
// on a libjpeg error.
bool startScanByScan(Compressor* encoder, Decompressor* source, jvirt_barray_ptr* arrays, const ScanJob* job,
                     std::vector<jpeg_scan_info>* script)
{
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    if (setjmp(encoder->errors.jump))
        return false;
    jpeg_create_compress(cinfo);
    job->destination->pub.init_destination = &VectorDestination::start;
    job->destination->pub.empty_output_buffer = &VectorDestination::grow;
    job->destination->pub.term_destination = &VectorDestination::end;
    cinfo->dest = &job->destination->pub;
    jpeg_copy_critical_parameters(&source->cinfo, cinfo);
    cinfo->write_JFIF_header = FALSE;
    cinfo->write_Adobe_marker = FALSE;
    // Only for libjpeg to set itself up for this kind of coding.
    for (const jpeg::Scan& scan : job->layout->scans) {
        script->push_back(scanInfoOf(scan));
    }
    cinfo->num_scans = int(script->size());
    cinfo->scan_info = script->data();
    jpeg_write_coefficients(cinfo, arrays);
    // What libjpeg wrote so far (SOI) gives way to the original's own header.
    job->destination->placeAt(0);
    return true;
}

// The Huffman tables a scan codes with: DC tables for a first DC scan, AC
// tables for AC coefficients (both for a sequential scan), none for a DC
// refinement scan.
struct ScanTables {
    std::array<bool, 4> dc{};
    std::array<bool, 4> ac{};
};

ScanTables tablesOf(const jpeg::Scan& scan)
{
    ScanTables used;
    for (const jpeg::ScanComponent& component : scan.components) {
        if (scan.spectralStart == 0 && scan.approximationHigh == 0)
            used.dc[std::size_t(component.dcTable)] = true;
        if (scan.spectralEnd > 0)
            used.ac[std::size_t(component.acTable)] = true;
    }
    return used;
}

// The original's table widened to every symbol a scan of its kind may need
// (jpeg::widenedSpec), as libjpeg takes it.
JHUFF_TBL* widenedTable(jpeg_compress_struct* cinfo, const jpeg::HuffmanSpec& original, bool dc)
{
    return tableFrom(cinfo, jpeg::widenedSpec(original, dc ? jpeg::TableUse::Dc : jpeg::TableUse::ProgressiveAc));
}

enum class ScanCoding { OriginalTables, WidenedTables, FittedTables };

// One scan coded into the destination: with the original's tables, with
// them widened to every symbol the scan may need, or with tables made from
// a count of this scan's symbols. False on a libjpeg error,
// JERR_HUFF_MISSING_CODE when a table lacks a code.
bool codeScan(Compressor* encoder, const jpeg::Scan* scan, ScanCoding way)
{
    const bool fitted = way == ScanCoding::FittedTables;
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    if (setjmp(encoder->errors.jump))
        return false;
    cinfo->comps_in_scan = int(scan->components.size());
    for (std::size_t k = 0; k < scan->components.size(); ++k) {
        jpeg_component_info* c = &cinfo->comp_info[scan->components[k].component];
        cinfo->cur_comp_info[k] = c;
        c->dc_tbl_no = scan->components[k].dcTable;
        c->ac_tbl_no = scan->components[k].acTable;
    }
    cinfo->Ss = scan->spectralStart;
    cinfo->Se = scan->spectralEnd;
    cinfo->Ah = scan->approximationHigh;
    cinfo->Al = scan->approximationLow;
    setScanGeometry(cinfo);
    cinfo->restart_interval = unsigned(scan->restartInterval);
    const ScanTables used = tablesOf(*scan);
    for (std::size_t t = 0; t < 4; ++t) {
        const bool widenDc = way == ScanCoding::WidenedTables && used.dc[t];
        const bool widenAc = way == ScanCoding::WidenedTables && used.ac[t];
        cinfo->dc_huff_tbl_ptrs[t] = !scan->dcTables[t] ? nullptr
                                     : widenDc         ? widenedTable(cinfo, *scan->dcTables[t], true)
                                                       : tableFrom(cinfo, *scan->dcTables[t]);
        cinfo->ac_huff_tbl_ptrs[t] = !scan->acTables[t] ? nullptr
                                     : widenAc         ? widenedTable(cinfo, *scan->acTables[t], false)
                                                       : tableFrom(cinfo, *scan->acTables[t]);
    }
    const auto pass = [cinfo](bool countOnly) {
        (*cinfo->entropy->start_pass)(cinfo, countOnly ? TRUE : FALSE);
        (*cinfo->coef->start_pass)(cinfo, JBUF_CRANK_DEST);
        for (JDIMENSION row = 0; row < cinfo->total_iMCU_rows; ++row)
            if (!(*cinfo->coef->compress_data)(cinfo, nullptr))
                ERREXIT(cinfo, JERR_CANT_SUSPEND);
        // After counting, this puts the fitted tables in the table slots.
        (*cinfo->entropy->finish_pass)(cinfo);
    };
    if (fitted)
        pass(true);
    pass(false);
    return true;
}

// A DHT segment defining `tables` of the slots given.
void appendTables(std::vector<std::uint8_t>& out, JHUFF_TBL* const* dc, JHUFF_TBL* const* ac, const ScanTables& which)
{
    std::vector<std::uint8_t> payload;
    const auto add = [&](int tableClass, std::size_t slot, const JHUFF_TBL* table) {
        payload.push_back(std::uint8_t(tableClass << 4 | int(slot)));
        int count = 0;
        for (int i = 1; i <= 16; ++i) {
            payload.push_back(table->bits[i]);
            count += table->bits[i];
        }
        payload.insert(payload.end(), table->huffval, table->huffval + count);
    };
    for (std::size_t t = 0; t < 4; ++t) {
        if (which.dc[t] && dc[t])
            add(0, t, dc[t]);
        if (which.ac[t] && ac[t])
            add(1, t, ac[t]);
    }
    const std::size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, jpeg::kDht, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)});
    out.insert(out.end(), payload.begin(), payload.end());
}

// Codes the file scan by scan with libjpeg's coefficient controller and
// entropy coder (jpegint.h), as jpeg_finish_compress would, but each scan
// with its own restart interval and the Huffman tables the original defines
// before it; the original's bytes between the scans' data are copied as they
// are, so every marker stays where it was. A scan whose tables lack a code
// for a value of the new blocks is coded with its tables widened to every
// symbol it may need (or, failing that, with tables fitted to a count of its
// symbols), defined by a DHT segment right before its SOS; the original's tables are defined
// again before the next scan that uses those slots. False on a libjpeg error.
bool writeScanByScan(Compressor* encoder, Decompressor* source, jvirt_barray_ptr* arrays, const ScanJob* job)
{
    std::vector<jpeg_scan_info> script;
    if (!startScanByScan(encoder, source, arrays, job, &script))
        return false;
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    VectorDestination& destination = *job->destination;
    ScanTables replaced;  // slots whose original tables a fitted scan replaced
    std::vector<std::uint8_t> segment;
    std::size_t copied = 0;
    for (const jpeg::Scan& scan : job->layout->scans) {
        destination.copy(job->original.subspan(copied, scan.headerOffset - copied));
        const ScanTables used = tablesOf(scan);
        ScanTables restore;
        for (std::size_t t = 0; t < 4; ++t) {
            restore.dc[t] = used.dc[t] && replaced.dc[t];
            restore.ac[t] = used.ac[t] && replaced.ac[t];
        }
        if (std::find(restore.dc.begin(), restore.dc.end(), true) != restore.dc.end()
            || std::find(restore.ac.begin(), restore.ac.end(), true) != restore.ac.end()) {
            std::array<JHUFF_TBL, 4> dcTables{};
            std::array<JHUFF_TBL, 4> acTables{};
            std::array<JHUFF_TBL*, 4> dc{};
            std::array<JHUFF_TBL*, 4> ac{};
            for (std::size_t t = 0; t < 4; ++t) {
                if (restore.dc[t] && scan.dcTables[t]) {
                    fillTable(&dcTables[t], *scan.dcTables[t]);
                    dc[t] = &dcTables[t];
                }
                if (restore.ac[t] && scan.acTables[t]) {
                    fillTable(&acTables[t], *scan.acTables[t]);
                    ac[t] = &acTables[t];
                }
                replaced.dc[t] = replaced.dc[t] && !restore.dc[t];
                replaced.ac[t] = replaced.ac[t] && !restore.ac[t];
            }
            segment.clear();
            appendTables(segment, dc.data(), ac.data(), restore);
            destination.copy(segment);
        }
        const std::size_t start = destination.used();
        const std::span<const std::uint8_t> header =
            job->original.subspan(scan.headerOffset, scan.dataOffset - scan.headerOffset);
        destination.copy(header);
        const std::size_t dataStart = destination.used();
        if (!codeScan(encoder, &scan, ScanCoding::OriginalTables)) {
            if (encoder->errors.pub.msg_code != JERR_HUFF_MISSING_CODE)
                return false;
            destination.placeAt(dataStart);
            if (!codeScan(encoder, &scan, ScanCoding::WidenedTables)) {
                if (encoder->errors.pub.msg_code != JERR_HUFF_MISSING_CODE)
                    return false;
                destination.placeAt(dataStart);
                if (!codeScan(encoder, &scan, ScanCoding::FittedTables))
                    return false;
            }
            // The fitted tables go before the scan's header.
            std::vector<std::uint8_t> data(destination.bytes->begin() + std::ptrdiff_t(dataStart),
                                           destination.bytes->begin() + std::ptrdiff_t(destination.used()));
            destination.placeAt(start);
            segment.clear();
            appendTables(segment, cinfo->dc_huff_tbl_ptrs, cinfo->ac_huff_tbl_ptrs, used);
            destination.copy(segment);
            destination.copy(header);
            destination.copy(data);
            for (std::size_t t = 0; t < 4; ++t) {
                replaced.dc[t] = replaced.dc[t] || used.dc[t];
                replaced.ac[t] = replaced.ac[t] || used.ac[t];
            }
        }
        copied = scan.dataEnd;
    }
    destination.copy(job->original.subspan(copied));
    job->out->resize(destination.used());
    jpeg_abort_compress(cinfo);
    return true;
}

std::vector<std::uint8_t> transcode(std::span<const std::uint8_t> original, const jpeg::Layout& layout,
                                    const std::vector<std::uint8_t>& cells, const Patches& patches,
                                    bool scanByScanFirst = true)
{
    // Progressive Huffman files are written scan by scan with their own
    // segments; other codings, and any that fails so, libjpeg writes whole
    // with tables fitted to the data.
    const bool scanByScan = scanByScanFirst && !layout.arithmetic() && layout.progressive();
    Decompressor source;
    jvirt_barray_ptr* arrays = nullptr;
    if (!readCoefficients(&source, original.data(), original.size(), !scanByScan, &arrays))
        throwTranscodeError(source.errors);
    if (source.cinfo.num_components != int(layout.components.size()))
        cannotKeep(Reason::UnusualColourSpace);
    const Replacement job{&layout, &cells, &patches};
    if (!replaceBlocks(&source, arrays, &job))
        throwTranscodeError(source.errors);
    if (scanByScan) {
        std::vector<std::uint8_t> out;
        platform::reserveLargeBuffer(out, original.size() + original.size() / 8 + 65536);
        out.resize(out.capacity());
        VectorDestination destination;
        destination.bytes = &out;
        const ScanJob scans{&layout, original, &out, &destination};
        Compressor target;
        if (writeScanByScan(&target, &source, arrays, &scans))
            return out;
        // Read again: libjpeg's source keeps its markers only from the start.
        return transcode(original, layout, cells, patches, false);
    }
    const Coding coding = codingOf(layout);
    Compressor target;
    OutputBuffer coded(original.size() + original.size() / 4 + 65536);
    PerScanRestarts restarts;
    if (!writeCoefficients(&target, &source, arrays, &coding, &restarts, &coded))
        throwTranscodeError(target.errors);
    std::vector<std::uint8_t> out;
    platform::reserveLargeBuffer(out, coded.size);
    out.assign(coded.current, coded.current + coded.size);
    return out;
}

}  // namespace

QSize jpegCellSize(std::span<const std::uint8_t> original)
{
    const jpeg::Layout layout = jpeg::parseLayout(original);
    return {layout.cellWidth(), layout.cellHeight()};
}

std::vector<QRect> changedCells(const Bitmap& clean, const Bitmap& working, QSize cell)
{
    const int width = working.width();
    const int height = working.height();
    if (cell.isEmpty() || working.isEmpty())
        return {};
    const int columns = (width + cell.width() - 1) / cell.width();
    const int rows = (height + cell.height() - 1) / cell.height();
    std::vector<std::uint8_t> changed(std::size_t(columns) * std::size_t(rows), 0);
    const bool comparable = clean.width() == width && clean.height() == height && clean.format() == working.format()
                            && clean.palette() == working.palette();
    if (!comparable) {
        std::fill(changed.begin(), changed.end(), 1);
    } else {
        const int bits = platform::bitsPerPixel(working.format());
        const std::size_t rowBytes = (std::size_t(width) * std::size_t(bits) + 7) / 8;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* before = clean.row(y);
            const std::uint8_t* after = working.row(y);
            // Most rows are untouched: one comparison each.
            if (std::memcmp(before, after, rowBytes) == 0)
                continue;
            std::uint8_t* flags = changed.data() + std::size_t(y / cell.height()) * std::size_t(columns);
            for (int x = 0; x < columns; ++x) {
                if (flags[x])
                    continue;
                const std::size_t from = std::size_t(x) * std::size_t(cell.width()) * std::size_t(bits) / 8;
                const std::size_t to =
                    std::min(rowBytes, std::size_t(x + 1) * std::size_t(cell.width()) * std::size_t(bits) / 8);
                flags[x] = std::memcmp(before + from, after + from, to - from) != 0;
            }
        }
    }
    std::vector<QRect> rectangles = cellRectangles(changed, columns, rows);
    for (QRect& r : rectangles)
        r = QRect(r.left() * cell.width(), r.top() * cell.height(), r.width() * cell.width(),
                  r.height() * cell.height())
                .intersected(QRect(0, 0, width, height));
    return rectangles;
}

std::shared_ptr<const JpegEntropyIndex> indexJpegEntropy(std::span<const std::uint8_t> original,
                                                         const std::atomic<bool>* cancel)
{
    jpeg::Layout layout;
    try {
        layout = jpeg::parseLayout(original);
    } catch (const SpliceError&) {
        return nullptr;
    }
    return indexLayout(original, std::move(layout), cancel);
}

namespace {

std::vector<std::uint8_t> spliceBlocks(std::span<const std::uint8_t> original, const Bitmap& working,
                                       const std::vector<QRect>& touched, const SpliceOptions& options)
{
    const JpegEntropyIndex* index =
        options.index && options.index->originalSize == original.size() ? options.index : nullptr;
    std::optional<jpeg::Layout> parsed;
    if (!index)
        parsed = jpeg::parseLayout(original);
    const jpeg::Layout& layout = index ? index->layout : *parsed;
    const int orientation = options.orientation >= 1 && options.orientation <= 8 ? options.orientation : 1;
    checkKeepable(layout, working, orientation);

    std::vector<QRect> storedTouched;
    storedTouched.reserve(touched.size());
    for (const QRect& rect : touched)
        storedTouched.push_back(
            storedRect(rect.intersected(QRect(0, 0, working.width(), working.height())), orientation, layout.width,
                       layout.height));
    const std::vector<std::uint8_t> cells = cellsMeeting(layout, storedTouched);
    if (std::find(cells.begin(), cells.end(), 1) == cells.end())
        return {original.begin(), original.end()};
    const Patches patches = codePatches(original, layout, working, orientation, cells);

    if (!options.transcodeOnly && layout.progressive()) {
        std::optional<std::vector<std::uint8_t>> spliced =
            jpeg::spliceProgressive(original, layout, cells, [&patches](int component, int bx, int by) {
                return patches.block(component, bx, by);
            });
        if (spliced)
            return std::move(*spliced);
    }
    if (!options.transcodeOnly) {
        std::shared_ptr<const JpegEntropyIndex> ownIndex;
        if (!index) {
            ownIndex = indexLayout(original, *parsed, nullptr);
            index = ownIndex.get();
        }
        if (index) {
            std::optional<std::vector<std::uint8_t>> spliced = spliceEntropy(original, *index, cells, patches);
            if (spliced)
                return std::move(*spliced);
        }
    }
    return transcode(original, layout, cells, patches);
}

}  // namespace

std::vector<std::uint8_t> spliceJpeg(std::span<const std::uint8_t> original, const Bitmap& working,
                                     const std::vector<QRect>& touched, const SpliceOptions& options)
{
    std::vector<std::uint8_t> spliced = spliceBlocks(original, working, touched, options);
    if (!options.metadata)
        return spliced;
    return withExifAndXmp(spliced, *options.metadata);
}

void spliceJpeg(std::span<const std::uint8_t> original, const Bitmap& working, const std::vector<QRect>& touched,
                const SpliceOptions& options, ByteSink& sink)
{
    const std::vector<std::uint8_t> spliced = spliceBlocks(original, working, touched, options);
    if (options.metadata)
        writeWithExifAndXmp(spliced, *options.metadata, sink);
    else
        sink.write(spliced);
}

}  // namespace files
