#pragma once

#include <QString>

namespace platform {

// Lower-cases text the way the extension tests compare file names.
QString AnsiLowerCase(const QString& text);

// The part of path from its last "." on, dot included, when that dot comes
// after the last "/"; empty otherwise ("/a.b/photo" has no extension).
QString ExtractFileExt(const QString& path);

// True if a file (not a folder) exists at path.
bool FileExists(const QString& path);

}  // namespace platform
