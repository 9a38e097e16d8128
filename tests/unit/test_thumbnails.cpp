// The open dialog's thumbnail view: the switch at each showing, the event that
// carries it, and the thumbnails themselves from real files.
#include "app/form1.h"
#include "files/bmp_codec.h"
#include "files/desktop_thumbnails.h"
#include "files/jpeg_codec.h"
#include "dialogs/picture_dialog.h"
#include "dialogs/picture_preview.h"
#include "dialogs/thumbnail_view.h"
#include "files/thumbnails.h"
#include "core/exception.h"
#include "platform/qt_internals.h"
#include "tests/support/exif_thumbnail.h"
#include "tests/support/form_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/unwritten_pipe.h"
#include "tests/support/printers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QScreen>
#include <QDialog>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include "tests/support/picture_makers.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>

using dialogs::Thumbnailer;
using platform::PixelFormat;
using testing_support::answerNextModal;
using testing_support::makeTestPicture;
using testing_support::TempDir;
using testing_support::writeFileBytes;
using testing_support::blockPicture;
using testing_support::HeifCodec;
using testing_support::makeHeif;
using testing_support::makePng;
using testing_support::makeTiff;
using testing_support::makeWebp;

namespace {

std::string asText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

using testing_support::PrintTo;

// An upper limit, not a pause: the waits that use it end as soon as their condition holds, so a
// generous value costs time only when something goes wrong.
constexpr int kWaitMs = 10000;

std::string jpegFile(int width, int height)
{
    const std::vector<std::uint8_t> bytes = files::encodeJpeg(makeTestPicture(width, height));
    return std::string(bytes.begin(), bytes.end());
}

// One plain colour, so that a look at a single pixel tells whether a thumbnail came from this
// picture or from the test picture.
std::string solidJpeg(int width, int height, platform::Rgb colour)
{
    platform::Bitmap picture(width, height, PixelFormat::Bgr24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, colour);
    const std::vector<std::uint8_t> bytes = files::encodeJpeg(picture);
    return std::string(bytes.begin(), bytes.end());
}

std::string bmpFile(int width, int height, PixelFormat format = PixelFormat::Bgr24)
{
    const std::vector<std::uint8_t> bytes = files::encodeBmp(makeTestPicture(width, height, format));
    return std::string(bytes.begin(), bytes.end());
}

// A real JPEG whose frame header claims another size: the data stays small.
std::string jpegClaiming(int width, int height)
{
    std::string bytes = jpegFile(64, 48);
    // FF C0 starts a baseline frame header. After the marker come two length bytes and one
    // precision byte, then height and width, two bytes each with the high byte first. A height of
    // 60000, 0xEA60, is stored as EA 60 from frame + 5.
    const std::size_t frame = bytes.find("\xFF\xC0");
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return bytes;
}

// A BMP header holds the width at offset 18 and the height at 22 as 32-bit numbers, low byte
// first: 100000, 0x000186A0, becomes A0 86 01 00. The pixel data stays that of an 8 x 8 picture.
std::string bmpClaiming(std::int32_t width, std::int32_t height)
{
    std::string bytes = bmpFile(8, 8);
    for (int i = 0; i < 4; ++i) {
        bytes[std::size_t(18 + i)] = char((width >> (8 * i)) & 0xFF);
        bytes[std::size_t(22 + i)] = char((height >> (8 * i)) & 0xFF);
    }
    return bytes;
}

bool pictureFormatIsBitmap(const char* name)
{
    return QString::fromUtf8(name).endsWith(".bmp", Qt::CaseInsensitive);
}

// Time and size are read from disk at the moment of the call, so a file must be written before its
// key is made. Two keys of the same path match as long as the file is untouched between them.
dialogs::ThumbnailKey keyOf(const QString& path)
{
    const QFileInfo info(path);
    return {path, info.lastModified().toMSecsSinceEpoch(), info.size()};
}

// ---- Choosing the scale and the size ----

struct ScaleCase {
    int width, height;
    unsigned denominator;
};

// Expects the largest of 1, 2, 4 and 8 that leaves the longer side at 96 or more, with the divided
// side rounded up: 767 / 8 = 95.9 counts as 96 and gives 8, while 760 / 8 = 95 is too small and
// gives 4. Even 65535 gets no more than 8.
TEST(ThumbnailScale, TheSmallestDecodeThatStillCoversTheThumbnail)
{
    const ScaleCase cases[] = {
        {4000, 3000, 8}, {3000, 4000, 8}, {768, 20, 8},  {767, 20, 8}, {760, 20, 4},
        {700, 500, 4},   {300, 200, 2},   {191, 191, 2}, {192, 10, 2}, {96, 96, 1},
        {190, 190, 1},   {40, 30, 1},     {1, 1, 1}, {65535, 65535, 8},
    };
    for (const ScaleCase& c : cases)
        EXPECT_EQ(files::thumbnailScaleDenominator(c.width, c.height, 96), c.denominator)
            << c.width << " x " << c.height;
}

// 500 x 96 is scaled by 96 / 500, so its height comes to 18.4 and then 18. For 10000 x 1 the
// height would come to 0.0096; it is raised to 1, so that the image is not empty. A 40 x 30
// picture keeps its own size.
TEST(ThumbnailScale, SizeKeepsProportionsAndNeverEnlarges)
{
    struct Case {
        int width, height;
        QSize expected;
    };
    const Case cases[] = {
        {4000, 3000, {96, 72}}, {3000, 4000, {72, 96}}, {96, 96, {96, 96}}, {40, 30, {40, 30}},
        {10000, 1, {96, 1}},    {1, 10000, {1, 96}},    {500, 96, {96, 18}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files::thumbnailSize(c.width, c.height, 96), c.expected) << c.width << " x " << c.height;
}

// ---- Thumbnails that cameras store in the file ----

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    // A view without a copy, so the string must live as long as the span is used.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Takes the string by value, so the caller's bytes stay whole for the next damaged case. The
// number goes in low byte first.
std::string patched32(std::string bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(EmbeddedThumbnail, FoundInEitherByteOrder)
{
    // The embedded bytes are plain text and not a picture: embeddedThumbnail has to find them
    // inside the file and hand them over as they are, without decoding them.
    const std::string thumbnail = "the thumbnail's bytes";
    for (const bool bigEndian : {false, true}) {
        const std::string file = testing_support::withExifThumbnail(jpegFile(64, 48), thumbnail, bigEndian);
        const auto found = files::embeddedThumbnail(bytesOf(file));
        ASSERT_TRUE(found) << "big endian " << bigEndian;
        EXPECT_EQ(std::string(found->begin(), found->end()), thumbnail);
    }
}

TEST(EmbeddedThumbnail, NothingWhenAbsentOrDamaged)
{
    const std::string plain = jpegFile(64, 48);
    const std::string withThumbnail = testing_support::withExifThumbnail(plain, "thumbnail");
    std::string notExif = withThumbnail;
    // The identifier begins at byte 6, after the start marker, the APP1 marker and the block's
    // length, two bytes each. The new text is also four bytes long, so nothing behind it shifts
    // and just the kind of block changes.
    notExif.replace(6, 4, "XMP ");
    const std::pair<const char*, std::string> cases[] = {
        {"no Exif block", plain},
        {"another APP1 block", notExif},
        {"offset past the block", patched32(withThumbnail, testing_support::kExifThumbnailOffsetField, 0xFFFFFF00)},
        {"length past the block", patched32(withThumbnail, testing_support::kExifThumbnailLengthField, 0x7FFFFFFF)},
        {"file cut inside the block", withThumbnail.substr(0, 30)},
        {"not a JPEG", "BM" + withThumbnail.substr(2)},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(files::embeddedThumbnail(bytesOf(bytes))) << name;
}

TEST(EmbeddedThumbnail, UsedWhenBigEnoughAndOfThePicturesProportions)
{
    constexpr platform::Rgb kBlue = platform::makeRgb(0, 0, 255);
    // The picture is 4:3. Of the embedded ones, 160 x 120 fits, 160 x 160 has other proportions,
    // and 40 x 30 has the right ones but would have to be enlarged to reach 96 x 72. Where the
    // embedded one is refused, the thumbnail comes from the picture itself.
    const std::string picture = jpegFile(640, 480);
    struct Case {
        const char* name;
        std::string embedded;
        bool used;
    };
    const Case cases[] = {
        {"camera thumbnail", solidJpeg(160, 120, kBlue), true},
        {"other proportions", solidJpeg(160, 160, kBlue), false},
        {"smaller than a thumbnail", solidJpeg(40, 30, kBlue), false},
        {"damaged", "\xFF\xD8 not really a JPEG", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const QString path = dir.file("camera.jpg");
        writeFileBytes(path, testing_support::withExifThumbnail(picture, c.embedded));
        const QImage thumbnail = files::makeThumbnail(path);
        EXPECT_EQ(thumbnail.size(), QSize(96, 72)) << c.name;
        // The test picture is red at its top right corner.
        const QColor corner = thumbnail.pixelColor(thumbnail.width() - 1, 0);
        // JPEG does not keep colours exactly, so blue is recognised by limits and not by one
        // value. Comparing the result with c.used checks both directions: an embedded thumbnail
        // wrongly used fails just like one wrongly ignored.
        EXPECT_EQ(corner.blue() > 200 && corner.red() < 60, c.used) << c.name;
    }
}

// ---- Thumbnails of real files ----

struct FileCase {
    const char* name;
    // A function and not the bytes themselves, so that a picture is encoded when its own test runs
    // and not while the table is set up.
    std::function<std::string()> bytes;
    std::optional<QSize> size;  // none: the file gets the placeholder
    bool colours = false;       // made from the test picture in full colour
};

class ThumbnailFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(ThumbnailFiles, GoodFilesGiveAFittedPictureOthersAnError)
{
    const FileCase& c = GetParam();
    TempDir dir;
    const QString path = dir.file(QString::fromLatin1(c.name));
    writeFileBytes(path, c.bytes());

    if (!c.size) {
        EXPECT_THROW(files::makeThumbnail(path), platform::Exception);
        return;
    }
    const QImage thumbnail = files::makeThumbnail(path);
    EXPECT_EQ(thumbnail.size(), *c.size);
    // Bitmaps with a palette and 16-bit pictures end as 32-bit RGB too, so the result does not
    // depend on the pixel format of the source.
    EXPECT_EQ(thumbnail.format(), QImage::Format_RGB32);
    if (c.colours) {
        // Red grows to the right and green downwards in the test picture.
        const QColor topRight = thumbnail.pixelColor(thumbnail.width() - 1, 0);
        const QColor bottomLeft = thumbnail.pixelColor(0, thumbnail.height() - 1);
        EXPECT_GT(topRight.red(), 200);
        EXPECT_LT(topRight.green(), 60);
        EXPECT_LT(bottomLeft.red(), 60);
        EXPECT_GT(bottomLeft.green(), 200);
    }
}

// Two rows separate name and content: JPEG bytes named jpeg-named.png give a thumbnail, while JPEG
// bytes named photo.gif give an error. The huge rows hold small files that claim 60000 or 100000
// pixels a side, which must end in an error as well. The 2000 x 1 line gives 96 x 1, not a height
// of zero.
INSTANTIATE_TEST_SUITE_P(
    Files, ThumbnailFiles,
    ::testing::Values(FileCase{"photo.jpg", [] { return jpegFile(640, 480); }, QSize(96, 72), true},
                      FileCase{"PORTRAIT.JPG", [] { return jpegFile(300, 400); }, QSize(72, 96), true},
                      FileCase{"small.jpg", [] { return jpegFile(40, 30); }, QSize(40, 30), true},
                      FileCase{"colour.bmp", [] { return bmpFile(300, 200); }, QSize(96, 64), true},
                      FileCase{"indexed.Bmp", [] { return bmpFile(200, 200, PixelFormat::Indexed8); }, QSize(96, 96)},
                      FileCase{"nibbles.bmp", [] { return bmpFile(120, 60, PixelFormat::Indexed4); }, QSize(96, 48)},
                      FileCase{"line.bmp", [] { return bmpFile(2000, 1); }, QSize(96, 1)},
                      FileCase{"text.jpg", [] { return std::string("not a picture"); }, std::nullopt},
                      FileCase{"empty.jpg", [] { return std::string(); }, std::nullopt},
                      FileCase{"header-cut.jpg", [] { return jpegFile(64, 48).substr(0, 40); }, std::nullopt},
                      FileCase{"huge.jpg", [] { return jpegClaiming(60000, 60000); }, std::nullopt},
                      FileCase{"text.bmp", [] { return std::string("BM not a bitmap"); }, std::nullopt},
                      FileCase{"huge.bmp", [] { return bmpClaiming(100000, 100000); }, std::nullopt},
                      FileCase{"jpeg-named.png", [] { return jpegFile(64, 48); }, QSize(64, 48), true},
                      FileCase{"photo.gif", [] { return jpegFile(64, 48); }, std::nullopt},
                      FileCase{"photo.jpeg", [] { return jpegFile(640, 480); }, QSize(96, 72), true},
                      FileCase{"screen.png", [] { return asText(makePng(blockPicture(128, 96, 4, 8))); }, QSize(96, 72)},
                      FileCase{"web.webp", [] { return asText(makeWebp(blockPicture(96, 128, 3, 8))); }, QSize(72, 96)},
                      FileCase{"scan.tiff", [] { return asText(makeTiff(blockPicture(64, 64, 1, 16))); }, QSize(64, 64)},
                      FileCase{"phone.heic", [] { return asText(makeHeif(blockPicture(128, 96, 3, 8), HeifCodec::Hevc)); },
                               QSize(96, 72)},
                      FileCase{"web.avif", [] { return asText(makeHeif(blockPicture(64, 48, 3, 8), HeifCodec::Av1)); },
                               QSize(64, 48)},
                      FileCase{"cut.png", [] { return asText(makePng(blockPicture(64, 48, 3, 8))).substr(0, 60); },
                               std::nullopt}),
    [](const auto& info) {
        // GoogleTest wants letters, digits and underscores in these names, so photo.jpg becomes
        // photo_jpg. The names must still differ after the change, because two tests of a suite
        // cannot share one.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(ThumbnailFiles, AFileOverTheSizeLimitIsNotRead)
{
    TempDir dir;
    const QString path = dir.file("big.jpg");
    // A sparse file has the length without taking up the disk space, so a file one byte over the
    // limit costs next to nothing.
    ASSERT_TRUE(testing_support::makeSparseFile(path, files::kMaxThumbnailFileBytes + 1));
    EXPECT_THROW(files::makeThumbnail(path), platform::Exception);
}

TEST(ThumbnailFiles, ANamedPipeFailsWithoutWaiting)
{
    TempDir dir;
    for (const char* name : {"x.jpg", "x.bmp"}) {
        const QString path = dir.file(QString::fromLatin1(name));
        // Opening a named pipe for reading normally blocks until someone opens it for writing. A
        // worker caught there would be stuck, so makeThumbnail has to refuse the file without
        // waiting, and wasReleased tells whether it did wait.
        testing_support::UnwrittenPipe pipe(path);
        EXPECT_THROW(files::makeThumbnail(path), platform::Exception) << name;
        EXPECT_FALSE(pipe.wasReleased()) << name << ": the worker waited on the pipe";
    }
}

TEST(ThumbnailFiles, AMissingFileGivesAnError)
{
    TempDir dir;
    EXPECT_THROW(files::makeThumbnail(dir.file("gone.jpg")), platform::Exception);
}

// ---- The desktop's thumbnail cache ----

// Points the desktop's thumbnail cache to a fresh folder while it lives.
class DesktopCache {
public:
    // wasSet_ is kept beside the value so that the destructor can tell a variable that was set to
    // nothing from one that was not set at all, and can put back exactly what it found.
    DesktopCache()
        : saved_(qgetenv("XDG_CACHE_HOME")), wasSet_(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home_.path()));
    }
    // The body runs before home_ is destroyed, so the variable no longer points at the folder when
    // the folder goes.
    ~DesktopCache()
    {
        if (wasSet_)
            qputenv("XDG_CACHE_HOME", saved_);
        else
            qunsetenv("XDG_CACHE_HOME");
    }
    DesktopCache(const DesktopCache&) = delete;
    DesktopCache& operator=(const DesktopCache&) = delete;

    // Where the cache files the thumbnail of a file URI, as the
    // freedesktop.org thumbnail standard names it.
    QString entry(const QString& size, const QByteArray& uri) const
    {
        // The name is the MD5 sum of the URI's exact bytes in hexadecimal. The same file with its
        // URI spelled differently, such as %5b instead of %5B, would therefore be looked for under
        // another name.
        const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
        return home_.path() + "/thumbnails/" + size + "/" + name + ".png";
    }

    // Every file and folder under the cache, to tell that nothing is written there.
    QStringList contents() const
    {
        // Each line joins a path and its size, so an added, removed or resized file changes the
        // list. It is sorted because the iterator promises no order.
        QStringList found;
        QDirIterator it(home_.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            found << path + " " + QString::number(QFileInfo(path).size());
        }
        found.sort();
        return found;
    }

private:
    QByteArray saved_;
    bool wasSet_;
    TempDir home_;
};

// A cache entry in one colour, with the given text keys.
void writeCacheEntry(const QString& path, QSize size, QColor colour, const std::map<QString, QString>& keys)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage entry(size, QImage::Format_RGB32);
    entry.fill(colour);
    // In a PNG file these pairs are saved as text chunks, which is where the thumbnail standard
    // keeps its Thumb:: keys.
    for (const auto& [key, value] : keys)
        entry.setText(key, value);
    ASSERT_TRUE(entry.save(path, "PNG"));
}

struct CacheCase {
    const char* name;
    const char* file;     // the picture's name in its folder
    const char* uriName;  // the same name as its file URI spells it
    const char* size;     // the cache's size folder
    // How the entry differs from a proper one. StaleTime, NoTime, OtherUri and OtherFileSize alter
    // or remove one key each; BrokenPng and Transparent change the image file instead.
    enum Change { Valid, StaleTime, NoTime, OtherUri, OtherFileSize, BrokenPng, Transparent } change;
    bool used;
};

class DesktopThumbnailCache : public ::testing::TestWithParam<CacheCase> {};

TEST_P(DesktopThumbnailCache, AValidEntryIsUsedAndNothingIsWritten)
{
    const CacheCase& c = GetParam();
    const DesktopCache cache;
    TempDir dir;
    const QString path = dir.file(QString::fromUtf8(c.file));
    writeFileBytes(path, pictureFormatIsBitmap(c.file) ? bmpFile(640, 480) : jpegFile(640, 480));
    // The folder goes in as it stands and just the name is spelled by the case, so the temporary
    // folder's path must hold no character that a URI escapes.
    const QByteArray uri = "file://" + QFile::encodeName(dir.path()) + "/" + c.uriName;
    const QFileInfo info(path);
    std::map<QString, QString> keys{
        {"Thumb::URI", QString::fromUtf8(uri)},
        {"Thumb::MTime", QString::number(info.lastModified().toSecsSinceEpoch())},
        {"Thumb::Size", QString::number(info.size())},
    };
    switch (c.change) {
    // A minute earlier than the file, as if the picture had been changed after its entry was made.
    // The key counts whole seconds, while ThumbnailKey counts milliseconds.
    case CacheCase::StaleTime: keys["Thumb::MTime"] = QString::number(info.lastModified().toSecsSinceEpoch() - 60); break;
    case CacheCase::NoTime: keys.erase("Thumb::MTime"); break;
    case CacheCase::OtherUri: keys["Thumb::URI"] = "file:///elsewhere/photo.jpg"; break;
    case CacheCase::OtherFileSize: keys["Thumb::Size"] = QString::number(info.size() + 1); break;
    default: break;
    }
    const QString entry = cache.entry(QString::fromLatin1(c.size), uri);
    const QSize entrySize = std::string(c.size) == "large" ? QSize(256, 192) : QSize(128, 96);
    if (c.change == CacheCase::BrokenPng) {
        QDir().mkpath(QFileInfo(entry).path());
        writeFileBytes(entry, "\x89PNG\r\n\x1a\n but nothing after the signature");
    } else if (c.change == CacheCase::Transparent) {
        QDir().mkpath(QFileInfo(entry).path());
        // ARGB32 is needed here, since the RGB32 of writeCacheEntry has no transparency. The keys
        // are valid, so the entry is used, and its clear pixels must come out white and not black.
        QImage clear(entrySize, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        for (const auto& [key, value] : keys)
            clear.setText(key, value);
        ASSERT_TRUE(clear.save(entry, "PNG"));
    } else {
        writeCacheEntry(entry, entrySize, Qt::blue, keys);
    }
    // Taken before the call under test, so that the last check shows that reading neither adds an
    // entry nor removes a stale or broken one.
    const QStringList before = cache.contents();

    const QImage thumbnail = files::makeThumbnail(path);

    EXPECT_EQ(thumbnail.size(), QSize(96, 72));
    EXPECT_EQ(thumbnail.format(), QImage::Format_RGB32);
    // The cache entry is one colour; the test picture is red at its top right.
    const QColor corner = thumbnail.pixelColor(thumbnail.width() - 1, 0);
    if (!c.used)
        EXPECT_TRUE(corner.red() > 200 && corner.green() < 60) << "the entry was used: " << corner.name().toStdString();
    else if (c.change == CacheCase::Transparent)
        EXPECT_EQ(corner, QColor(Qt::white)) << "transparent parts on white";
    else
        EXPECT_EQ(corner, QColor(Qt::blue)) << "the entry was not used";
    EXPECT_EQ(cache.contents(), before);
}

// EscapedName shows that spaces, brackets, # and the UTF-8 bytes of other letters are escaped with
// capital hexadecimal digits, while the signs in KeptCharacters stay as they are; a difference in
// either would hash to another file name. FiledUnderAnotherName has an entry filed by the URI of
// other.jpg, so the lookup for photo.jpg does not find it.
INSTANTIATE_TEST_SUITE_P(
    Entries, DesktopThumbnailCache,
    ::testing::Values(
        CacheCase{"NormalSize", "photo.jpg", "photo.jpg", "normal", CacheCase::Valid, true},
        CacheCase{"LargeSize", "photo.jpg", "photo.jpg", "large", CacheCase::Valid, true},
        CacheCase{"Bitmap", "picture.BMP", "picture.BMP", "normal", CacheCase::Valid, true},
        CacheCase{"EscapedName", "my photo [1] #2 風景.jpg", "my%20photo%20%5B1%5D%20%232%20%E9%A2%A8%E6%99%AF.jpg",
                  "normal", CacheCase::Valid, true},
        CacheCase{"KeptCharacters", "a&b=c,d+e@f!~'(x)$.jpg", "a&b=c,d+e@f!~'(x)$.jpg", "normal", CacheCase::Valid,
                  true},
        CacheCase{"TransparentOnWhite", "photo.jpg", "photo.jpg", "normal", CacheCase::Transparent, true},
        CacheCase{"StaleModificationTime", "photo.jpg", "photo.jpg", "normal", CacheCase::StaleTime, false},
        CacheCase{"NoModificationTime", "photo.jpg", "photo.jpg", "normal", CacheCase::NoTime, false},
        CacheCase{"UriOfAnotherFile", "photo.jpg", "photo.jpg", "normal", CacheCase::OtherUri, false},
        CacheCase{"SizeOfAnotherVersion", "photo.jpg", "photo.jpg", "normal", CacheCase::OtherFileSize, false},
        CacheCase{"BrokenPng", "photo.jpg", "photo.jpg", "normal", CacheCase::BrokenPng, false},
        CacheCase{"FiledUnderAnotherName", "photo.jpg", "other.jpg", "normal", CacheCase::Valid, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopThumbnailCacheFolder, FollowsXdgCacheHomeWhenItIsAnAbsolutePath)
{
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(files::desktopThumbnailFolder(), "/somewhere/cache/thumbnails");
    // The XDG rules ask for absolute paths, so a relative value is ignored and the default below
    // the home folder applies, just as when the variable is unset.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(files::desktopThumbnailFolder(), QDir::homePath() + "/.cache/thumbnails");
    qunsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(files::desktopThumbnailFolder(), QDir::homePath() + "/.cache/thumbnails");
    if (wasSet)
        qputenv("XDG_CACHE_HOME", saved);
}

TEST(DesktopThumbnailCacheFolder, AFileTooLargeToReadStillShowsTheDesktopsThumbnail)
{
    const DesktopCache cache;
    TempDir dir;
    const QString path = dir.file("big.jpg");
    ASSERT_TRUE(testing_support::makeSparseFile(path, files::kMaxThumbnailFileBytes + 1));
    const QFileInfo info(path);
    // No Thumb::Size is given, so an entry without it is accepted, whereas a wrong one is refused
    // in the table above. The sparse file is over the limit and holds no picture, so blue can come
    // only from the entry: the limit must not stop the look into the cache.
    writeCacheEntry(cache.entry("normal", "file://" + QFile::encodeName(path)), QSize(128, 96), Qt::blue,
                    {{"Thumb::URI", "file://" + path},
                     {"Thumb::MTime", QString::number(info.lastModified().toSecsSinceEpoch())}});
    const QImage thumbnail = files::makeThumbnail(path);
    EXPECT_EQ(thumbnail.pixelColor(0, 0), QColor(Qt::blue));
}

// ---- The thumbnailer: workers, cache, placeholders ----

// A folder with a good file of each kind, a broken one and a crafted one.
struct PictureFolder {
    PictureFolder()
    {
        writeFileBytes(photo, jpegFile(640, 480));
        writeFileBytes(bitmap, bmpFile(300, 200));
        writeFileBytes(broken, "not a picture");
        writeFileBytes(huge, jpegClaiming(65000, 65000));
    }

    // Must be declared ahead of the paths: members are initialised in the order of their
    // declaration, and each path is built from dir.
    TempDir dir;
    const QString photo = dir.file("photo.jpg");
    const QString bitmap = dir.file("picture.bmp");
    const QString broken = dir.file("broken.jpg");
    const QString huge = dir.file("huge.jpg");
};

TEST(ThumbnailerTest, MakesEachFileOnceInTheBackgroundAndKeepsIt)
{
    const PictureFolder folder;
    Thumbnailer thumbnailer;
    QSignalSpy finished(&thumbnailer, &Thumbnailer::finished);
    // state() answers without starting any work: a file not yet asked for has no state, and
    // request() is what queues it.
    EXPECT_EQ(thumbnailer.state(keyOf(folder.photo)), std::nullopt);
    for (const QString& path : {folder.photo, folder.bitmap, folder.broken, folder.huge})
        EXPECT_EQ(thumbnailer.request(keyOf(path)), Thumbnailer::State::Pending) << path.toStdString();
    // Asked again while being made: not queued twice.
    EXPECT_EQ(thumbnailer.request(keyOf(folder.photo)), Thumbnailer::State::Pending);

    // Four files end in four signals, so finished comes for the two failures as well as for the
    // two thumbnails. The repeated request for the photo must not add a fifth.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 4; }, kWaitMs));
    QPixmap thumbnail;
    EXPECT_EQ(thumbnailer.request(keyOf(folder.photo), &thumbnail), Thumbnailer::State::Ready);
    EXPECT_EQ(thumbnail.size(), QSize(96, 72));
    EXPECT_EQ(thumbnailer.request(keyOf(folder.bitmap), &thumbnail), Thumbnailer::State::Ready);
    EXPECT_EQ(thumbnail.size(), QSize(96, 64));
    // Failures are kept just like thumbnails: asking for a broken file again gives Failed at once
    // instead of another try.
    EXPECT_EQ(thumbnailer.request(keyOf(folder.broken)), Thumbnailer::State::Failed);
    EXPECT_EQ(thumbnailer.request(keyOf(folder.huge)), Thumbnailer::State::Failed);
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 4) << "a kept thumbnail was made again";

    // The same path changed on disk is another file.
    dialogs::ThumbnailKey changed = keyOf(folder.photo);
    // Just the key changes, not the file. Its time is now a second later, so it matches nothing
    // that was kept, and the thumbnail is made anew with a fifth signal.
    changed.modifiedMs += 1000;
    EXPECT_EQ(thumbnailer.request(changed), Thumbnailer::State::Pending);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 5; }, kWaitMs));
}

// The threads of this process that make thumbnails, by their name.
int thumbnailThreads()
{
    int count = 0;
    // On Linux each thread of the process has a folder here, and comm holds its name with a line
    // break at the end. The system keeps 15 characters of a name, so a longer kWorkerThreadName
    // would match nothing.
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name("/proc/self/task/" + task + "/comm");
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == dialogs::kWorkerThreadName)
            ++count;
    }
    return count;
}

TEST(ThumbnailerTest, GoingAwayWithWorkQueuedAndRunningIsSafe)
{
    TempDir dir;
    const std::string photo = jpegFile(1600, 1200);
    // Threads of earlier tests may still be listed, so later counts are compared with this start
    // value and not with zero.
    const int threadsBefore = thumbnailThreads();
    auto thumbnailer = std::make_unique<Thumbnailer>();
    QObject receiver;
    int finished = 0;
    QObject::connect(thumbnailer.get(), &Thumbnailer::finished, &receiver, [&finished] { ++finished; });
    constexpr int kFiles = 30;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir.file(QStringLiteral("photo%1.jpg").arg(i));
        writeFileBytes(path, photo);
        thumbnailer->request(keyOf(path));
    }
    // Makes sure that a worker is running, and the check of finishedBefore that work is left.
    // Without the two, the destructor might meet no running or queued job at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnailThreads() > threadsBefore; }, kWaitMs)) << "no worker started";
    const int finishedBefore = finished;
    ASSERT_LT(finishedBefore, kFiles) << "all work was done before going away: nothing was tested";

