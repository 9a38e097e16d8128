// The font list's pure parts: enumeration through fontconfig, types, names,
// sorted insertion, the preferred face and the drop-down width rule.
#include "fonts/font_enum.h"
#include "fonts/font_list.h"
#include "tests/support/test_fonts.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <memory>
#include <ostream>

using namespace fonts;
using testing_support::FamilyRename;
using testing_support::KnownFont;


namespace fonts {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of FontFace. Without it a failed comparison would print raw bytes instead of, say, "Fixed" 1.
void PrintTo(const FontFace& face, std::ostream* out)
{
    *out << '"' << face.name.toStdString() << "\" " << face.type;
}
// Prints the name with its language tag, as in "Ming"@en; an untagged name ends at the @.
void PrintTo(const FamilyName& name, std::ostream* out)
{
    *out << '"' << name.name.toStdString() << "\"@" << name.lang.toStdString();
}
}  // namespace fonts

namespace {

const QString kMoqiao = kPreferredFace;
const QString kBiaokai = kFallbackFace;

}  // namespace

// Format names are matched exactly, so "truetype" in lower case gives 0 like an unknown format.
// CFF outlines share the TrueType type, while "Type 1" has none of its own and gets 0.
TEST(FontType, FollowsTheFileFormat)
{
    const struct {
        const char* format;
        int type;
    } cases[] = {
        {"TrueType", kTrueTypeFontType}, {"CFF", kTrueTypeFontType}, {"PCF", kRasterFontType},
        {"BDF", kRasterFontType},        {"Type 1", 0},              {"PFR", 0},
        {"", 0},                         {"truetype", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fontTypeForFormat(c.format), c.type) << c.format;
}

// Only the exact values 4 and 1 have an icon. The rows 5 (4 + 1) and 6 (4 + 2) make sure that the
// type is compared as a whole and not tested bit by bit; -1 means no icon.
TEST(FontType, ChoosesTheIcon)
{
    const struct {
        int type;
        int image;
    } cases[] = {{4, 1}, {1, 0}, {0, -1}, {2, -1}, {5, -1}, {6, -1}, {-4, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(imageIndexForFontType(c.type), c.image) << c.type;
}

// Types are kept as text beside the entries, so a lookup must cope with bad text, an index outside
// the list and no list at all; each gives 0. A number that parses is passed on unchanged, even -3.
TEST(FontType, ReadsTheStoredTextSafely)
{
    const QStringList types{"4", "1", "0", "x", "-3"};
    EXPECT_EQ(fontTypeAt(&types, 0), 4);
    EXPECT_EQ(fontTypeAt(&types, 1), 1);
    EXPECT_EQ(fontTypeAt(&types, 2), 0);
    EXPECT_EQ(fontTypeAt(&types, 3), 0);
    EXPECT_EQ(fontTypeAt(&types, 4), -3);
    EXPECT_EQ(fontTypeAt(&types, 5), 0);
    EXPECT_EQ(fontTypeAt(&types, -1), 0);
    EXPECT_EQ(fontTypeAt(nullptr, 0), 0);
}

// The encoding after the dot and the modifier after the @ are dropped, the rest is put in lower
// case and the underscore becomes a hyphen: "zh_CN.UTF-8@pinyin" gives "zh-cn". "C" and "POSIX"
// name no language and give an empty tag.
TEST(FamilyNames, LocaleNamesBecomeFontconfigTags)
{
    const struct {
        const char* locale;
        const char* tag;
    } cases[] = {
        {"zh_TW.UTF-8", "zh-tw"}, {"zh_TW.Big5", "zh-tw"}, {"zh_CN.UTF-8@pinyin", "zh-cn"},
        {"en_US", "en-us"},       {"ja", "ja"},            {"C", ""},
        {"C.UTF-8", ""},          {"POSIX", ""},           {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fontLanguageForLocale(c.locale), QString(c.tag)) << c.locale;
}

// The order of preference is the exact tag, then a name in the same language, then English, then
// the first name listed. "zh-hk" has no exact match and takes the zh-tw name because that stands
// before zh-cn; "it" finds neither Italian nor English in the French and German list and takes
// "Première".
TEST(FamilyNames, ShowTheUsersLanguageWhereThereIsOne)
{
    const QList<FamilyName> wenQuanYi{
        {"WenQuanYi Micro Hei", "en"}, {"文泉驛微米黑", "zh-tw"}, {"文泉驿微米黑", "zh-cn"}};
    const QList<FamilyName> japanese{{"IPAGothic", "en"}, {"IPAゴシック", "ja"}};
    const QList<FamilyName> noEnglish{{"Première", "fr"}, {"Erste", "de"}};
    const QList<FamilyName> untagged{{"Plain", ""}};
    const struct {
        const QList<FamilyName>* names;
        const char* userLang;
        QString shown;
    } cases[] = {
        {&wenQuanYi, "zh-tw", "文泉驛微米黑"},
        {&wenQuanYi, "zh-cn", "文泉驿微米黑"},
        {&wenQuanYi, "zh-hk", "文泉驛微米黑"},  // another territory of the language
        {&wenQuanYi, "zh", "文泉驛微米黑"},
        {&wenQuanYi, "en-us", "WenQuanYi Micro Hei"},
        {&wenQuanYi, "de-de", "WenQuanYi Micro Hei"},
        {&wenQuanYi, "", "WenQuanYi Micro Hei"},
        {&japanese, "ja-jp", "IPAゴシック"},  // the tag without territory
        {&noEnglish, "it", "Première"},
        {&noEnglish, "de-at", "Erste"},
        {&untagged, "zh-tw", "Plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseFamilyName(*c.names, c.userLang), c.shown) << c.userLang;
    EXPECT_EQ(chooseFamilyName({}, "en"), QString());
}

// The names of a font arrive as one flat list, and a repeated language marks another family: the
// second name in a language belongs to the second family. In "English names first" the tags run
// en, en, zh-tw, zh-tw, so the first and third names form one family and the second and fourth the
// other.
TEST(FamilyNames, EachFamilyOfAFontIsKeptApart)
{
    using Families = QList<QList<FamilyName>>;
    const FamilyName sans{"DejaVu Sans", "en"}, condensed{"DejaVu Sans Condensed", "en"};
    const FamilyName typo{"Ming", "en"}, typoTw{"明體", "zh-tw"}, legacy{"Ming Bold", "en"}, legacyTw{"明體 粗", "zh-tw"};
    const FamilyName wqy{"WenQuanYi Micro Hei", "en"}, wqyTw{"文泉驛微米黑", "zh-tw"}, wqyCn{"文泉驿微米黑", "zh-cn"};
    const struct {
        const char* name;
        QList<FamilyName> names;
        Families families;
    } cases[] = {
        {"two English families", {sans, condensed}, {{sans}, {condensed}}},
        {"one family in three languages", {wqy, wqyTw, wqyCn}, {{wqy, wqyTw, wqyCn}}},
        {"families listed one after the other", {typo, typoTw, legacy, legacyTw}, {{typo, typoTw}, {legacy, legacyTw}}},
        {"English names first", {typo, legacy, typoTw, legacyTw}, {{typo, typoTw}, {legacy, legacyTw}}},
        {"second family only in English", {typo, typoTw, legacy}, {{typo, typoTw}, {legacy}}},
        {"untagged names", {{"A", ""}, {"B", ""}}, {{{"A", ""}}, {{"B", ""}}}},
        {"no names", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitFamilies(c.names), c.families) << c.name;
}

// The value returned by add() is the index at which the entry went in. Entries and types are
// parallel lists, so an insertion has to shift both; the types here differ from each other so that
// a slip would show.
TEST(SortedEntries, TypesMoveAlongWithTheirEntries)
{
    // The C locale makes the order independent of the machine's settings.
    SortedFaceList list{QCollator{QLocale::c()}};
    EXPECT_EQ(list.add("Mono", 1), 0);
    EXPECT_EQ(list.add("Zeta", 0), 1);
    // Added at the front: every later type moves along with its entry.
    EXPECT_EQ(list.add("Alpha", 4), 0);
    EXPECT_EQ(list.add("Beta", 2), 1);
    EXPECT_EQ(list.entries(), QStringList({"Alpha", "Beta", "Mono", "Zeta"}));
    EXPECT_EQ(list.types(), QStringList({"4", "2", "1", "0"}));
}

// An equal name goes in after those already there: with "Arial" at 0 and "Fixed" at 1, the second
// "Fixed" lands at 2, and its type 4 follows the earlier 1.
TEST(SortedEntries, AFaceReportedTwiceIsListedTwiceInReportOrder)
{
    SortedFaceList list{QCollator{QLocale::c()}};
    list.add("Fixed", 1);
    list.add("Arial", 4);
    EXPECT_EQ(list.add("Fixed", 4), 2);
    EXPECT_EQ(list.entries(), QStringList({"Arial", "Fixed", "Fixed"}));
    EXPECT_EQ(list.types(), QStringList({"4", "1", "4"}));
}

// The sort follows the user's locale: code point order without one; a Chinese
// collation puts Chinese names first, in pinyin order, so the two preferred
// faces change places.
TEST(SortedEntries, OrderFollowsTheLocale)
{
    // In the C locale capitals come before small letters, so "dejavu" follows "Fixed". The Chinese
    // collation looks at case only after the letters, so "dejavu" comes before the longer "DejaVu
    // Sans".
    const struct {
        QLocale locale;
        QStringList sorted;
    } cases[] = {
        {QLocale::c(), {"DejaVu Sans", "Fixed", "dejavu", kMoqiao, kBiaokai}},
        {QLocale(QLocale::Chinese, QLocale::China), {kBiaokai, kMoqiao, "dejavu", "DejaVu Sans", "Fixed"}},
    };
    for (const auto& c : cases) {
        SortedFaceList list{QCollator{c.locale}};
        // The same unsorted input serves both locales. The literals are wrapped in QString because
        // a braced list in a range-for needs elements of one type.
        for (const QString& name : {kMoqiao, QString("Fixed"), kBiaokai, QString("dejavu"), QString("DejaVu Sans")})
            list.add(name, 4);
        EXPECT_EQ(list.entries(), c.sorted) << c.locale.name().toStdString();
    }
}

// The second face counts only when the first is nowhere in the list, and of several copies the
// last is taken: two at 0 and 1 give 1. The result is -1 when neither is present, which also
// covers an empty list.
TEST(PreferredFace, FirstFaceWinsWhereverItStands)
{
    const struct {
        QStringList entries;
        int selected;
    } cases[] = {
        {{"Arial", kMoqiao, kBiaokai}, 1},
        {{kBiaokai, "Arial", kMoqiao}, 2},
        {{"Arial", kBiaokai}, 1},
        {{kBiaokai, kBiaokai, "Zeta"}, 1},  // the search goes on past the second face
        {{"Arial", "Zeta"}, -1},
        {{}, -1},
        {{"墨橋波卡體一空陰 ", "標楷體 "}, -1},  // exact names only
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredFaceIndex(c.entries), c.selected) << c.entries.join("|").toStdString();
}

// The width is the larger of the combo box's 230 and the widest entry, plus 6 while all entries
// fit in the 8 visible rows and plus 10 beyond that. So 412 gives 418 with 8 entries and 422 with
// 9, and 231 with 8 entries gives 237.
TEST(DropDownWidth, WidestEntryPlusRoomForAScrollBarOnlyWhenNeeded)
{
    const struct {
        int widestEntry;
        int count;
        int width;
    } cases[] = {
        {0, 0, 236},       // no font: the combo box's width + 6
        {412, 8, 418},     // all entries show at once
        {412, 9, 422},     // a scroll bar
        {412, 2000, 422},
        {120, 3, 236},     // narrower entries: the combo box's width
        {120, 9, 240},
        {230, 9, 240},
        {231, 8, 237},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dropDownWidth(230, c.widestEntry, c.count, 8), c.width) << c.widestEntry << " " << c.count;
}

// Pixels are points times resolution over 72, rounded to the nearest: 14 * 96 / 72 = 18.67 gives
// 19, and 14 * 120 / 72 = 23.33 gives 23. Cutting off the fraction would fail the first check.
TEST(DropDownWidth, FourteenPointsFollowTheScreenResolution)
{
    EXPECT_EQ(emPixelsForPoints(kMeasurePoints, 96), 19);
    EXPECT_EQ(emPixelsForPoints(kMeasurePoints, 120), 23);
    EXPECT_EQ(emPixelsForPoints(kMeasurePoints, 144), 28);
    EXPECT_EQ(emPixelsForPoints(kMeasurePoints, 72), 14);
}

// Enumeration through a fontconfig configuration of our own, so that the
// machine's fonts play no part.
class Enumeration : public ::testing::Test {
protected:
    // The Nimbus Sans family is loaded from both a Type 1 and a CFF file, so that one family is
    // reported with two types. A fatal failure inside load() ends SetUp, and GoogleTest then skips
    // the test body.
    void SetUp() override
    {
        load({testing_support::kDejaVuSans, testing_support::kWenQuanYi, testing_support::kUKai,
              testing_support::kFixedBitmap, testing_support::kNimbusRomanType1, testing_support::kNimbusSansType1,
              testing_support::kNimbusSansCff, testing_support::kC059Cff},
             {{"AR PL UKai TW", kBiaokai}});
    }

    // Returns void because the ASSERT macros leave the function with a plain return. The font
    // files are checked first, so that a machine without them fails with their names and not with
    // a puzzling difference in the lists.
    void load(const QList<KnownFont>& files, const QList<FamilyRename>& renames,
              const QList<testing_support::FamilyAddition>& additions = {})
    {
        const QString missing = testing_support::missingFonts(files);
        ASSERT_TRUE(missing.isEmpty()) << "test fonts missing: " << missing.toStdString();
        const QString path = testing_support::writeFontConfig(dir.path(), files, renames, additions);
        // FcConfigCreate gives an empty configuration that is not made the current one, so it has
        // to be passed on explicitly wherever it is used.
        config.reset(FcConfigCreate());
        ASSERT_TRUE(FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(path.toUtf8().constData()),
                                         FcTrue));
        // Scans the fonts that the parsed configuration names, so it has to come after the
        // parsing.
        ASSERT_TRUE(FcConfigBuildFonts(config.get()));
    }

    // Sorts by name so that the tests do not depend on the order in which fontconfig reports
    // fonts. The comparison is by code unit, without a locale, and the expected lists must be
    // written in that order: Latin names first, and "驛" before "驿".
    std::vector<FontFace> sortedFaces(const QString& userLang)
    {
        std::vector<FontFace> faces = enumerateFaces(config.get(), userLang);
        std::sort(faces.begin(), faces.end(), [](const FontFace& a, const FontFace& b) { return a.name < b.name; });
        return faces;
    }

    struct ConfigDeleter {
        void operator()(FcConfig* c) const { FcConfigDestroy(c); }
    };
    // Declared before config, so the configuration is destroyed first and the directory that holds
    // its file afterwards.
    testing_support::TempDir dir;
    std::unique_ptr<FcConfig, ConfigDeleter> config;
};

// An empty language selects the English names. The rename applies to the exact family only: "AR PL
// UKai TW" is gone from the list, while "AR PL UKai TW MBE" stays.
TEST_F(Enumeration, OneFacePerFamilyWithItsType)
{
    const std::vector<FontFace> expected{
        {"AR PL UKai CN", 4},     {"AR PL UKai HK", 4},
        {"AR PL UKai TW MBE", 4}, {"C059", 4},
        {"DejaVu Sans", 4},       {"Fixed", 1},
        {"Nimbus Roman", 0},      {"Nimbus Sans", 4},  // Type 1 and CFF files: the outline type wins
        {"WenQuanYi Micro Hei", 4}, {"WenQuanYi Micro Hei Mono", 4},
        {kBiaokai, 4},  // renamed when scanned
    };
    EXPECT_EQ(sortedFaces(""), expected);
}

TEST_F(Enumeration, NamesInTheUsersLanguage)
{
    const auto names = [](const std::vector<FontFace>& faces) {
        QStringList list;
        for (const FontFace& face : faces)
            list.append(face.name);
        return list;
    };
    const QStringList taiwan = names(sortedFaces("zh-tw"));
    EXPECT_TRUE(taiwan.contains("文泉驛微米黑")) << taiwan.join("|").toStdString();
    EXPECT_TRUE(taiwan.contains("文泉驛等寬微米黑"));
    // The translated name replaces the English one; the family is not listed under both.
    EXPECT_FALSE(taiwan.contains("WenQuanYi Micro Hei"));
    EXPECT_TRUE(taiwan.contains("DejaVu Sans"));  // no Chinese name: its own
    const QStringList china = names(sortedFaces("zh-cn"));
    EXPECT_TRUE(china.contains("文泉驿微米黑"));
    const QStringList english = names(sortedFaces("en-gb"));
    EXPECT_TRUE(english.contains("WenQuanYi Micro Hei"));
    EXPECT_FALSE(english.contains("文泉驛微米黑"));
}

// Fonts that fontconfig reports under several families: "DejaVu Sans
// Condensed" is also "DejaVu Sans", and the Micro Hei file is given a second
// family with an English and a Chinese name when it is scanned.
class SeveralFamilies : public Enumeration {
protected:
    // Replaces the base class's SetUp without calling it, so only these three fonts are in the
    // configuration.
    void SetUp() override
    {
        load({testing_support::kDejaVuSans, testing_support::kDejaVuSansCondensed, testing_support::kWenQuanYi}, {},
             {{"WenQuanYi Micro Hei", {{"WenQuanYi Micro Hei Light", "en"}, {"文泉驛微米黑 細", "zh-tw"}}}});
    }
};

// The language is chosen for each family separately, so one list can mix languages. "DejaVu Sans"
// is reported by two files here and still appears once, and the added Light family stands beside
// "WenQuanYi Micro Hei" instead of being taken for another name of it.
TEST_F(SeveralFamilies, EveryFamilyBecomesAnEntryWithItsType)
{
    const struct {
        const char* userLang;
        std::vector<FontFace> faces;
    } cases[] = {
        {"",
         {{"DejaVu Sans", 4},
          {"DejaVu Sans Condensed", 4},
          {"WenQuanYi Micro Hei", 4},
          {"WenQuanYi Micro Hei Light", 4},
          {"WenQuanYi Micro Hei Mono", 4}}},
        {"zh-tw",
         {{"DejaVu Sans", 4},
          {"DejaVu Sans Condensed", 4},
          {"文泉驛微米黑", 4},
          {"文泉驛微米黑 細", 4},
          {"文泉驛等寬微米黑", 4}}},
        // No simplified name for the added family: the other territory's.
        {"zh-cn",
         {{"DejaVu Sans", 4},
          {"DejaVu Sans Condensed", 4},
          {"文泉驛微米黑 細", 4},
          {"文泉驿微米黑", 4},
          {"文泉驿等宽微米黑", 4}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sortedFaces(c.userLang), c.faces) << c.userLang;
}
