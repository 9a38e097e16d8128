// Saving a JPEG with its blocks kept, checked against libjpeg-turbo's own
// tools: cjpeg makes the originals in every coding, djpeg and libjpeg's
// coefficient reader are the oracles for what was kept.
#include "files/huffman_bits.h"
#include "files/jpeg_codec.h"
#include "files/jpeg_markers.h"
#include "files/jpeg_progressive.h"
#include "files/jpeg_scan.h"
#include "files/jpeg_splice.h"
#include "files/libjpeg_support.h"
#include "files/metadata.h"
#include "files/orientation.h"
#include "files/splice_error.h"
#include "core/canvas.h"
#include "tests/support/file_bytes.h"
#include "tests/support/jpeg_metadata.h"
#include "tests/support/jpeg_tools.h"
#include "tests/support/libjpeg_encoder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <map>
#include <set>
#include <tuple>

using platform::Bitmap;
using platform::PixelFormat;
using testing_support::Bytes;
using testing_support::JpegCoefficients;
using testing_support::TempDir;

namespace {

// Not a multiple of any MCU size: the right and bottom MCUs are partial.
constexpr int kWidth = 203;
// With 203 x 131 pixels and MCUs of 16 x 16 there are 13 columns and 9 rows, the last column 11
// pixels wide and the last row 3 high. With 8 x 8 MCUs both remainders are 3.
constexpr int kHeight = 131;

// The span only refers to the bytes, so the vector has to outlive it; a temporary is good only
// until the end of the full expression it is passed in.
std::span<const std::uint8_t> view(const Bytes& bytes)
{
    return {bytes.data(), bytes.size()};
}

// What the window does: the frame and a caption drawn on the decoded picture.
Bitmap drawCaption(const Bitmap& clean, const QRect& box)
{
    // Drawn on a copy, because the clean picture is compared with this one afterwards to find the
    // changed cells.
    Bitmap working = clean;
    platform::Canvas canvas(&working);
    canvas.brush.style = platform::BrushStyle::Clear;
    canvas.pen.color = platform::clRed;
    // Rectangle leaves out its right and bottom edge, while QRect's right() and bottom() are the
    // last pixels inside; the + 1 puts the frame on the box's own border. The dotted white frame
    // then goes over the red one at the same place.
    canvas.Rectangle(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
    canvas.pen.style = platform::PenStyle::Dot;
    canvas.pen.color = platform::clWhite;
    canvas.Rectangle(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
    platform::LogFont font;
    font.height = box.height() - 2;
    canvas.setFont(font);
    canvas.setTextColor(0x00FFFF);
    canvas.TextOut(box.left() + 1, box.top() + 1, QString::fromUtf8("布拉格 Abc"));
    return working;
}

// The cells (MCUs) that the touched rectangles cover, as cell coordinates.
std::set<std::pair<int, int>> cellsOf(const std::vector<QRect>& touched, QSize cell)
{
    // A set, so a cell met by two rectangles counts once.
    std::set<std::pair<int, int>> cells;
    // QRect's edges are inclusive, hence the <= after the division. QRect(32, 48, 64, 32) with 16
    // x 16 cells runs to pixel 95 and 79, which gives columns 2 to 5 and rows 3 to 4.
    for (const QRect& r : touched)
        for (int y = r.top() / cell.height(); y <= r.bottom() / cell.height(); ++y)
            for (int x = r.left() / cell.width(); x <= r.right() / cell.width(); ++x)
                cells.insert({x, y});
    return cells;
}

// Looks at the square of cells around (x, y): margin 0 is the cell alone, margin 1 its 3 x 3
// neighbourhood. Coordinates outside the picture are simply not in the set.
bool nearCell(const std::set<std::pair<int, int>>& cells, int x, int y, int margin)
{
    for (int dy = -margin; dy <= margin; ++dy)
        for (int dx = -margin; dx <= margin; ++dx)
            if (cells.count({x + dx, y + dy}))
                return true;
    return false;
}

struct BlockComparison {
    int keptDiffering = 0;    // blocks outside the touched cells that changed: must be none
    int touchedDiffering = 0;  // blocks inside that changed: the caption is there
};

// Walks the blocks of the first file and reads the second at the same positions, so both need the
// same components and dimensions. A block counts as changed when any of its 64 coefficients
// differs; no pixels are involved, so rounding in a decoder cannot hide or cause a difference.
BlockComparison compareBlocks(const JpegCoefficients& before, const JpegCoefficients& after,
                              const std::set<std::pair<int, int>>& touched)
{
    BlockComparison result;
    for (std::size_t c = 0; c < before.components.size(); ++c) {
        const auto& b = before.components[c];
        const auto& a = after.components[c];
        for (int y = 0; y < b.down; ++y)
            for (int x = 0; x < b.across; ++x) {
                const bool same = std::equal(b.block(x, y), b.block(x, y) + 64, a.block(x, y));
                // Turns a block position into its MCU's, the unit the touched set uses. A
                // component with two blocks across per MCU has blocks 6 and 7 in MCU 3.
                const bool inside = touched.count({x / b.h, y / b.v}) > 0;
                if (!same)
                    ++(inside ? result.touchedDiffering : result.keptDiffering);
            }
    }
    return result;
}

// Pixels that differ between two pictures, counting only those whose cell
// is more than `margin` cells away from every touched cell.
int differingPixelsAway(const Bitmap& a, const Bitmap& b, const std::set<std::pair<int, int>>& touched, QSize cell,
                        int margin)
{
    int differing = 0;
    // Both pictures are read at the first one's coordinates, so they must have the same size.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!nearCell(touched, x / cell.width(), y / cell.height(), margin) && a.pixel(x, y) != b.pixel(x, y))
                ++differing;
    return differing;
}

// Mean absolute difference per channel over the touched cells' pixels.
double meanErrorInside(const Bitmap& a, const Bitmap& b, const std::set<std::pair<int, int>>& touched, QSize cell)
{
    double total = 0;
    long count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!touched.count({x / cell.width(), y / cell.height()}))
                continue;
            const platform::Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(platform::redOf(p) - platform::redOf(q)) + std::abs(platform::greenOf(p) - platform::greenOf(q))
                     + std::abs(platform::blueOf(p) - platform::blueOf(q));
            // One count for each channel: a pixel off by 6, 0 and 3 adds 9 to the total and 3 to
            // the count, a mean of 3.
            count += 3;
        }
    // Nothing touched gives 0, which passes an upper limit; callers have to make sure that
    // something was touched.
    return count ? total / double(count) : 0;
}

// ---- The segments before and between the scans ----

using files::jpeg::SegmentWalker;
using testing_support::segment;

// A segment found: its marker, offset and payload.
using Found = std::tuple<int, std::size_t, std::string>;

struct Walked {
    std::vector<Found> segments;
    bool broken = false;
    std::size_t position = 0;
};

// Runs a walker to its end and copies what it reports, checking on the way that each segment's
// payload points into the file itself, behind the marker and the length, and that the length
// counts its own two bytes.
Walked walk(const std::string& file, SegmentWalker::Mode mode)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    SegmentWalker walker(bytes, mode);
    Walked walked;
    while (const std::optional<files::jpeg::Segment> found = walker.next()) {
        EXPECT_EQ(found->length, found->payload.size() + 2);
        EXPECT_EQ(found->payload.data(), bytes.data() + found->offset + 4);
        walked.segments.emplace_back(found->marker, found->offset,
                                     std::string(found->payload.begin(), found->payload.end()));
    }
    // Read only after next() has returned nothing: that ends a walk both at a proper stop and at
    // damage, and broken() tells the two apart.
    walked.broken = walker.broken();
    walked.position = walker.position();
    return walked;
}

TEST(SegmentWalker, FindsTheSegmentsAndRefusesBrokenLengths)
{
    using Mode = SegmentWalker::Mode;
    // The sizes are passed because some of these strings hold zero bytes, at which a plain literal
    // would end.
    const std::string soi("\xFF\xD8", 2);
    // A length counts its own two bytes, so 1 cannot be right.
    const std::string lengthOne("\xFF\xE0\x00\x01", 4);
    // Claims 32 bytes including the length field, while the cases put only the five of "short"
    // behind it.
    const std::string lengthPastTheEnd("\xFF\xE1\x00\x20", 4);
    // The two modes end differently. A header walk stops in front of SOS without reporting it, and
    // needs to find one. A tolerant walk reports SOS, passes over stray bytes and accepts a
    // missing EOI. Both give up on a bad length or a missing start marker, keeping what they found
    // before. Offsets count from the start of the file: in the first case E0 takes bytes 2 to 7,
    // the fill byte is 8, so the comment is at 9.
    const struct {
        const char* name;
        Mode mode;
        std::string file;
        std::vector<Found> segments;
        bool broken;
    } cases[] = {
        {"a header up to its scan, a fill byte between", Mode::Header,
         soi + segment(0xE0, "ab") + "\xFF" + segment(0xFE, "") + segment(0xDA, "scan") + "data",
         {{0xE0, 2, "ab"}, {0xFE, 9, ""}}, false},
        {"a length under 2", Mode::Header, soi + lengthOne + segment(0xDA, ""), {}, true},
        {"a length past the end", Mode::Header, soi + segment(0xE0, "ab") + lengthPastTheEnd + "short",
         {{0xE0, 2, "ab"}}, true},
        {"cut after a marker", Mode::Header, soi + "\xFF\xE0", {}, true},
        {"no start marker", Mode::Header, "BM" + segment(0xE0, "ab") + segment(0xDA, ""), {}, true},
        {"a stray byte in a header", Mode::Header, soi + segment(0xE0, "ab") + "x" + segment(0xDA, ""),
         {{0xE0, 2, "ab"}}, true},
        {"a header without a scan", Mode::Header, soi + segment(0xE0, "ab"), {{0xE0, 2, "ab"}}, true},
        {"stray bytes and markers without a length passed over", Mode::Tolerant,
         soi + "x" + segment(0xE0, "ab") + "\xFF\xD0\xFF\x01\xFF\xFF" + segment(0xDB, "q") + segment(0xDA, "s")
             + "\xFF\xD9" + segment(0xE1, "after the end"),
         {{0xE0, 3, "ab"}, {0xDB, 15, "q"}, {0xDA, 20, "s"}}, false},
        {"the end of the bytes without EOI", Mode::Tolerant, soi + segment(0xE0, "ab") + "\xFF", {{0xE0, 2, "ab"}},
         false},
        {"a length past the end of a file", Mode::Tolerant, soi + segment(0xE0, "ab") + lengthPastTheEnd + "short",
         {{0xE0, 2, "ab"}}, true},
        {"a length under 2 in a file", Mode::Tolerant, soi + lengthOne + "xx", {}, true},
        {"no start marker in a file", Mode::Tolerant, "BM" + segment(0xE0, "ab"), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked walked = walk(c.file, c.mode);
        EXPECT_EQ(walked.segments, c.segments);
        EXPECT_EQ(walked.broken, c.broken);
    }
    // A header's walk stops at its SOS marker, after the fill byte.
    EXPECT_EQ(walk(cases[0].file, Mode::Header).position, 13u);
}

TEST(SegmentWalker, GoesOnAfterAScansData)
{
    // The seven bytes between the scan header and DRI look like an APP1 marker followed by text. A
    // walker that read on there instead of being sent past them would take the text for a length.
    const std::string file = std::string("\xFF\xD8", 2) + segment(0xDA, "s") + "\xFF\xE1 data" + segment(0xDD, "ri")
                             + std::string("\xFF\xD9", 2);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    SegmentWalker walker(bytes, SegmentWalker::Mode::Tolerant);
    const std::optional<files::jpeg::Segment> scan = walker.next();
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->marker, files::jpeg::kSos);
    walker.skipTo(scan->end() + 7);
    const std::optional<files::jpeg::Segment> after = walker.next();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->marker, files::jpeg::kDri);
    EXPECT_EQ(after->offset, scan->end() + 7);
    // EOI ends the walk and is not reported as a segment, nor does it count as damage.
    EXPECT_FALSE(walker.next());
    EXPECT_FALSE(walker.broken());
}

