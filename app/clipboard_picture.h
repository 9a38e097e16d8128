#pragma once

#include "core/bitmap.h"
#include "render/frameless_copy.h"

#include <QMimeData>

namespace app {

// The picture a copy puts on the clipboard. Nothing is encoded until a paste
// asks for a format, and the picture shares the window's pixels (copy on
// write), so a copy of a big photo costs neither time nor a second picture.
// The selection frame stays out of every format: the pixels under it come
// from `frameless`.
class ClipboardPicture : public QMimeData {
    Q_OBJECT
public:
    // Qt's PNG writer at zlib level 1, for the pixel formats that
    // files::encodePngFast does not take.
    static constexpr int kPngQuality = 80;

    ClipboardPicture(const platform::Bitmap& picture, const render::FramelessCopy& frameless);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The picture as a save writes it.
    platform::Bitmap picture() const;
    // Each offered image format, encoded now.
    QByteArray encoded(const QString& mimeType) const;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    platform::Bitmap picture_;
    render::FramelessCopy frameless_;
};

}  // namespace app
