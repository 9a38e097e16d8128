/*
 * Captions one photo from reading to saving and reports failures in a JobResult. captionPhoto
 * works out the output path and refuses one that is an input, then decodes, places and paints the
 * caption, claims the output's name and writes. When quality is to be kept, painting also yields
 * the cells it changed, and the splice works from these and the original bytes; where the coding
 * does not allow that, the picture is encoded as a whole. drawCaption uses the same placing and
 * painting steps on a picture already in memory.
 */
#include "batch/batch_job.h"

#include "batch/caption_tokens.h"
#include "core/canvas.h"
#include "core/exception.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/jpeg_splice.h"
#include "files/metadata.h"
#include "files/orientation.h"
#include "files/picture_format.h"
#include "files/picture_readers.h"
#include "files/save_file.h"
#include "files/splice_error.h"
#include "files/whole_file.h"
#include "render/caption_style.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace batch {

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

bool diskFull(int error)
{
    // A file size limit stops a write the way a full disk does.
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Saves `working` keeping the original's blocks but those of the cells
// `touched`. Raises SpliceError when the original's coding
// cannot be written back.
void saveKeepingBlocks(const QString& output, std::span<const std::uint8_t> original, const platform::Bitmap& working,
                       const std::vector<QRect>& touched, const files::JpegMetadataBlocks& metadata,
                       const files::JpegEntropyIndex* index, int orientation)
{
    // Holds pointers to the caller's metadata and index, so both must outlive the write. The index
    // may be null, when indexing failed.
    files::SpliceOptions options;
    options.orientation = orientation;
    options.index = index;
    options.metadata = &metadata;
    files::writeFileReplacing(output, [&](files::ByteSink& sink) {
        files::spliceJpeg(original, working, touched, options, sink);
    });
}

// The output made for this photo alone: created new unless replacing is
// allowed, so that two inputs of one name never write the same file. Removed
// again when the save fails.
class ClaimedOutput {
public:
    ClaimedOutput(const QString& path, bool overwrite) : path_(localPath(path))
    {
        // With replacing allowed nothing is created here, so error() stays 0 and the destructor
        // removes nothing.
        if (overwrite)
            return;
        // O_EXCL makes the check and the creation one step: of two jobs racing for a name, one
        // creates the file and the other gets EEXIST. The descriptor is closed at once, as the
        // empty file only holds the name until the photo is saved under it.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        ::close(fd);
        made_ = true;
    }
    // Also runs when an exception or an early return leaves captionPhoto, so a failed job leaves
    // no empty file. A file that existed before is not removed, because made_ is then false.
    ~ClaimedOutput()
    {
        if (made_ && !kept_)
            ::unlink(path_.c_str());
    }
    // A copy would unlink the same path on its own account, even after keep() was called on the
    // other.
    ClaimedOutput(const ClaimedOutput&) = delete;
    ClaimedOutput& operator=(const ClaimedOutput&) = delete;

    int error() const { return error_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    int error_ = 0;
    bool made_ = false;
    bool kept_ = false;
};

}  // namespace

// Two names of one file share a single entry. A path that stat cannot examine adds none.
InputFiles::InputFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        struct stat info {};
        if (::stat(localPath(path).c_str(), &info) == 0)
            ids_.emplace(info.st_dev, info.st_ino);
    }
}

// stat follows symbolic links, so a link in the output folder that leads to an input counts as
// that input, and so does a hard link. An output that does not exist yet has no identity and is
// not held.
bool InputFiles::holds(const QString& path) const
{
    struct stat info {};
    return ::stat(localPath(path).c_str(), &info) == 0 && ids_.count({info.st_dev, info.st_ino}) > 0;
}

QString outputPathFor(const QString& input, const QString& outputDir)
{
    const QFileInfo info(input);
    QString name = info.fileName();
    const files::OpenFormat format = files::openFormatOf(input);
    // JPEG and bitmap names stay as they are, extension included. Otherwise a.b.png becomes
    // a.b.jpg, while a name whose only dot comes first, such as .png, keeps it and becomes
    // .png.jpg.
    if (format != files::OpenFormat::Jpeg && format != files::OpenFormat::Bitmap) {
        const qsizetype dot = name.lastIndexOf(u'.');
        name = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".jpg");
    }
    return QDir(outputDir).filePath(name);
}

