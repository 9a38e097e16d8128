// Captioning photos in a batch: the job for each photo and the pool of
// workers, on real files made here.
#include "batch/batch_job.h"
#include "batch/batch_runner.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/metadata.h"
#include "render/caption_style.h"
#include "styles/photo_details.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/jpeg_metadata.h"
#include "tests/support/jpeg_tools.h"
#include "tests/support/picture_makers.h"
#include "tests/support/temp_dir.h"

#include <QCryptographicHash>
#include <fstream>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>

namespace {

using testing_support::Bytes;
using testing_support::TempDir;
using Outcome = batch::JobResult::Outcome;

// The codecs deal in Bytes and the file helpers in strings, so tests convert both ways; the range
// constructors copy zero bytes like any other.
std::string asString(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes asBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A JPEG photo coded by the program's own codec, with a phone's Exif.
std::string exifJpeg(int width, int height, int orientation = 1)
{
    const Bytes plain = files::encodeJpeg(testing_support::makeNoisyPhoto(width, height));
    return testing_support::withExif(asString(plain),
                                     testing_support::exifBytes(testing_support::cameraExif(orientation)));
}

std::string bmpFile(int width, int height)
{
    return asString(files::encodeBmp(testing_support::makeNoisyPhoto(width, height)));
}

std::string pngFile(int width, int height)
{
    return asString(testing_support::makePng(testing_support::blockPicture(width, height, 3, 8)));
}

// Leaves keepQuality and overwrite as JobSettings sets them; tests that need either switch it on.
// The placement takes fractions of the picture, with negative offsets leading inward from the
// bottom right corner: at 400 by 300 the box is 30 high, 12 from the right and 9 from the bottom.
batch::JobSettings settingsFor(const QString& outputDir)
{
    batch::JobSettings settings;
    settings.caption = QStringLiteral("{date} {camera}");
    settings.outputDir = outputDir;
    settings.style.face = QStringLiteral("DejaVu Sans");
    settings.style.colour = 0x00FFFF;
    settings.style.outline = true;
    settings.style.shadow = true;
    settings.style.placement = {0.1, styles::Anchor::BottomRight, -0.03, -0.03};
    return settings;
}

// An unreadable file gives an empty array, so an input that vanished during a test no longer
// matches its earlier hash.
QByteArray hashOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Every entry of a folder, hidden ones too.
QStringList entriesOf(const QString& folder)
{
    // Subfolders are left out, and sorting by name lets the result be compared with a literal
    // list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives each test a temporary folder of its own, with the inputs beside the folder `out`. gtest
// builds a new fixture object per test and skips the body when the assertion in SetUp fails.
class BatchJob : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(out())); }
    QString in(const QString& name) const { return dir.file(name); }
    QString out() const { return dir.file(QStringLiteral("out")); }
    QString write(const QString& name, const std::string& bytes)
    {
        testing_support::writeFileBytes(in(name), bytes);
        return in(name);
    }
    // The photo captioned with its blocks kept, which must work without a note.
    Bytes keptBlocksOf(const QString& name, const std::string& bytes)
    {
        const QString input = write(name, bytes);
        batch::JobSettings settings = settingsFor(out());
        settings.keepQuality = true;
        const batch::JobResult result = batch::captionPhoto(input, settings, batch::InputFiles({input}));
        // EXPECT rather than ASSERT: gtest's fatal assertions return without a value, which a
        // function returning Bytes cannot do.
        EXPECT_EQ(result.outcome, batch::JobResult::Outcome::Done) << result.reason.toStdString();
        EXPECT_TRUE(result.note.isEmpty()) << result.note.toStdString();
        return asBytes(testing_support::readFileBytes(result.output));
    }
    TempDir dir;
};

// ---- Output formats ----

struct FormatCase {
    const char* input;
    const char* output;
    bool bmp;  // else JPEG
};

class OutputFormats : public BatchJob, public testing::WithParamInterface<FormatCase> {};

