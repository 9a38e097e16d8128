#pragma once

#include <QString>

namespace files {

// The window title that shows `path` exactly as it is. Qt takes "[*]" in a
// title for the place of its unsaved-changes mark and drops it from the
// title shown; a doubled "[*][*]" is shown as one literal "[*]".
QString titleShowingPath(const QString& path);

}  // namespace files
