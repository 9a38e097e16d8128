// The batch's command line, its caption tokens and the look built from options.
#include "batch/batch_options.h"
#include "batch/caption_tokens.h"
#include "caption/box_geometry.h"
#include "styles/caption_style_place.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Cuts at spaces only and knows no quotes, so no value in these tables can contain a space. Runs
// of spaces give no empty arguments.
QStringList split(const char* line)
{
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

// Only the options that are required, and one file, so it also serves to look at the defaults.
const char* const kGood = "--batch --caption Hi --font Sans --output out a.jpg";

struct UsageCase {
    const char* arguments;
    const char* error;  // part of the message; empty: it parses
};

class UsageErrors : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, NameTheirReason)
{
    // Only the arguments are parsed, so the files and folders they name need not exist.
    const batch::Parsed parsed = batch::parseArguments(split(GetParam().arguments));
    const QString expected = QString::fromUtf8(GetParam().error);
    // An empty text is contained in any string, so without this branch the rows that should parse
    // would check nothing.
    if (expected.isEmpty()) {
        EXPECT_EQ(parsed.kind, batch::Parsed::Kind::Run) << parsed.error.toStdString();
    } else {
        // Stops here if the line was accepted, as there is then no message to compare.
        ASSERT_EQ(parsed.kind, batch::Parsed::Kind::Error);
        EXPECT_TRUE(parsed.error.contains(expected)) << parsed.error.toStdString();
    }
}

// The first three rows parse: the bare minimum, the form with "=" without --batch, and a file
// beginning with dashes after "--". Ranges are tried from just outside: 0 and 101 for the height,
// -1 and 51 for the margin, 0 for the jobs. Caption tokens are checked here too, before any photo
// is touched.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrors,
    testing::Values(
        UsageCase{kGood, ""},
        UsageCase{"--caption=Hi --style=Mine --output=out --keep-quality --overwrite --quiet --jobs=3 a.jpg b.bmp", ""},
        UsageCase{"--batch --caption Hi --font Sans --colour #FF8000 --height 7.5 --place top --margin 0 "
                  "--outline=#102030 --shadow --output out -- --odd.jpg",
                  ""},
        UsageCase{"--batch --font Sans --output out a.jpg", "缺少 --caption"},
        UsageCase{"--batch --caption Hi --output out a.jpg", "需要 --style 或 --font"},
        UsageCase{"--batch --caption Hi --font Sans --style Mine --output out a.jpg", "擇一"},
        UsageCase{"--batch --caption Hi --style Mine --shadow --output out a.jpg", "--shadow 不能與 --style 同用"},
        UsageCase{"--batch --caption Hi --font Sans a.jpg", "缺少 --output"},
        UsageCase{"--batch --caption Hi --font Sans --output out", "沒有指定要處理的圖片"},
        UsageCase{"--batch --caption Hi --font Sans --output out --bogus a.jpg", "不明的選項：--bogus"},
        UsageCase{"--batch --caption Hi --font Sans --output", "選項 --output 需要一個值"},
        UsageCase{"--batch --caption Hi --caption Ho --font Sans --output out a.jpg", "選項 --caption 重複了"},
        UsageCase{"--batch --caption Hi --font Sans --colour red --output out a.jpg", "#RRGGBB：red"},
        UsageCase{"--batch --caption Hi --font Sans --colour #12345 --output out a.jpg", "#RRGGBB"},
        UsageCase{"--batch --caption Hi --font Sans --outline=black --output out a.jpg", "外框顏色"},
        UsageCase{"--batch --caption Hi --font Sans --shadow=yes --output out a.jpg", "不需要值"},
        UsageCase{"--batch --caption Hi --font Sans --height 0 --output out a.jpg", "--height"},
        UsageCase{"--batch --caption Hi --font Sans --height 101 --output out a.jpg", "--height"},
        UsageCase{"--batch --caption Hi --font Sans --height abc --output out a.jpg", "--height"},
        UsageCase{"--batch --caption Hi --font Sans --margin -1 --output out a.jpg", "--margin"},
        UsageCase{"--batch --caption Hi --font Sans --margin 51 --output out a.jpg", "--margin"},
        UsageCase{"--batch --caption Hi --font Sans --place middle --output out a.jpg", "--place"},
        UsageCase{"--batch --caption Hi --font Sans --jobs 0 --output out a.jpg", "--jobs"},
        UsageCase{"--batch --caption Hi --font Sans --jobs two --output out a.jpg", "--jobs"},
        UsageCase{"--batch --caption {year} --font Sans --output out a.jpg", "不明的代號：{year}"},
        UsageCase{"--batch --caption {date --font Sans --output out a.jpg", "沒有對應的 }"},
        UsageCase{"--batch --caption a}b --font Sans --output out a.jpg", "沒有對應的 {"}));