    // Waits for the running jobs, which use it to the end (a sanitizer build
    // would see one that outlived it), and drops the queued ones.
    thumbnailer.reset();

    // No worker is left behind: each thread ends (Qt's threads are never
    // joined, so the system may list one for a moment after it finished).
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnailThreads() == threadsBefore; }, 2000))
        << thumbnailThreads() << " worker threads left";
    // Deliveries that were on their way went with it: nothing arrives later.
    QTest::qWait(50);
    // Delivers whatever is still posted, so that a late signal would raise the count. finished
    // must stay where it was before the destructor ran.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(finished, finishedBefore);
}

// Photos big enough that the workers are still busy when the test goes on.
std::vector<dialogs::ThumbnailKey> queueManyPhotos(Thumbnailer& thumbnailer, const TempDir& dir, int count)
{
    const std::string photo = jpegFile(1600, 1200);
    std::vector<dialogs::ThumbnailKey> keys;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.file(QStringLiteral("photo%1.jpg").arg(i));
        writeFileBytes(path, photo);
        keys.push_back(keyOf(path));
    }
    // Requested after all the files are written: otherwise the workers could finish the first ones
    // while the later ones are still being written, and little would be left in the queue.
    for (const dialogs::ThumbnailKey& key : keys)
        thumbnailer.request(key);
    return keys;
}

