// Caption styles without any widget: the place taken from one picture and put
// on another, and the settings file that keeps them.
#include "styles/caption_style_place.h"
#include "styles/settings.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QDir>
#include <QFileDevice>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using caption::Box;
using styles::Anchor;
using styles::Placement;

struct Size {
    std::int32_t width;
    std::int32_t height;
};

struct PlaceCase {
    const char* name;
    Size from;
    Box box;
    Anchor anchor;
    Size to;
};

// The exact place of the box on `to`: each of its edges at the same fraction
// of the picture, before any rounding.
struct ExactBox {
    double left, top, right, bottom;
};
// The horizontal and vertical factors are kept apart, because the two pictures may differ in
// proportions. From 690 x 404 to 6000 x 4000 they are about 8.696 and 9.901, so the box 520, 360,
// 660, 384 goes to about 4521.7, 3564.4, 5739.1, 3802.0.
ExactBox scaledExactly(const Box& box, Size from, Size to)
{
    const double sx = double(to.width) / from.width;
    const double sy = double(to.height) / from.height;
    return {box.left * sx, box.top * sy, box.right * sx, box.bottom * sy};
}

class StylePlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(StylePlacement, TakesTheNearestAnchorAndPlacesExactlyAndStably)
{
    const PlaceCase& c = GetParam();
    const std::optional<Placement> taken = styles::takePlacement(c.box, c.from.width, c.from.height);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->anchor, c.anchor);

    // On its own picture it gives the very box back.
    const std::int32_t ownHeight = styles::placedHeight(*taken, c.from.height);
    EXPECT_EQ(ownHeight, caption::boxHeight(c.box));
    EXPECT_EQ(styles::placeBox(*taken, caption::boxWidth(c.box), ownHeight, c.from.width, c.from.height), c.box);

    // On another picture: the same relative height and place within a pixel.
    // The width scales with the height, as the text in a taller font does.
    const ExactBox exact = scaledExactly(c.box, c.from, c.to);
    const std::int32_t height = styles::placedHeight(*taken, c.to.height);
    EXPECT_LE(std::abs(height - (exact.bottom - exact.top)), 1.0);
    // The box 140 wide and 24 high, at a height of 238, gets 140 * 238 / 24 = 1388.3, so 1388. The
    // exact box is about 1217 wide, since it follows the picture's width, so the edge away from
    // the anchor cannot be compared.
    const auto width = std::int32_t(std::lround(caption::boxWidth(c.box) * double(height) / caption::boxHeight(c.box)));
    const Box placed = styles::placeBox(*taken, width, height, c.to.width, c.to.height);
    EXPECT_EQ(caption::boxHeight(placed), height);
    EXPECT_EQ(caption::boxWidth(placed), width);
    // Relies on Anchor being numbered row by row from the top left, three to a row. The value 5,
    // for instance, gives column 2 and row 1, the middle of the right edge. With another order of
    // the enumerators the wrong points would be compared.
    const int column = int(c.anchor) % 3;
    const int row = int(c.anchor) / 3;
    // The anchored point is where the exact scaling puts it.
    const double x = column == 0 ? placed.left : column == 1 ? (placed.left + placed.right) / 2.0 : placed.right;
    const double exactX = column == 0 ? exact.left : column == 1 ? (exact.left + exact.right) / 2 : exact.right;
    const double y = row == 0 ? placed.top : row == 1 ? (placed.top + placed.bottom) / 2.0 : placed.bottom;
    const double exactY = row == 0 ? exact.top : row == 1 ? (exact.top + exact.bottom) / 2 : exact.bottom;
    EXPECT_LE(std::abs(x - exactX), 1.0) << "x " << x << " exact " << exactX;
    EXPECT_LE(std::abs(y - exactY), 1.0) << "y " << y << " exact " << exactY;

    // Taken again from where it went and placed again: nothing moves.
    const std::optional<Placement> again = styles::takePlacement(placed, c.to.width, c.to.height);
    // Rounding to whole pixels may have moved the box slightly, so the placement read back can
    // differ a little from the first. It must still round to the same box, or a style saved and
    // applied in turn would creep across the picture.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->anchor, c.anchor);
    EXPECT_EQ(styles::placedHeight(*again, c.to.height), height);
    EXPECT_EQ(styles::placeBox(*again, width, height, c.to.width, c.to.height), placed);
    EXPECT_EQ(styles::placeBox(*taken, width, height, c.to.width, c.to.height), placed);
}

constexpr Size kBuiltIn{690, 404};
constexpr Size kCamera{6000, 4000};
constexpr Size kPortrait{3000, 4500};
constexpr Size kSquare{1000, 1000};
constexpr Size kTiny{40, 30};