TEST(BatchOptions, HelpAnywhereAsksForTheUsage)
{
    // Help wins over errors: the last line has an unknown option in front of it and the first
    // lacks all that a run requires, yet both give Help.
    for (const char* line : {"--help", "--batch --caption Hi --help", "-h", "--batch --bogus --help"})
        EXPECT_EQ(batch::parseArguments(split(line)).kind, batch::Parsed::Kind::Help) << line;
    // After "--" it is a file's name.
    EXPECT_EQ(batch::parseArguments(split("--caption Hi --font Sans --output out -- --help")).kind,
              batch::Parsed::Kind::Run);
    // Samples from different parts of the text: options, tokens, a place and the heading of the
    // exit codes.
    const QString usage = batch::usageText();
    for (const char* part : {"--batch", "--caption", "{date}", "{camera}", "--keep-quality", "--jobs", "bottom-right",
                             "結束代碼"})
        EXPECT_TRUE(usage.contains(QString::fromUtf8(part))) << part;
}

TEST(BatchOptions, ValuesAreTakenAsGiven)
{
    // Mixes both ways of giving a value, and writes the height with a percent sign, which has to
    // be accepted and dropped.
    const batch::Parsed parsed = batch::parseArguments(
        split("--batch --caption {name}_x --font Sans --colour #FF8000 --height 7.5% --place top-left --margin 2 "
              "--outline=#102030 --shadow --jobs 3 --keep-quality --output out a.jpg b.png"));
    ASSERT_EQ(parsed.kind, batch::Parsed::Kind::Run) << parsed.error.toStdString();
    const batch::Options& options = parsed.options;
    EXPECT_EQ(options.caption, "{name}_x");
    EXPECT_EQ(options.face, "Sans");
    // Red comes first on the command line but lies in the lowest byte here: FF, 80, 00 turns into
    // 00, 80, FF.
    EXPECT_EQ(options.colour, 0x0080FFu);  // 0x00BBGGRR
    EXPECT_DOUBLE_EQ(options.heightPercent, 7.5);
    EXPECT_EQ(options.place, styles::Anchor::TopLeft);
    EXPECT_TRUE(options.outline);
    // Reversed in the same way, #102030 to 0x302010. Its three bytes all differ, so any wrong
    // order would show.
    EXPECT_EQ(options.outlineColour, 0x302010u);
    EXPECT_TRUE(options.shadow);
    EXPECT_EQ(options.jobs, 3);
    EXPECT_TRUE(options.keepQuality);
    // Not on the line above, so it has to keep its default while its neighbours are set.
    EXPECT_FALSE(options.overwrite);
    EXPECT_EQ(options.files, QStringList({"a.jpg", "b.png"}));
}

TEST(BatchOptions, DefaultsAreTheUsagesDefaults)
{
    const batch::Parsed parsed = batch::parseArguments(split(kGood));
    ASSERT_EQ(parsed.kind, batch::Parsed::Kind::Run);
    // Goes on to the finished style, so that the conversion from percentages to fractions is
    // checked along with the defaults.
    const styles::Style style = batch::styleFromOptions(parsed.options);
    EXPECT_EQ(style.colour, 0xFFFFFFu);
    EXPECT_FALSE(style.outline);
    EXPECT_FALSE(style.shadow);
    // 5 % of the picture's height, kept as a fraction.
    EXPECT_DOUBLE_EQ(style.placement.height, 0.05);
    EXPECT_EQ(style.placement.anchor, styles::Anchor::BottomRight);
    // Negative because the box hangs from the bottom right corner and the margin moves it inwards:
    // on a picture 1000 wide, -0.03 is 30 to the left.
    EXPECT_DOUBLE_EQ(style.placement.offsetX, -0.03);
    EXPECT_DOUBLE_EQ(style.placement.offsetY, -0.03);
    // Stands for no number given. The command line cannot ask for it, as --jobs 0 is refused.
    EXPECT_EQ(parsed.options.jobs, 0);
}

// Every place with a margin: the box's matching edge stands the margin in
// from the picture's edge, or centred on the middle.
struct PlaceCase {
    const char* place;
    // Left, top, right, bottom. The margin is a share of each side, so 10 % is 100 across but 50
    // down.
    caption::Box box;  // on 1000 x 500, a box 100 x 50 (10 %), margin 10 %
};

class Places : public testing::TestWithParam<PlaceCase> {};

TEST_P(Places, StandTheMarginFromTheirEdges)
{
    // The place goes last, behind the file, which also shows that options may follow files. The
    // temporary UTF-8 text lives until the whole expression is done, so the pointer into it is
    // valid while `split` reads it.
    const batch::Parsed parsed = batch::parseArguments(
        split((QStringLiteral("--caption x --font Sans --height 10 --margin 10 --output o a.jpg --place ")
               + QLatin1String(GetParam().place))
                  .toUtf8()
                  .constData()));
    ASSERT_EQ(parsed.kind, batch::Parsed::Kind::Run) << parsed.error.toStdString();
    const styles::Style style = batch::styleFromOptions(parsed.options);
    // 10 % of 500 is 50. The width of 100 is simply handed in below, in place of a measured text.
    const std::int32_t height = styles::placedHeight(style.placement, 500);
    EXPECT_EQ(height, 50);
    const caption::Box box = styles::placeBox(style.placement, 100, height, 1000, 500);
    EXPECT_EQ(box, GetParam().box) << GetParam().place;
}