// ---- Originals in every coding, captions in every kind of place ----

struct Coding {
    // Becomes part of the test's name, so only letters, digits and underscores.
    const char* name;
    QStringList options;  // cjpeg's
    bool fastWay;         // the coded bits of untouched MCUs are copied
};

struct Placement {
    const char* name;
    QRect box;
};

// The last column is true for the sequential Huffman codings and false for those with -progressive
// or -arithmetic, and a test below holds the entropy index to it. A restart value with B counts
// MCUs, one without counts MCU rows.
const Coding kCodings[] = {
    {"sampling_420", {"-quality", "92", "-sample", "2x2"}, true},
    {"sampling_422", {"-quality", "92", "-sample", "2x1"}, true},
    {"sampling_444", {"-quality", "92", "-sample", "1x1"}, true},
    {"sampling_411", {"-quality", "92", "-sample", "4x1"}, true},
    {"quality_100", {"-quality", "100"}, true},
    {"quality_50", {"-quality", "50"}, true},
    {"progressive", {"-quality", "92", "-progressive"}, false},
    {"progressive_444", {"-quality", "92", "-sample", "1x1", "-progressive"}, false},
    {"restart_every_2_mcus", {"-quality", "92", "-restart", "2B"}, true},
    {"restart_every_row", {"-quality", "92", "-restart", "1"}, true},
    {"restart_progressive", {"-quality", "92", "-restart", "3B", "-progressive"}, false},
    {"grayscale", {"-quality", "92", "-grayscale"}, true},
    {"grayscale_restart", {"-quality", "92", "-grayscale", "-restart", "5B"}, true},
    {"optimized_tables", {"-quality", "92", "-optimize"}, true},
    {"arithmetic", {"-quality", "92", "-arithmetic"}, false},
    {"arithmetic_progressive", {"-quality", "92", "-arithmetic", "-progressive"}, false},
};

// The boxes are chosen for where their edges fall. The second is aligned to the MCUs of each
// sampling used here, up to 32 pixels wide, and the third ends at pixel (202, 130), the picture's
// last, inside the partial MCUs.
const Placement kPlacements[] = {
    {"inside", QRect(37, 29, 90, 30)},
    {"on_mcu_boundaries", QRect(32, 48, 64, 32)},
    {"at_the_right_and_bottom_edges", QRect(150, 100, 53, 31)},
    {"at_the_top_left_corner", QRect(0, 0, 41, 19)},
};

struct SpliceCase {
    Coding coding;
    Placement placement;
};

// Each coding with each placement: 16 x 4 = 64 cases, and every Splice test runs on all of them.
std::vector<SpliceCase> allCases()
{
    std::vector<SpliceCase> cases;
    for (const Coding& coding : kCodings)
        for (const Placement& placement : kPlacements)
            cases.push_back({coding, placement});
    return cases;
}

// Prepares what a save needs, in the order a user causes it: an original, its decoded picture, a
// caption on that, and the cells the caption changed. The tests then splice these and look at the
// result from different sides.
class Splice : public ::testing::TestWithParam<SpliceCase> {
protected:
    void SetUp() override
    {
        // The text at the end becomes the file's comment segment, the second of the two markers
        // that the marker test expects to find kept.
        original = testing_support::cjpeg(dir, testing_support::makeNoisyPhoto(kWidth, kHeight),
                                          GetParam().coding.options, QString::fromUtf8("拍攝於布拉格"));
        // The caption goes on the decoded picture, not on the photo the file was made from.
        // Compared with the photo, the loss of JPEG coding would mark cells everywhere as changed.
        clean = files::decodeJpeg(view(original));
        working = drawCaption(clean, GetParam().placement.box);
        // Depends on the sampling, so the cells found next are exactly the file's MCUs and a
        // touched rectangle never covers part of one.
        cell = files::jpegCellSize(view(original));
        touched = files::changedCells(clean, working, cell);
        touchedCells = cellsOf(touched, cell);
        // A failure here keeps the test body from running. With nothing touched, the checks on
        // kept blocks would say nothing about splicing.
        ASSERT_FALSE(touched.empty());
    }

    TempDir dir;
    Bytes original;
    Bitmap clean;
    Bitmap working;
    QSize cell;
    // In pixels of the picture, with neighbouring cells merged; touchedCells holds the same area
    // as MCU coordinates.
    std::vector<QRect> touched;
    std::set<std::pair<int, int>> touchedCells;
};

TEST_P(Splice, KeepsEveryUntouchedBlockBitForBit)
{
    const Bytes spliced = files::spliceJpeg(view(original), working, touched);
    const BlockComparison blocks = compareBlocks(testing_support::readJpegCoefficients(original),
                                                 testing_support::readJpegCoefficients(spliced), touchedCells);
    EXPECT_EQ(blocks.keptDiffering, 0);
    // Guards against a splice that returns the original: it would keep all blocks and still fail
    // to save the caption.
    EXPECT_GT(blocks.touchedDiffering, 0);
}

TEST_P(Splice, DecodesAsTheOriginalOutsideTheTouchedMcus)
{
    const Bytes spliced = files::spliceJpeg(view(original), working, touched);
    // Box upsampling: a pixel depends on its own MCU's blocks only.
    EXPECT_EQ(differingPixelsAway(testing_support::djpeg(dir, original, {"-nosmooth"}),
                                  testing_support::djpeg(dir, spliced, {"-nosmooth"}), touchedCells, cell, 0),
              0);
    // djpeg's defaults: smooth upsampling (and block smoothing of
    // progressive files) reach one MCU further.
    EXPECT_EQ(differingPixelsAway(testing_support::djpeg(dir, original), testing_support::djpeg(dir, spliced),
                                  touchedCells, cell, 1),
              0);
}

TEST_P(Splice, TouchedMcusShowTheWorkingPictureAtTheOriginalsQuality)
{
    // Quality is measured against a yardstick rather than a fixed number, because the error that
    // is normal at quality 50 would be far too much at quality 100.
    const Bytes spliced = files::spliceJpeg(view(original), working, touched);
    const Bitmap shown = testing_support::djpeg(dir, spliced);
    // The same picture coded whole by cjpeg with the original's settings.
    const Bitmap reference = testing_support::djpeg(dir, testing_support::cjpeg(dir, working, GetParam().coding.options));
    const Bitmap workingColour = platform::convertFormat(working, PixelFormat::Bgr24);
    const double error = meanErrorInside(shown, workingColour, touchedCells, cell);
    const double referenceError = meanErrorInside(reference, workingColour, touchedCells, cell);
    // A tenth more than the full recoding plus half a level: with a reference error of 4.0 the
    // touched cells may be off by 4.9 on average. The fixed half keeps the limit usable where the
    // reference error is close to zero.
    EXPECT_LE(error, referenceError * 1.1 + 0.5) << "reference " << referenceError;
}

TEST_P(Splice, KeepsMarkersScansAndCoding)
{
    const Bytes spliced = files::spliceJpeg(view(original), working, touched);
    const JpegCoefficients before = testing_support::readJpegCoefficients(original);
    const JpegCoefficients after = testing_support::readJpegCoefficients(spliced);
    // Compares the saved markers with their contents; the count on the next line makes sure that
    // two empty lists do not pass as equal.
    EXPECT_EQ(after.markers, before.markers);
    ASSERT_EQ(before.markers.size(), 2u);  // JFIF and the comment
    EXPECT_EQ(after.progressive, before.progressive);
    EXPECT_EQ(after.arithmetic, before.arithmetic);
    EXPECT_EQ(after.restartInterval, before.restartInterval);
    EXPECT_EQ(after.colourSpace, before.colourSpace);
    // The same scans, one after another, as the original has them.
    const files::jpeg::Layout a = files::jpeg::parseLayout(view(original));
    const files::jpeg::Layout b = files::jpeg::parseLayout(view(spliced));
    EXPECT_EQ(b.process, a.process);
    // Has to stop the test, as the loop reads both scan lists with one index.
    ASSERT_EQ(b.scans.size(), a.scans.size());
    for (std::size_t s = 0; s < a.scans.size(); ++s) {
        EXPECT_EQ(b.scans[s].components.size(), a.scans[s].components.size());
        EXPECT_EQ(b.scans[s].spectralStart, a.scans[s].spectralStart);
        EXPECT_EQ(b.scans[s].spectralEnd, a.scans[s].spectralEnd);
        EXPECT_EQ(b.scans[s].approximationLow, a.scans[s].approximationLow);
        // Equal counts mean that the restart interval was obeyed in this scan as well, beyond
        // being declared in the header.
        EXPECT_EQ(b.scans[s].restarts.size(), a.scans[s].restarts.size());
    }
}

// Copying the coded bits and transcoding every coefficient with libjpeg
// are two ways to the same blocks.
TEST_P(Splice, CopyingCodedBitsAndTranscodingAgree)
{
    const std::shared_ptr<const files::JpegEntropyIndex> index = files::indexJpegEntropy(view(original));
    // A null index is how the indexer says that the coded bits of this file cannot be copied, here
    // progressive and arithmetic coding.
    EXPECT_EQ(index != nullptr, GetParam().coding.fastWay);
    files::SpliceOptions viaIndex;
    // A borrowed pointer: the shared_ptr above has to stay alive until the splice returns. For
    // codings without an index it is null, the same as not giving one.
    viaIndex.index = index.get();
    files::SpliceOptions transcoding;
    transcoding.transcodeOnly = true;
    const Bytes copied = files::spliceJpeg(view(original), working, touched, viaIndex);
    const Bytes transcoded = files::spliceJpeg(view(original), working, touched, transcoding);
    const JpegCoefficients a = testing_support::readJpegCoefficients(copied);
    const JpegCoefficients b = testing_support::readJpegCoefficients(transcoded);
    ASSERT_EQ(a.components.size(), b.components.size());
    for (std::size_t c = 0; c < a.components.size(); ++c)
        EXPECT_EQ(a.components[c].blocks, b.components[c].blocks) << "component " << c;
    // Without an index in the options the output is still the same byte for byte; handing one in
    // may save work but must not change the file.
    EXPECT_EQ(files::spliceJpeg(view(original), working, touched), copied);
}

// gtest wants names that are unique and free of spaces or dashes, so both parts are joined by an
// underscore.
INSTANTIATE_TEST_SUITE_P(Codings, Splice, ::testing::ValuesIn(allCases()), [](const auto& info) {
    return std::string(info.param.coding.name) + "_" + info.param.placement.name;
});

// ---- Whole files ----