// Between them the rows cover the nine anchors. In ThreeTenthsAcrossIsNearerTheMiddle the box
// spans 170 to 250: its left edge is 170 from the picture's edge, but its middle, 210, is 135 from
// the picture's middle at 345. Cutting the width into thirds would say left, as 210 is below 230.
INSTANTIATE_TEST_SUITE_P(
    AnchorsAndPictures, StylePlacement,
    ::testing::Values(
        PlaceCase{"LowerRightToCamera", kBuiltIn, {520, 360, 660, 384}, Anchor::BottomRight, kCamera},
        PlaceCase{"TopLeftToCamera", kBuiltIn, {100, 80, 225, 108}, Anchor::TopLeft, kCamera},
        PlaceCase{"TopToPortrait", kBuiltIn, {300, 10, 401, 40}, Anchor::Top, kPortrait},
        PlaceCase{"TopRightToSquare", kBuiltIn, {600, 20, 680, 50}, Anchor::TopRight, kSquare},
        PlaceCase{"LeftToPortrait", kBuiltIn, {5, 190, 120, 215}, Anchor::Left, kPortrait},
        PlaceCase{"ThreeTenthsAcrossIsNearerTheMiddle", kBuiltIn, {170, 180, 250, 220}, Anchor::Centre, kPortrait},
        PlaceCase{"CentreToCamera", kBuiltIn, {295, 187, 396, 218}, Anchor::Centre, kCamera},
        PlaceCase{"RightToTiny", kBuiltIn, {560, 180, 690, 230}, Anchor::Right, kTiny},
        PlaceCase{"BottomLeftFromPortrait", kPortrait, {90, 4100, 1190, 4400}, Anchor::BottomLeft, kBuiltIn},
        PlaceCase{"BottomFromCamera", kCamera, {2500, 3600, 3500, 3800}, Anchor::Bottom, kBuiltIn},
        PlaceCase{"LowerRightPortraitToLandscape", kPortrait, {2000, 4000, 2900, 4300}, Anchor::BottomRight, kCamera}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST(StylePlacementLimits, AnEmptyPictureGivesNoPlacementAndAHeightIsAtLeastOnePixel)
{
    EXPECT_FALSE(styles::takePlacement({0, 0, 10, 10}, 0, 100));
    EXPECT_FALSE(styles::takePlacement({0, 0, 10, 10}, 100, -1));
    // A height of 0.0001 on 100 pixels comes to 0.01, which would round to 0. The result is raised
    // to 1, so that a caption keeps some height on a very small picture.
    EXPECT_EQ(styles::placedHeight(Placement{0.0001, Anchor::TopLeft, 0, 0}, 100), 1);
}

// ---- The settings file ----

styles::Style makeStyle(const QString& name, Anchor anchor, double height, double dx, double dy)
{
    styles::Style style;
    style.name = name;
    style.face = QStringLiteral("Noto Sans CJK TC");
    style.colour = 0x3366CC;
    style.outline = true;
    // The leading zeros matter: colours in the JSON below are spelled as # and six hexadecimal
    // digits, so this value shows whether a short number survives the trip.
    style.outlineColour = 0x010203;
    style.shadow = true;
    style.placement = {height, anchor, dx, dy};
    return style;
}

TEST(SettingsFile, RoundTripsEveryStyleAndChoiceThroughTheFile)
{
    testing_support::TempDir dir;
    // The test makes no folder named deeper, so saving has to create it before it can write.
    const QString path = dir.file(QStringLiteral("deeper/settings.json"));
    styles::Settings settings;
    // Every anchor, offsets of either sign, fractions that decimals do not hold exactly.
    for (int i = 0; i < styles::kAnchorCount; ++i)
        settings.styles.push_back(
            makeStyle(QStringLiteral("樣式 %1").arg(i), Anchor(i), (i + 1) / 97.0, -i / 7.0, i / 3.0 - 1));
    settings.styles[4].outline = false;
    settings.styles[4].shadow = false;
    settings.applyOnOpen = QStringLiteral("樣式 8");
    settings.fitWindow = true;
    settings.removeLocation = true;

    styles::saveSettings(path, settings);
    const styles::Loaded loaded = styles::loadSettings(path);
    EXPECT_FALSE(loaded.problem);
    // The fractions are compared for exact equality, so the file must carry enough digits for a
    // double such as 2 / 97 to read back as the same value.
    EXPECT_EQ(loaded.settings, settings);
    // Written whole: no temporary file is left beside it.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("deeper"))).entryList(QDir::Files), QStringList{"settings.json"});
}

// A missing file is the normal state at a first start, so it is told apart from a file that exists
// but cannot be used.
TEST(SettingsFile, NoFileGivesTheDefaultsWithoutAProblem)
{
    testing_support::TempDir dir;
    const styles::Loaded loaded = styles::loadSettings(dir.file(QStringLiteral("settings.json")));
    EXPECT_FALSE(loaded.problem);
    EXPECT_EQ(loaded.settings, styles::Settings{});
}

TEST(SettingsFile, PutReplacesByNameAndRemoveDropsTheChoiceForOpenedPictures)
{
    styles::Settings settings;
    styles::putStyle(settings, makeStyle("a", Anchor::Top, 0.1, 0, 0));
    styles::putStyle(settings, makeStyle("b", Anchor::Top, 0.1, 0, 0));
    // The second "a" takes over the first one's entry at index 0 instead of joining the end, so
    // the list stays at two and keeps its order.
    styles::putStyle(settings, makeStyle("a", Anchor::Bottom, 0.2, 0, 0));
    ASSERT_EQ(settings.styles.size(), 2u);
    EXPECT_EQ(settings.styles[0].placement.anchor, Anchor::Bottom);
    // The choice refers to a style by its name, so removing that style must clear the choice too;
    // otherwise it would name a style that no longer exists.
    settings.applyOnOpen = "b";
    styles::removeStyle(settings, "b");
    EXPECT_EQ(settings.styles.size(), 1u);
    EXPECT_TRUE(settings.applyOnOpen.isEmpty());
}

struct DamagedCase {
    const char* name;
    const char* json;
};

class DamagedSettings : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedSettings, IsAProblemAndMovesAsideKeepingItsBytes)
{
    testing_support::TempDir dir;
    const QString path = dir.file(QStringLiteral("settings.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().json);
    }
    const styles::Loaded loaded = styles::loadSettings(path);
    ASSERT_TRUE(loaded.problem);
    EXPECT_FALSE(loaded.problem->isEmpty());
    EXPECT_EQ(loaded.settings, styles::Settings{});

    const std::optional<QString> bad = styles::setAsideDamaged(path);
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, path + ".bad");
    // Moving the file leaves the path free. The next load then finds no file, and the next save
    // does not write over the damaged one, which the user may still want to repair.
    EXPECT_FALSE(QFile::exists(path));
    QFile kept(*bad);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(GetParam().json));
}

