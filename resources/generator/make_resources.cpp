/*
 * Draws the built-in pictures through the artwork functions and saves them as BMP and PNG files in
 * one folder. The saves are chained with &&, so the first failure skips the rest, and files
 * written before it stay. The exit code is 2 for a wrong argument count, 1 for a failed save and 0
 * when everything was written.
 */
#include "resources/generator/artwork.h"

#include <QDir>
#include <cstdio>

// Writes the built-in pictures into the folder given as the only argument.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pc_make_resources OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QImage picture = artwork::defaultPicture().convertToFormat(QImage::Format_RGB888);
    // Dots per metre: 3780 × 0.0254 is about 96 dots per inch.
    picture.setDotsPerMeterX(3780);
    picture.setDotsPerMeterY(3780);
    bool ok = picture.save(out.filePath("default_picture.bmp"), "BMP")
        && artwork::colourGlyph().convertToFormat(QImage::Format_RGB888).save(out.filePath("colour_glyph.bmp"), "BMP")
        && artwork::fontTypeIcon(0).save(out.filePath("font_raster.png"), "PNG")
        && artwork::fontTypeIcon(1).save(out.filePath("font_truetype.png"), "PNG")
        && artwork::applicationIcon().save(out.filePath("photocaption.png"), "PNG")
        && artwork::checkMark().save(out.filePath("check_mark.png"), "PNG");
    // The application icon at the sizes of the desktop's icon theme.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        ok = ok && artwork::applicationIconAt(size).save(out.filePath(QString("icon_%1.png").arg(size)), "PNG");
    if (!ok) {
        std::fprintf(stderr, "pc_make_resources: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