// Many scattered touches: every bit phase at which copying resumes, runs of
// one MCU, touches at interval starts and ends. Both ways must agree on
// every block, and untouched blocks must stay.
TEST(SpliceFile, ScatteredTouchesInEveryPhaseAgreeWithTranscoding)
{
    TempDir dir;
    const Bitmap photo = testing_support::makeNoisyPhoto(kWidth, kHeight);
    // Each set puts the MCUs at other bit positions: one long interval, a restart after every MCU,
    // after 7, and after 3 in grayscale. An interval starts on a byte boundary, while everything
    // inside follows at whatever bit the codes before it end.
    for (const QStringList& options : {QStringList{"-quality", "97"}, QStringList{"-quality", "80", "-restart", "1B"},
                                       QStringList{"-quality", "90", "-sample", "1x1", "-restart", "7B"},
                                       QStringList{"-grayscale", "-restart", "3B"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const Bytes original = testing_support::cjpeg(dir, photo, options);
        const Bitmap clean = files::decodeJpeg(view(original));
        const QSize cell = files::jpegCellSize(view(original));
        // Set outside the loop over rounds, so each round touches other places, yet a failure
        // comes back in the next run.
        std::uint32_t seed = 99;
        for (int round = 0; round < 6; ++round) {
            Bitmap working = clean;
            // From 12 dots in the first round to 42 in the last, which goes from long untouched
            // runs to short ones between touches.
            for (int dot = 0; dot < 12 + round * 6; ++dot) {
                seed = seed * 1103515245u + 12345u;
                // After the shift the value fits in 24 bits, so the conversion to int cannot turn
                // negative, and the remainder is a valid column. The row below takes higher bits,
                // which makes it less dependent on the column.
                const int x = int(seed >> 8) % kWidth;
                const int y = int(seed >> 20) % kHeight;
                // The inverse differs from the old colour in each channel, since no byte equals
                // its own complement. The mask removes the ones that ~ puts above the 24 colour
                // bits.
                working.setPixel(x, y, ~clean.pixel(x, y) & 0xFFFFFF);
            }
            const std::vector<QRect> touched = files::changedCells(clean, working, cell);
            const Bytes spliced = files::spliceJpeg(view(original), working, touched);
            files::SpliceOptions transcoding;
            transcoding.transcodeOnly = true;
            const JpegCoefficients a = testing_support::readJpegCoefficients(spliced);
            const JpegCoefficients b =
                testing_support::readJpegCoefficients(files::spliceJpeg(view(original), working, touched, transcoding));
            for (std::size_t c = 0; c < a.components.size(); ++c)
                EXPECT_EQ(a.components[c].blocks, b.components[c].blocks) << "round " << round << " component " << c;
            // Agreement of the two ways alone would not notice a mistake they share, so the result
            // is also compared with the original.
            EXPECT_EQ(compareBlocks(testing_support::readJpegCoefficients(original), a, cellsOf(touched, cell))
                          .keptDiffering,
                      0);
        }
    }
}

TEST(SpliceFile, NothingTouchedGivesTheOriginalBytes)
{
    TempDir dir;
    const Bytes original = testing_support::cjpeg(dir, testing_support::makeNoisyPhoto(kWidth, kHeight), {});
    const Bitmap clean = files::decodeJpeg(view(original));
    EXPECT_TRUE(files::changedCells(clean, clean, files::jpegCellSize(view(original))).empty());
    // No rectangles means no work at all: the very bytes come back, where recoding could produce
    // an equal picture in another file.
    EXPECT_EQ(files::spliceJpeg(view(original), clean, {}), original);
}

TEST(SpliceFile, OnlyTheTouchedPartOfTheCodedDataChanges)
{
    TempDir dir;
    const Bytes original = testing_support::cjpeg(dir, testing_support::makeNoisyPhoto(640, 480), {"-quality", "95"});
    const Bitmap clean = files::decodeJpeg(view(original));
    const Bitmap working = drawCaption(clean, QRect(200, 300, 200, 40));
    const Bytes spliced = files::spliceJpeg(view(original), working,
                                            files::changedCells(clean, working, files::jpegCellSize(view(original))));
    // Everything before the first touched MCU row is the original's, byte for byte.
    const auto firstDifference = std::mismatch(original.begin(), original.end(), spliced.begin(), spliced.end());
    // The caption starts at row 300 of 480, behind about 62 percent of the rows. Asking only for
    // half leaves room for rows that take unequal numbers of bytes.
    EXPECT_GT(firstDifference.first - original.begin(), std::ptrdiff_t(original.size() / 2));
    // Copying should not inflate the file: the caption's cells may take more or fewer bytes, up to
    // 5 percent of the whole.
    EXPECT_NEAR(double(spliced.size()), double(original.size()), original.size() * 0.05);
}

TEST(SpliceFile, ACutFileKeepsWhatItHolds)
{
    TempDir dir;
    for (const QStringList& options : {QStringList{}, QStringList{"-progressive"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const Bytes whole = testing_support::cjpeg(dir, testing_support::makeNoisyPhoto(kWidth, kHeight), options);
        // Seven tenths of the bytes. The baseline file loses its lower rows; the progressive one
        // loses later scans, so its whole area is present but less refined.
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 7 / 10));
        // Without a complete scan there is no index, so the splice has to manage without one.
        EXPECT_EQ(files::indexJpegEntropy(view(cut)), nullptr);
        const Bitmap clean = files::decodeJpeg(view(cut));
        // Near the top, where the baseline file still has data of its own under the caption.
        const Bitmap working = drawCaption(clean, QRect(20, 10, 60, 20));
        const QSize cell = files::jpegCellSize(view(cut));
        const std::vector<QRect> touched = files::changedCells(clean, working, cell);
        const Bytes spliced = files::spliceJpeg(view(cut), working, touched);
        // Read from the cut file, not the whole one: what libjpeg makes of the missing blocks is
        // the state that has to survive.
        const JpegCoefficients before = testing_support::readJpegCoefficients(cut);
        const JpegCoefficients after = testing_support::readJpegCoefficients(spliced);
        EXPECT_EQ(compareBlocks(before, after, cellsOf(touched, cell)).keptDiffering, 0);
    }
}

TEST(SpliceFile, CmykAndYcckOriginalsKeepTheirBlocks)
{
    for (const J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(space == JCS_CMYK ? "CMYK" : "YCCK");
        // libjpeg codes the inks itself; it writes the Adobe segment of print files.
        std::vector<std::uint8_t> inks(std::size_t(kWidth) * kHeight * 4);
        for (std::size_t i = 0; i < inks.size(); ++i) {
            // Turns the byte index back into a position: i = 813 is pixel 203, which is x 0 and y
            // 1, and ink 1.
            const std::size_t x = i / 4 % kWidth, y = i / 4 / kWidth, ink = i % 4;
            // Slanted ramps that differ for each ink, so a mix-up of channels would show. The
            // first three stay within 30 to 209 and black runs from 40 to 170, all well inside a
            // byte. For i = 813 the value is 30 + (0 + 2) % 180 = 32.
            inks[i] = std::uint8_t(ink == 3 ? 40 + y : 30 + (x * (ink + 1) + y * 2) % 180);
        }
        // Full sampling: subsampling is what the colour cases check; here the inks.
        const Bytes original = testing_support::encodeWithLibjpeg(
            inks.data(), kWidth, kHeight, {.input = JCS_CMYK, .stored = space, .quality = 95, .fullSampling = true});

        const Bitmap clean = files::decodeJpeg(view(original));
        const Bitmap working = drawCaption(clean, QRect(40, 30, 100, 32));
        const QSize cell = files::jpegCellSize(view(original));
        const std::vector<QRect> touched = files::changedCells(clean, working, cell);
        const Bytes spliced = files::spliceJpeg(view(original), working, touched);
        const auto touchedCells = cellsOf(touched, cell);
        EXPECT_EQ(compareBlocks(testing_support::readJpegCoefficients(original),
                                testing_support::readJpegCoefficients(spliced), touchedCells)
                      .keptDiffering,
                  0);
        // The inks of the touched blocks give the caption's colours back.
        EXPECT_LT(meanErrorInside(files::decodeJpeg(view(spliced)), working, touchedCells, cell), 2.5);
    }
}

// ---- What cannot be kept ----

// The original with its frame marker changed: the same data, declared as
// another process or precision.
Bytes withFrame(Bytes jpeg, std::uint8_t marker, int precision)
{
    // Takes the first byte pair from FF C0 to FF C3 as the frame header. The picture is passed by
    // value, so the caller's file stays intact for the next variant.
    for (std::size_t i = 2; i + 4 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC3) {
            jpeg[i + 1] = marker;
            // Marker and length take four bytes, and the precision follows.
            jpeg[i + 4] = std::uint8_t(precision);
            break;
        }
    return jpeg;
}

TEST(SpliceFile, CodingsThatCannotBeWrittenBackAreRefusedWithTheReason)
{
    TempDir dir;
    const Bitmap photo = testing_support::makeNoisyPhoto(kWidth, kHeight);
    const Bytes baseline = testing_support::cjpeg(dir, photo, {});
    const QString scanScript = dir.file("scans.txt");
    // One line for each scan, one component in each: a sequential file that is not interleaved.
    testing_support::writeFileBytes(scanScript, "0;\n1;\n2;\n");
    const Bytes threeScans = testing_support::cjpeg(dir, photo, {"-scans", scanScript});
    const Bitmap working = drawCaption(files::decodeJpeg(view(baseline)), QRect(10, 10, 50, 20));
    // Written by hand rather than found by comparison, since the refused files are not decoded
    // here; the picture and the box come from the baseline original.
    const std::vector<QRect> touched{QRect(10, 10, 50, 20)};

    using Reason = files::SpliceError::Reason;
    const struct {
        const char* name;
        Bytes original;
        Reason reason;
        // Only the precision case carries a number. For the other reasons the error has to report
        // 0, which the check below covers too.
        int precision = 0;
    } cases[] = {
        {"12-bit samples", withFrame(baseline, 0xC1, 12), Reason::Precision, 12},
        {"lossless", withFrame(baseline, 0xC3, 8), Reason::Lossless},
        {"hierarchical", withFrame(baseline, 0xC5, 8), Reason::Hierarchical},
        {"quantisation changed between scans", testing_support::withQuantTableChangedBetweenScans(dir, photo),
         Reason::QuantTablesChanged},
        {"not a JPEG", Bytes{'B', 'M', 0, 0, 0, 0}, Reason::BrokenSegments},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            files::spliceJpeg(view(c.original), working, touched);
            // Reached only if the splice returned. ADD_FAILURE lets the remaining cases run.
            ADD_FAILURE() << "no error";
        } catch (const files::SpliceError& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.precision(), c.precision);
        }
    }
    // The three-scan file itself keeps its blocks, scan by scan.
    const Bytes spliced = files::spliceJpeg(view(threeScans), working, touched);
    // Several scans are no obstacle to copying bits as long as each is sequential Huffman coding.
    EXPECT_NE(files::indexJpegEntropy(view(threeScans)), nullptr);
    EXPECT_EQ(compareBlocks(testing_support::readJpegCoefficients(threeScans),
                            testing_support::readJpegCoefficients(spliced),
                            cellsOf(touched, files::jpegCellSize(view(threeScans))))
                  .keptDiffering,
              0);
}

// ---- Trimmed (optimised) Huffman tables ----

using files::jpeg::HuffmanSpec;

