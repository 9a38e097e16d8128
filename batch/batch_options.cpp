/*
 * Turns the batch's arguments into Options, a request for help or an error message. parseArguments
 * looks for help first, then walks the arguments once and checks each value as it comes; what
 * depends on the whole set, such as a missing option or two that exclude each other, is tested
 * after the walk. The first problem found ends the parsing. For a run without a saved style,
 * styleFromOptions turns the look options into a Style, with percentages as fractions and the
 * place as an anchor with offsets.
 */
#include "batch/batch_options.h"

#include "batch/caption_tokens.h"

#include <QRegularExpression>
#include <array>
#include <set>

namespace batch {

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The order carries meaning: a name's index is cast to styles::Anchor, and styleFromOptions reads
// index % 3 as the column and index / 3 as the row. Reordering the names alone would put captions
// in the wrong place.
constexpr std::array<const char*, styles::kAnchorCount> kPlaces{
    "top-left", "top", "top-right", "left", "centre", "right", "bottom-left", "bottom", "bottom-right"};

// Options that take a value, after a space or an equals sign.
const std::set<QString> kWithValue{"--caption", "--style", "--font",   "--colour", "--height",
                                   "--place",   "--margin", "--output", "--jobs"};
// --outline belongs here although it may have a colour: as a switch it never takes the following
// argument, which may be a file.
const std::set<QString> kSwitches{"--keep-quality", "--overwrite", "--quiet", "--shadow", "--outline"};
// What only shapes a look given here, not a saved style.
const std::set<QString> kLookOptions{"--colour", "--height", "--place", "--margin", "--outline", "--shadow"};

std::optional<platform::ColorRef> parseColour(const QString& value)
{
    // Six digits are required, so short forms such as #FFF and colour names are refused.
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!pattern.match(value).hasMatch())
        return std::nullopt;
    // #FF8000 is read as 0xFF8000. Red 0xFF moves down to the lowest byte, green 0x80 stays in the
    // middle and blue 0x00 moves up, which gives 0x000080FF.
    const std::uint32_t rgb = value.mid(1).toUInt(nullptr, 16);
    // Kept as the window keeps colours: 0x00BBGGRR.
    return platform::ColorRef(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

// The upper limit is always allowed, the lower one only with lowIncluded: 0 is a valid margin but
// not a valid height.
std::optional<double> parsePercent(const QString& value, double low, double high, bool lowIncluded)
{
    QString number = value;
    // The sign is optional, and only one is removed: 5 and 5% both give 5, while 5%% does not
    // convert.
    if (number.endsWith(u'%'))
        number.chop(1);
    bool ok = false;
    const double percent = number.toDouble(&ok);
    // The comparisons are negated so that NaN, for which each of them is false, is refused as
    // well.
    if (!ok || !(lowIncluded ? percent >= low : percent > low) || !(percent <= high))
        return std::nullopt;
    return percent;
}

Parsed failure(const QString& error)
{
    Parsed parsed;
    parsed.kind = Parsed::Kind::Error;
    parsed.error = error;
    return parsed;
}

}  // namespace

Parsed parseArguments(const QStringList& arguments)
{
    // A pass of its own, so that help wins over errors elsewhere in the arguments. It is found
    // even where it stands as another option's value, but not after "--".
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            Parsed parsed;
            parsed.kind = Parsed::Kind::Help;
            return parsed;
        }
    }

    Options options;
    // Holds names without values, so --font A and --font=B count as a repeat. After the loop it
    // also tells an option that was given from one left at its default.
    std::set<QString> seen;
    bool onlyFiles = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A single dash does not make an option here: -5.jpg is taken as a file.
        if (onlyFiles || !argument.startsWith(QLatin1String("--"))) {
            options.files << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyFiles = true;
            continue;
        }
        // Skipped before the check for repeats, so it may stand anywhere before "--" and more than
        // once.
        if (argument == QLatin1String("--batch"))
            continue;
        // Only the first equals sign divides: --caption=a=b has the name --caption and the value
        // a=b.
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        std::optional<QString> value;
        // An empty value, as in --caption=, still counts as given, so the next argument is not
        // taken in its place.
        if (equals >= 0)
            value = argument.mid(equals + 1);

        if (kWithValue.count(name)) {
            if (!value) {
                if (i + 1 >= arguments.size())
                    return failure(text("選項 %1 需要一個值").arg(name));
                // Taken as it stands, even when it begins with "--", so a caption may start with
                // dashes. Advancing i keeps it from being read again as an option or a file.
                value = arguments[++i];
            }
        } else if (kSwitches.count(name)) {
            // Only the outline takes a colour, and only after an equals sign.
            if (value && name != QLatin1String("--outline"))
                return failure(text("選項 %1 不需要值").arg(name));
        } else {
            return failure(text("不明的選項：%1").arg(argument));
        }
        if (!seen.insert(name).second)
            return failure(text("選項 %1 重複了").arg(name));

        // From here value is set for each option in kWithValue and can be used without a test;
        // among the switches only --outline may have one.
        if (name == QLatin1String("--caption")) {
            options.caption = *value;
        } else if (name == QLatin1String("--style")) {
            if (value->trimmed().isEmpty())
                return failure(text("--style 需要樣式名稱"));
            options.styleName = value->trimmed();
        } else if (name == QLatin1String("--font")) {
            if (value->trimmed().isEmpty())
                return failure(text("--font 需要字型名稱"));
            options.face = value->trimmed();
        } else if (name == QLatin1String("--colour")) {
            const std::optional<platform::ColorRef> colour = parseColour(*value);
            if (!colour)
                return failure(text("顏色須寫成 #RRGGBB：%1").arg(*value));
            options.colour = *colour;
        } else if (name == QLatin1String("--outline")) {
            options.outline = true;
            // Without a value the outline keeps the colour that Options starts with.
            if (value) {
                const std::optional<platform::ColorRef> colour = parseColour(*value);
                if (!colour)
                    return failure(text("外框顏色須寫成 #RRGGBB：%1").arg(*value));
                options.outlineColour = *colour;
            }
        } else if (name == QLatin1String("--shadow")) {
            options.shadow = true;
        } else if (name == QLatin1String("--height")) {
            const std::optional<double> percent = parsePercent(*value, 0, 100, false);
            if (!percent)
                return failure(text("--height 須是大於 0、不超過 100 的百分比：%1").arg(*value));
            options.heightPercent = *percent;
        } else if (name == QLatin1String("--margin")) {
            const std::optional<double> percent = parsePercent(*value, 0, 50, true);
            if (!percent)
                return failure(text("--margin 須是 0 到 50 的百分比：%1").arg(*value));
            options.marginPercent = *percent;
        } else if (name == QLatin1String("--place")) {
            bool found = false;
            // Compared exactly, letter case included; the index of the match becomes the anchor.
            for (std::size_t p = 0; p < kPlaces.size(); ++p)
                if (*value == QLatin1String(kPlaces[p])) {
                    options.place = styles::Anchor(p);
                    found = true;
                }
            if (!found)
                return failure(text("--place 須是 top-left、top、top-right、left、centre、right、bottom-left、"
                                    "bottom、bottom-right 之一：%1")
                                   .arg(*value));
        } else if (name == QLatin1String("--output")) {
            if (value->isEmpty())
                return failure(text("--output 需要資料夾"));
            options.outputDir = *value;
        } else if (name == QLatin1String("--jobs")) {
            bool ok = false;
            const int jobs = value->toInt(&ok);
            if (!ok || jobs < 1 || jobs > 256)
                return failure(text("--jobs 須是 1 到 256 的整數：%1").arg(*value));
            options.jobs = jobs;
        } else if (name == QLatin1String("--keep-quality")) {
            options.keepQuality = true;
        } else if (name == QLatin1String("--overwrite")) {
            options.overwrite = true;
        } else if (name == QLatin1String("--quiet")) {
            options.quiet = true;
        }
    }

    // Asks whether the option was given, not whether its text is empty. An empty caption goes on
    // to captionTextProblem, which judges the text.
    if (!seen.count(QStringLiteral("--caption")))
        return failure(text("缺少 --caption"));
    if (const std::optional<QString> problem = captionTextProblem(options.caption))
        return failure(*problem);
    // Together with the next check this requires exactly one of the two. An empty face reliably
    // means that --font was not given, since a blank name was refused above.
    if (options.styleName && !options.face.isEmpty())
        return failure(text("--style 與 --font 只能擇一"));
    if (!options.styleName && options.face.isEmpty())
        return failure(text("需要 --style 或 --font"));
    // The set is sorted, so when several look options are present the message names the first in
    // string order, --colour before --shadow.
    if (options.styleName)
        for (const QString& look : kLookOptions)
            if (seen.count(look))
                return failure(text("%1 不能與 --style 同用：樣式已定下外觀與位置").arg(look));
    if (options.outputDir.isEmpty())
        return failure(text("缺少 --output"));
    if (options.files.isEmpty())
        return failure(text("沒有指定要處理的圖片"));

    Parsed parsed;
    parsed.kind = Parsed::Kind::Run;
    parsed.options = std::move(options);
    return parsed;
}