int forgotten(const Thumbnailer& thumbnailer, const std::vector<dialogs::ThumbnailKey>& keys)
{
    // Counts the keys without a state. The result means something only for keys that were
    // requested before, since a key not yet asked for has no state either.
    return int(std::count_if(keys.begin(), keys.end(),
                             [&](const dialogs::ThumbnailKey& key) { return !thumbnailer.state(key); }));
}

// Nothing waits any more: each file is made, failed or forgotten.
bool settled(const Thumbnailer& thumbnailer, const std::vector<dialogs::ThumbnailKey>& keys)
{
    return std::none_of(keys.begin(), keys.end(), [&](const dialogs::ThumbnailKey& key) {
        return thumbnailer.state(key) == Thumbnailer::State::Pending;
    });
}

TEST(ThumbnailerTest, DroppedWorkIsForgottenAndMadeWhenAskedForAgain)
{
    TempDir dir;
    Thumbnailer thumbnailer;
    QSignalSpy finished(&thumbnailer, &Thumbnailer::finished);
    constexpr int kFiles = 30;
    const std::vector<dialogs::ThumbnailKey> keys = queueManyPhotos(thumbnailer, dir, kFiles);

    // Follows the requests without an event loop in between. Jobs that are already running carry
    // on, so some files are still made: dropped must be above 0 but need not be 30.
    thumbnailer.dropQueued();
    const int dropped = forgotten(thumbnailer, keys);
    ASSERT_GT(dropped, 0) << "all work had started before the drop: nothing was tested";
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(thumbnailer, keys); }, kWaitMs));
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents();
    // The running jobs finished; the dropped ones were never made.
    EXPECT_LT(finished.count(), kFiles);
    // A dropped file must not be remembered as Failed, or it would count as broken and a later
    // request would not make it.
    for (const dialogs::ThumbnailKey& key : keys)
        EXPECT_NE(thumbnailer.state(key), Thumbnailer::State::Failed) << key.path.toStdString();

    const auto again = std::find_if(keys.begin(), keys.end(),
                                    [&](const dialogs::ThumbnailKey& key) { return !thumbnailer.state(key); });
    ASSERT_NE(again, keys.end());
    EXPECT_EQ(thumbnailer.request(*again), Thumbnailer::State::Pending);
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnailer.state(*again) == Thumbnailer::State::Ready; }, kWaitMs));
}