namespace {

// A caption placed on a picture and rendered, not painted yet.
struct PlacedCaption {
    caption::Box box;
    render::CaptionLayers layers;
    // Filled with the style's outline colour; the text colour is set on the canvas instead.
    platform::ColorRef styleColour = platform::clBlack;
};

PlacedCaption placeCaption(platform::Canvas& canvas, const styles::Style& style, const QString& text)
{
    const platform::Bitmap& picture = *canvas.target();
    const caption::Box box =
        styles::placeTextBox(style.placement, picture.width(), picture.height(), [&](std::int32_t height) {
            canvas.setFont(render::captionFont(style.face, height));
            return canvas.TextWidth(text);
        });
    // Measuring left the canvas with the font of the last height tried, so it is set again for the
    // height of the final box.
    canvas.setFont(render::captionFont(style.face, caption::boxHeight(box)));
    canvas.setTextColor(style.colour);
    // What drawStyledText does, in two steps: the area is known before a pixel changes.
    const render::CaptionStyle look{style.outline, style.shadow, style.outlineColour};
    return {box, render::renderCaptionLayers(canvas, box.left, box.top, text, look, caption::boxHeight(box)),
            style.outlineColour};
}

void paintCaption(platform::Canvas& canvas, const PlacedCaption& placed)
{
    render::paintCaptionLayers(canvas, placed.layers, placed.layers.area, placed.styleColour);
}

// The rows [top, bottom) of a picture, as a picture.
platform::Bitmap rowsOf(const platform::Bitmap& picture, int top, int bottom)
{
    // Made with the source's width, format and palette, since copying whole rows relies on both
    // pictures having the same stride.
    platform::Bitmap rows(picture.width(), bottom - top, picture.format(), picture.palette());
    for (int y = top; y < bottom; ++y)
        std::memcpy(rows.row(y - top), picture.row(y), std::size_t(picture.stride()));
    return rows;
}

// Paints the caption and finds the cells whose pixels it changed, comparing
// only the rows of cells it reaches rather than a copy of the whole picture.
std::vector<QRect> paintNotingCells(platform::Canvas& canvas, const PlacedCaption& placed, QSize cell)
{
    const platform::Bitmap& picture = *canvas.target();
    // A caption may reach past the picture's edges; only the part inside can change pixels.
    const QRect area = placed.layers.area.intersected(QRect(0, 0, picture.width(), picture.height()));
    if (area.isEmpty() || cell.isEmpty()) {
        paintCaption(canvas, placed);
        return {};
    }
    // Widened to whole rows of cells, so that the copies start on a cell edge. With cells 16 high
    // and an area of rows 70 to 85, top is 70 / 16 * 16 = 64 and bottom is (85 / 16 + 1) * 16 =
    // 96. In a picture of 100 rows, an area down to row 99 would give 112 and is cut to 100.
    const int top = area.top() / cell.height() * cell.height();
    const int bottom = std::min(picture.height(), (area.bottom() / cell.height() + 1) * cell.height());
    // Must be copied before the caption is painted, or the comparison would find no change.
    const platform::Bitmap before = rowsOf(picture, top, bottom);
    paintCaption(canvas, placed);
    std::vector<QRect> touched = files::changedCells(before, rowsOf(picture, top, bottom), cell);
    // The cells were counted from the first copied row. Moving them down by top gives the
    // picture's own rows, so with top at 64 a cell at row 0 ends up at row 64.
    for (QRect& rect : touched)
        rect.translate(0, top);
    return touched;
}

}  // namespace

caption::Box drawCaption(platform::Bitmap& picture, const styles::Style& style, const QString& text)
{
    platform::Canvas canvas(&picture);
    const PlacedCaption placed = placeCaption(canvas, style, text);
    paintCaption(canvas, placed);
    return placed.box;
}