TEST_P(OutputFormats, FollowTheSource)
{
    // Each ending gets bytes of its own format; .jpg and .JPEG both reach the last branch, since
    // neither is listed.
    const QString name = QString::fromUtf8(GetParam().input);
    std::string bytes;
    if (name.endsWith(".bmp"))
        bytes = bmpFile(160, 120);
    else if (name.endsWith(".png"))
        bytes = pngFile(160, 120);
    else if (name.endsWith(".webp"))
        bytes = asString(testing_support::makeWebp(testing_support::blockPicture(160, 120, 3, 8)));
    else if (name.endsWith(".tif"))
        bytes = asString(testing_support::makeTiff(testing_support::blockPicture(160, 120, 3, 8)));
    else
        bytes = exifJpeg(160, 120);
    const QString input = write(name, bytes);
    // Taken before the job and compared at the end, to show that captioning leaves its source
    // alone.
    const QByteArray before = hashOf(input);

    const batch::JobResult result = batch::captionPhoto(input, settingsFor(out()), batch::InputFiles({input}));
    ASSERT_EQ(result.outcome, Outcome::Done) << result.reason.toStdString();
    EXPECT_EQ(result.output, QDir(out()).filePath(QString::fromUtf8(GetParam().output)));
    EXPECT_EQ(entriesOf(out()), QStringList{QString::fromUtf8(GetParam().output)});
    const Bytes written = asBytes(testing_support::readFileBytes(result.output));
    const platform::Bitmap picture = GetParam().bmp ? files::decodeBmp(written) : files::decodeJpeg(written);
    EXPECT_EQ(picture.width(), 160);
    EXPECT_EQ(picture.height(), 120);
    EXPECT_EQ(hashOf(input), before);
}

// BMP stays BMP and a JPEG keeps its name to the letter, .JPEG included; PNG, WebP and TIFF come
// out as JPEG under a .jpg name.
INSTANTIATE_TEST_SUITE_P(Table, OutputFormats,
                         testing::Values(FormatCase{"a.jpg", "a.jpg", false}, FormatCase{"b.JPEG", "b.JPEG", false},
                                         FormatCase{"c.bmp", "c.bmp", true}, FormatCase{"d.png", "d.jpg", false},
                                         FormatCase{"e.webp", "e.jpg", false}, FormatCase{"f.tif", "f.jpg", false}));

// ---- The caption ----

