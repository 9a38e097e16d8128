#include "files/picture_format.h"
#include "platform/file_names.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// Any path: the extension is empty or a "." suffix of the lower-cased path
// after its last "/", and only ".jpg" and ".bmp" name a readable format.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString extension = platform::ExtractFileExt(path);
    if (!extension.isEmpty()) {
        if (!extension.startsWith(u'.') || extension.contains(u'/') || !path.endsWith(extension))
            __builtin_trap();
    }
    const QString lowered = platform::ExtractFileExt(platform::AnsiLowerCase(path));
    const files::PictureFormat format = files::pictureFormatOf(path);
    const bool expectJpeg = lowered == QStringLiteral(".jpg");
    const bool expectBitmap = lowered == QStringLiteral(".bmp");
    if ((format == files::PictureFormat::Jpeg) != expectJpeg || (format == files::PictureFormat::Bitmap) != expectBitmap)
        __builtin_trap();
    return 0;
}
