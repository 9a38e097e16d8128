#pragma once

#include <QFileIconProvider>

namespace dialogs {

// Icons and types of a file dialog's entries taken from their names and kinds
// alone. Qt's own provider asks the MIME database, which reads a file without
// a known extension to guess its type: in /proc such a read can block the
// listing, and the whole dialog with it, for ever.
class NameIconProvider : public QFileIconProvider {
public:
    NameIconProvider();

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

    // The one provider of the program's picture dialogs. It is never deleted:
    // a dialog's listing thread may still ask it while the dialog goes away.
    static NameIconProvider* shared();
};

}  // namespace dialogs
