/*
 * Decides whether a file dialog may open in the folder Qt remembers or has to start at home. The
 * path read from Qt's settings is first compared by name with the special folders, then probed
 * with a stat on a detached thread, so that a hanging file system costs the caller no more than
 * the timeout.
 */
#include "dialogs/remembered_folder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrl>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace dialogs {

namespace {
// Long enough for a local disk waking up, short enough not to be noticed.
constexpr std::chrono::milliseconds kAnswerTimeout{300};
}  // namespace

bool isSpecialFolder(const QString& path)
{
    // Cleaning resolves ".." by text alone: "/home/../proc/1" becomes "/proc/1" and matches. The
    // slash added below keeps "/devel" from matching "/dev".
    const QString clean = QDir::cleanPath(path);
    for (const QLatin1String special : {QLatin1String("/proc"), QLatin1String("/sys"), QLatin1String("/dev")})
        if (clean == special || clean.startsWith(special + u'/'))
            return true;
    return false;
}

bool finishesWithin(std::function<void()> look, std::chrono::milliseconds timeout)
{
    // Shared with the thread, which may outlive this call and still has to set the promise. For
    // the same reason `look` must own what it uses, and it must not throw, since an exception
    // leaving a thread ends the program.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    std::thread([ended, look = std::move(look)] {
        look();
        ended->set_value();
    }).detach();
    return end.wait_for(timeout) == std::future_status::ready;
}

bool answersWithin(const QString& path, std::chrono::milliseconds timeout)
{
    return finishesWithin(
        [native = QFile::encodeName(path)] {
            // The result is dropped on purpose: a missing folder answers too, just with an error.
            struct stat info {};
            ::stat(native.constData(), &info);
        },
        timeout);
}

std::optional<QString> rememberedFolder()
{
    // Where and how Qt's file dialogs keep it.
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    if (!settings.childGroups().contains(QStringLiteral("FileDialog")))
        return std::nullopt;
    const QUrl url = settings.value(QStringLiteral("FileDialog/lastVisited")).toUrl();
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return std::nullopt;
    return url.toLocalFile();
}

std::optional<QString> startFolderInsteadOf(const std::optional<QString>& remembered)
{
    if (!remembered)
        return std::nullopt;
    // The name test comes first, so a special folder is never probed.
    if (isSpecialFolder(*remembered) || !answersWithin(*remembered, kAnswerTimeout))
        return QDir::homePath();
    return std::nullopt;
}

}  // namespace dialogs
