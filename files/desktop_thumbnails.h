#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace files {

// The desktop's shared thumbnail cache (the freedesktop.org thumbnail
// standard), which file managers fill: read, never written.

// The cache's folder: $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails
// when that variable is unset or not an absolute path.
QString desktopThumbnailFolder();

// The file URIs under which the cache may file a local file, whose MD5 names
// the thumbnail: escaped the way GLib escapes them, then, where it differs,
// the way Qt does.
QList<QByteArray> desktopThumbnailUris(const QString& path);

// The cached thumbnail of the file at path, from the "normal" (128 pixels)
// or else the "large" (256 pixels) size, if there is one and it was made from
// this version of the file: its Thumb::MTime is the file's modification time
// in seconds, and its Thumb::URI and Thumb::Size, where given, match. A
// broken or stale entry gives nothing. Safe on any thread.
std::optional<QImage> desktopCachedThumbnail(const QString& path);

}  // namespace files
