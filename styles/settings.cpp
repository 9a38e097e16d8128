/*
 * Turns the user's settings into JSON and back, and keeps them in one file. Loading runs from
 * loadSettings through fromJson to styleOf, whose small readers throw SettingsError through
 * damaged at the first bad value; loadSettings catches it and hands back default settings with the
 * reason. Saving runs from saveSettings through toJson and throws to its caller instead.
 * styleObject and styleOf share their key names, anchor names and colour form, so a change to one
 * needs the same change in the other. Styles are known by name: fromJson and putStyle keep names
 * unique, and applyOnOpen refers to one of them.
 */
#include "styles/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace styles {

namespace {

// Settings files written by this program are a few kilobytes.
constexpr qint64 kMaxSettingsBytes = 4 * 1024 * 1024;
constexpr int kFormatVersion = 1;
// A caption taller than ten pictures is no caption.
constexpr double kMaxHeight = 10.0;
// In picture widths or heights, to either side of the anchor: on a picture 690 pixels wide, 10 is
// 6900 pixels.
constexpr double kMaxOffset = 10.0;

// Indexed by the value of Anchor, so the order must match the enum: "centre" is at 4, as
// Anchor::Centre is. The words are stored in the file; with one renamed, styleOf would reject
// files that hold the old word.
const char* const kAnchorNames[kAnchorCount]
    = {"top-left", "top", "top-right", "left", "centre", "right", "bottom-left", "bottom", "bottom-right"};

// Being noreturn, it lets the readers below go straight on after a failed check, with no value to
// return for that case.
[[noreturn]] void damaged(const QString& what)
{
    throw SettingsError{what};
}

// Red sits in the lowest byte, so the bytes come out from low to high: 0x000080FF becomes
// "#ff8000". Each is padded to two digits, which keeps the text at the seven characters colourOf
// demands.
QString colourText(std::uint32_t colour)
{
    // As #RRGGBB, the way people write colours.
    return QStringLiteral("#%1%2%3")
        .arg(colour & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((colour >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((colour >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// Swaps red and blue back: "#ff8000" reads as 0xFF8000 and returns 0x000080FF. A missing key
// arrives as an undefined value, fails the string check and is reported like a malformed colour.
std::uint32_t colourOf(const QJsonValue& value, const QString& key)
{
    const QString text = value.toString();
    bool ok = false;
    const uint rgb = text.mid(1).toUInt(&ok, 16);
    if (!value.isString() || text.size() != 7 || !text.startsWith(u'#') || !ok)
        damaged(QStringLiteral("%1 不是顏色").arg(key));
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

QString stringOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        damaged(QStringLiteral("%1 不是文字").arg(key));
    return value.toString();
}

// Only a missing key takes the value of `absent`; a null or a number under the key is damage.
bool boolOf(const QJsonObject& object, const QString& key, bool absent)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return absent;
    if (!value.isBool())
        damaged(QStringLiteral("%1 不是是非值").arg(key));
    return value.toBool();
}

double numberOf(const QJsonObject& object, const QString& key, double low, double high)
{
    const QJsonValue value = object.value(key);
    const double number = value.toDouble();
    if (!value.isDouble() || !std::isfinite(number) || number < low || number > high)
        damaged(QStringLiteral("%1 不是合理的數值").arg(key));
    return number;
}

QJsonObject styleObject(const Style& style)
{
    const Placement& place = style.placement;
    return QJsonObject{
        {QStringLiteral("name"), style.name},
        {QStringLiteral("face"), style.face},
        {QStringLiteral("colour"), colourText(style.colour)},
        {QStringLiteral("outline"), style.outline},
        {QStringLiteral("outlineColour"), colourText(style.outlineColour)},
        {QStringLiteral("shadow"), style.shadow},
        {QStringLiteral("height"), place.height},
        {QStringLiteral("anchor"), QString::fromLatin1(kAnchorNames[std::clamp(int(place.anchor), 0, 8)])},
        {QStringLiteral("offsetX"), place.offsetX},
        {QStringLiteral("offsetY"), place.offsetY},
    };
}

Style styleOf(const QJsonValue& value)
{
    if (!value.isObject())
        damaged(QStringLiteral("樣式不是物件"));
    const QJsonObject object = value.toObject();
    Style style;
    // Only the check trims the name; the style keeps it as written, spaces included, and later
    // lookups compare it exactly.
    style.name = stringOf(object, QStringLiteral("name"));
    if (style.name.trimmed().isEmpty())
        damaged(QStringLiteral("樣式沒有名稱"));
    style.face = stringOf(object, QStringLiteral("face"));
    style.colour = colourOf(object.value(QStringLiteral("colour")), QStringLiteral("colour"));
    style.outline = boolOf(object, QStringLiteral("outline"), false);
    style.outlineColour = colourOf(object.value(QStringLiteral("outlineColour")), QStringLiteral("outlineColour"));
    style.shadow = boolOf(object, QStringLiteral("shadow"), false);
    style.placement.height = numberOf(object, QStringLiteral("height"), 0, kMaxHeight);
    // numberOf lets its lower bound through, so a height of exactly 0 has to be refused here.
    if (style.placement.height <= 0)
        damaged(QStringLiteral("height 不是合理的數值"));
    const QString anchor = stringOf(object, QStringLiteral("anchor"));
    const auto found = std::find_if(std::begin(kAnchorNames), std::end(kAnchorNames),
                                    [&](const char* name) { return anchor == QLatin1String(name); });
    if (found == std::end(kAnchorNames))
        damaged(QStringLiteral("anchor 不是九個位置之一"));
    // The position in the table is the enum value: "bottom-left" is found at 6, which is
    // Anchor::BottomLeft.
    style.placement.anchor = Anchor(found - std::begin(kAnchorNames));
    style.placement.offsetX = numberOf(object, QStringLiteral("offsetX"), -kMaxOffset, kMaxOffset);
    style.placement.offsetY = numberOf(object, QStringLiteral("offsetY"), -kMaxOffset, kMaxOffset);
    return style;
}

}  // namespace

QString settingsPath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Only an absolute path counts, as the base directory rules say.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/photocaption/settings.json");
}

QByteArray toJson(const Settings& settings)
{
    QJsonArray list;
    for (const Style& style : settings.styles)
        list.append(styleObject(style));
    const QJsonObject root{
        {QStringLiteral("version"), kFormatVersion},
        {QStringLiteral("styles"), list},
        {QStringLiteral("applyOnOpen"), settings.applyOnOpen},
        {QStringLiteral("view"), settings.fitWindow ? QStringLiteral("fit") : QStringLiteral("actual")},
        {QStringLiteral("removeLocation"), settings.removeLocation},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Settings fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        damaged(QStringLiteral("第 %1 個位元組：%2").arg(error.offset).arg(error.errorString()));
    if (!document.isObject())
        damaged(QStringLiteral("不是 JSON 物件"));
    const QJsonObject root = document.object();
    Settings settings;
    const QJsonValue list = root.value(QStringLiteral("styles"));
    if (!list.isUndefined()) {
        if (!list.isArray())
            damaged(QStringLiteral("styles 不是清單"));
        for (const QJsonValue& value : list.toArray()) {
            const Style style = styleOf(value);
            // Searches only the styles read so far, so the second of two equal names is the one
            // that fails. Without this, findStyle would never reach the later style.
            if (findStyle(settings, style.name))
                damaged(QStringLiteral("樣式「%1」出現兩次").arg(style.name));
            settings.styles.push_back(style);
        }
    }
    // Has to come after the styles are read, since the name is looked up among them. An empty name
    // matches none, as styleOf refuses blank names, and so stays empty.
    if (root.contains(QStringLiteral("applyOnOpen"))) {
        settings.applyOnOpen = stringOf(root, QStringLiteral("applyOnOpen"));
        // A choice of a style no longer there is no choice.
        if (!findStyle(settings, settings.applyOnOpen))
            settings.applyOnOpen.clear();
    }
    if (root.contains(QStringLiteral("view"))) {
        const QString view = stringOf(root, QStringLiteral("view"));
        if (view != QLatin1String("fit") && view != QLatin1String("actual"))
            damaged(QStringLiteral("view 不是 fit 或 actual"));
        settings.fitWindow = view == QLatin1String("fit");
    }
    settings.removeLocation = boolOf(root, QStringLiteral("removeLocation"), false);
    return settings;
}

// The pointer leads into settings.styles, so adding or removing styles can leave it dangling.
// Names must match exactly, including case.
const Style* findStyle(const Settings& settings, const QString& name)
{
    const auto found = std::find_if(settings.styles.begin(), settings.styles.end(),
                                    [&](const Style& style) { return style.name == name; });
    return found == settings.styles.end() ? nullptr : &*found;
}

void putStyle(Settings& settings, const Style& style)
{
    for (Style& kept : settings.styles)
        if (kept.name == style.name) {
            // Replaced where it stands, so an edited style keeps its position in the list.
            kept = style;
            return;
        }
    settings.styles.push_back(style);
}

void removeStyle(Settings& settings, const QString& name)
{
    std::erase_if(settings.styles, [&](const Style& style) { return style.name == name; });
    if (settings.applyOnOpen == name)
        settings.applyOnOpen.clear();
}

Loaded loadSettings(const QString& path)
{
    QFile file(path);
    // A missing file, as on a first start, is no problem: the result is default settings with
    // `problem` unset.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    if (file.size() > kMaxSettingsBytes)
        return {{}, QStringLiteral("檔案太大")};
    const QByteArray bytes = file.read(kMaxSettingsBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    // fromJson either returns complete settings or throws, so one bad value means defaults for
    // everything, never a partly filled result.
    try {
        return {fromJson(bytes), std::nullopt};
    } catch (const SettingsError& error) {
        return {{}, error.reason};
    }
}

void saveSettings(const QString& path, const Settings& settings)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw SettingsError{QStringLiteral("無法建立資料夾 %1").arg(QFileInfo(path).absolutePath())};
    // QSaveFile writes to a temporary file and puts it in place of the old one only at commit. If
    // opening, writing or committing fails, the previous settings file stays as it was.
    QSaveFile file(path);
    const QByteArray bytes = toJson(settings);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SettingsError{file.errorString()};
}

std::optional<QString> setAsideDamaged(const QString& path)
{
    const QString bad = path + QStringLiteral(".bad");
    // QFile::rename does not overwrite an existing file, so an older ".bad" has to go first.
    if (QFile::exists(bad) && !QFile::remove(bad))
        return std::nullopt;
    if (!QFile::rename(path, bad))
        return std::nullopt;
    return bad;
}

}  // namespace styles
