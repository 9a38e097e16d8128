#pragma once

// Answers for the dialogs and message boxes that the window's commands open,
// given before the command runs. Needs pc_files (the picture dialog).
#include "dialogs/picture_dialog.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <vector>

namespace testing_support {

using Answer = std::function<void(QWidget* modal)>;

// Answers the coming modal windows one after the other: each answer is ready
// before the previous one acts, since acting may open the next window. An
// answer waits for a window other than the one answered last, which is still
// the active one while its answer waits for events.
inline void answerInTurn(std::vector<Answer> answers, QPointer<QWidget> answeredLast = nullptr)
{
    if (answers.empty())
        return;
    answerNextModal([answers = std::move(answers), answeredLast](QWidget* modal) {
        if (modal == answeredLast) {
            answerInTurn(answers, answeredLast);
            return;
        }
        answerInTurn(std::vector<Answer>(answers.begin() + 1, answers.end()), modal);
        answers.front()(modal);
    });
}

// Types a path into the picture dialog's name field and presses Enter.
inline Answer typeName(const QString& path)
{
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<dialogs::PictureDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Typed with the focus in the name field, as a user does: only then
        // does the dialog drop the list's selection that an earlier name left.
        dialog->activateWindow();
        dialog->fileNameEdit()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->fileNameEdit()->hasFocus(); }, 5000));
        dialog->fileNameEdit()->setText(path);
        QTest::keyClick(dialog->fileNameEdit(), Qt::Key_Return);
    };
}

// Types the text into a text question (QInputDialog) and accepts it.
inline Answer typeAnswer(const QString& text)
{
    return [text](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setTextValue(text);
        dialog->accept();
    };
}

inline Answer cancelDialog()
{
    return [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); };
}

struct SeenBox {
    QString caption;
    QString text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Notes a message box and presses its button with the given text.
inline Answer pressInBox(const QString& buttonText, SeenBox* seen = nullptr)
{
    return [buttonText, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        if (seen) {
            *seen = {box->windowTitle(), box->text(), {}, box->icon()};
            for (QAbstractButton* button : box->buttons())
                seen->buttons << button->text();
        }
        for (QAbstractButton* button : box->buttons())
            if (button->text() == buttonText) {
                button->click();
                return;
            }
        box->close();  // "" or no such button: the close box
    };
}

// What the test saw of a colour dialog it answered.
struct ColourDialogVisit {
    QColor openedOn;
    bool customColoursShown = false;
};

// Answers the next colour dialog: notes the colour it opens on, picks
// `colour`, then accepts or cancels.
inline std::shared_ptr<ColourDialogVisit> answerColourDialog(const QColor& colour, bool accept)
{
    auto visit = std::make_shared<ColourDialogVisit>();
    answerNextModal([visit, colour, accept](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        visit->openedOn = dialog->currentColor();
        for (const QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text().contains(QStringLiteral("Custom")) && button->isVisible())
                visit->customColoursShown = true;
        dialog->setCurrentColor(colour);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    return visit;
}

}  // namespace testing_support
