#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Which file the desktop asks the program to open.
namespace app {

// The picture named on the command line: the first argument after the
// program's name that is not an option. Arguments starting with "-" are
// skipped (the program has no options; Qt has taken its own out already),
// except after "--", where every argument is a path.
std::optional<QString> pathFromArguments(const QStringList& arguments);

// The first local file among dropped URLs; none when only remote or non-file
// URLs were dropped.
std::optional<QString> firstLocalFile(const QList<QUrl>& urls);

}  // namespace app
