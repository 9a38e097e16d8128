/*
 * Gives one detail of a photo as caption text, from the shot's Exif values or from the file
 * itself.
 */
#include "styles/photo_details.h"

#include <QDateTime>
#include <QFileInfo>

namespace styles {

namespace {

// The shot's date and time from the Exif value, when it holds a real one.
QDateTime exifDateTime(const std::string& value)
{
    return QDateTime::fromString(QString::fromStdString(value), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

}  // namespace

QString detailText(Detail detail, const files::ShotDetails& shot, const QString& path)
{
    if (path.isEmpty())
        return {};
    switch (detail) {
    case Detail::FileName:
        return QFileInfo(path).fileName();
    case Detail::Camera:
        return QString::fromStdString(files::cameraName(shot.make, shot.model));
    case Detail::Date:
    case Detail::Time:
        break;
    }
    // Exif separates the date with colons: "2024:05:01 14:30:00" gives "2024-05-01" or "14:30".
    // Text that does not fit the pattern, or an impossible date, parses as invalid and leads to
    // the file's own time below.
    QDateTime taken = exifDateTime(shot.dateTimeOriginal);
    if (!taken.isValid())
        taken = QFileInfo(path).lastModified();
    if (!taken.isValid())
        return {};
    return taken.toString(detail == Detail::Date ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("HH:mm"));
}

}  // namespace styles
