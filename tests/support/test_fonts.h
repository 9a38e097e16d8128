#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace testing_support {

// A font file that a Debian package installs.
struct KnownFont {
    QString path;
    QString package;
};

inline const KnownFont kDejaVuSans{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core"};
// "DejaVu Sans" and "DejaVu Sans Condensed", both English names of one face.
inline const KnownFont kDejaVuSansCondensed{"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
                                            "fonts-dejavu-extra"};
inline const KnownFont kDejaVuSerif{"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "fonts-dejavu-core"};
// Two families, "WenQuanYi Micro Hei" and "... Mono", each with Chinese names.
inline const KnownFont kWenQuanYi{"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "fonts-wqy-microhei"};
// "AR PL UKai CN", "AR PL UKai HK", "AR PL UKai TW", "AR PL UKai TW MBE".
inline const KnownFont kUKai{"/usr/share/fonts/truetype/arphic/ukai.ttc", "fonts-arphic-ukai"};
// "Fixed", a PCF bitmap font.
inline const KnownFont kFixedBitmap{"/usr/share/fonts/X11/misc/9x15.pcf.gz", "xfonts-base"};
// "Nimbus Roman", a Type 1 font.
inline const KnownFont kNimbusRomanType1{"/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1",
                                         "fonts-urw-base35"};
// "Nimbus Sans" twice: as Type 1 and as OpenType with CFF outlines.
inline const KnownFont kNimbusSansType1{"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", "fonts-urw-base35"};
inline const KnownFont kNimbusSansCff{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                                      "fonts-urw-base35"};
// "C059", an OpenType font with CFF outlines.
inline const KnownFont kC059Cff{"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", "fonts-urw-base35"};

// Gives every file's family `from` the one name `to` when fontconfig scans it.
struct FamilyRename {
    QString from;
    QString to;
};

// Gives every file of family `of` one more family when fontconfig scans it,
// named in each language of `names` (pairs of name and fontconfig language).
struct FamilyAddition {
    QString of;
    QList<QPair<QString, QString>> names;
};

// A font file linked into the configuration's folder as `linkName`; with a
// `family`, fontconfig gives that one file the family name when scanning.
struct FontLink {
    QString source;
    QString linkName;
    QString family;
};

// What a test's own fontconfig configuration holds.
struct FontConfig {
    QList<FontLink> links;
    QList<FamilyRename> renames;
    QList<FamilyAddition> additions;
    QString rules;  // further fontconfig rules, as XML
};

// Writes `dir`/fonts.conf, a fontconfig configuration that lists exactly the
// linked files (in a folder of their own), keeps its cache in `dir` and
// applies the renames and rules. Returns the configuration's path.
QString writeFontConfig(const QString& dir, const FontConfig& contents);

// The same for the given files, each linked under its own file name.
QString writeFontConfig(const QString& dir, const QList<KnownFont>& files, const QList<FamilyRename>& renames,
                        const QList<FamilyAddition>& additions = {});

// Names the missing files and their packages; empty when all are there.
QString missingFonts(const QList<KnownFont>& files);

}  // namespace testing_support
