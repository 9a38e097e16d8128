/*
 * Writes a fontconfig configuration that lists one folder of symbolic links to chosen fonts, with
 * a cache beside it, and reports which font files are absent. The family names are changed by scan
 * rules, which fontconfig applies in file order as it reads each font. So a link's own family is
 * set first, renames see that name, additions see the renamed one, and the caller's rules come
 * last.
 */
#include "tests/support/test_fonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace testing_support {

namespace {

QString xmlText(const QString& text)
{
    return text.toHtmlEscaped();
}

}  // namespace

QString writeFontConfig(const QString& dir, const FontConfig& contents)
{
    const QString fontDir = dir + "/fonts";
    if (!QDir().mkpath(fontDir))
        throw std::runtime_error("cannot create the test font folder");

    QString config = QStringLiteral("<?xml version=\"1.0\"?>\n"
                                    "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                    "<fontconfig>\n");
    config += "  <dir>" + xmlText(fontDir) + "</dir>\n";
    config += "  <cachedir>" + xmlText(dir + "/cache") + "</cachedir>\n";
    // A link already present is kept, so a second call on the same folder does not fail on it. The
    // family rule tests the link's path, not the source's, because the link is what fontconfig
    // scans.
    for (const FontLink& font : contents.links) {
        const QString link = fontDir + "/" + font.linkName;
        if (!QFileInfo::exists(font.source))
            throw std::runtime_error("missing " + font.source.toStdString());
        if (!QFileInfo(link).isSymLink() && !QFile::link(font.source, link))
            throw std::runtime_error("cannot link " + link.toStdString());
        if (!font.family.isEmpty())
            config += "  <match target=\"scan\"><test name=\"file\"><string>" + xmlText(link) +
                      "</string></test><edit name=\"family\" mode=\"assign_replace\"><string>" +
                      xmlText(font.family) + "</string></edit></match>\n";
    }
    for (const FamilyRename& rename : contents.renames) {
        // family and familylang are parallel lists, so both are replaced together; otherwise the
        // new name would be paired with the languages of the old ones.
        config += "  <match target=\"scan\">\n"
                  "    <test name=\"family\"><string>" + xmlText(rename.from) + "</string></test>\n"
                  "    <edit name=\"family\" mode=\"assign_replace\"><string>" + xmlText(rename.to) + "</string></edit>\n"
                  "    <edit name=\"familylang\" mode=\"assign_replace\"><string>en</string></edit>\n"
                  "  </match>\n";
    }
    for (const FamilyAddition& addition : contents.additions) {
        QString names;
        QString langs;
        // Both strings grow in step, so the nth language belongs to the nth name. append_last puts
        // them behind the font's existing names, which stay first.
        for (const auto& [name, lang] : addition.names) {
            names += "<string>" + xmlText(name) + "</string>";
            langs += "<string>" + xmlText(lang) + "</string>";
        }
        config += "  <match target=\"scan\">\n"
                  "    <test name=\"family\"><string>" + xmlText(addition.of) + "</string></test>\n"
                  "    <edit name=\"family\" mode=\"append_last\">" + names + "</edit>\n"
                  "    <edit name=\"familylang\" mode=\"append_last\">" + langs + "</edit>\n"
                  "  </match>\n";
    }
    // Inserted unescaped, as this is XML itself.
    config += contents.rules;
    config += "</fontconfig>\n";

    const QString path = dir + "/fonts.conf";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        throw std::runtime_error("cannot write the test font configuration");
    return path;
}

QString writeFontConfig(const QString& dir, const QList<KnownFont>& files, const QList<FamilyRename>& renames,
                        const QList<FamilyAddition>& additions)
{
    FontConfig contents;
    // The link takes the font's own file name, and the empty family leaves out the per-file rule.
    for (const KnownFont& font : files)
        contents.links.append({font.path, QFileInfo(font.path).fileName(), {}});
    contents.renames = renames;
    contents.additions = additions;
    return writeFontConfig(dir, contents);
}

// Empty when every file exists; otherwise each absent path with the package to install, separated
// by commas.
QString missingFonts(const QList<KnownFont>& files)
{
    QStringList missing;
    for (const KnownFont& font : files)
        if (!QFileInfo::exists(font.path))
            missing.append(font.path + " (install " + font.package + ")");
    return missing.join(", ");
}

}  // namespace testing_support