TEST_F(BatchJob, BmpOutputIsThePictureWithTheCaptionDrawnOnIt)
{
    // BMP stores pixels without loss, so the saved picture can be compared exactly instead of
    // within a tolerance.
    const platform::Bitmap original = testing_support::makeNoisyPhoto(400, 300);
    const QString input = write("p.bmp", asString(files::encodeBmp(original)));
    const batch::JobSettings settings = settingsFor(out());
    const batch::JobResult result = batch::captionPhoto(input, settings, batch::InputFiles({input}));
    ASSERT_EQ(result.outcome, Outcome::Done) << result.reason.toStdString();
    const platform::Bitmap saved = files::decodeBmp(asBytes(testing_support::readFileBytes(result.output)));

    // The details of a file without Exif: its date, and no camera.
    platform::Bitmap expected = original;
    // The pattern is "{date} {camera}": with no camera, only the space after the date remains, and
    // the expected text has to carry it too.
    const QString caption = styles::detailText(styles::Detail::Date, {}, input) + QStringLiteral(" ");
    // Draws on an untouched copy in the same style. The test thus checks that the job reads,
    // captions and saves the picture, and leaves the look of the lettering itself open.
    const caption::Box box = batch::drawCaption(expected, settings.style, caption);
    EXPECT_TRUE(saved == expected);
    // Without this, a drawCaption that draws nothing would pass the comparison above.
    EXPECT_FALSE(saved == original);
    // 10 % of 300, three percent in from the bottom right.
    EXPECT_EQ(caption::boxHeight(box), 30);
    EXPECT_EQ(box.bottom, 300 - 9);
    EXPECT_EQ(box.right, 400 - 12);
    // Nothing changes far from the box.
    for (int y = 0; y < box.top - 10; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ(saved.pixel(x, y), original.pixel(x, y)) << x << "," << y;
}

// ---- Keeping the blocks ----

TEST_F(BatchJob, KeepQualityKeepsTheBlocksAwayFromTheCaptionAndTheMetadata)
{
    const std::string original = exifJpeg(320, 240);
    const Bytes saved = keptBlocksOf("k.jpg", original);
    // Coefficients are compared instead of pixels: decoding and coding again could leave the
    // pixels nearly equal while changing many blocks.
    const auto before = testing_support::readJpegCoefficients(asBytes(original));
    const auto after = testing_support::readJpegCoefficients(saved);
    // The top rows hold no caption: their blocks are the original's, bit for bit.
    const auto& luma0 = before.components[0];
    const auto& luma1 = after.components[0];
    // Eight block rows are pixel rows 0 to 63, while the caption, about 24 rows high, sits at the
    // bottom of the 240. Each block holds 64 coefficients, hence the range.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < luma0.across; ++x)
            ASSERT_TRUE(std::equal(luma0.block(x, y), luma0.block(x, y) + 64, luma1.block(x, y))) << x << "," << y;
    // Somewhere near the caption they are coded anew.
    bool changed = false;
    // Blocks are 8 pixels square, so the last six rows start at pixel row 192, and the right half
    // is enough because the anchor is bottom right.
    for (int y = luma0.down - 6; y < luma0.down; ++y)
        for (int x = luma0.across / 2; x < luma0.across; ++x)
            changed = changed || !std::equal(luma0.block(x, y), luma0.block(x, y) + 64, luma1.block(x, y));
    EXPECT_TRUE(changed);
    const auto metadata = testing_support::readBackMetadata(asString(saved));
    // The model comes from the Exif added to the source, so finding it in the output shows that
    // the metadata was carried over.
    EXPECT_EQ(testing_support::exifValue(metadata.exif, "Exif.Image.Model"), "Phone 7");
}

// A photo stored turned keeps its stored blocks and its orientation: the
// caption is turned back into the stored picture, and only the blocks it
// reaches are coded anew.
TEST_F(BatchJob, ATurnedPhotoKeepsItsBlocksAndItsOrientation)
{
    // Orientation 6 asks a viewer to turn the stored 160 by 120 picture a quarter clockwise, so it
    // is seen 120 wide and 160 high.
    const std::string original = exifJpeg(160, 120, 6);
    const Bytes saved = keptBlocksOf("turned.jpg", original);
    const auto before = testing_support::readJpegCoefficients(asBytes(original));
    const auto after = testing_support::readJpegCoefficients(saved);
    const auto& luma0 = before.components[0];
    const auto& luma1 = after.components[0];
    ASSERT_EQ(luma1.across, luma0.across);
    ASSERT_EQ(luma1.down, luma0.down);
    int changed = 0;
    for (int y = 0; y < luma0.down; ++y)
        for (int x = 0; x < luma0.across; ++x)
            changed += std::equal(luma0.block(x, y), luma0.block(x, y) + 64, luma1.block(x, y)) ? 0 : 1;
    // Some blocks must change, or no caption was written; a third or more would mean that blocks
    // away from the caption were touched. With 20 by 15 blocks the limit is 100 of 300.
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, luma0.across * luma0.down / 3);
    const auto metadata = testing_support::readBackMetadata(asString(saved));
    EXPECT_EQ(testing_support::exifValue(metadata.exif, "Exif.Image.Orientation"), "6");
}

// `name` becomes the suffix of the test's name, so gtest allows only letters, digits and
// underscores in it.
struct FallbackCase {
    const char* name;
    const char* note;
};

class KeepQualityFallback : public BatchJob, public testing::WithParamInterface<FallbackCase> {};

