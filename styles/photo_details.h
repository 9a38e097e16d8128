#pragma once

#include "files/metadata.h"

#include <QString>

// The photo's details that a caption may carry: the date and time it was
// taken, the camera and the file's name, as the 插入 items and the batch's
// tokens fill them.
namespace styles {

enum class Detail { Date, Time, Camera, FileName };

// The detail of the photo opened from `path`, in the form a caption shows it
// ("2024-05-01", "14:30"); the date and time the file was last changed when
// the shot has none. Empty when it is not known.
QString detailText(Detail detail, const files::ShotDetails& shot, const QString& path);

}  // namespace styles
