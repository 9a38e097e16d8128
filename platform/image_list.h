#pragma once

#include <QImage>
#include <QList>

class QPainter;

namespace platform {

// A list of small images of one size, each drawn through its transparency.
class ImageList {
public:
    ImageList(int width, int height) : width_(width), height_(height) {}

    void add(const QImage& image) { images_.append(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)); }
    int count() const { return int(images_.size()); }
    int width() const { return width_; }
    int height() const { return height_; }
    const QImage& image(int index) const { return images_.at(index); }

    // Draws image `index` with its top-left corner at (x, y); a disabled image
    // is drawn greyed out.
    void Draw(QPainter& painter, int x, int y, int index, bool enabled = true) const;

private:
    int width_;
    int height_;
    QList<QImage> images_;
};

}  // namespace platform