// The inside of one style object, without its braces and without its height. The test below puts a
// height in front and closes the object.
constexpr const char* kGoodStyle
    = R"("name":"s","face":"f","colour":"#ffffff","outlineColour":"#000000","anchor":"bottom-right","offsetX":-0.01,"offsetY":-0.02)";

INSTANTIATE_TEST_SUITE_P(
    Broken, DamagedSettings,
    ::testing::Values(
        DamagedCase{"NotJson", "{\"styles\": ["}, DamagedCase{"Empty", ""}, DamagedCase{"NotAnObject", "[1, 2]"},
        DamagedCase{"StylesNotAList", R"({"styles": 3})"},
        DamagedCase{
            "NegativeHeight",
            R"({"styles":[{"height":-0.1,)"
            R"("name":"s","face":"f","colour":"#ffffff","outlineColour":"#000000","anchor":"top","offsetX":0,"offsetY":0}]})"},
        DamagedCase{"UnknownAnchor",
                    R"({"styles":[{"height":0.1,"name":"s","face":"f","colour":"#ffffff",)"
                    R"("outlineColour":"#000000","anchor":"middle","offsetX":0,"offsetY":0}]})"},
        DamagedCase{"BadColour",
                    R"({"styles":[{"height":0.1,"name":"s","face":"f","colour":"white",)"
                    R"("outlineColour":"#000000","anchor":"top","offsetX":0,"offsetY":0}]})"},
        DamagedCase{"HugeOffset",
                    R"({"styles":[{"height":0.1,"name":"s","face":"f","colour":"#ffffff",)"
                    R"("outlineColour":"#000000","anchor":"top","offsetX":1e300,"offsetY":0}]})"},
        DamagedCase{"ViewUnknown", R"({"view": "zoomed"})"},
        DamagedCase{"LocationNotBool", R"({"removeLocation": "yes"})"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(SettingsFile, AGoodStyleBesideTheBrokenOnesReads)
{
    // Joined, the text is a list with one style that starts with height 0.05, followed by an extra
    // key, later. The extra key is accepted, and so is a style that says nothing of whether the
    // outline and shadow are on.
    const styles::Settings settings
        = styles::fromJson(QByteArray("{\"styles\":[{\"height\":0.05,") + kGoodStyle + "}], \"later\": 1}");
    ASSERT_EQ(settings.styles.size(), 1u);
    EXPECT_EQ(settings.styles[0].colour, 0xFFFFFFu);
    EXPECT_EQ(settings.styles[0].placement, (Placement{0.05, Anchor::BottomRight, -0.01, -0.02}));
}

TEST(SettingsFile, AFileThatCannotBeReadIsAProblemAndIsMovedAsideWhole)
{
    // A folder in its place cannot be read as a file, whoever runs the test.
    testing_support::TempDir dir;
    const QString path = dir.file(QStringLiteral("settings.json"));
    // Taking away the read permission would not do, since root reads such a file anyway. The inner
    // folder serves to show that the move takes the content along.
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    EXPECT_TRUE(styles::loadSettings(path).problem);
    EXPECT_EQ(styles::setAsideDamaged(path), path + ".bad");
    EXPECT_TRUE(QDir(path + ".bad/inside").exists());
    EXPECT_FALSE(styles::loadSettings(path).problem);
}

TEST(SettingsFile, LivesUnderTheUsersConfigFolder)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // The two calls of settingsPath below must give different answers, so the path has to be
    // worked out from the environment at each call and not kept from the first. Without the
    // variable it falls back to .config in the home folder.
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(styles::settingsPath(), "/somewhere/config/photocaption/settings.json");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(styles::settingsPath(), QDir::homePath() + "/.config/photocaption/settings.json");
    qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
