// What a photo carries around its picture, through both JPEG saves: the
// regular one (the picture coded anew) and the one keeping the blocks. The
// files are made here; libjpeg and exiftool, a reader independent of Exiv2,
// check what comes out.
#include "files/jpeg_codec.h"
#include "files/jpeg_splice.h"
#include "files/metadata.h"
#include "files/orientation.h"
#include "core/canvas.h"
#include "tests/support/crafted_jpeg.h"
#include "tests/support/jpeg_tools.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <map>

using platform::Bitmap;
using testing_support::Bytes;
using testing_support::TempDir;

namespace {

using Segments = std::vector<std::pair<int, std::string>>;

// Picks the branch in save(): Regular encodes the whole drawn-on bitmap again, KeepingBlocks
// splices the changed cells into the original bytes. The value also reaches a case's own check.
enum class Save { Regular, KeepingBlocks };

// The span points into the string's own storage and copies nothing, so the string must outlive it.
// A temporary would do only until the end of the calling expression.
std::span<const std::uint8_t> view(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// What the window does: opened upright, a caption drawn, saved one way or the other.
std::string save(const std::string& original, Save how, bool removeLocation)
{
    const files::Photo photo = files::decodeJpegPhoto(view(original));
    // The drawing goes on a copy because photo.picture has to stay as decoded: changedCells()
    // compares the two to find which cells the caption touched.
    Bitmap working = photo.picture;
    platform::Canvas canvas(&working);
    canvas.brush.color = platform::clRed;
    canvas.pen.color = platform::clWhite;
    // Right and bottom are excluded, so columns 10 to 69 and rows 10 to 29 change. In 8 x 8 cells
    // that is columns 1 to 8 and rows 1 to 3, or 24 of the 96 cells of the 96 x 64 test photo.
    canvas.Rectangle(10, 10, 70, 30);
    Bytes saved;
    if (how == Save::Regular) {
        saved = files::encodeJpeg(
            working, files::metadataForSaving(photo.metadata, working.width(), working.height(), removeLocation));
    } else {
        // The working picture is upright while the spliced file keeps its stored orientation, so
        // the metadata must get the stored size. An upright 64 x 96 picture whose orientation
        // swaps the sides is described as 96 x 64.
        const bool swap = files::swapsSides(photo.metadata.orientation);
        const files::JpegMetadataBlocks metadata = files::metadataForKeepingBlocks(
            photo.metadata, swap ? working.height() : working.width(), swap ? working.width() : working.height(),
            removeLocation);
        files::SpliceOptions options;
        options.orientation = photo.metadata.orientation;
        // Only a pointer is handed over, so metadata has to live until spliceJpeg() has returned;
        // both stand in the same block for that.
        options.metadata = &metadata;
        saved = files::spliceJpeg(view(original), working, files::changedCells(photo.picture, working, QSize(8, 8)),
                                  options);
    }
    return std::string(saved.begin(), saved.end());
}

// exiftool's view of a file, embedded previews included: "Group:Tag" -> value.
std::map<std::string, std::string> exiftool(const TempDir& dir, const std::string& jpeg)
{
    const QString path = dir.file("look.jpg");
    testing_support::writeFileBytes(path, jpeg);
    // -G1 gives the group names the cases match on, such as IFD0:Make. -ee looks inside embedded
    // pictures, so a position left in a preview shows up too. -all is needed because naming
    // -warning alone would limit the output to it.
    const QByteArray json =
        testing_support::runTool("exiftool", {"-j", "-G1", "-a", "-ee", "-validate", "-warning", "-all", path});
    std::map<std::string, std::string> tags;
    // The tool answers with an array of one object per file. Output that is not JSON ends as an
    // empty object here, and the test then fails on the missing Make tag.
    const QJsonObject found = QJsonDocument::fromJson(json).array().at(0).toObject();
    for (auto it = found.begin(); it != found.end(); ++it) {
        const QJsonValue value = it.value();
        std::string text;
        // A list becomes one text joined with ", ", which is why the IPTC case expects its two
        // keywords as "Praha, most".
        if (value.isArray()) {
            for (const QJsonValue& item : value.toArray())
                text += (text.empty() ? "" : ", ") + item.toVariant().toString().toStdString();
        } else {
            // Going through QVariant also turns numbers and booleans into text;
            // QJsonValue::toString() alone would give an empty string for them.
            text = value.toVariant().toString().toStdString();
        }
        tags[it.key().toStdString()] = text;
    }
    return tags;
}

// exiftool's warnings on a file's structure, one each.
std::vector<std::string> exiftoolWarnings(const TempDir& dir, const std::string& jpeg)
{
    const QString path = dir.file("look.jpg");
    testing_support::writeFileBytes(path, jpeg);
    // -s3 prints bare values, one to a line, and -a keeps repeated warnings. A file without
    // complaints gives just the summary line, so the returned list is empty.
    const QStringList lines = QString::fromUtf8(testing_support::runTool(
                                                    "exiftool", {"-a", "-ee", "-validate", "-warning", "-s3", path}))
                                  .split('\n', Qt::SkipEmptyParts);
    std::vector<std::string> warnings;
    // The first line is the summary ("OK" or a count).
    for (qsizetype i = 1; i < lines.size(); ++i)
        warnings.push_back(lines[i].toStdString());
    return warnings;
}

// Exif, XMP and extended XMP all use marker 0xE1, so the header at the start of the payload
// decides. The first match is returned without its header, and "(none)" tells a missing segment
// from an empty packet.
std::string xmpSegmentOf(const std::string& jpeg)
{
    for (const auto& [marker, payload] : testing_support::segmentsOf(jpeg))
        if (marker == 0xE1 && payload.rfind(testing_support::kXmpHeader, 0) == 0)
            return payload.substr(testing_support::kXmpHeader.size());
    return "(none)";
}

// The segments stay in file order. The extended XMP check depends on that, as it joins the chunks
// without looking at their offsets.
Segments segmentsWithMarker(const std::string& jpeg, int wanted)
{
    Segments found;
    for (const auto& segment : testing_support::segmentsOf(jpeg))
        if (segment.first == wanted)
            found.push_back(segment);
    return found;
}

// Every case runs through both saves, with and without the location, so kept and gone must hold
// for all four runs. What differs between them belongs in check, which may be left empty.
struct Carried {
    // It becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // The photo: a plain JPEG with the camera's Exif (GPS included) given.
    std::function<std::string(const std::string& withExif)> make;
    // exiftool's values that every saved file shows.
    std::map<std::string, std::string> kept;
    // Parts of exiftool's tag names that no saved file shows.
    std::vector<std::string> gone;
    // Checks of the saved file beyond exiftool's.
    std::function<void(const std::string& original, const std::string& saved, Save how, bool removeLocation)> check;
};

// A small JPEG without metadata of its own, which three of the cases embed as a thumbnail or
// preview.
std::string thumbnailJpeg()
{
    const Bytes small = files::encodeJpeg(testing_support::makeTestPicture(32, 24));
    return std::string(small.begin(), small.end());
}

// A segment's 16-bit length counts its own two bytes, so it carries 65533 bytes at most. A packet
// of 90000 has to be split, and the same string is what the joined chunks are compared with.
const std::string kLongDescription = testing_support::extendedXmpPacket(90000);

std::vector<Carried> carriedCases()
{
    using namespace testing_support;
    std::vector<Carried> cases;
    // One segment holds both the IPTC texts, which must survive, and a thumbnail, which must go:
    // made before the caption was drawn, it would no longer match the picture.
    cases.push_back({"iptc_with_thumbnails",
                     [](const std::string& jpeg) {
                         return withSegment(jpeg, 0xED, kPhotoshopHeader + iptcResources(thumbnailJpeg()));
                     },
                     {{"IPTC:By-line", "Jana Novakova"},
                      {"IPTC:CopyrightNotice", "(c) 2023 Jana Novakova"},
                      {"IPTC:Keywords", "Praha, most"}},
                     {"Thumbnail"},
                     {}});
    cases.push_back({"comments",
                     [](const std::string& jpeg) {
                         // The later call's comment ends up in front, so the file holds the
                         // Chinese text first and "second comment" after it.
                         return withSegment(withSegment(jpeg, 0xFE, "second comment"), 0xFE, "拍攝於布拉格");
                     },
                     {},
                     {},
                     [](const std::string& original, const std::string& saved, Save, bool) {
                         // libjpeg's view: every comment, in order.
                         const auto comments = [](const std::string& jpeg) {
                             std::vector<std::string> found;
                             for (const auto& [marker, text] :
                                  readJpegCoefficients(Bytes(jpeg.begin(), jpeg.end())).markers)
                                 if (marker == 0xFE)
                                     found.push_back(text);
                             return found;
                         };
                         EXPECT_EQ(comments(saved), comments(original));
                         // The literal list is needed besides the comparison above, because two
                         // empty lists would be equal as well.
                         EXPECT_EQ(comments(saved), (std::vector<std::string>{"拍攝於布拉格", "second comment"}));
                     }});
    cases.push_back({"extended_xmp",
                     [](const std::string& jpeg) { return withExtendedXmp(jpeg, kLongDescription); },
                     {{"XMP-dc:Title", "Most"}},
                     {},
                     [](const std::string&, const std::string& saved, Save, bool) {
                         // Split again under the GUID that the main packet names.
                         const Segments chunks = segmentsWithMarker(saved, 0xE1);
                         std::string joined;
                         std::string guid;
                         for (const auto& [marker, payload] : chunks)
                             if (payload.rfind(kExtendedXmpHeader, 0) == 0) {
                                 guid = payload.substr(kExtendedXmpHeader.size(), 32);
                                 // After the header come 32 characters of GUID, four bytes of
                                 // total length and four of offset, so the data starts 40 bytes
                                 // further on.
                                 joined += payload.substr(kExtendedXmpHeader.size() + 40);
                             }
                         EXPECT_EQ(joined, kLongDescription);
                         // The GUID is the MD5 of the whole extended packet, so a chunk lost or
                         // out of order would change the digest.
                         EXPECT_EQ(guid, md5Hex(joined));
                         // Readers take up the extension only when the main packet names its GUID.
                         EXPECT_NE(xmpSegmentOf(saved).find(guid), std::string::npos);
                     }});
    cases.push_back({"unparseable_xmp",
                     [](const std::string& jpeg) { return withXmp(jpeg, brokenXmpPacket()); },
                     {},
                     {},
                     [](const std::string&, const std::string& saved, Save, bool removeLocation) {
                         // It may hold a location: gone whole then, else byte for byte.
                         EXPECT_EQ(xmpSegmentOf(saved), removeLocation ? "(none)" : brokenXmpPacket());
                     }});
    // The city names stand in the kept list, so they must survive even when the location is
    // removed; what goes then is the coordinates.
    cases.push_back({"xmp_locations",
                     [](const std::string& jpeg) { return withXmp(jpeg, locationXmpPacket()); },
                     {{"XMP-iptcExt:LocationCreatedCity", "Praha"}, {"XMP-iptcExt:LocationShownCity", "Brno"}},
                     {},
                     [](const std::string&, const std::string& saved, Save, bool removeLocation) {
                         const std::string packet = xmpSegmentOf(saved);
                         // One comparison covers both directions: the latitude must be absent when
                         // removal was asked for and present when it was not.
                         EXPECT_EQ(packet.find("50,5.2057N") == std::string::npos, removeLocation);
                     }});
    cases.push_back({"multi_picture_preview",
                     [](const std::string& jpeg) {
                         // The preview carries the position too.
                         return withMultiPicturePreview(jpeg, withExif(thumbnailJpeg(), completeCameraExif(1)));
                     },
                     {},
                     {"MPF", "MPImage"},
                     [](const std::string& original, const std::string& saved, Save, bool) {
                         EXPECT_TRUE(segmentsWithMarker(saved, 0xE2).empty());
                         // Nothing after the picture's end.
                         ASSERT_GE(saved.size(), 2u);
                         // FF D9 is the end-of-image marker. The size assertion leaves this lambda
                         // on shorter output, so the subtraction cannot wrap around.
                         EXPECT_EQ(saved.substr(saved.size() - 2), "\xFF\xD9");
                         // The original has them, as a reader sees it.
                         const TempDir dir;
                         const auto tags = exiftool(dir, original);
                         // This proves that the crafted photo really had the index; without it,
                         // finding none in the saved file would mean nothing.
                         EXPECT_TRUE(tags.count("MPF0:NumberOfImages"));
                     }});
    // The first two bytes are the start marker. The front segment is the Exif put there by the
    // test, and it takes two marker bytes, two length bytes and its payload: with 100 bytes of
    // payload the rest starts at 2 + 4 + 100 = 106.
    cases.push_back({"maker_note_preview",
                     [](const std::string& jpeg) {
                         // The camera's Exif replaced by one whose maker note holds a preview.
                         return withExif(jpeg.substr(0, 2) + jpeg.substr(2 + 4 + segmentsOf(jpeg).front().second.size()),
                                         exifWithMakerNotePreview(thumbnailJpeg()));
                     },
                     {{"IFD0:Model", "DiMAGE A2"}},
                     {"Thumbnail", "Preview"},
                     [](const std::string& original, const std::string&, Save, bool) {
                         const TempDir dir;
                         std::string names;
                         for (const auto& [key, value] : exiftool(dir, original))
                             names += key + " ";
                         EXPECT_NE(names.find("PreviewImage"), std::string::npos) << "the original has its preview";
                     }});
    return cases;
}

struct CarriedRun {
    Carried carried;
    Save how;
    bool removeLocation;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CarriedRun. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const CarriedRun& r, std::ostream* out)
{
    *out << r.carried.name << (r.how == Save::Regular ? " regular" : " keeping blocks")
         << (r.removeLocation ? " without location" : "");
}

class CarriedSegments : public ::testing::TestWithParam<CarriedRun> {};

// Builds one photo, saves it and questions the result in three ways: libjpeg must read it,
// exiftool must find no structural warnings and the right tags, and the case's own check must
// pass.
TEST_P(CarriedSegments, ComeThroughTheSaveTruthfully)
{
    using namespace testing_support;
    const CarriedRun& run = GetParam();
    TempDir dir;
    const Bytes coded = cjpeg(dir, makeNoisyPhoto(96, 64), {"-quality", "90"});
    // The Exif goes in before the case adds its own data. maker_note_preview relies on finding it
    // as the first segment when it cuts it off.
    const std::string plain = withExif(std::string(coded.begin(), coded.end()), completeCameraExif(1));
    const std::string original = run.carried.make(plain);

    const std::string saved = save(original, run.how, run.removeLocation);

    // libjpeg reads it whole.
    EXPECT_NO_THROW(readJpegCoefficients(Bytes(saved.begin(), saved.end())));
    const std::map<std::string, std::string> tags = exiftool(dir, saved);
    std::string all;
    for (const auto& [key, value] : tags)
        all += key + "=" + value.substr(0, 80) + "\n";
    // The trace prints the tags with each failure below it. Values are cut to 80 characters so
    // that the long XMP description does not bury the message.
    SCOPED_TRACE(all);
    // Nothing broken: no offset pointing outside or at other data.
    EXPECT_EQ(exiftoolWarnings(dir, saved), std::vector<std::string>{});
    // The second name belongs to maker_note_preview, whose Exif replaces the first. at() throws
    // when there is no Make tag at all, which also fails the test.
    EXPECT_TRUE(tags.at("IFD0:Make") == "Testmaker" || tags.at("IFD0:Make") == "Minolta");
    for (const auto& [key, value] : run.carried.kept) {
        // The assertion ends the test before at() could throw for a missing key, and names that
        // key.
        ASSERT_TRUE(tags.count(key)) << key;
        EXPECT_EQ(tags.at(key), value) << key;
    }
    for (const auto& [key, value] : tags) {
        for (const std::string& part : run.carried.gone)
            EXPECT_EQ(key.find(part), std::string::npos) << key;
        if (run.removeLocation) {
            // Group and tag names are searched together, so a position is caught whether it stands
            // in Exif, in XMP or in an embedded picture.
            EXPECT_EQ(key.find("GPS"), std::string::npos) << key;
        }
    }
    // The opposite direction: a save that dropped the position without being asked would pass the
    // loop above.
    if (!run.removeLocation) {
        EXPECT_EQ(tags.count("GPS:GPSLatitude"), 1u);
    }
    // Calling an empty std::function throws, and the IPTC case has no check.
    if (run.carried.check)
        run.carried.check(original, saved, run.how, run.removeLocation);
}

// Seven cases, two saves and two location choices make 28 runs. Each run holds its own copy of the
// case, so the list built here may go away.
std::vector<CarriedRun> carriedRuns()
{
    std::vector<CarriedRun> runs;
    for (const Carried& carried : carriedCases())
        for (const Save how : {Save::Regular, Save::KeepingBlocks})
            for (const bool removeLocation : {false, true})
                runs.push_back({carried, how, removeLocation});
    return runs;
}

// The texts of PrintTo hold spaces, which test names must not, so the parts are joined with
// underscores here, as in comments_keeping_blocks_without_location.
INSTANTIATE_TEST_SUITE_P(Files, CarriedSegments, ::testing::ValuesIn(carriedRuns()), [](const auto& info) {
    return std::string(info.param.carried.name) + (info.param.how == Save::Regular ? "_regular" : "_keeping_blocks")
           + (info.param.removeLocation ? "_without_location" : "");
});

}  // namespace
