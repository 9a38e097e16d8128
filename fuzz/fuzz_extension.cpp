#include "files/picture_format.h"
#include "core/file_names.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// Any path: the extension is the path's own tail from a dot after the last
// "/", and the format follows from it alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString extension = platform::ExtractFileExt(path);
    if (!path.endsWith(extension))
        __builtin_trap();
    if (!extension.isEmpty() && (!extension.startsWith(u'.') || extension.contains(u'/')
                                 || extension.mid(1).contains(u'.')))
        __builtin_trap();
    const QByteArray lowered = platform::ExtractFileExt(platform::AnsiLowerCase(path)).toUtf8();
    const files::PictureFormat expected = lowered == ".jpg"   ? files::PictureFormat::Jpeg
                                          : lowered == ".bmp" ? files::PictureFormat::Bitmap
                                                              : files::PictureFormat::Unsupported;
    if (files::pictureFormatOf(path) != expected)
        __builtin_trap();
    // What is saved by a name opens by it too.
    const files::OpenFormat opened = files::openFormatOf(path);
    if ((expected == files::PictureFormat::Jpeg && opened != files::OpenFormat::Jpeg)
        || (expected == files::PictureFormat::Bitmap && opened != files::OpenFormat::Bitmap))
        __builtin_trap();
    return 0;
}