TEST_P(KeepQualityFallback, SavesTheRegularWayWithANote)
{
    // A quantization table that changes between scans gives a photo whose blocks the job cannot
    // write back as they were. The outcome is still Done: falling back is told in the note, not as
    // a failure.
    const std::string bytes = asString(
        testing_support::withQuantTableChangedBetweenScans(dir, testing_support::makeNoisyPhoto(160, 120)));
    const QString input = write("photo.jpg", bytes);
    batch::JobSettings settings = settingsFor(out());
    settings.keepQuality = true;
    const batch::JobResult result = batch::captionPhoto(input, settings, batch::InputFiles({input}));
    ASSERT_EQ(result.outcome, Outcome::Done) << result.reason.toStdString();
    EXPECT_TRUE(result.note.contains(QString::fromUtf8(GetParam().note))) << result.note.toStdString();
    // The note has two parts: the reason from the table, "the coding cannot be written back as it
    // was", and this one, "regular saving used instead".
    EXPECT_TRUE(result.note.contains(QString::fromUtf8("改用一般儲存")));
    const platform::Bitmap saved = files::decodeJpeg(asBytes(testing_support::readFileBytes(result.output)));
    EXPECT_EQ(saved.width(), 160);
}

INSTANTIATE_TEST_SUITE_P(Table, KeepQualityFallback, testing::Values(FallbackCase{"coding", "編碼無法照原樣寫回"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What is never written ----

TEST_F(BatchJob, AnExistingOutputIsReplacedOnlyWhenAsked)
{
    const QString input = write("a.bmp", bmpFile(100, 80));
    const QString existing = QDir(out()).filePath("a.bmp");
    testing_support::writeFileBytes(existing, "mine");
    batch::JobSettings settings = settingsFor(out());
    // Overwriting has not been switched on yet. The reason looked for says "already exists".
    const batch::JobResult refused = batch::captionPhoto(input, settings, batch::InputFiles({input}));
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    EXPECT_TRUE(refused.reason.contains(QString::fromUtf8("已存在"))) << refused.reason.toStdString();
    EXPECT_EQ(testing_support::readFileBytes(existing), "mine");
    EXPECT_EQ(entriesOf(out()), QStringList{"a.bmp"});

    settings.overwrite = true;
    const batch::JobResult replaced = batch::captionPhoto(input, settings, batch::InputFiles({input}));
    ASSERT_EQ(replaced.outcome, Outcome::Done) << replaced.reason.toStdString();
    EXPECT_EQ(files::decodeBmp(asBytes(testing_support::readFileBytes(existing))).width(), 100);
}

TEST_F(BatchJob, TwoInputsOfOneNameGiveOneOutputAndOneRefusal)
{
    ASSERT_TRUE(QDir().mkpath(in("x")) && QDir().mkpath(in("y")));
    const QStringList inputs{write("x/same.bmp", bmpFile(100, 80)), write("y/same.bmp", bmpFile(120, 90))};
    const batch::RunSummary summary = batch::runBatch(inputs, settingsFor(out()), 2);
    EXPECT_EQ(summary.done, 1);
    ASSERT_EQ(summary.failed, 1);
    // With two workers either input may come first, so the test looks for the refused result
    // instead of naming it. The later job finds the earlier one's same.bmp in its way.
    for (const batch::JobResult& result : summary.results)
        if (result.outcome != Outcome::Done) {
            EXPECT_TRUE(result.reason.contains(QString::fromUtf8("已存在")));
        }
    EXPECT_EQ(entriesOf(out()), QStringList{"same.bmp"});
}

struct InputOutputCase {
    const char* name;
    const char* inputs;    // names in the inputs' folder, separated by spaces
    bool intoInputFolder;  // else into a link to it
};

class OutputOnAnInput : public BatchJob, public testing::WithParamInterface<InputOutputCase> {};

TEST_P(OutputOnAnInput, IsRefusedAndTheInputsStayAsTheyWere)
{
    ASSERT_TRUE(QDir().mkpath(in("photos")));
    QStringList inputs;
    for (const QString& name : QString::fromUtf8(GetParam().inputs).split(u' '))
        inputs << write("photos/" + name, name.endsWith(".png") ? pngFile(90, 60) : bmpFile(90, 60));
    std::map<QString, QByteArray> hashes;
    for (const QString& input : inputs)
        hashes[input] = hashOf(input);
    QString folder = in("photos");
    if (!GetParam().intoInputFolder) {
        // link/a.bmp and photos/a.bmp are one file under two paths, so comparing the path texts
        // would not reveal the clash.
        ASSERT_TRUE(QFile::link(in("photos"), in("link")));
        folder = in("link");
    }
    batch::JobSettings settings = settingsFor(folder);
    // With overwriting on, the "already exists" rule cannot be what refuses the job: an input is
    // protected even when replacing is allowed.
    settings.overwrite = true;
    const batch::RunSummary summary = batch::runBatch(inputs, settings, 1);
    EXPECT_EQ(summary.done, 0);
    // For "b.png b.jpg" both must fail: b.png would be saved as b.jpg, and b.jpg as itself.
    EXPECT_EQ(summary.failed, int(inputs.size()));
    for (const batch::JobResult& result : summary.results)
        EXPECT_TRUE(result.reason.contains(QString::fromUtf8("輸入的圖檔"))) << result.reason.toStdString();
    for (const QString& input : inputs)
        EXPECT_EQ(hashOf(input), hashes[input]) << input.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, OutputOnAnInput,
                         testing::Values(InputOutputCase{"same_folder", "a.bmp", true},
                                         InputOutputCase{"through_a_link", "a.bmp", false},
                                         // b.png would go to b.jpg, another input
                                         InputOutputCase{"another_input", "b.png b.jpg", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A run ----

TEST_F(BatchJob, ADamagedFileInTheMiddleIsReportedAndTheRestDone)
{
    // 1.jpg and 4.bmp are whole. 2.jpg is cut after 300 bytes, 3.bmp starts with a BMP's two
    // letters but has no picture, and 5.txt is not a picture file at all, so the good files stand
    // among three kinds of bad ones.
    QStringList inputs{write("1.jpg", exifJpeg(120, 90)), write("2.jpg", exifJpeg(120, 90).substr(0, 300)),
                       write("3.bmp", "BM not a picture"), write("4.bmp", bmpFile(120, 90)),
                       write("5.txt", "text")};
    std::map<QString, QByteArray> hashes;
    for (const QString& input : inputs)
        hashes[input] = hashOf(input);
    batch::JobSettings settings = settingsFor(out());
    settings.keepQuality = true;
    std::vector<int> ended;
    const batch::RunSummary summary = batch::runBatch(
        inputs, settings, 2, nullptr, [&](const batch::JobResult&, int count, int total) {
            // `ended` has no lock, so the test relies on runBatch making these calls one after
            // another, whichever worker has finished; the check for 1 to 5 in order depends on it
            // too.
            ended.push_back(count);
            EXPECT_EQ(total, 5);
        });
    EXPECT_EQ(summary.done, 2);
    EXPECT_EQ(summary.failed, 3);
    EXPECT_EQ(summary.notStarted, 0);
    EXPECT_EQ(ended, (std::vector<int>{1, 2, 3, 4, 5}));
    for (const batch::JobResult& result : summary.results) {
        const bool bad = result.input.endsWith("2.jpg") || result.input.endsWith("3.bmp") || result.input.endsWith(".txt");
        EXPECT_EQ(result.outcome, bad ? Outcome::Failed : Outcome::Done) << result.input.toStdString();
        if (bad) {
            EXPECT_FALSE(result.reason.isEmpty());
        }
    }
    EXPECT_EQ(entriesOf(out()), (QStringList{"1.jpg", "4.bmp"}));
    for (const QString& input : inputs)
        EXPECT_EQ(hashOf(input), hashes[input]) << input.toStdString();
}

TEST_F(BatchJob, CancellingStopsAfterThePhotosInProgress)
{
    QStringList inputs;
    for (int i = 0; i < 8; ++i)
        inputs << write(QStringLiteral("%1.bmp").arg(i), bmpFile(200, 150));
    std::atomic<bool> cancel{false};
    const batch::RunSummary summary =
        batch::runBatch(inputs, settingsFor(out()), 2, &cancel, [&](const batch::JobResult&, int, int) {
            cancel = true;
        });
    EXPECT_TRUE(summary.cancelled);
    // The first to end cancels; the other worker finishes the one it holds.
    EXPECT_GE(summary.done, 1);
    // When the first photo ends, the other worker can hold one more at most: with 1 done, 7 were
    // never started, with 2 done, 6.
    EXPECT_LE(summary.done, 2);
    EXPECT_EQ(summary.notStarted, 8 - summary.done);
    // Only whole outputs, no temporary files.
    EXPECT_EQ(entriesOf(out()).size(), std::size_t(summary.done));
    for (const QString& name : entriesOf(out()))
        EXPECT_EQ(files::decodeBmp(asBytes(testing_support::readFileBytes(QDir(out()).filePath(name)))).width(), 200);
}

TEST_F(BatchJob, AFullDiskStopsTheRunAndLeavesNoPartialFile)
{
    QStringList inputs;
    // 200 x 150 x 3 gives 90000 bytes plus headers, more than twice the limit of 40000. The inputs
    // are that big too, so they are written before the limit is set.
    for (int i = 0; i < 6; ++i)
        inputs << write(QStringLiteral("%1.bmp").arg(i), bmpFile(200, 150));
    // Each output is about 90 KB, over the limit.
    batch::RunSummary summary;
    {
        const testing_support::FileSizeLimit limit(40000);
        // One worker makes the counts exact: the first photo fails and the other five are never
        // started.
        summary = batch::runBatch(inputs, settingsFor(out()), 1);
    }
    EXPECT_TRUE(summary.diskFull);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(summary.done, 0);
    // Asserted, as results[0] below needs an entry. A full disk counts among the failed and not as
    // a cancellation.
    ASSERT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.notStarted, 5);
    EXPECT_EQ(summary.results[0].outcome, Outcome::DiskFull);
    EXPECT_TRUE(entriesOf(out()).isEmpty()) << entriesOf(out()).join(' ').toStdString();
}

// The resident memory of this process in kilobytes, or -1.
long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // rfind with position 0 tests whether the line starts with the label. The label has 6
    // characters; stol skips the blanks after it and stops before the unit.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST_F(BatchJob, AThousandSmallPhotosHoldMemoryFlat)
{
    const std::string bytes = exifJpeg(64, 48);
    QStringList inputs;
    for (int i = 0; i < 1000; ++i)
        inputs << write(QStringLiteral("%1.jpg").arg(i, 4, 10, QLatin1Char('0')), bytes);
    batch::JobSettings settings = settingsFor(out());
    settings.keepQuality = true;
    // The limit of 4096 kB allows about 5 kB for each photo after the first 200. Keeping one
    // decoded 64 by 48 picture per photo, 9 kB at 3 bytes a pixel, would add 7200 kB and fail.
    long afterFirst = 0;
    long atEnd = 0;
    const batch::RunSummary summary =
        batch::runBatch(inputs, settings, 2, nullptr, [&](const batch::JobResult&, int ended, int total) {
            // The first 200 photos give caches and buffers time to fill up, so growth is measured
            // only over the other 800.
            if (ended == 200)
                afterFirst = residentKilobytes();
            if (ended == total)
                atEnd = residentKilobytes();
        });
    EXPECT_EQ(summary.done, 1000);
    EXPECT_EQ(entriesOf(out()).size(), 1000u);
#if !defined(__SANITIZE_ADDRESS__)
    // Freed memory held for checking would grow under the address checker.
    EXPECT_LT(atEnd - afterFirst, 4096) << afterFirst << " kB after 200, " << atEnd << " kB after 1000";
#endif
}

}  // namespace