JobResult captionPhoto(const QString& input, const JobSettings& settings, const InputFiles& inputs)
{
    JobResult result;
    result.input = input;
    result.output = outputPathFor(input, settings.outputDir);
    // Leaves the note alone, so a photo that fails after falling back to an ordinary save still
    // carries its explanation.
    const auto fail = [&](const QString& reason) {
        result.outcome = JobResult::Outcome::Failed;
        result.reason = reason;
        return result;
    };

    const files::OpenFormat byName = files::openFormatOf(input);
    if (byName == files::OpenFormat::Unsupported)
        return fail(text("不是能開啟的圖檔格式"));
    // Never written, under any name: the same file, or another input.
    if (inputs.holds(result.output))
        return fail(text("輸出會寫到輸入的圖檔上：%1").arg(result.output));

    try {
        std::vector<std::uint8_t> bytes = files::readWholeFile(localPath(input));
        // The name and the content may disagree: byName decides how the photo is saved, reader how
        // it is decoded. Keeping the blocks needs both to be JPEG.
        const files::OpenFormat reader = files::readerFor(byName, bytes);
        // Where the coded data of each block starts, learnt beside the decode.
        std::future<std::shared_ptr<const files::JpegEntropyIndex>> index;
        // Works on another thread while this one decodes, and refers to bytes, which must stay
        // unchanged until the result is fetched. If decoding throws, the future's destructor waits
        // for the thread, and it runs before bytes is destroyed because index was declared later.
        if (settings.keepQuality && byName == files::OpenFormat::Jpeg && reader == files::OpenFormat::Jpeg)
            index = std::async(std::launch::async, [&bytes] { return files::indexJpegEntropy(bytes); });
        files::Photo photo = files::decodePhoto(reader, bytes, input.toStdString());
        platform::Bitmap& picture = photo.picture;

        // Agrees with outputPathFor, which leaves a bitmap its name and gives formats other than
        // JPEG the extension .jpg.
        const bool jpegOut = byName != files::OpenFormat::Bitmap;
        const bool keep = settings.keepQuality && byName == files::OpenFormat::Jpeg && reader == files::OpenFormat::Jpeg;
        bool canKeep = keep;
        std::shared_ptr<const files::JpegEntropyIndex> entropy;
        // No indexing was started unless the blocks are to be kept, and get() may not be called on
        // an empty future.
        if (index.valid()) {
            try {
                entropy = index.get();
            } catch (const std::exception&) {
                // The save finds out for itself what it cannot keep.
            }
        }
        // Only the splice needs the original bytes again. Swapping with an empty vector releases
        // the memory now, where clear() would hold on to the capacity.
        if (!canKeep)
            std::vector<std::uint8_t>().swap(bytes);

        const QString caption = fillCaptionText(settings.caption, files::readShotDetails(photo.metadata), input);
        platform::Canvas canvas(&picture);
        const PlacedCaption placed = placeCaption(canvas, settings.style, caption);
        // The cells to code anew when keeping the blocks.
        std::vector<QRect> touched;
        if (canKeep) {
            try {
                // A turned photo's stored cells do not line up with the upright
                // grid: changes are found by 8 x 8 pixels, and the splice takes
                // every stored cell they meet.
                const QSize grid = photo.metadata.orientation == 1 ? files::jpegCellSize(bytes) : QSize(8, 8);
                touched = paintNotingCells(canvas, placed, grid);
            } catch (const files::SpliceError&) {
                // Sends the save below straight to encoding the whole picture.
                canKeep = false;
                result.note = text("這個 JPEG 檔的編碼無法照原樣寫回，改用一般儲存");
                paintCaption(canvas, placed);
            }
        } else {
            paintCaption(canvas, placed);
        }

        // Claimed only after decoding and painting have succeeded, so a photo that fails earlier
        // never creates a file. From here, leaving without keep() removes a file made here.
        ClaimedOutput claimed(result.output, settings.overwrite);
        if (claimed.error() == EEXIST)
            return fail(text("已存在：%1（要取代請加 --overwrite）").arg(result.output));
        if (claimed.error()) {
            // Kept apart from an ordinary failure, so that the caller can tell a full disk from a
            // problem with one photo.
            result.outcome = diskFull(claimed.error()) ? JobResult::Outcome::DiskFull : JobResult::Outcome::Failed;
            result.reason = text("無法建立 %1：%2").arg(result.output, qt_error_string(claimed.error()));
            return result;
        }

        if (!jpegOut) {
            files::writeFileReplacing(result.output,
                                      [&](files::ByteSink& sink) { files::encodeBmp(picture, sink); });
        } else {
            const files::JpegMetadataBlocks metadata = files::metadataForSaving(
                photo.metadata, picture.width(), picture.height(), settings.removeLocation);
            bool saved = false;
            if (canKeep) {
                // Still stored turned: the orientation stays as it was.
                const int orientation = photo.metadata.orientation;
                const bool swap = files::swapsSides(orientation);
                // The blocks stay as stored, so the sizes given are the stored ones: an upright
                // picture of 3000 x 4000 whose orientation swaps the sides is passed as 4000 x
                // 3000.
                const files::JpegMetadataBlocks kept = files::metadataForKeepingBlocks(
                    photo.metadata, swap ? picture.height() : picture.width(),
                    swap ? picture.width() : picture.height(), settings.removeLocation);
                // A SpliceError does not fail the job: saved stays false and the whole picture is
                // encoded to the same path. Other exceptions go on to the handlers at the end.
                try {
                    saveKeepingBlocks(result.output, bytes, picture, touched, kept, entropy.get(), orientation);
                    saved = true;
                } catch (const files::SpliceError&) {
                    result.note = text("這個 JPEG 檔的編碼無法照原樣寫回，改用一般儲存");
                }
            }
            if (!saved)
                files::writeFileReplacing(result.output, [&](files::ByteSink& sink) {
                    files::encodeJpeg(picture, metadata, sink);
                });
        }
        // Reached only when a writer has returned without throwing; the destructor now leaves the
        // file in place.
        claimed.keep();
        result.outcome = JobResult::Outcome::Done;
        return result;
    } catch (const files::WriteError& error) {
        // Handled ahead of the general exceptions because the system's error code is needed to
        // recognise a full disk. The claimed output has already been dealt with while the stack
        // unwound.
        result.outcome = diskFull(error.error()) ? JobResult::Outcome::DiskFull : JobResult::Outcome::Failed;
        result.reason = QString::fromStdString(error.message());
        return result;
    } catch (const platform::Exception& error) {
        return fail(QString::fromStdString(error.message()));
    } catch (const std::bad_alloc&) {
        return fail(text("記憶體不足"));
    } catch (const std::exception& error) {
        return fail(QString::fromUtf8(error.what()));
    }
}

}  // namespace batch
