#pragma once

#include <QString>

namespace files {

enum class PictureFormat { Jpeg, Bitmap, Unsupported };

// The format a path's extension names: ".jpg" or ".bmp" in any letter case.
// ".jpeg", other extensions and names without one are unsupported.
PictureFormat pictureFormatOf(const QString& path);

}  // namespace files
