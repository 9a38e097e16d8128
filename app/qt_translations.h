#pragma once

#include <QCoreApplication>
#include <QLocale>

namespace app {

// Qt's own texts (file and colour dialogs, standard message box buttons) in
// the language of `locale`, from the translations installed with Qt. The
// program's own texts are not translated. Returns false when Qt has no
// translation for that language, which leaves Qt's English texts.
bool installQtTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

}  // namespace app
