#include "dialogs/name_icon_provider.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

namespace dialogs {

NameIconProvider::NameIconProvider()
{
    // A folder's own icon is read from a file in it.
    setOptions(DontUseCustomDirectoryIcons);
}

QIcon NameIconProvider::icon(const QFileInfo& info) const
{
    // The details come from the listing's own stat: nothing here opens the entry.
    if (info.isRoot())
        return icon(Drive);
    // The link marks that Qt's own provider shows too.
    if (info.isSymLink())
        return QApplication::style()->standardIcon(info.isDir() ? QStyle::SP_DirLinkIcon : QStyle::SP_FileLinkIcon);
    if (info.isDir())
        return icon(Folder);
    return icon(File);
}

QString NameIconProvider::type(const QFileInfo& info) const
{
    if (!info.isFile())
        return QFileIconProvider::type(info);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

NameIconProvider* NameIconProvider::shared()
{
    static auto* const provider = new NameIconProvider;
    return provider;
}

}  // namespace dialogs
