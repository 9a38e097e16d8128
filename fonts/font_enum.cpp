/*
 * Reads fontconfig's patterns and reduces them to one entry per shown family name. enumerateFaces
 * drives the rest: each pattern's names are collected with their languages, split into families,
 * cut down to one name for the user's language and merged by that name. Language tags are compared
 * as plain text, so the user's language has to come in lower case with hyphens, the form that
 * fontLanguageForLocale returns.
 */
#include "fonts/font_enum.h"

#include <fontconfig/fontconfig.h>

#include <QHash>

namespace fonts {

namespace {

QString primaryLanguage(const QString& tag)
{
    return tag.section(QLatin1Char('-'), 0, 0);
}

// TrueType beats raster beats none: a family drawn from outlines when it can be.
int typeRank(int type)
{
    // The type constants cannot be compared directly: kDeviceFontType is the larger number beside
    // kRasterFontType, yet it ranks with no type at all.
    switch (type) {
    case kTrueTypeFontType:
        return 2;
    case kRasterFontType:
        return 1;
    default:
        return 0;
    }
}

QList<FamilyName> familyNamesOf(FcPattern* pattern)
{
    QList<FamilyName> names;
    FcChar8* name = nullptr;
    // The strings belong to the pattern and are copied by fromUtf8, so the names may outlive it. A
    // name without a language at the same index gets an empty one.
    for (int k = 0; FcPatternGetString(pattern, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
        FcChar8* lang = nullptr;
        const bool hasLang = FcPatternGetString(pattern, FC_FAMILYLANG, k, &lang) == FcResultMatch;
        names.append({QString::fromUtf8(reinterpret_cast<const char*>(name)),
                      hasLang ? QString::fromUtf8(reinterpret_cast<const char*>(lang)).toLower() : QString()});
    }
    return names;
}

}  // namespace

QList<QList<FamilyName>> splitFamilies(const QList<FamilyName>& names)
{
    QList<QList<FamilyName>> families;
    QHash<QString, qsizetype> seenInLanguage;
    for (const FamilyName& name : names) {
        const qsizetype index = seenInLanguage[name.lang]++;
        // A language's count grows by one at a time, so index is at most families.size() and one
        // append is enough. The names en A, en B, zh C get the indexes 0, 1, 0 and give the
        // families A with C, and B.
        if (index == families.size())
            families.append(QList<FamilyName>());
        families[index].append(name);
    }
    return families;
}

int fontTypeForFormat(std::string_view format)
{
    if (format == "TrueType" || format == "CFF")
        return kTrueTypeFontType;
    if (format == "PCF" || format == "BDF")
        return kRasterFontType;
    return 0;
}

QString chooseFamilyName(const QList<FamilyName>& names, const QString& userLang)
{
    if (names.isEmpty())
        return {};
    const auto find = [&](auto&& matches) -> const FamilyName* {
        for (const FamilyName& n : names)
            if (matches(n.lang))
                return &n;
        return nullptr;
    };
    if (!userLang.isEmpty()) {
        const QString userPrimary = primaryLanguage(userLang);
        // The order is the priority. For "zh-tw" it is "zh-tw", then "zh", then a tag such as
        // "zh-cn".
        for (const FamilyName* found : {find([&](const QString& l) { return l == userLang; }),
                                        find([&](const QString& l) { return l == userPrimary; }),
                                        find([&](const QString& l) { return primaryLanguage(l) == userPrimary; })})
            if (found)
                return found->name;
    }
    if (const FamilyName* english = find([](const QString& l) { return l == QLatin1String("en"); }))
        return english->name;
    return names.first().name;
}

QString fontLanguageForLocale(const QString& localeName)
{
    // Both cuts are needed, since a modifier can follow without an encoding: "de_DE@euro" has no
    // dot and still ends as "de-de".
    QString tag = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).toLower();
    if (tag == QLatin1String("c") || tag == QLatin1String("posix"))
        return {};
    return tag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString userFontLanguage()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        // An empty variable counts as unset, but LC_ALL=C ends the search with an empty language,
        // even if LANG names another.
        if (!value.isEmpty())
            return fontLanguageForLocale(value);
    }
    return {};
}

std::vector<FontFace> enumerateFaces(FcConfig* config, const QString& userLang)
{
    std::vector<FontFace> faces;
    // Positions rather than pointers, because push_back may move the faces.
    QHash<QString, std::size_t> positionOfName;
    // The configuration's own sets, read in place: a listing query would copy
    // and compare every pattern first.
    for (const FcSetName setName : {FcSetSystem, FcSetApplication}) {
        const FcFontSet* set = FcConfigGetFonts(config, setName);
        for (int i = 0; set && i < set->nfont; ++i) {
            FcPattern* pattern = set->fonts[i];
            FcChar8* format = nullptr;
            const int type = FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) == FcResultMatch
                                 ? fontTypeForFormat(reinterpret_cast<const char*>(format))
                                 : 0;
            for (const QList<FamilyName>& family : splitFamilies(familyNamesOf(pattern))) {
                const QString name = chooseFamilyName(family, userLang);
                if (name.isEmpty())
                    continue;
                if (const auto seen = positionOfName.constFind(name); seen != positionOfName.constEnd()) {
                    FontFace& face = faces[seen.value()];
                    // Only a better type replaces the old one, and the entry keeps its place: a
                    // PCF file followed by a TrueType file of the same name turns 1 into 4.
                    if (typeRank(type) > typeRank(face.type))
                        face.type = type;
                    continue;
                }
                positionOfName.insert(name, faces.size());
                faces.push_back({name, type});
            }
        }
    }
    return faces;
}

}  // namespace fonts