// Far edges subtract margin and box: 1000 - 100 - 100 = 800 across and 500 - 50 - 50 = 400 down.
// Centred ones halve what is left, (1000 - 100) / 2 = 450 and (500 - 50) / 2 = 225, and the margin
// has no effect in that direction.
INSTANTIATE_TEST_SUITE_P(Table, Places,
                         testing::Values(PlaceCase{"top-left", {100, 50, 200, 100}},
                                         PlaceCase{"top", {450, 50, 550, 100}},
                                         PlaceCase{"top-right", {800, 50, 900, 100}},
                                         PlaceCase{"left", {100, 225, 200, 275}},
                                         PlaceCase{"centre", {450, 225, 550, 275}},
                                         PlaceCase{"right", {800, 225, 900, 275}},
                                         PlaceCase{"bottom-left", {100, 400, 200, 450}},
                                         PlaceCase{"bottom", {450, 400, 550, 450}},
                                         PlaceCase{"bottom-right", {800, 400, 900, 450}}));

TEST(BatchOptions, MarginZeroTouchesTheEdges)
{
    const batch::Parsed parsed =
        batch::parseArguments(split("--caption x --font Sans --height 10 --margin 0 --place bottom-right --output o a"));
    ASSERT_EQ(parsed.kind, batch::Parsed::Kind::Run);
    const styles::Style style = batch::styleFromOptions(parsed.options);
    // The box ends exactly at 1000 and 500, the picture's own size, so the right and bottom values
    // are the edges just past the last pixel.
    EXPECT_EQ(styles::placeBox(style.placement, 100, 50, 1000, 500), (caption::Box{900, 450, 1000, 500}));
}

// ---- Tokens ----

struct TokenCase {
    const char* text;
    const char* withExif;
    const char* withoutExif;  // the file changed on 2021-02-03 04:05
};

class Tokens : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, FillAsTheInsertItemsDo)
{
    QTemporaryDir dir;
    // The space and the ending are there to show that {name} gives the file's name whole.
    const QString path = dir.filePath("holiday 1.jpg");
    {
        // Left empty: the shot details are passed in by hand, and only the name and the time of
        // change are used from the file.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The six seconds must not appear, as {time} stops at the minutes.
    const QDateTime changed(QDate(2021, 2, 3), QTime(4, 5, 6));
    {
        QFile file(path);
        // The time can be set only on an open file. ReadWrite opens it without emptying it, as
        // WriteOnly would, and so does not count as a change itself.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
    }
    files::ShotDetails shot;
    // Written with colons in the date, as EXIF has it, while {date} gives hyphens. The 59 seconds
    // are cut off, not rounded up, so {time} is 14:03.
    shot.dateTimeOriginal = "2023:05:17 14:03:59";
    shot.make = "Testmaker";
    shot.model = "Phone 7";
    const QString text = QString::fromUtf8(GetParam().text);
    // A text is checked for unknown tokens and unpaired braces before it is filled; no value here
    // means that it has no problem.
    ASSERT_FALSE(batch::captionTextProblem(text));
    EXPECT_EQ(batch::fillCaptionText(text, shot, path), QString::fromUtf8(GetParam().withExif));
    // With no shot details the date and time come from the file's last change, but nothing
    // replaces the camera, which is left empty.
    EXPECT_EQ(batch::fillCaptionText(text, files::ShotDetails{}, path), QString::fromUtf8(GetParam().withoutExif));
}

// A doubled brace stands for a single one and the result is not read again, so {{date}} ends as
// {date} and not as a day. In the last row the empty camera leaves the text around it, slash
// included, as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, Tokens,
    testing::Values(TokenCase{"plain", "plain", "plain"},
                    TokenCase{"{date}", "2023-05-17", "2021-02-03"},
                    TokenCase{"{time}", "14:03", "04:05"},
                    TokenCase{"{camera}", "Testmaker Phone 7", ""},
                    TokenCase{"{name}", "holiday 1.jpg", "holiday 1.jpg"},
                    TokenCase{"© {{me}} {date} {time}", "© {me} 2023-05-17 14:03", "© {me} 2021-02-03 04:05"},
                    TokenCase{"{{date}}", "{date}", "{date}"},
                    TokenCase{"相機：{camera}/{name}", "相機：Testmaker Phone 7/holiday 1.jpg", "相機：/holiday 1.jpg"}));

}  // namespace
