#pragma once

#include "caption/box_geometry.h"
#include "core/bitmap.h"
#include "styles/caption_style_place.h"

#include <QString>
#include <QStringList>
#include <set>
#include <sys/types.h>
#include <utility>

// One photo of a batch: read, captioned as the window captions it, saved
// beside its peers in the output folder.
namespace batch {

// What every photo of a run gets.
struct JobSettings {
    styles::Style style;
    QString caption;  // with its tokens
    QString outputDir;
    bool keepQuality = false;
    bool overwrite = false;
    bool removeLocation = false;
};

// The files a run reads, by identity (device and inode): whatever name an
// output has, it is never one of them.
class InputFiles {
public:
    explicit InputFiles(const QStringList& paths);
    bool holds(const QString& path) const;

private:
    std::set<std::pair<dev_t, ino_t>> ids_;
};

struct JobResult {
    enum class Outcome { Done, Failed, DiskFull };
    QString input;
    QString output;
    Outcome outcome = Outcome::Failed;
    QString reason;  // why it failed, in words for the user
    QString note;    // what was done otherwise than asked (the keep-quality fallback)
};

// The output's path for an input: the same name in the folder; a format that
// is opened but not saved gets ".jpg" in place of its extension.
QString outputPathFor(const QString& input, const QString& outputDir);

// The caption drawn on `picture` in the style, placed for the picture's
// size exactly as the window places a style and draws its caption. The box
// it stands in.
caption::Box drawCaption(platform::Bitmap& picture, const styles::Style& style, const QString& text);

// Captions one photo. Never throws: every failure is in the result.
JobResult captionPhoto(const QString& input, const JobSettings& settings, const InputFiles& inputs);

}  // namespace batch
