/*
 * Picks at most one path from what the desktop hands over: the first usable entry in list order.
 * Later entries are ignored, and nothing here checks that the file exists.
 */
#include "app/open_requests.h"

namespace app {

std::optional<QString> pathFromArguments(const QStringList& arguments)
{
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(u'-'))
            continue;
        // An empty argument is passed over, before "--" as well as after it.
        if (!argument.isEmpty())
            return argument;
    }
    return std::nullopt;
}

std::optional<QString> firstLocalFile(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return url.toLocalFile();
    return std::nullopt;
}

}  // namespace app