// A file dialog of Qt's own widgets on screen, with its list's thumbnail view.
struct ShownFileDialog {
    explicit ShownFileDialog(const QString& folder)
    {
        // Set before the dialog is shown, because the list view looked up below belongs to Qt's
        // own dialog and would be missing from the desktop's.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(folder);
        dialog.show();
        namespace qt = platform::qt_internals;
        view = dialogs::ThumbnailView::of(dialog, qt::child<QListView>(dialog, qt::kFileListView));
    }

    QFileDialog dialog;
    dialogs::ThumbnailView* view = nullptr;
};

TEST(ThumbnailerTest, WorkNotStartedIsDroppedWhenTheDialogHidesOrChangesFolder)
{
    const TempDir shown;
    const TempDir other;
    ShownFileDialog files(shown.path());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&files.dialog));
    Thumbnailer& thumbnailer = *files.view->thumbnailer();
    constexpr int kFiles = 30;

    // A folder that the dialog does not show, so its files get into the queue through the test
    // alone and not through the painting of the list.
    TempDir hiding;
    const std::vector<dialogs::ThumbnailKey> beforeHiding = queueManyPhotos(thumbnailer, hiding, kFiles);
    ASSERT_EQ(forgotten(thumbnailer, beforeHiding), 0);
    files.dialog.hide();
    EXPECT_GT(forgotten(thumbnailer, beforeHiding), 0) << "hiding the dialog kept its queued work";
    // Lets the running jobs end, so that the second half starts with free workers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(thumbnailer, beforeHiding); }, kWaitMs));

    files.dialog.show();
    TempDir changing;
    const std::vector<dialogs::ThumbnailKey> beforeChange = queueManyPhotos(thumbnailer, changing, kFiles);
    ASSERT_EQ(forgotten(thumbnailer, beforeChange), 0);
    // The dialog stays visible this time, so the drop has to come from the change of folder.
    files.dialog.setDirectory(other.path());
    EXPECT_GT(forgotten(thumbnailer, beforeChange), 0) << "another folder kept the queued work";
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled(thumbnailer, beforeChange); }, kWaitMs));
}

