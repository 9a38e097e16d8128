/*
 * Finds a ready-made thumbnail for a local file in the desktop's shared cache. The path becomes
 * one or two file URIs, the MD5 of a URI names a PNG in the "normal" and then the "large" folder,
 * and readEntry decides whether that PNG still belongs to the file. The file's stat result is
 * taken once at the start and passed along, so the entries tried are compared with the same
 * modification time and size.
 */
#include "files/desktop_thumbnails.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <string_view>
#include <sys/stat.h>

namespace files {

namespace {

// Cache entries are small pictures; anything larger is not one.
constexpr qint64 kMaxEntryBytes = 4 << 20;
constexpr int kMaxEntrySide = 1024;

// Characters that GLib leaves as they are in the path of a file URI.
bool keptInUriPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && std::string_view("!$&'()*+,-./:=@_~").find(char(c)) != std::string_view::npos;
}

// Works on the path's encoded bytes, not on characters: a space becomes "%20" and a UTF-8 "é" (C3
// A9) becomes "%C3%A9". The hex digits must stay upper-case, because the MD5 is taken over this
// exact text.
QByteArray glibFileUri(const QByteArray& absolutePath)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray uri = "file://";
    for (const char byte : absolutePath) {
        const auto c = static_cast<unsigned char>(byte);
        if (keptInUriPath(c)) {
            uri += byte;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0F];
        }
    }
    return uri;
}

std::optional<QImage> readEntry(const QString& entry, const QByteArray& uri, const struct stat& file)
{
    const QFileInfo info(entry);
    if (!info.isFile() || info.size() > kMaxEntryBytes)
        return std::nullopt;
    QImageReader reader(entry, "png");
    reader.setDecideFormatFromContent(false);
    // The size comes from the header, so an oversized picture is refused before its pixels are
    // decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxEntrySide || size.height() > kMaxEntrySide)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;

    // An entry made from an older version of the file is stale.
    bool isNumber = false;
    // A missing text does not parse as a number, so an entry without Thumb::MTime is refused,
    // while the two checks below let an absent text pass.
    const qint64 modified = image.text(QStringLiteral("Thumb::MTime")).toLongLong(&isNumber);
    if (!isNumber || modified != qint64(file.st_mtim.tv_sec))
        return std::nullopt;
    const QString filedUri = image.text(QStringLiteral("Thumb::URI"));
    if (!filedUri.isEmpty() && filedUri.toUtf8() != uri)
        return std::nullopt;
    const QString filedSize = image.text(QStringLiteral("Thumb::Size"));
    if (!filedSize.isEmpty() && filedSize.toLongLong() != qint64(file.st_size))
        return std::nullopt;
    return image;
}

}  // namespace

QString desktopThumbnailFolder()
{
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cacheHome.isEmpty() && QDir::isAbsolutePath(cacheHome))
        return cacheHome + QStringLiteral("/thumbnails");
    return QDir::homePath() + QStringLiteral("/.cache/thumbnails");
}

QList<QByteArray> desktopThumbnailUris(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QList<QByteArray> uris{glibFileUri(QFile::encodeName(absolute))};
    const QByteArray byQt = QUrl::fromLocalFile(absolute).toEncoded();
    // Where both escapings agree, a second URI would just repeat the same lookups.
    if (byQt != uris.front())
        uris << byQt;
    return uris;
}

std::optional<QImage> desktopCachedThumbnail(const QString& path)
{
    struct stat file {};
    // stat follows symbolic links, so it is the target's time and size that an entry has to match.
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return std::nullopt;
    const QString folder = desktopThumbnailFolder();
    const QList<QByteArray> uris = desktopThumbnailUris(path);
    for (const char* size : {"normal", "large"}) {
        for (const QByteArray& uri : uris) {
            const QByteArray name = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
            const QString entry = folder + u'/' + QLatin1String(size) + u'/' + QString::fromLatin1(name);
            if (std::optional<QImage> image = readEntry(entry, uri, file))
                return image;
        }
    }
    return std::nullopt;
}

}  // namespace files