// Codes a picture as three sequential scans with the given tables instead of fitted ones. It
// returns false when libjpeg reports an error, for instance for a value the tables have no code
// for. The output buffer comes from malloc and belongs to the caller in both cases.
bool encodeThreeScans(files::libjpeg::Compressor* encoder, const Bitmap* picture, const files::jpeg::Scan* tables,
                      unsigned char** out, unsigned long* size)
{
    // Each scan holds one component with all 64 coefficients at full precision, so the script
    // stays sequential. The compressor stores only a pointer to it.
    static const jpeg_scan_info script[3] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    // libjpeg's errors jump back here, so this has to come before its first call. A jump skips
    // destructors, which is why the function takes pointers and keeps no vectors or strings of its
    // own.
    if (setjmp(encoder->errors.jump))
        return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, out, size);
    cinfo->image_width = JDIMENSION(picture->width());
    cinfo->image_height = JDIMENSION(picture->height());
    cinfo->input_components = 3;
    // The bitmap's rows hold blue first. This has to be set before jpeg_set_defaults, which
    // derives the file's colour space from it.
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 92, TRUE);
    // Comes after the defaults, which would otherwise put back 4:2:0 sampling.
    for (int c = 0; c < 3; ++c)
        cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
    cinfo->scan_info = script;
    cinfo->num_scans = 3;
    // libjpeg counts code lengths from 1 and leaves bits[0] unused, hence the + 1. A slot that is
    // still empty gets a table allocated by libjpeg, which also frees it.
    const auto set = [cinfo](JHUFF_TBL*& slot, const HuffmanSpec& table) {
        if (!slot)
            slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
        std::copy(table.counts.begin(), table.counts.end(), slot->bits + 1);
        std::copy(table.symbols.begin(), table.symbols.end(), slot->huffval);
    };
    // Replaces the standard tables that jpeg_set_defaults put into slots 0 and 1, so it cannot
    // move above that call. Slot 0 serves luminance, slot 1 both chroma components.
    for (std::size_t t = 0; t < 2; ++t) {
        set(cinfo->dc_huff_tbl_ptrs[t], *tables->dcTables[t]);
        set(cinfo->ac_huff_tbl_ptrs[t], *tables->acTables[t]);
    }
    // TRUE marks all tables as unsent, so the file defines each of them.
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // The cast is only for libjpeg's type, which has no const; the encoder reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(picture->row(int(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// One scan per component, coded with the tables cjpeg fits to the whole
// picture in one scan (4:4:4, so each component's blocks and DC differences
// are the same in both): the two chroma scans share their table slots,
// defined once before the first of them.
Bytes threeScansSharingTrimmedTables(const TempDir& dir, const Bitmap& picture)
{
    const Bytes oneScan = testing_support::cjpeg(dir, picture, {"-quality", "92", "-sample", "1x1", "-optimize"});
    const files::jpeg::Layout fitted = files::jpeg::parseLayout(view(oneScan));
    files::libjpeg::Compressor encoder;
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool written = encodeThreeScans(&encoder, &picture, &fitted.scans.at(0), &data, &size);
    const Bytes file = written ? Bytes(data, data + size) : Bytes{};
    // Done before the check that may throw, so the buffer is released on both ways out.
    std::free(data);
    // The last component decides: it comes third in the file and depends on the table defined
    // before the second scan. If libjpeg refused the picture, the first condition keeps the empty
    // file from being read.
    if (!written || testing_support::readJpegCoefficients(file).components[2].blocks
                        != testing_support::readJpegCoefficients(oneScan).components[2].blocks)
        throw std::runtime_error("the three scans do not hold the one scan's blocks");
    return file;
}

// A flat picture in three scans coded with full tables that have no code
// between 9 and 16 bits: nothing can move to make room for a caption's
// symbols, so its scans get widened tables.
Bytes threeScansWithoutRoomInTheirTables(const Bitmap& flat)
{
    HuffmanSpec dc;
    // Twelve codes, the longest of 9 bits, one for each size from 0 to 11.
    dc.counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int size = 0; size <= 11; ++size)
        dc.symbols.push_back(std::uint8_t(size));
    HuffmanSpec ac;
    // Full to the last code. One code each of 1 to 9 bits leaves 2^(16 - 9) = 128 codes of 16
    // bits, of which the all-ones code must stay unused: 127. Together with the first nine that
    // makes the 136 symbols the loop below fills up to.
    ac.counts = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 127};
    ac.symbols = {0x00, 0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x21, 0x31};
    // The rest of 16 bits, but none of the large values a caption's edges give.
    for (int run = 0; run < 16 && ac.symbols.size() < 136; ++run)
        for (int size = 1; size <= 10 && ac.symbols.size() < 136; ++size) {
            // The upper four bits are the run of zeros, the lower four the size of the value after
            // it: run 1 and size 3 give 0x13.
            const auto symbol = std::uint8_t(run << 4 | size);
            // Leaves out larger values without a run, which a caption's edges need, and symbols
            // that already have a short code; a symbol listed twice would have two codes.
            if ((run == 0 && size >= 5) || std::find(ac.symbols.begin(), ac.symbols.end(), symbol) != ac.symbols.end())
                continue;
            ac.symbols.push_back(symbol);
        }
    files::jpeg::Scan tables;
    // Slots 2 and 3 stay empty; the encoder reads only the first two.
    tables.dcTables = {dc, dc, std::nullopt, std::nullopt};
    tables.acTables = {ac, ac, std::nullopt, std::nullopt};
    files::libjpeg::Compressor encoder;
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool written = encodeThreeScans(&encoder, &flat, &tables, &data, &size);
    const Bytes file = written ? Bytes(data, data + size) : Bytes{};
    std::free(data);
    if (!written)
        throw std::runtime_error("libjpeg cannot code the flat picture with these tables");
    return file;
}

// Two absent tables do not count as the same: callers ask about slots that a scan uses, where both
// have to exist.
bool sameTable(const std::optional<HuffmanSpec>& a, const std::optional<HuffmanSpec>& b)
{
    return a && b && a->counts == b->counts && a->symbols == b->symbols;
}

// Whether a scan's tables (in the slots it uses) code every value, as
// widened ones do.
bool codesEverything(const files::jpeg::Layout& layout, std::size_t scan)
{
    // A copy reduced to one scan, because the library's check judges a layout as a whole and
    // another scan's trimmed tables would turn the answer to false.
    files::jpeg::Layout alone = layout;
    alone.scans = {layout.scans[scan]};
    return files::jpeg::tablesCodeEverything(alone);
}

// The marker of the segment that ends right where a scan's header starts.
int markerBefore(const Bytes& jpeg, const files::jpeg::Scan& scan)
{
    // Walks the file again instead of searching backwards, since coded data and payloads may
    // contain bytes that look like a marker.
    const files::jpeg::Layout layout = files::jpeg::parseLayout(view(jpeg));
    SegmentWalker walker(view(jpeg), SegmentWalker::Mode::Tolerant);
    int previous = 0;
    std::size_t previousEnd = 0;
    std::size_t index = 0;
    while (const std::optional<files::jpeg::Segment> segment = walker.next()) {
        // Gives the previous marker only if its segment ends exactly at the header. A gap, for
        // example the coded data of an earlier scan, gives 0, and so does a scan that is never
        // met.
        if (segment->offset == scan.headerOffset)
            return previousEnd == scan.headerOffset ? previous : 0;
        previous = segment->marker;
        previousEnd = segment->end();
        // The walker knows nothing of coded data, so after each SOS it is moved to the end that
        // the layout recorded for that scan. The index counts scans in file order.
        if (segment->marker == files::jpeg::kSos)
            walker.skipTo(layout.scans.at(index++).dataEnd);
    }
    return 0;
}

Bitmap flatPicture()
{
    Bitmap flat(kWidth, kHeight, PixelFormat::Bgr24);
    for (int y = 0; y < kHeight; ++y)
        std::fill(flat.row(y), flat.row(y) + 3 * kWidth, std::uint8_t(0x80));
    return flat;
}

// Each symbol's code (length, bits) in a table.
std::map<int, std::pair<int, int>> codesOf(const files::jpeg::HuffmanSpec& table)
{
    // Canonical Huffman codes: within a length the code counts up by one, and going to the next
    // length appends a zero bit. Counts of 0, 1, 5 give one code 00 of two bits, then 010 to 110
    // of three.
    std::map<int, std::pair<int, int>> codes;
    int code = 0;
    std::size_t at = 0;
    for (int length = 1; length <= 16; ++length, code <<= 1)
        for (int i = 0; i < table.counts[std::size_t(length - 1)]; ++i)
            codes[table.symbols[at++]] = {length, code++};
    return codes;
}

// Whether `now` gives every symbol of `was` its code, but for the rare ones
// (10 bits and longer), and has codes of its own only at 16 bits.
bool keepsAllButTheRarestCodes(const files::jpeg::HuffmanSpec& was, const files::jpeg::HuffmanSpec& now)
{
    const auto before = codesOf(was);
    const auto after = codesOf(now);
    // A shorter code must be there unchanged, and a symbol that vanished ends in an exception from
    // at(). Codes of 10 bits and more are not compared.
    for (const auto& [symbol, code] : before)
        if (code.first < 10 && after.at(symbol) != code)
            return false;
    // New symbols go to the very end of the table. At any other length they would push the codes
    // behind them out of place.
    for (const auto& [symbol, code] : after)
        if (!before.count(symbol) && code.first != 16)
            return false;
    return true;
}

// A fitted table given room for symbols it lacks: codes shorter than the
// rare ones never change, the new symbols are 16 bits long, and every
// changed symbol is named.
TEST(ExtendedTable, MakesRoomFromTheLongestCodesFirst)
{
    using files::jpeg::HuffmanSpec;
    // Gives consecutive symbols, from 1 up in these cases, while the missing ones count down from
    // 255. The two ranges do not meet, even with 200 missing symbols, which reach down to 56.
    const auto tableOf = [](std::array<std::uint8_t, 16> counts, int firstSymbol) {
        HuffmanSpec table;
        table.counts = counts;
        int total = 0;
        for (const std::uint8_t n : counts)
            total += n;
        for (int i = 0; i < total; ++i)
            table.symbols.push_back(std::uint8_t(firstSymbol + i));
        return table;
    };
    // Room is counted in codes of 16 bits, less the reserved all-ones code. One code each of 1 to
    // 8 bits leaves 256 - 1 = 255, plenty for 40. In the last case the table is full; dissolving
    // its two codes of 10 bits gives 128, less those two symbols and the reserved code 125, too
    // few for 200.
    const struct {
        const char* name;
        HuffmanSpec table;
        int missing;
        bool made;
        // Counts only symbols of the old table whose code changed, not the added ones.
        int changedCount;
    } cases[] = {
        // 1 + 2 + ... : lengths 1..8 one code each, the rest free.
        {"room to spare", tableOf({1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 1), 40, true, 0},
        // Full but for the all-ones code: the code of 15 bits makes room
        // for one, the one of 16 bits moves.
        {"from 15 bits", tableOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1), 1, true, 2},
        // The codes of 15 and 14 bits make room for three.
        {"down to 14 bits", tableOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1), 3, true, 3},
        {"too little room", tableOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0}, 1), 200, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> missing;
        for (int i = 0; i < c.missing; ++i)
            missing.push_back(255 - i);
        std::array<bool, 256> changed{};
        // Fills changed beside returning the table. A splice relies on these flags to know which
        // codes have to be written again, so a missed one would corrupt untouched blocks.
        const std::optional<HuffmanSpec> extended = files::jpeg::extendedSpec(c.table, missing, changed);
        ASSERT_EQ(extended.has_value(), c.made);
        if (!extended)
            continue;
        files::jpeg::HuffmanEncoder encoder;
        // Shows that the result is a valid table before codes are read from it.
        ASSERT_TRUE(encoder.build(*extended));
        for (const int symbol : missing)
            EXPECT_EQ(encoder.size(symbol), 16);
        EXPECT_EQ(std::count(changed.begin(), changed.end(), true), c.changedCount);
        EXPECT_TRUE(keepsAllButTheRarestCodes(c.table, *extended));
        const auto before = codesOf(c.table);
        for (const auto& [symbol, code] : codesOf(*extended)) {
            // The other side of the flags: a symbol that is not marked must have kept both its
            // length and its bits.
            if (before.count(symbol) && !changed[std::size_t(symbol)]) {
                EXPECT_EQ(code, before.at(symbol)) << "symbol " << symbol;
            }
        }
        // No code is all 1-bits.
        for (const auto& [symbol, code] : codesOf(*extended))
            EXPECT_NE(code.second, (1 << code.first) - 1) << "symbol " << symbol;
    }
}