TEST(ThumbnailerTest, PlaceholdersForWaitingAndForBrokenFilesDiffer)
{
    Thumbnailer thumbnailer;
    const dialogs::ThumbnailDelegate delegate(&thumbnailer);
    const QImage waiting = delegate.placeholder(Thumbnailer::State::Pending).toImage();
    const QImage broken = delegate.placeholder(Thumbnailer::State::Failed).toImage();
    EXPECT_EQ(waiting.size(), QSize(96, 72));
    EXPECT_EQ(broken.size(), QSize(96, 72));
    EXPECT_NE(waiting, broken);
}

// ---- The dialogs in the window ----

QListView* fileListOf(const QWidget* dialog)
{
    // listView is the object name that Qt gives the file list inside its own QFileDialog.
    return dialog->findChild<QListView*>(QStringLiteral("listView"));
}

// The dialog's own mode stays List while thumbnails show: the view is the list widget switched to
// icon mode, with another icon size and delegate. That is why these are checked on the list
// itself.
bool inThumbnailView(const dialogs::PictureDialog* dialog)
{
    const QListView* list = fileListOf(dialog);
    return list && list->isVisible() && list->viewMode() == QListView::IconMode
        && list->iconSize() == QSize(files::kThumbnailSide, files::kThumbnailSide)
        && qobject_cast<dialogs::ThumbnailDelegate*>(list->itemDelegate())
        && dialog->viewMode() == QFileDialog::List;
}

