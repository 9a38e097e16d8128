// A canary for the parts of Qt's own widgets that the program relies on
// although Qt does not promise them: when a Qt update renames one, this test
// says which.
#include "core/exception.h"
#include "platform/qt_internals.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace qt = platform::qt_internals;

namespace {

std::unique_ptr<QFileDialog> widgetFileDialog()
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

TEST(QtInternals, TheFileDialogHasEveryChildTheProgramLooksUp)
{
    const auto dialog = widgetFileDialog();
    EXPECT_NO_THROW(qt::child<QLineEdit>(*dialog, qt::kFileNameEdit));
    EXPECT_NO_THROW(qt::child<QComboBox>(*dialog, qt::kFileTypeCombo));
    EXPECT_NO_THROW(qt::child<QListView>(*dialog, qt::kFileListView));
    EXPECT_NO_THROW(qt::child<QToolButton>(*dialog, qt::kListModeButton));
}

TEST(QtInternals, TheTypeListIsBoundToThePrivateSlotAndUnboundOnce)
{
    const auto dialog = widgetFileDialog();
    auto& typeCombo = qt::child<QComboBox>(*dialog, qt::kFileTypeCombo);
    EXPECT_NO_THROW(qt::disconnectNameFilterSlot(*dialog, typeCombo));
    // Nothing left to undo: the check reports it instead of going on.
    EXPECT_THROW(qt::disconnectNameFilterSlot(*dialog, typeCombo), platform::Exception);
}

TEST(QtInternals, AMissingChildIsReportedByTypeAndName)
{
    QObject plain;
    try {
        qt::child<QLineEdit>(plain, qt::kFileNameEdit);
        FAIL() << "no exception";
    } catch (const platform::Exception& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("QLineEdit"), std::string::npos) << message;
        EXPECT_NE(message.find("\"fileNameEdit\""), std::string::npos) << message;
    }
    EXPECT_EQ(qt::findChild<QLineEdit>(plain, qt::kFileNameEdit), nullptr);
}

TEST(QtInternals, TheComboBoxDropDownIsAWindowOfItsOwn)
{
    QComboBox combo;
    QWidget& dropDown = qt::dropDownWindow(combo);
    EXPECT_TRUE(dropDown.isWindow());
    EXPECT_NE(&dropDown, combo.window());
    EXPECT_TRUE(dropDown.isAncestorOf(combo.view()));
}

}  // namespace
