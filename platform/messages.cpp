/*
 * Shows modal message boxes and turns the button pressed into a result code. MessageDlg looks up
 * caption and icon by type, adds the buttons of kButtons whose bits are set, and after exec() maps
 * the clicked widget back to its code; ShowMessage builds a one-button box and returns nothing.
 * Both take the active window as parent.
 */
#include "platform/messages.h"

#include "platform/application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <vector>

namespace platform {

namespace {

QString applicationTitle()
{
    // Falls back to Qt's application name while no Application instance exists.
    return Application::instance() ? Application::instance()->Title() : QCoreApplication::applicationName();
}

struct TypeLook {
    const char* caption;
    QMessageBox::Icon icon;
};

TypeLook lookOf(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning:
        return {"Warning", QMessageBox::Warning};
    case MsgDlgType::Error:
        return {"Error", QMessageBox::Critical};
    case MsgDlgType::Information:
        return {"Information", QMessageBox::Information};
    case MsgDlgType::Confirmation:
        // Confirmation shares the final return, which also covers a value outside the enum.
        break;
    }
    return {"Confirm", QMessageBox::Question};
}

struct ButtonLook {
    MsgDlgButton button;
    const char* text;
    QMessageBox::ButtonRole role;
    int result;
};

// In the order the buttons stand in the box.
constexpr std::array<ButtonLook, 4> kButtons{{
    {mbYes, "&Yes", QMessageBox::YesRole, mrYes},
    {mbNo, "&No", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel},
}};

}  // namespace

void ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

int MessageDlg(const QString& text, MsgDlgType type, unsigned buttons, int /*helpContext*/)
{
    const TypeLook look = lookOf(type);
    QMessageBox box(look.icon, QString::fromLatin1(look.caption), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // A mask with none of the four known bits would leave `added` empty, and front() below needs
    // an element.
    if ((buttons & (mbYes | mbNo | mbOK | mbCancel)) == 0)
        buttons = mbOK;

    struct Added {
        QPushButton* widget;
        int result;
    };
    std::vector<Added> added;
    for (const ButtonLook& look : kButtons)
        if (buttons & look.button)
            added.push_back({box.addButton(QString::fromLatin1(look.text), look.role), look.result});
    box.setDefaultButton(added.front().widget);

    // Escape and the close box: the most cautious answer on offer.
    const Added* escape = &added.front();
    // Later matches overwrite earlier ones, so the list runs from weakest to strongest: with Yes,
    // No and Cancel, `escape` starts at Yes, moves to No and ends at Cancel. Yes on its own stays
    // the escape button.
    for (const int cautious : {mrOk, mrNo, mrCancel})
        for (const Added& button : added)
            if (button.result == cautious)
                escape = &button;
    box.setEscapeButton(escape->widget);

    box.exec();
    for (const Added& button : added)
        if (box.clickedButton() == button.widget)
            return button.result;
    return escape->result;
}

}  // namespace platform