// Gives null as long as the dialog has no thumbnailer of its own, which the test of the save
// dialog relies on.
dialogs::Thumbnailer* thumbnailerOf(const QWidget* dialog)
{
    return dialog->findChild<dialogs::Thumbnailer*>();
}

using ThumbnailDialogTest = testing_support::FormTest;

// The view the user picks at the first showing: its button, and how to see it.
struct ViewChoice {
    const char* button;
    bool (*shown)(const QWidget* dialog);
};

class ThumbnailsAtEveryShowing : public testing_support::FormTest, public ::testing::WithParamInterface<ViewChoice> {};

TEST_P(ThumbnailsAtEveryShowing, WhateverViewTheUserChoseLastTime)
{
    TempDir dir;
    writeFileBytes(dir.file("photo.jpg"), jpegFile(320, 240));
    dialogs::PictureDialog* dialog = form->OpenPictureDialog();
    dialog->setDirectory(dir.path());

    bool thumbnailsFirst = false;
    bool userViewShown = false;
    // Queued before Execute, which blocks until the dialog closes. The results go into flags that
    // are checked after Execute has returned, and reject() closes the dialog even when a wait has
    // run out.
    answerNextModal([&](QWidget* modal) {
        // The switch to thumbnails arrives with a posted event after the showing, so it is waited
        // for and not expected at once.
        thumbnailsFirst = QTest::qWaitFor([&] { return inThumbnailView(dialog); }, kWaitMs);
        if (auto* button = modal->findChild<QToolButton*>(QString::fromLatin1(GetParam().button)))
            button->click();
        userViewShown = GetParam().shown(modal);
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_TRUE(thumbnailsFirst);
    EXPECT_TRUE(userViewShown);

    bool thumbnailsAgain = false;
    answerNextModal([&](QWidget* modal) {
        thumbnailsAgain = QTest::qWaitFor([&] { return inThumbnailView(dialog); }, kWaitMs);
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_TRUE(thumbnailsAgain);
}

// The rows use the object names of the two view buttons in Qt's dialog. For the list button
// ListMode alone is not enough: the thumbnail delegate must be gone too, or the plain list would
// still be drawn by it.
INSTANTIATE_TEST_SUITE_P(Views, ThumbnailsAtEveryShowing,
                         ::testing::Values(ViewChoice{"detailModeButton",
                                                      [](const QWidget* dialog) {
                                                          const auto* tree = dialog->findChild<QTreeView*>("treeView");
                                                          return tree && tree->isVisible()
                                                              && !fileListOf(dialog)->isVisible();
                                                      }},
                                           ViewChoice{"listModeButton", [](const QWidget* dialog) {
                                                          const QListView* list = fileListOf(dialog);
                                                          return list->isVisible()
                                                              && list->viewMode() == QListView::ListMode
                                                              && !qobject_cast<dialogs::ThumbnailDelegate*>(
                                                                  list->itemDelegate());
                                                      }}),
                         [](const auto& info) { return std::string(info.param.button); });

TEST_F(ThumbnailDialogTest, ThumbnailsAppearAndAreKeptForTheDialogsLife)
{
    const PictureFolder folder;
    dialogs::PictureDialog* dialog = form->OpenPictureDialog();
    dialog->setDirectory(folder.dir.path());
    // Room for every file: only the entries in view are asked for.
    dialog->resize(1000, 700);

    // Asks state() and not request(), so that looking cannot start the work: a Ready here was
    // caused by the list itself. The thumbnailer is looked up anew at each call because it may not
    // exist yet.
    const auto stateOf = [&](const QString& path) -> std::optional<Thumbnailer::State> {
        const Thumbnailer* thumbnailer = thumbnailerOf(dialog);
        return thumbnailer ? thumbnailer->state(keyOf(path)) : std::nullopt;
    };
    // Asked for by the painted list itself.
    bool allFinished = false;
    answerNextModal([&](QWidget* modal) {
        allFinished = QTest::qWaitFor(
            [&] {
                return stateOf(folder.photo) == Thumbnailer::State::Ready
                    && stateOf(folder.bitmap) == Thumbnailer::State::Ready
                    && stateOf(folder.broken) == Thumbnailer::State::Failed
                    && stateOf(folder.huge) == Thumbnailer::State::Failed;
            },
            kWaitMs);
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_TRUE(allFinished);

    const Thumbnailer* first = thumbnailerOf(dialog);
    std::optional<Thumbnailer::State> atNextShowing;
    answerNextModal([&](QWidget* modal) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return inThumbnailView(dialog); }, kWaitMs));
        // Read right after the view is up. Ready this early, from the same Thumbnailer object,
        // means that the thumbnail of the first showing was kept.
        atNextShowing = stateOf(folder.photo);
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_EQ(thumbnailerOf(dialog), first);
    EXPECT_EQ(atNextShowing, Thumbnailer::State::Ready);
}

TEST_F(ThumbnailDialogTest, TheSaveDialogKeepsItsDefaultView)
{
    TempDir dir;
    dialogs::PictureDialog* dialog = form->SavePictureDialog();
    dialog->setDirectory(dir.path());
    form->OpenPictureDialog()->setDirectory(dir.path());
    const QFileDialog::ViewMode defaultView = dialog->viewMode();

    // The open dialog in its thumbnail view first: nothing of it reaches the save dialog.
    answerNextModal([&](QWidget* modal) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return inThumbnailView(form->OpenPictureDialog()); }, kWaitMs));
        qobject_cast<QDialog*>(modal)->reject();
    });
    form->OpenPictureDialog()->Execute();

    std::optional<QListView::ViewMode> listMode;
    answerNextModal([&](QWidget* modal) {
        QTest::qWait(50);  // time for a posted event, were there one
        listMode = fileListOf(modal)->viewMode();
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_EQ(listMode, QListView::ListMode);
    EXPECT_EQ(dialog->viewMode(), defaultView);
    EXPECT_EQ(thumbnailerOf(dialog), nullptr);
}

// How many columns and rows of whole thumbnails the list shows.
struct GridShown {
    int columns = 0;
    int rows = 0;
};

// Counts the different left edges and the different top edges of the items that lie wholly inside
// the viewport. Seven items in rows of three give three of each, so 3 x 3, although the last row
// is not full. An item cut off by the border is left out.
GridShown wholeThumbnailsShown(const QListView* list)
{
    std::set<int> columns;
    std::set<int> rows;
    const QModelIndex folder = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(folder); ++row) {
        const QRect place = list->visualRect(list->model()->index(row, 0, folder));
        if (!place.isEmpty() && list->viewport()->rect().contains(place)) {
            columns.insert(place.left());
            rows.insert(place.top());
        }
    }
    return {int(columns.size()), int(rows.size())};
}

bool threeAcrossTwoDown(GridShown shown)
{
    return shown.columns >= 3 && shown.rows >= 2;
}

TEST_F(ThumbnailDialogTest, AtItsFirstSizeShowsThreeThumbnailsAcrossAndTwoDown)
{
    TempDir dir;
    // The numbers are padded to two digits, photo00 to photo11, so that the order by name is also
    // the order by number.
    for (int i = 0; i < 12; ++i)
        writeFileBytes(dir.file(QStringLiteral("photo%1.jpg").arg(i, 2, 10, QLatin1Char('0'))), jpegFile(320, 240));
    dialogs::PictureDialog* dialog = form->OpenPictureDialog();
    dialog->setDirectory(dir.path());

    // Twelve files listed and laid out take a while on a busy machine; the
    // waits end as soon as the list is ready.
    constexpr int kLayoutWaitMs = 3 * kWaitMs;
    GridShown atFirst, withPreview;
    bool previewHiddenAtFirst = false, previewShownForAPicture = false, inRows = false, onScreen = false,
         screenWideEnough = false;
    answerNextModal([&](QWidget* modal) {
        QListView* list = fileListOf(modal);
        // The file list fills in the background, so the number of rows is checked too: the grid
        // could already look right with just some of the files in it.
        const bool laidOut = QTest::qWaitFor(
            [&] { return inThumbnailView(dialog) && list->model()->rowCount(list->rootIndex()) == 12
                      && threeAcrossTwoDown(wholeThumbnailsShown(list)); },
            kLayoutWaitMs);
        atFirst = wholeThumbnailsShown(list);
        previewHiddenAtFirst = !dialog->preview()->isVisible();
        // The folder's order runs along the rows.
        const QModelIndex folder = list->rootIndex();
        const QRect first = list->visualRect(list->model()->index(0, 0, folder));
        const QRect second = list->visualRect(list->model()->index(1, 0, folder));
        inRows = laidOut && second.top() == first.top() && second.left() > first.left();

        // A picture selected: the preview pane comes, and the list keeps its columns.
        list->setCurrentIndex(list->model()->index(0, 0, folder));
        previewShownForAPicture = QTest::qWaitFor([&] { return dialog->preview()->isVisible(); }, kLayoutWaitMs);
        const QRect available = modal->screen()->availableGeometry();
        onScreen = available.contains(modal->frameGeometry());
        // The pane needs room for a column more than the list alone: a
        // dialog already within a column of the screen's width cannot grow.
        screenWideEnough = modal->frameGeometry().width() + list->gridSize().width() <= available.width();
        // The pane takes room and the dialog has to grow for it, which is waited for where the
        // screen allows. The result of the wait is ignored, because the grid measured next is what
        // the checks after Execute judge.
        if (screenWideEnough)
            (void)QTest::qWaitFor([&] { return threeAcrossTwoDown(wholeThumbnailsShown(list)); }, kLayoutWaitMs);
        withPreview = wholeThumbnailsShown(list);
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog->Execute());

    EXPECT_GE(atFirst.columns, 3);
    EXPECT_GE(atFirst.rows, 2);
    EXPECT_TRUE(inRows);
    EXPECT_TRUE(previewHiddenAtFirst);
    EXPECT_TRUE(previewShownForAPicture);
    EXPECT_TRUE(onScreen);
    // Where the screen let the dialog grow enough, the pane takes no column away.
    EXPECT_GE(withPreview.columns, screenWideEnough ? 3 : 2);
    EXPECT_GE(withPreview.rows, 2);
}

TEST_F(ThumbnailDialogTest, ASizeTheUserChoseIsKeptAtTheNextShowing)
{
    TempDir dir;
    writeFileBytes(dir.file("photo.jpg"), jpegFile(320, 240));
    dialogs::PictureDialog* dialog = form->OpenPictureDialog();
    dialog->setDirectory(dir.path());
    const QSize chosen(520, 380);
    answerNextModal([&](QWidget* modal) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return inThumbnailView(dialog); }, kWaitMs));
        modal->resize(chosen);
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog->Execute());
    QSize atNextShowing;
    answerNextModal([&](QWidget* modal) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return inThumbnailView(dialog); }, kWaitMs));
        // A dialog that set its size again shortly after the showing would do so in this time, and
        // the comparison with 520 x 380 would catch it.
        QTest::qWait(50);
        atNextShowing = modal->size();
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_EQ(atNextShowing, chosen);
}

