// Qt's own dialogs speak the user's language; the program's own texts stay.
// This program runs as a Traditional Chinese user's session: its main() sets
// the locale before Qt starts.
#include "app/qt_translations.h"
#include "platform/messages.h"
#include "tests/support/printers.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testing_support::answerNextModal;

// Installs Qt's translations for the test and takes them away after it.
class Translated {
public:
    // The default argument is the application's default locale, here the one main() sets. The
    // pointer may be null: installed() tells the tests whether a translator was found for the
    // locale.
    explicit Translated(const QLocale& locale = QLocale()) : translator_(app::installQtTranslations(*qApp, locale)) {}
    ~Translated()
    {
        // The translator is taken out of the application while it still exists, then deleted. With
        // no translator there is nothing to remove, and deleting null does nothing.
        if (translator_)
            QCoreApplication::removeTranslator(translator_);
        delete translator_;
    }
    // A copy would own the same translator and delete it a second time.
    Translated(const Translated&) = delete;
    Translated& operator=(const Translated&) = delete;
    bool installed() const { return translator_ != nullptr; }

private:
    QTranslator* translator_;
};

QStringList buttonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts << button->text();
    // Sorted so that the expected lists don't depend on the order in which buttons() gives them.
    texts.sort();
    return texts;
}

TEST(QtTranslations, TheSessionsLocaleIsTraditionalChinese)
{
    // The tests below that use Translated without an argument rely on this locale.
    EXPECT_EQ(QLocale().name(), "zh_TW");
}

TEST(QtTranslations, StandardButtonsOfAMessageBoxAreInTraditionalChinese)
{
    // Made and read before the translator is installed: it shows that the Chinese texts further
    // down come from the translator.
    QMessageBox english(QMessageBox::Question, "", "", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(buttonTexts(english), (QStringList{"Cancel", "OK"}));

    const Translated translated;
    ASSERT_TRUE(translated.installed());
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("確定"));
}

TEST(QtTranslations, FileAndColourDialogsAreInTraditionalChinese)
{
    const Translated translated;
    ASSERT_TRUE(translated.installed());
    QFileDialog open;
    // A native dialog would take its texts from the desktop, not from Qt's translators.
    open.setOption(QFileDialog::DontUseNativeDialog);
    open.setAcceptMode(QFileDialog::AcceptOpen);
    EXPECT_EQ(open.windowTitle(), QCoreApplication::translate("QFileDialog", "Open"));
    // translate() gives back its source text when it finds no translation, so the comparison above
    // would pass in English too; this one rules that out.
    EXPECT_NE(open.windowTitle(), "Open");

    QColorDialog colours;
    colours.setOption(QColorDialog::DontUseNativeDialog);
    QStringList texts;
    for (const QPushButton* button : colours.findChildren<QPushButton*>())
        texts << button->text();
    EXPECT_TRUE(texts.contains(QCoreApplication::translate("QColorDialog", "&Add to Custom Colors")));
    EXPECT_FALSE(texts.contains("&Add to Custom Colors")) << texts.join(", ").toStdString();
}

TEST(QtTranslations, TheProgramsOwnBoxesKeepTheirTexts)
{
    const Translated translated;
    ASSERT_TRUE(translated.installed());
    QStringList seen;
    // Set up before MessageDlg, which doesn't return until its box is closed. An ASSERT that fails
    // in here leaves only the lambda.
    answerNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = buttonTexts(*box);
        // Added after the buttons were sorted, so the title is last in the expected list.
        seen << box->windowTitle();
        box->close();
    });
    platform::MessageDlg("?", platform::MsgDlgType::Confirmation, platform::mbYes | platform::mbNo, 0);
    EXPECT_EQ(seen, (QStringList{"&No", "&Yes", "Confirm"}));
}

TEST(QtTranslations, ALanguageQtHasNoTranslationForKeepsEnglish)
{
    const Translated translated(QLocale(QLocale::Zulu, QLocale::SouthAfrica));
    EXPECT_FALSE(translated.installed());
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "Cancel");
}

}  // namespace

int main(int argc, char** argv)
{
    // A Traditional Chinese desktop session; nothing more specific overrides it.
    qputenv("LANG", "zh_TW.UTF-8");
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        qunsetenv(variable);
    return testing_support::runTestProgram(argc, argv);
}