// Tables that lack codes for the caption's values get room for them before
// the scan: where their rarest codes can make it, only those codes change
// (and only those are written again); otherwise the tables are widened and
// every untouched MCU's codes are written again. Either way every untouched
// block stays as it was.
TEST(SpliceTrimmedTables, TablesGivenRoomBeforeTheScanAndEveryUntouchedBlockKept)
{
    TempDir dir;
    const Bitmap photo = testing_support::makeNoisyPhoto(kWidth, kHeight);
    const QString oneScanEach = dir.file("scans.txt");
    testing_support::writeFileBytes(oneScanEach, "0;\n1;\n2;\n");
    const QRect inside(37, 29, 90, 30);
    const struct {
        const char* name;
        Bytes original;
        QRect box;
        // How many scans get tables in which only rare codes moved; the next field counts those
        // with widened tables. A scan with its old tables is in neither count.
        int extendedScans;
        int widenedScans;
    } cases[] = {
        {"optimised", testing_support::cjpeg(dir, photo, {"-quality", "92", "-optimize"}), inside, 1, 0},
        {"optimised 4:2:2 at the edges", testing_support::cjpeg(dir, photo, {"-sample", "2x1", "-optimize"}),
         QRect(150, 100, 53, 31), 1, 0},
        {"restart every row", testing_support::cjpeg(dir, photo, {"-quality", "92", "-optimize", "-restart", "1"}),
         inside, 1, 0},
        {"restart every 3 MCUs", testing_support::cjpeg(dir, photo, {"-quality", "92", "-optimize", "-restart", "3B"}),
         QRect(0, 0, 41, 19), 1, 0},
        {"grayscale", testing_support::cjpeg(dir, photo, {"-grayscale", "-optimize"}), inside, 1, 0},
        {"one scan per component, each with its tables",
         testing_support::cjpeg(dir, photo, {"-optimize", "-scans", oneScanEach}), inside, 3, 0},
        {"three scans sharing trimmed tables", threeScansSharingTrimmedTables(dir, photo), inside, 3, 0},
        {"a flat picture", testing_support::cjpeg(dir, flatPicture(), {"-optimize"}), inside, 1, 0},
        {"tables without rare codes", threeScansWithoutRoomInTheirTables(flatPicture()), inside, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const files::jpeg::Layout before = files::jpeg::parseLayout(view(c.original));
        // Checks the case itself: with tables that already code everything, no scan would need
        // room and the test would prove nothing.
        ASSERT_FALSE(files::jpeg::tablesCodeEverything(before));
        const std::shared_ptr<const files::JpegEntropyIndex> index = files::indexJpegEntropy(view(c.original));
        // Ensures that the splice below can copy coded bits, the way on which changed tables are a
        // difficulty; transcoding writes all codes anew anyway.
        ASSERT_NE(index, nullptr);
        const Bitmap clean = files::decodeJpeg(view(c.original));
        const Bitmap working = drawCaption(clean, c.box);
        const QSize cell = files::jpegCellSize(view(c.original));
        const std::vector<QRect> touched = files::changedCells(clean, working, cell);
        files::SpliceOptions options;
        options.index = index.get();
        const Bytes spliced = files::spliceJpeg(view(c.original), working, touched, options);

        const JpegCoefficients after = testing_support::readJpegCoefficients(spliced);
        // libjpeg goes on after damaged codes and only counts warnings, so equal blocks are not
        // enough to show a sound file.
        EXPECT_EQ(after.warnings, 0);
        EXPECT_NO_THROW(testing_support::djpeg(dir, spliced));  // djpeg fails on a warning
        const BlockComparison blocks =
            compareBlocks(testing_support::readJpegCoefficients(c.original), after, cellsOf(touched, cell));
        EXPECT_EQ(blocks.keptDiffering, 0);
        EXPECT_GT(blocks.touchedDiffering, 0);
        files::SpliceOptions transcoding;
        transcoding.transcodeOnly = true;
        const JpegCoefficients transcoded =
            testing_support::readJpegCoefficients(files::spliceJpeg(view(c.original), working, touched, transcoding));
        for (std::size_t k = 0; k < after.components.size(); ++k)
            EXPECT_EQ(after.components[k].blocks, transcoded.components[k].blocks) << "component " << k;

        // Each scan has the original's tables, or them given room or
        // widened, defined right before its header.
        const files::jpeg::Layout layout = files::jpeg::parseLayout(view(spliced));
        // Stops the test before the loop, which reads both lists by one index.
        ASSERT_EQ(layout.scans.size(), before.scans.size());
        int widened = 0;
        int extended = 0;
        for (std::size_t s = 0; s < layout.scans.size(); ++s) {
            const files::jpeg::Scan& was = before.scans[s];
            const files::jpeg::Scan& is = layout.scans[s];
            bool same = true;
            // Compares only the slots that the scan's components refer to. Others may hold
            // leftovers of earlier scans without any effect on this one.
            for (const files::jpeg::ScanComponent& component : was.components)
                same = same && sameTable(is.dcTables[std::size_t(component.dcTable)], was.dcTables[std::size_t(component.dcTable)])
                       && sameTable(is.acTables[std::size_t(component.acTable)], was.acTables[std::size_t(component.acTable)]);
            if (same)
                continue;
            EXPECT_EQ(markerBefore(spliced, is), files::jpeg::kDht) << "scan " << s;
            bool roomMade = true;
            // All tables of a scan have to pass for it to count as given room; one table that
            // moved a shorter code makes the scan a widened one.
            for (const files::jpeg::ScanComponent& component : was.components)
                roomMade = roomMade
                           && keepsAllButTheRarestCodes(*was.dcTables[std::size_t(component.dcTable)],
                                                        *is.dcTables[std::size_t(component.dcTable)])
                           && keepsAllButTheRarestCodes(*was.acTables[std::size_t(component.acTable)],
                                                        *is.acTables[std::size_t(component.acTable)]);
            if (roomMade) {
                ++extended;
                continue;
            }
            ++widened;
            EXPECT_TRUE(codesEverything(layout, s)) << "scan " << s;
            // Widened tables may reorder codes but not drop a symbol, because the untouched MCUs
            // still need each one they used.
            for (const files::jpeg::ScanComponent& component : was.components)
                for (std::uint8_t symbol : was.acTables[std::size_t(component.acTable)]->symbols) {
                    const auto& now = is.acTables[std::size_t(component.acTable)]->symbols;
                    EXPECT_NE(std::find(now.begin(), now.end(), symbol), now.end()) << "scan " << s;
                }
        }
        EXPECT_EQ(extended, c.extendedScans);
        EXPECT_EQ(widened, c.widenedScans);
    }
}

// A camera-like photo's fitted tables lack many of a caption's symbols and
// have no room left: their rare codes make it. Only those codes are written
// again in the untouched MCUs; every block stays.
TEST(SpliceTrimmedTables, RareCodesMakeRoomAndOnlyTheyAreWrittenAgain)
{
    TempDir dir;
    const Bitmap photo = testing_support::makePhotoLikePicture(1200, 800);
    const Bytes original = testing_support::cjpeg(dir, photo, {"-quality", "92", "-sample", "2x1", "-optimize"});
    const Bitmap clean = files::decodeJpeg(view(original));
    Bitmap working = clean;
    {
        platform::Canvas canvas(&working);
        canvas.brush.color = platform::clWhite;
        canvas.pen.color = platform::clWhite;
        // Six thin white bars at uneven heights, under the caption's text. Sharp edges in a smooth
        // photo produce large values that its fitted tables have no codes for.
        for (int c = 0; c < 6; ++c)
            canvas.Rectangle(300 + c * 70, 500 + (c * 13) % 30, 350 + c * 71, 506 + c % 3);
    }
    working = drawCaption(working, QRect(280, 470, 480, 90));
    const QSize cell = files::jpegCellSize(view(original));
    const std::vector<QRect> touched = files::changedCells(clean, working, cell);
    const Bytes spliced = files::spliceJpeg(view(original), working, touched);

    const files::jpeg::Layout before = files::jpeg::parseLayout(view(original));
    const files::jpeg::Layout after = files::jpeg::parseLayout(view(spliced));
    // Needed for scans[0] below.
    ASSERT_EQ(after.scans.size(), 1u);
    // Some symbol of the original kept in the table now has another code.
    int moved = 0;
    for (const files::jpeg::ScanComponent& component : before.scans[0].components) {
        const auto& was = *before.scans[0].acTables[std::size_t(component.acTable)];
        const auto& is = *after.scans[0].acTables[std::size_t(component.acTable)];
        EXPECT_TRUE(keepsAllButTheRarestCodes(was, is));
        const auto a = codesOf(was);
        const auto b = codesOf(is);
        // Adds 1 for each symbol whose code changed. A table that two components share is counted
        // twice, which does not matter, as only zero or more is asked.
        for (const auto& [symbol, code] : a)
            moved += b.at(symbol) != code;
    }
    // If no code had moved, the photo's tables would have had room to spare and the test would
    // miss its subject.
    EXPECT_GT(moved, 0);
    const JpegCoefficients got = testing_support::readJpegCoefficients(spliced);
    EXPECT_EQ(got.warnings, 0);
    EXPECT_EQ(compareBlocks(testing_support::readJpegCoefficients(original), got, cellsOf(touched, cell)).keptDiffering,
              0);
    files::SpliceOptions transcoding;
    transcoding.transcodeOnly = true;
    const JpegCoefficients transcoded =
        testing_support::readJpegCoefficients(files::spliceJpeg(view(original), working, touched, transcoding));
    for (std::size_t k = 0; k < got.components.size(); ++k)
        EXPECT_EQ(got.components[k].blocks, transcoded.components[k].blocks) << "component " << k;
}

// Where no table needs room, the untouched intervals' bytes are the
// original's; tables given room change only the intervals holding one of
// the codes they changed, the blocks kept.
TEST(SpliceTrimmedTables, UntouchedIntervalsKeepTheirBytesOnlyWithTheOriginalTables)
{
    TempDir dir;
    const Bitmap photo = testing_support::makeNoisyPhoto(kWidth, kHeight);
    const struct {
        const char* name;
        Bitmap picture;
        QStringList options;
        // Whether everything up to the coded data is byte for byte the original's, which holds
        // only if no table had to be added.
        bool headerKept;
        int intervalsKept;  // 2 all, 1 most
    } cases[] = {
        {"standard tables", photo, {"-quality", "92", "-restart", "1"}, true, 2},
        {"standard tables, 4:4:4", photo, {"-quality", "92", "-sample", "1x1", "-restart", "1"}, true, 2},
        {"optimised tables", photo, {"-quality", "92", "-optimize", "-restart", "1"}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes original = testing_support::cjpeg(dir, c.picture, c.options);
        const Bitmap clean = files::decodeJpeg(view(original));
        // Only 12 pixels high, so that it meets few MCU rows and leaves many intervals untouched.
        const Bitmap working = drawCaption(clean, QRect(37, 40, 90, 12));
        const QSize cell = files::jpegCellSize(view(original));
        const std::vector<QRect> touched = files::changedCells(clean, working, cell);
        const std::set<std::pair<int, int>> touchedCells = cellsOf(touched, cell);
        const Bytes spliced = files::spliceJpeg(view(original), working, touched);
        const files::jpeg::Layout a = files::jpeg::parseLayout(view(original));
        const files::jpeg::Layout b = files::jpeg::parseLayout(view(spliced));
        ASSERT_EQ(a.scans.size(), 1u);
        ASSERT_EQ(b.scans.size(), 1u);
        const files::jpeg::Scan& was = a.scans[0];
        const files::jpeg::Scan& is = b.scans[0];
        ASSERT_EQ(is.restarts.size(), was.restarts.size());
        // One interval for each MCU row, so an interval's number is its row. With 16 pixel rows,
        // 131 lines make 9 rows and 8 restart markers between them.
        ASSERT_EQ(int(was.restarts.size()) + 1, a.cellRows);
        // The header: the same bytes, or a DHT segment more.
        EXPECT_EQ(std::equal(original.begin(), original.begin() + std::ptrdiff_t(was.dataOffset), spliced.begin(),
                             spliced.begin() + std::ptrdiff_t(is.dataOffset)),
                  c.headerKept);
        int untouched = 0;
        int kept = 0;
        for (int row = 0; row < a.cellRows; ++row) {
            const bool rowTouched = std::any_of(touchedCells.begin(), touchedCells.end(),
                                                [row](const auto& cell) { return cell.second == row; });
            // Cuts out the coded bytes of interval i, without markers. It starts behind the marker
            // before it, or at the scan's data for the first, and runs to the next marker, or to
            // the end of the data for the last.
            const auto data = [](const Bytes& file, const files::jpeg::Scan& scan, int i) {
                const std::size_t from = i == 0 ? scan.dataOffset : scan.restarts[std::size_t(i - 1)].end;
                const std::size_t to = i < int(scan.restarts.size()) ? scan.restarts[std::size_t(i)].begin : scan.dataEnd;
                return std::string(file.begin() + std::ptrdiff_t(from), file.begin() + std::ptrdiff_t(to));
            };
            const bool same = data(original, was, row) == data(spliced, is, row);
            if (rowTouched) {
                // A touched row that kept its bytes would mean that the caption was not written
                // there.
                EXPECT_FALSE(same) << "row " << row;
            } else {
                ++untouched;
                kept += same;
            }
        }
        // Keeps the comparisons below from passing on a handful of rows or none.
        EXPECT_GE(untouched, 4);
        if (c.intervalsKept == 2) {
            EXPECT_EQ(kept, untouched);
        } else {
            // Noise uses rare codes here and there, so some intervals have to change with the
            // table. More than half unchanged shows that only those holding a changed code were
            // rewritten.
            EXPECT_GT(kept, untouched / 2);
        }
        EXPECT_EQ(compareBlocks(testing_support::readJpegCoefficients(original),
                                testing_support::readJpegCoefficients(spliced), touchedCells)
                      .keptDiffering,
                  0);
    }
}

// ---- Writing other metadata into a kept file ----

// What follows the header's segments: the scans, byte for byte.
std::string scansOf(const std::string& jpeg)
{
    // Begins after SOI and adds the four bytes of marker and length to each payload. This works
    // for headers without fill bytes, as the ones built here are.
    std::size_t at = 2;
    for (const auto& segment : testing_support::segmentsOf(jpeg))
        at += 4 + segment.second.size();
    return jpeg.substr(at);
}

TEST(WithExifAndXmp, ReplacesTheOldBlocksWhereTheyStoodAndKeepsEverythingElse)
{
    using testing_support::kExifHeader;
    using testing_support::kIccHeader;
    using testing_support::kXmpHeader;
    using Segments = std::vector<std::pair<int, std::string>>;
    const Bytes encoded = files::encodeJpeg(testing_support::makeTestPicture(40, 24));
    const std::string plain(encoded.begin(), encoded.end());
    const Segments plainSegments = testing_support::segmentsOf(plain);
    // The helper below inserts after the first segment and relies on that being JFIF.
    ASSERT_EQ(plainSegments.front().first, 0xE0);
    const auto with = [&](const Segments& front) {
        std::string header;
        for (const auto& [marker, payload] : front)
            header += testing_support::segment(std::uint8_t(marker), payload);
        // After the JFIF segment, as a camera writes them.
        std::string file = plain.substr(0, 2) + testing_support::segment(0xE0, plainSegments.front().second) + header;
        // The file's length without the inserted part is the length of SOI and JFIF in the plain
        // file, so the rest is taken from just behind them.
        return file + plain.substr(file.size() - header.size());
    };
    // The comment stands between Exif and XMP on purpose: the new blocks must both go to the place
    // of the first old one, which leaves the comment behind them.
    const Segments oldMetadata{{0xE1, kExifHeader + "old exif"},
                               {0xFE, "a comment"},
                               {0xE1, kXmpHeader + "old xmp"},
                               {0xE2, kIccHeader + "\x01\x01profile"}};
    files::JpegMetadataBlocks blocks;
    // The bare contents; the identifying header in front of them is added by the function, as the
    // expected segments show.
    blocks.exif = {'I', 'I', '*', 0};
    blocks.xmp = "<new xmp/>";

    const struct {
        const char* name;
        std::string jpeg;
        files::JpegMetadataBlocks blocks;
        Segments expectedFront;  // the segments after the JFIF one, before the picture's own
    } cases[] = {
        {"none before: after the JFIF segment", plain, blocks,
         {{0xE1, kExifHeader + std::string("II*\0", 4)}, {0xE1, kXmpHeader + "<new xmp/>"}}},
        {"replaced where the first stood", with(oldMetadata), blocks,
         {{0xE1, kExifHeader + std::string("II*\0", 4)},
          {0xE1, kXmpHeader + "<new xmp/>"},
          {0xFE, "a comment"},
          {0xE2, kIccHeader + "\x01\x01profile"}}},
        {"empty blocks: the old ones left out", with(oldMetadata), {},
         {{0xFE, "a comment"}, {0xE2, kIccHeader + "\x01\x01profile"}}},
        {"an APP1 of another kind is kept", with({{0xE1, std::string("http://example.com/other\0rest", 29)}}), {},
         {{0xE1, std::string("http://example.com/other\0rest", 29)}}},
        {"an extended XMP packet that no main packet names is left out",
         with({{0xE1, std::string("http://ns.adobe.com/xmp/extension/\0rest", 39)}}), {}, {}},
        {"the multi-picture index is left out", with({{0xE2, std::string("MPF\0MM\0*", 8)}, {0xFE, "c"}}), {},
         {{0xFE, "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = files::withExifAndXmp(
            {reinterpret_cast<const std::uint8_t*>(c.jpeg.data()), c.jpeg.size()}, c.blocks);
        const std::string written(out.begin(), out.end());
        // Put together as JFIF, the case's own segments, then the remaining ones of the plain
        // file, so the order is checked along with the contents.
        Segments expected{plainSegments.front()};
        expected.insert(expected.end(), c.expectedFront.begin(), c.expectedFront.end());
        expected.insert(expected.end(), plainSegments.begin() + 1, plainSegments.end());
        EXPECT_EQ(testing_support::segmentsOf(written), expected);
        // Metadata must not reach the coded picture: from SOS on, the file equals the plain one
        // whatever stood before it.
        EXPECT_EQ(scansOf(written), scansOf(plain));
    }
}

TEST(WithExifAndXmp, SegmentsThatDoNotHoldTogetherAreRefused)
{
    const Bytes encoded = files::encodeJpeg(testing_support::makeTestPicture(40, 24));
    // Byte 4 is the high byte of the first segment's length, behind SOI and the marker. With 0xFF
    // the length is at least 65280, more than this small file has.
    Bytes overlong = encoded;
    overlong[4] = 0xFF;  // the JFIF segment's length runs past the end
    Bytes noStart = encoded;
    // Turns SOI into EOI, so the file no longer begins as a JPEG.
    noStart[1] = 0xD9;
    // The third file ends inside its JFIF segment, after 10 bytes.
    for (const Bytes& broken : {overlong, noStart, Bytes(encoded.begin(), encoded.begin() + 10)}) {
        try {
            files::withExifAndXmp(view(broken), {});
            ADD_FAILURE() << "no error";
        } catch (const files::SpliceError& e) {
            EXPECT_EQ(e.reason(), files::SpliceError::Reason::BrokenSegments);
        }
    }
}

TEST(SpliceFile, APictureOfAnotherSizeIsRefused)
{
    TempDir dir;
    const Bytes original = testing_support::cjpeg(dir, testing_support::makeNoisyPhoto(kWidth, kHeight), {});
    try {
        // One column wider, with a rectangle that fits both pictures, so nothing but the size can
        // be the reason. Cells and blocks would not match up between the two.
        files::spliceJpeg(view(original), testing_support::makeNoisyPhoto(kWidth + 1, kHeight), {QRect(0, 0, 8, 8)});
        ADD_FAILURE() << "no error";
    } catch (const files::SpliceError& e) {
        EXPECT_EQ(e.reason(), files::SpliceError::Reason::SizeChanged);
    }
}

TEST(SpliceFile, IndexingStopsWhenCancelled)
{
    TempDir dir;
    const Bytes original = testing_support::cjpeg(dir, testing_support::makeNoisyPhoto(kWidth, kHeight), {});
    // Set before the call, so the indexer has to notice it while working and return null instead
    // of half an index.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(files::indexJpegEntropy(view(original), &cancelled), nullptr);
    // A flag that is given but not raised must not stop anything.
    const std::atomic<bool> going{false};
    EXPECT_NE(files::indexJpegEntropy(view(original), &going), nullptr);
}

// ---- Which cells changed ----

struct ChangeCase {
    const char* name;
    PixelFormat format;
    std::vector<QPoint> changed;
    // Ordered by top, then left, the order the test sorts the result into.
    std::vector<QRect> expected;
};

class ChangedCells : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedCells, FindsTheCellsWherePixelsDiffer)
{
    const Bitmap clean = testing_support::makeTestPicture(50, 40, GetParam().format);
    Bitmap working = clean;
    for (const QPoint& p : GetParam().changed) {
        // Paletted pictures are changed by index. The remainder keeps it valid for 16 colours, and
        // it always differs from the old one: 15 becomes 0, and anything from 16 up falls below
        // 16.
        if (platform::isIndexed(working.format()))
            working.setPaletteIndexAt(p.x(), p.y(), (clean.paletteIndexAt(p.x(), p.y()) + 1) % 16);
        else
            working.setPixel(p.x(), p.y(), ~clean.pixel(p.x(), p.y()) & 0xFFFFFF);
    }
    std::vector<QRect> found = files::changedCells(clean, working, QSize(16, 16));
    // Makes the comparison independent of the order in which the rectangles are found.
    const auto order = [](const QRect& a, const QRect& b) {
        return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
    };
    std::sort(found.begin(), found.end(), order);
    EXPECT_EQ(found, GetParam().expected);
}

// The 50 x 40 pictures have 16 x 16 cells, so the last column is 2 pixels wide and the last row 8
// high, and rectangles are cut to the picture: pixel (49, 39) gives QRect(48, 32, 2, 8). Touching
// cells in a row or column merge: x 17 and 40 are columns 1 and 2, together QRect(16, 0, 32, 16).
INSTANTIATE_TEST_SUITE_P(
    Pictures, ChangedCells,
    ::testing::Values(
        ChangeCase{"none", PixelFormat::Bgr24, {}, {}},
        ChangeCase{"first_pixel", PixelFormat::Bgr24, {{0, 0}}, {QRect(0, 0, 16, 16)}},
        ChangeCase{"last_pixel_partial_cell", PixelFormat::Bgr24, {{49, 39}}, {QRect(48, 32, 2, 8)}},
        ChangeCase{"neighbours_in_a_row", PixelFormat::Bgr24, {{17, 0}, {40, 3}}, {QRect(16, 0, 32, 16)}},
        ChangeCase{"neighbours_in_a_column", PixelFormat::Bgr24, {{17, 0}, {20, 20}}, {QRect(16, 0, 16, 32)}},
        ChangeCase{"apart", PixelFormat::Bgr24, {{1, 1}, {40, 30}}, {QRect(0, 0, 16, 16), QRect(32, 16, 16, 16)}},
        ChangeCase{"paletted", PixelFormat::Indexed8, {{33, 17}}, {QRect(32, 16, 16, 16)}},
        ChangeCase{"four_bit", PixelFormat::Indexed4, {{15, 16}}, {QRect(0, 16, 16, 16)}},
        ChangeCase{"thirty_two_bit", PixelFormat::Bgrx32, {{48, 0}}, {QRect(48, 0, 2, 16)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangedCellsOf, PicturesOfAnotherSizeDifferEverywhere)
{
    const Bitmap a = testing_support::makeTestPicture(50, 40);
    const Bitmap b = testing_support::makeTestPicture(40, 40);
    // A single rectangle over the whole second picture, not rounded to cells: 40 is no multiple of
    // 16. No pixels can be compared when the sizes differ.
    EXPECT_EQ(files::changedCells(a, b, QSize(16, 8)), std::vector<QRect>{QRect(0, 0, 40, 40)});
}

// ---- Photos stored turned: the caption is drawn upright ----

struct TurnedCase {
    // The Exif value from 1 to 8; 1 is upright, and 5 to 8 swap width and height.
    int orientation;
    const char* coding;
    QStringList options;  // cjpeg's
};

// Found by gtest through the type's namespace, it names the case in failure messages instead of
// dumping its bytes.
void PrintTo(const TurnedCase& c, std::ostream* out)
{
    *out << "orientation " << c.orientation << " " << c.coding;
}

class SpliceTurned : public ::testing::TestWithParam<TurnedCase> {};

TEST_P(SpliceTurned, KeepsTheStoredBlocksAndShowsTheCaptionUpright)
{
    using namespace testing_support;
    const TurnedCase& c = GetParam();
    TempDir dir;
    const Bytes coded = cjpeg(dir, makeNoisyPhoto(kWidth, kHeight), c.options);
    // The camera's tags: Exif and XMP both name the orientation.
    const std::string file = withXmp(withExif(std::string(coded.begin(), coded.end()), exifBytes(cameraExif(c.orientation))),
                                     xmpPacket(c.orientation, false));
    const Bytes original(file.begin(), file.end());

    // What the window does: opened upright, captioned, changes found by 8 x 8 pixels.
    const files::Photo opened = files::decodeJpegPhoto(view(original));
    // If the tag were not read, the picture would open as stored and the rest would pass without
    // turning anything.
    ASSERT_EQ(opened.metadata.orientation, c.orientation);
    const Bitmap& upright = opened.picture;
    const Bitmap working = drawCaption(upright, QRect(9, 21, 70, 26));
    // Found in the upright picture, where the file's MCUs may lie on their side: 16 x 8 stored is
    // 8 x 16 upright. Cells of 8 x 8 fit both ways.
    const std::vector<QRect> touched = files::changedCells(upright, working, QSize(8, 8));
    ASSERT_FALSE(touched.empty());
    const files::JpegMetadataBlocks metadata = files::metadataForKeepingBlocks(opened.metadata, kWidth, kHeight, false);
    files::SpliceOptions options;
    options.orientation = c.orientation;
    // Borrowed like the index, so metadata has to live until the splice has returned.
    options.metadata = &metadata;
    const Bytes spliced = files::spliceJpeg(view(original), working, touched, options);

    // The cells of the stored picture that the caption meets.
    const QSize cell = files::jpegCellSize(view(original));
    // The rectangles are in upright coordinates but the blocks in stored ones, so each is turned
    // back before cells are counted. A rectangle may cover part of an MCU; cellsOf then takes the
    // whole of it.
    std::vector<QRect> storedTouched;
    for (const QRect& r : touched)
        storedTouched.push_back(files::storedRect(r, c.orientation, kWidth, kHeight));
    const std::set<std::pair<int, int>> cells = cellsOf(storedTouched, cell);
    const BlockComparison blocks = compareBlocks(readJpegCoefficients(original), readJpegCoefficients(spliced), cells);
    EXPECT_EQ(blocks.keptDiffering, 0);
    EXPECT_GT(blocks.touchedDiffering, 0);

    // The tags are as they were, so the file opens upright again.
    const ReadBack back = readBackMetadata(std::string(spliced.begin(), spliced.end()));
    EXPECT_EQ(exifValue(back.exif, "Exif.Image.Orientation"), std::to_string(c.orientation));
    EXPECT_EQ(xmpValue(back.xmp, "Xmp.tiff.Orientation"), std::to_string(c.orientation));
    const files::Photo reopened = files::decodeJpegPhoto(view(spliced));
    // Must stop the test: the loops below read both pictures at the same coordinates.
    ASSERT_EQ(reopened.picture.width(), working.width());
    ASSERT_EQ(reopened.picture.height(), working.height());

    // Upright, it is the working picture outside the touched cells (and the
    // cells next to them, which smooth upsampling reaches) ...
    const auto storedCellOf = [&](int x, int y) {
        // Goes from an upright pixel to its stored pixel and from there to the MCU, so that both
        // measures below sort pixels by the cells the splice worked on.
        const QRect stored = files::storedRect(QRect(x, y, 1, 1), c.orientation, kWidth, kHeight);
        return std::pair(stored.left() / cell.width(), stored.top() / cell.height());
    };
    int differingAway = 0;
    double errorInside = 0;
    long inside = 0;
    for (int y = 0; y < working.height(); ++y)
        for (int x = 0; x < working.width(); ++x) {
            const auto [cx, cy] = storedCellOf(x, y);
            const platform::Rgb shown = reopened.picture.pixel(x, y);
            if (!nearCell(cells, cx, cy, 1) && shown != upright.pixel(x, y))
                ++differingAway;
            if (cells.count({cx, cy})) {
                const platform::Rgb wanted = working.pixel(x, y);
                errorInside += std::abs(platform::redOf(shown) - platform::redOf(wanted))
                               + std::abs(platform::greenOf(shown) - platform::greenOf(wanted))
                               + std::abs(platform::blueOf(shown) - platform::blueOf(wanted));
                // Three channels for each pixel. The reference is summed over the same cells, so
                // this one count divides both errors.
                inside += 3;
            }
        }
    EXPECT_EQ(differingAway, 0);
    // ... and inside them the caption shows where it was drawn, at about
    // the quality of the whole picture coded the same way (a caption turned
    // the wrong way would be far off).
    const Bitmap storedWorking = files::uprightPicture(working, c.orientation == 6 ? 8 : c.orientation == 8 ? 6 : c.orientation);
    // Codes the working picture in its stored position and turns the result upright again. The
    // step before needs the opposite turn: 6 and 8 undo each other, while the others undo
    // themselves.
    const Bitmap reference = files::uprightPicture(djpeg(dir, cjpeg(dir, storedWorking, c.options)), c.orientation);
    double referenceError = 0;
    for (int y = 0; y < working.height(); ++y)
        for (int x = 0; x < working.width(); ++x) {
            const auto [cx, cy] = storedCellOf(x, y);
            if (!cells.count({cx, cy}))
                continue;
            const platform::Rgb shown = reference.pixel(x, y);
            const platform::Rgb wanted = working.pixel(x, y);
            referenceError += std::abs(platform::redOf(shown) - platform::redOf(wanted))
                              + std::abs(platform::greenOf(shown) - platform::greenOf(wanted))
                              + std::abs(platform::blueOf(shown) - platform::blueOf(wanted));
        }
    // Keeps the divisions below from dividing by zero.
    ASSERT_GT(inside, 0);
    EXPECT_LE(errorInside / double(inside), referenceError / double(inside) * 1.1 + 0.5);
}

std::vector<TurnedCase> turnedCases()
{
    std::vector<TurnedCase> cases;
    // Eight orientations with two codings each, 16 cases. Orientations that swap the sides matter
    // most for 2x1 sampling, whose MCUs are not square.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        cases.push_back({orientation, "sampling_420", {"-quality", "92", "-sample", "2x2"}});
        cases.push_back({orientation, "progressive_422", {"-quality", "92", "-sample", "2x1", "-progressive"}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryOrientation, SpliceTurned, ::testing::ValuesIn(turnedCases()), [](const auto& info) {
    return "orientation_" + std::to_string(info.param.orientation) + "_" + info.param.coding;
});

TEST(StoredRect, IsWhereTheUprightPixelsAreStored)
{
    // A 7 x 5 stored picture: every upright pixel maps to the stored pixel
    // that uprightPicture takes it from.
    Bitmap stored(7, 5, PixelFormat::Bgr24);
    // Gives each pixel its own value, as y stays below 16: (6, 4) is 100 and no other. A wrong
    // position therefore always shows as a wrong colour.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            stored.setPixel(x, y, platform::Rgb(x * 16 + y));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const Bitmap upright = files::uprightPicture(stored, orientation);
        for (int y = 0; y < upright.height(); ++y)
            for (int x = 0; x < upright.width(); ++x) {
                const QRect at = files::storedRect(QRect(x, y, 1, 1), orientation, 7, 5);
                ASSERT_EQ(at.size(), QSize(1, 1));
                EXPECT_EQ(stored.pixel(at.left(), at.top()), upright.pixel(x, y));
            }
        // The whole upright picture must map to the whole stored one, which for a turned picture
        // means 5 x 7 back to 7 x 5.
        EXPECT_EQ(files::storedRect(QRect(0, 0, upright.width(), upright.height()), orientation, 7, 5),
                  QRect(0, 0, 7, 5));
        // Turned back, any area is the stored picture's.
        const QRect area(2, 1, 4, 3);
        // The area is given in stored coordinates, while the result starts at (0, 0) and has the
        // area's size.
        const Bitmap back = files::storedPixels(upright, orientation, area);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                EXPECT_EQ(back.pixel(x, y), stored.pixel(area.left() + x, area.top() + y));
    }
}

// ---- Progressive files: every marker where it was ----

// The segments that say how the picture is coded, in file order: frame,
// tables, restart intervals and scan headers, each with its contents.
std::vector<std::pair<int, std::string>> codingSegments(const Bytes& jpeg, bool withHuffmanTables)
{
    const files::jpeg::Layout layout = files::jpeg::parseLayout(view(jpeg));
    std::vector<std::pair<int, std::string>> found;
    SegmentWalker walker(view(jpeg), SegmentWalker::Mode::Tolerant);
    std::size_t scan = 0;
    while (const std::optional<files::jpeg::Segment> segment = walker.next()) {
        const int marker = segment->marker;
        // Huffman tables are optional because a splice may add definitions, while everything else
        // here has to stay the same in content and order.
        const bool coding = files::jpeg::isFrameMarker(std::uint8_t(marker)) || marker == files::jpeg::kDqt
                            || marker == files::jpeg::kDri || marker == files::jpeg::kSos
                            || (withHuffmanTables && marker == files::jpeg::kDht);
        if (coding)
            found.emplace_back(marker, std::string(segment->payload.begin(), segment->payload.end()));
        // Coded data is passed over by means of the layout, as the walker cannot tell its bytes
        // from segments.
        if (marker == files::jpeg::kSos)
            walker.skipTo(layout.scans.at(scan++).dataEnd);
    }
    return found;
}

Bytes progressiveWithRestarts(const Bitmap& picture, const std::vector<unsigned>& restarts)
{
    // Packed red, green, blue without row padding, the form the encoder is given; the bitmap
    // stores its pixels differently.
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const platform::Rgb colour = picture.pixel(x, y);
            rgb.insert(rgb.end(), {std::uint8_t(platform::redOf(colour)), std::uint8_t(platform::greenOf(colour)),
                                   std::uint8_t(platform::blueOf(colour))});
        }
    testing_support::LibjpegCoding coding;
    coding.quality = 90;
    coding.progressive = true;
    coding.restartPerScan = restarts;
    return testing_support::encodeWithLibjpeg(rgb.data(), picture.width(), picture.height(), coding);
}

TEST(SpliceProgressive, KeepsEveryMarkerWhereItWasScanByScan)
{
    const struct {
        const char* name;
        Bitmap picture;
        std::vector<unsigned> restarts;
        // A flat picture's tables lack codes for a caption's blocks: some
        // scans get tables fitted to them.
        bool fittedTables;
    } cases[] = {
        {"per-scan restart intervals", testing_support::makeNoisyPhoto(kWidth, kHeight), {0, 3, 7, 1, 0, 2, 5, 0, 4, 1},
         false},
        {"one interval", testing_support::makeNoisyPhoto(kWidth, kHeight), {2}, false},
        {"none", testing_support::makeNoisyPhoto(kWidth, kHeight), {0}, false},
        {"a flat picture, per-scan intervals", Bitmap(kWidth, kHeight, PixelFormat::Bgr24), {1, 0, 4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes original = progressiveWithRestarts(c.picture, c.restarts);
        const Bitmap clean = files::decodeJpeg(view(original));
        const Bitmap working = drawCaption(clean, QRect(37, 29, 90, 30));
        const QSize cell = files::jpegCellSize(view(original));
        const std::vector<QRect> touched = files::changedCells(clean, working, cell);

        const Bytes spliced = files::spliceJpeg(view(original), working, touched);

        // The intervals differ from scan to scan in the original as made.
        const files::jpeg::Layout layout = files::jpeg::parseLayout(view(original));
        std::set<int> intervals;
        for (const files::jpeg::Scan& scan : layout.scans)
            intervals.insert(scan.restartInterval);
        // Checks the file as made: the first list has seven different values, 0 to 5 and 7, and
        // the scans must show as many. Otherwise a single interval for all scans would pass as a
        // per-scan case.
        EXPECT_EQ(intervals.size(), std::set<unsigned>(c.restarts.begin(), c.restarts.end()).size());
        EXPECT_EQ(codingSegments(spliced, false), codingSegments(original, false));
        // Every table definition of the original is still there, in order; a
        // scan whose tables lack a code for the caption's blocks has tables
        // of its own, defined right before it.
        const auto tables = [](const Bytes& jpeg) {
            std::vector<std::string> found;
            for (const auto& [marker, payload] : codingSegments(jpeg, true))
                if (marker == files::jpeg::kDht)
                    found.push_back(payload);
            return found;
        };
        const std::vector<std::string> tablesBefore = tables(original);
        const std::vector<std::string> tablesAfter = tables(spliced);
        auto next = tablesAfter.begin();
        // Looks for the old definitions as a subsequence of the new ones. The search goes on
        // behind the last match, so order counts, and two equal definitions need two matches;
        // added tables in between are allowed.
        for (const std::string& table : tablesBefore) {
            next = std::find(next, tablesAfter.end(), table);
            ASSERT_NE(next, tablesAfter.end()) << "an original table is gone";
            ++next;
        }
        if (c.fittedTables) {
            EXPECT_GT(tablesAfter.size(), tablesBefore.size());
        }
        const BlockComparison blocks = compareBlocks(testing_support::readJpegCoefficients(original),
                                                     testing_support::readJpegCoefficients(spliced),
                                                     cellsOf(touched, cell));
        EXPECT_EQ(blocks.keptDiffering, 0);
        EXPECT_GT(blocks.touchedDiffering, 0);
        // The restart markers are where each scan's interval puts them.
        const files::jpeg::Layout after = files::jpeg::parseLayout(view(spliced));
        for (std::size_t s = 0; s < layout.scans.size(); ++s)
            EXPECT_EQ(after.scans[s].restarts.size(), layout.scans[s].restarts.size()) << "scan " << s;
    }
}

// Damaged coded data: every scan is read with checks, so a damaged byte
// gives a file or an error, never a read outside the data.
TEST(SpliceProgressive, DamagedDataIsReadSafely)
{
    TempDir dir;
    const Bytes original =
        testing_support::cjpeg(dir, testing_support::makeNoisyPhoto(kWidth, kHeight), {"-progressive", "-restart", "2B"});
    // Parsed once from the intact file and used for all damaged copies, so the damage reaches only
    // the decoding of coded data and never the positions.
    const files::jpeg::Layout layout = files::jpeg::parseLayout(view(original));
    const JpegCoefficients blocks = testing_support::readJpegCoefficients(original);
    // Supplies the new blocks of the touched cell. Null stands for a block beyond the component's
    // edge, which exists only to fill up a partial MCU.
    const auto source = [&](int component, int bx, int by) -> const std::int16_t* {
        const auto& c = blocks.components[std::size_t(component)];
        return bx < c.across && by < c.down ? c.block(bx, by) : nullptr;
    };
    // One byte for each MCU, row by row; nonzero marks it as touched.
    std::vector<std::uint8_t> cells(std::size_t(layout.cellColumns) * std::size_t(layout.cellRows), 0);
    cells[cells.size() / 2] = 1;
    std::uint32_t seed = 5;
    int spliced = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = original;
        // Takes the scans in turn, so first passes and refinements of both DC and AC are damaged,
        // each of which is decoded differently.
        const files::jpeg::Scan& scan = layout.scans[std::size_t(round) % layout.scans.size()];
        seed = seed * 1103515245u + 12345u;
        // The remainder keeps the position inside the scan's coded data; headers stay whole.
        const std::size_t at = scan.dataOffset + (seed >> 8) % (scan.dataEnd - scan.dataOffset);
        damaged[at] = std::uint8_t(seed >> 3);
        if (damaged[at] == 0xFF)
            damaged[at] = 0x7F;  // no new marker: the layout stays the original's
        spliced += files::jpeg::spliceProgressive(view(damaged), layout, cells, source).has_value();
    }
    // Both outcomes have to occur. No success would mean that the splice refuses for some other
    // reason, and no refusal that the damage is never noticed.
    EXPECT_GT(spliced, 0);
    EXPECT_LT(spliced, 300);
}

// The progressive splice on its own: the new blocks taken from what libjpeg
// writes when it transcodes the whole file, so every block of the result
// must be libjpeg's, read back without a warning, in every scan script,
// with restart intervals, with runs of empty blocks across the touched
// ones and with tables that lack codes for them.
TEST(SpliceProgressive, CodesAroundTheTouchedBlocksAsATranscodeWould)
{
    TempDir dir;
    const QString script = dir.file("scans.txt");
    // Non-interleaved DC scans, bands split unevenly, three refinement steps.
    testing_support::writeFileBytes(script, "0: 0-0, 0, 2;\n1: 0-0, 0, 1;\n2: 0-0, 0, 1;\n0: 1-2, 0, 3;\n"
                                            "0: 3-63, 0, 2;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n0: 1-2, 3, 2;\n"
                                            "0: 1-63, 2, 1;\n0: 0-0, 2, 1;\n0: 0-0, 1, 0;\n1: 0-0, 1, 0;\n"
                                            "2: 0-0, 1, 0;\n0: 1-63, 1, 0;\n");
    const Bitmap noisy = testing_support::makeNoisyPhoto(kWidth, kHeight);
    const Bitmap flat(kWidth, kHeight, PixelFormat::Bgr24);
    // The flat pictures give long runs of empty blocks and tables with few codes, the noisy ones
    // many coefficients to refine. A restart after every MCU cuts each such run short.
    const struct {
        const char* name;
        Bytes original;
    } originals[] = {
        {"4:2:0", testing_support::cjpeg(dir, noisy, {"-quality", "92", "-progressive"})},
        {"4:2:2 optimised", testing_support::cjpeg(dir, noisy, {"-quality", "85", "-sample", "2x1", "-progressive"})},
        {"4:4:4 quality 100", testing_support::cjpeg(dir, noisy, {"-quality", "100", "-sample", "1x1", "-progressive"})},
        {"grayscale", testing_support::cjpeg(dir, noisy, {"-grayscale", "-progressive"})},
        {"restart every 3 MCUs", testing_support::cjpeg(dir, noisy, {"-restart", "3B", "-progressive"})},
        {"restart every row", testing_support::cjpeg(dir, noisy, {"-restart", "1", "-progressive"})},
        {"own scan script", testing_support::cjpeg(dir, noisy, {"-quality", "90", "-scans", script})},
        {"per-scan restart intervals", progressiveWithRestarts(noisy, {0, 3, 7, 1, 0, 2, 5, 0, 4, 1})},
        {"flat", testing_support::cjpeg(dir, flat, {"-progressive"})},
        {"flat, restart every MCU", testing_support::cjpeg(dir, flat, {"-restart", "1B", "-progressive"})},
    };
    // Shared by all originals, so each gets other dots, the same ones in each run.
    std::uint32_t seed = 7;
    for (const auto& o : originals) {
        const files::jpeg::Layout layout = files::jpeg::parseLayout(view(o.original));
        // The function called directly below expects a layout that passes this check.
        ASSERT_TRUE(files::jpeg::canSpliceProgressive(layout)) << o.name;
        const Bitmap clean = files::decodeJpeg(view(o.original));
        const QSize cell = files::jpegCellSize(view(o.original));
        std::vector<std::pair<std::string, Bitmap>> edits{
            {"caption", drawCaption(clean, QRect(37, 29, 90, 30))},
            {"caption at the top left", drawCaption(clean, QRect(0, 0, 41, 19))},
            {"caption at the bottom right", drawCaption(clean, QRect(150, 100, 53, 31))},
            {"whole rows", drawCaption(clean, QRect(0, 40, kWidth, 40))},
        };
        Bitmap dots = clean;
        for (int dot = 0; dot < 30; ++dot) {
            seed = seed * 1103515245u + 12345u;
            const int x = int(seed >> 8) % kWidth;
            const int y = int(seed >> 20) % kHeight;
            dots.setPixel(x, y, ~clean.pixel(x, y) & 0xFFFFFF);
        }
        edits.emplace_back("scattered dots", dots);
        for (const auto& [editName, working] : edits) {
            SCOPED_TRACE(std::string(o.name) + ", " + editName);
            const std::vector<QRect> touched = files::changedCells(clean, working, cell);
            files::SpliceOptions transcoding;
            transcoding.transcodeOnly = true;
            // Serves two purposes: it supplies the new blocks and is the answer the result is
            // compared with, so a difference points to the entropy coding alone.
            const JpegCoefficients expected =
                testing_support::readJpegCoefficients(files::spliceJpeg(view(o.original), working, touched, transcoding));
            std::vector<std::uint8_t> cells(std::size_t(layout.cellColumns) * std::size_t(layout.cellRows), 0);
            // Cell (x, y) is at y * columns + x, the same row by row order as in the layout.
            for (const auto& [x, y] : cellsOf(touched, cell))
                cells[std::size_t(y) * std::size_t(layout.cellColumns) + std::size_t(x)] = 1;
            const auto source = [&](int component, int bx, int by) -> const std::int16_t* {
                const auto& c = expected.components[std::size_t(component)];
                return bx < c.across && by < c.down ? c.block(bx, by) : nullptr;
            };

            const std::optional<std::vector<std::uint8_t>> spliced =
                files::jpeg::spliceProgressive(view(o.original), layout, cells, source);

            ASSERT_TRUE(spliced.has_value());
            const JpegCoefficients got = testing_support::readJpegCoefficients(*spliced);
            // Equal blocks with a warning could still mean stray bits at the end of a scan or
            // interval, which libjpeg skips.
            EXPECT_EQ(got.warnings, 0);
            for (std::size_t c = 0; c < got.components.size(); ++c)
                EXPECT_EQ(got.components[c].blocks, expected.components[c].blocks) << "component " << c;
            // Frame, quantisation tables, intervals and scan headers must match the original's in
            // content and order; Huffman tables are left out, as some scans may need new ones.
            EXPECT_EQ(codingSegments(*spliced, false), codingSegments(o.original, false));
            // The save keeping the blocks takes this way.
            EXPECT_EQ(files::spliceJpeg(view(o.original), working, touched), *spliced);
        }
    }
}

}  // namespace