QString usageText()
{
    // Defaults and limits are written out by hand here, so a change to Options or to the checks in
    // parseArguments must be repeated in this text.
    return text(
        "用法：photocaption --batch --caption 文字 (--style 樣式名稱 | --font 字型 [選項]) --output 資料夾\n"
        "                   [--keep-quality] [--overwrite] [--jobs N] [--quiet] 圖檔...\n"
        "      photocaption --help\n"
        "      photocaption [圖檔]        開啟視窗\n"
        "\n"
        "在每張圖片加上同一行文字，位置依圖片大小而定，存到輸出資料夾的同名檔案。\n"
        "\n"
        "  --caption 文字      要加上的文字；{date} 拍攝日期、{time} 拍攝時間、{camera} 相機、\n"
        "                      {name} 檔名，沒有拍攝資訊時用檔案的修改時間；{{ 與 }} 表示大括號\n"
        "  --style 名稱        使用「儲存樣式」存下的樣式\n"
        "  --font 字型         字型名稱；以下選項只配合 --font：\n"
        "    --colour #RRGGBB  文字顏色（預設 #FFFFFF）\n"
        "    --height 百分比   文字高度，圖片高度的百分比（預設 5）\n"
        "    --place 位置      top-left、top、top-right、left、centre、right、\n"
        "                      bottom-left、bottom、bottom-right（預設 bottom-right）\n"
        "    --margin 百分比   與位置所在邊緣的距離，圖片寬與高的百分比（預設 3）\n"
        "    --outline[=#RRGGBB]  加上外框（預設 #000000）\n"
        "    --shadow          加上陰影\n"
        "  --output 資料夾     輸出的資料夾（須已存在）\n"
        "  --keep-quality      JPEG 保留原畫質：只重新編碼文字所在的區塊；不可行時改用一般儲存並註明\n"
        "  --overwrite         取代輸出資料夾中已有的檔案（預設不取代）\n"
        "  --jobs N            同時處理的圖片數（預設為處理器核心數）\n"
        "  --quiet             只列出失敗的圖片\n"
        "\n"
        "JPEG 存成 JPEG，BMP 存成 BMP，其他格式存成同名的 .jpg。輸入的圖檔絕不會被改寫。\n"
        "結束代碼：0 全部完成，1 有圖片失敗或中途停止，2 用法錯誤。\n");
}

styles::Style styleFromOptions(const Options& options)
{
    styles::Style style;
    style.face = options.face;
    style.colour = options.colour;
    style.outline = options.outline;
    style.outlineColour = options.outlineColour;
    style.shadow = options.shadow;
    // Percentages become fractions: a height of 5 is stored as 0.05.
    style.placement.height = options.heightPercent / 100;
    style.placement.anchor = options.place;
    const int index = int(options.place);
    const double margin = options.marginPercent / 100;
    // Inward from the anchor's edges; along a middle, no offset.
    const auto inward = [margin](int column) { return column == 0 ? margin : column == 2 ? -margin : 0.0; };
    // With a margin of 3, bottom-right has index 8, so column 2 and row 2, and both offsets are
    // -0.03. top has index 1: column 1 gives offsetX 0 and row 0 gives offsetY 0.03.
    style.placement.offsetX = inward(index % 3);
    style.placement.offsetY = inward(index / 3);
    return style;
}

}  // namespace batch
