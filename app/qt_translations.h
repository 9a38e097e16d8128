#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace app {

// Qt's own texts (file and colour dialogs, standard message box buttons) in
// the language of `locale`, from the translations installed with Qt. The
// program's own texts are not translated. Returns the installed translator,
// owned by `application`, or null when Qt has no translation for that
// language, which leaves Qt's English texts.
QTranslator* installQtTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

}  // namespace app
