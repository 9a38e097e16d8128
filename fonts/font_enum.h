#pragma once

#include <QList>
#include <QString>
#include <string_view>
#include <vector>

struct _FcConfig;

namespace fonts {

// Font type bits as the font list stores them.
inline constexpr int kRasterFontType = 1;
inline constexpr int kDeviceFontType = 2;
inline constexpr int kTrueTypeFontType = 4;

// One face of the enumeration: the family name as the user sees it and its type.
struct FontFace {
    QString name;
    int type = 0;

    friend bool operator==(const FontFace&, const FontFace&) = default;
};

// The type for fontconfig's font format: outline fonts with TrueType or CFF
// outlines are TrueType, PCF and BDF bitmaps are raster, anything else
// (Type 1, PFR, unknown) has no type.
int fontTypeForFormat(std::string_view format);

// One of a family's names with its fontconfig language tag ("en", "zh-tw").
struct FamilyName {
    QString name;
    QString lang;

    friend bool operator==(const FamilyName&, const FamilyName&) = default;
};

// The distinct families among one font's names. A font can carry several
// (a typographic family and a style-linked one, "DejaVu Sans" and "DejaVu
// Sans Condensed"), each in one or more languages, listed family by family.
// The k-th name in a language belongs to the k-th family, so the families'
// translations stay together whether the list groups them or puts every
// English name first.
QList<QList<FamilyName>> splitFamilies(const QList<FamilyName>& names);

// The name to show for a user language (a fontconfig tag such as "zh-tw", or
// empty): the same tag, else the tag without its territory, else another
// territory of the same language, else English, else the first name.
QString chooseFamilyName(const QList<FamilyName>& names, const QString& userLang);

// The fontconfig language tag of a locale name: "zh_TW.UTF-8@x" -> "zh-tw";
// "C", "POSIX" and "" give "".
QString fontLanguageForLocale(const QString& localeName);

// The user's language from LC_ALL, LC_MESSAGES or LANG, the first set: the
// locale of messages, which is what names are shown in.
QString userFontLanguage();

// Every family that fontconfig lists, once per name as shown, in fontconfig's
// order: each of a font's families, in the user's language where it has a
// name in it. A family's type is the best of its files: TrueType if any file is,
// else raster if any file is, else none. `config` null means the current one.
std::vector<FontFace> enumerateFaces(_FcConfig* config, const QString& userLang);

}  // namespace fonts