// ---- The event ----

// Records the events that reach the window's inherited handling.
class WatchedForm : public testing_support::FormProbe {
public:
    std::vector<int> passedOn;

protected:
    // Takes the place of the inherited handler, so an event is recorded when the window hands it
    // on. An event that the window kept to itself would be missing from the list.
    void customEvent(QEvent* event) override { passedOn.push_back(int(event->type())); }
};

TEST(ThumbnailsEvent, ForADialogThatIsGoneDoesNothingAndIsPassedOn)
{
    WatchedForm form;
    auto* dialog = new dialogs::PictureDialog(dialogs::PictureDialog::Kind::Open);
    form.OpenDialogShow(dialog);
    // Deleted between the posting and the delivery. A handler that relied on a bare pointer would
    // now reach into freed memory, so the window has to notice that the dialog is gone.
    delete dialog;
    QCoreApplication::sendPostedEvents(&form, TForm1::UM_THUMBNAILS);
    EXPECT_EQ(form.passedOn, std::vector<int>{TForm1::UM_THUMBNAILS});
}

TEST(ThumbnailsEvent, ForAWidgetWithoutAFileListDoesNothingAndIsPassedOn)
{
    // A list named like the dialog's, but not inside a file dialog.
    QDialog dialog;
    auto* list = new QListView(&dialog);
    list->setObjectName("listView");
    QWidget plain;
    WatchedForm form;
    // The targets are a dialog with a list of the right name that is no file dialog, a widget
    // without a list, and null. The event must be passed on in each case. The casts give the
    // elements of the list one common type.
    for (QWidget* target : {static_cast<QWidget*>(&dialog), &plain, static_cast<QWidget*>(nullptr)}) {
        form.passedOn.clear();
        form.OpenDialogShow(target);
        QCoreApplication::sendPostedEvents(&form, TForm1::UM_THUMBNAILS);
        EXPECT_EQ(form.passedOn, std::vector<int>{TForm1::UM_THUMBNAILS});
    }
    EXPECT_EQ(list->viewMode(), QListView::ListMode);
    EXPECT_EQ(dialog.findChild<dialogs::ThumbnailView*>(), nullptr);
}

TEST(ThumbnailsEvent, AnEventWithoutADialogAndEveryOtherEventArePassedOn)
{
    WatchedForm form;
    // Has the right type number but is a plain QEvent that carries no dialog, so the handler
    // cannot go by the number alone when it reads the dialog from the event.
    QEvent bare(QEvent::Type(TForm1::UM_THUMBNAILS));
    QEvent other(QEvent::Type(QEvent::User + 2));
    EXPECT_TRUE(QCoreApplication::sendEvent(&form, &bare));
    EXPECT_TRUE(QCoreApplication::sendEvent(&form, &other));
    EXPECT_EQ(form.passedOn, (std::vector<int>{TForm1::UM_THUMBNAILS, QEvent::User + 2}));
    // Neither event may set up a view by falling back on the window's own open dialog.
    EXPECT_EQ(form.OpenPictureDialog()->findChild<dialogs::ThumbnailView*>(), nullptr);
}

}  // namespace

