/*
 * Doubles every "[*]" in a copy of the path: "a[*].jpg" becomes "a[*][*].jpg".
 */
#include "files/path_title.h"

namespace files {

QString titleShowingPath(const QString& path)
{
    QString title = path;
    return title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

}  // namespace files
