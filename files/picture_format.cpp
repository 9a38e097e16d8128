#include "files/picture_format.h"

#include "core/file_names.h"

namespace files {

PictureFormat pictureFormatOf(const QString& path)
{
    const QByteArray extension = platform::ExtractFileExt(platform::AnsiLowerCase(path)).toUtf8();
    if (extension == ".jpg")
        return PictureFormat::Jpeg;
    if (extension == ".bmp")
        return PictureFormat::Bitmap;
    return PictureFormat::Unsupported;
}

}  // namespace files
