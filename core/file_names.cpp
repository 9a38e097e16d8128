/*
 * Path helpers on Qt strings that take '/' as the separator; only FileExists looks at the disk.
 */
#include "core/file_names.h"

#include <QFileInfo>

namespace platform {

QString AnsiLowerCase(const QString& text)
{
    return text.toLower();
}

QString ExtractFileExt(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < path.lastIndexOf(u'/'))
        return QString();
    return path.mid(dot);
}

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace platform
