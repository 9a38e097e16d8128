// The program's message boxes and its beep.
#include "platform/application.h"
#include "platform/beep.h"
#include "platform/messages.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using testing_support::answerNextModal;

namespace {

// Opens the program's message boxes for real and answers them from inside their modal loop, with a
// handler set before the call that opens the box. What a box showed is copied into plain values,
// so it can be compared after the box has closed. Answers are tested through buttons, keys and
// closing the window. The beep tests swap the sound for an observer, or let the real one run.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

SeenBox describe(QMessageBox* box)
{
    SeenBox seen;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* button : box->buttons())
        seen.buttons << button->text();
    // Sorted so that the checks do not depend on the order in which the box lists its buttons:
    // "&No" comes before "&Yes".
    seen.buttons.sort();
    if (box->defaultButton())
        seen.defaultButton = box->defaultButton()->text();
    return seen;
}

// Matches the whole text including the mnemonic mark, "&Yes" rather than "Yes", and returns null
// when none fits.
QAbstractButton* buttonWithText(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Runs `show` and notes the box it opens, answered with its default button.
SeenBox seenWhile(const std::function<void()>& show)
{
    SeenBox seen;
    answerNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A null here means that another kind of modal came up; the ASSERT leaves the handler and
        // not seenWhile.
        ASSERT_NE(box, nullptr);
        // Described before the click, which ends the box.
        seen = describe(box);
        box->defaultButton()->click();
    });
    show();
    return seen;
}

TEST(ShowMessage, PlainBoxWithOneOkButtonCaptionedWithTheTitle)
{
    const SeenBox seen = seenWhile([] { ShowMessage(QString::fromUtf8("非正確檔案格式?")); });
    // The program file's name as the application's title: "photocaption" in the tests.
    EXPECT_EQ(seen.caption, Application::instance()->Title());
    EXPECT_EQ(seen.caption, "photocaption");
    EXPECT_EQ(seen.text, QString::fromUtf8("非正確檔案格式?"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    EXPECT_EQ(seen.defaultButton, "OK");
}

TEST(MessageDlg, ConfirmationLooksAsAsked)
{
    int answer = 0;
    // Clicking the default button ends the call, so `answer` is set when seenWhile returns.
    const SeenBox seen = seenWhile([&] { answer = MessageDlg("Replace?", MsgDlgType::Confirmation, mbYes | mbNo, 0); });
    EXPECT_EQ(seen.caption, "Confirm");
    EXPECT_EQ(seen.text, "Replace?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, (QStringList{"&No", "&Yes"}));
    EXPECT_EQ(seen.defaultButton, "&Yes");
    EXPECT_EQ(answer, mrYes);
}

// Every way a Yes/No confirmation can end, and the answer it gives.
struct AnswerCase {
    const char* name;
    // Must end the box, or MessageDlg would not return.
    std::function<void(QMessageBox*)> act;
    int expected;
};

class MessageDlgAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(MessageDlgAnswer, GivesTheAnswer)
{
    answerNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Keyboard shortcuts reach only the active window.
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        GetParam().act(box);
    });
    EXPECT_EQ(MessageDlg("Replace?", MsgDlgType::Confirmation, mbYes | mbNo), GetParam().expected);
}

// With no Cancel button on offer, Escape and the close box both fall to No.
INSTANTIATE_TEST_SUITE_P(
    Ways, MessageDlgAnswer,
    ::testing::Values(
        AnswerCase{"yes_button", [](QMessageBox* box) { buttonWithText(box, "&Yes")->click(); }, mrYes},
        AnswerCase{"no_button", [](QMessageBox* box) { buttonWithText(box, "&No")->click(); }, mrNo},
        AnswerCase{"enter_is_yes", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, mrYes},
        AnswerCase{"escape_is_no", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, mrNo},
        AnswerCase{"close_box_is_no", [](QMessageBox* box) { box->close(); }, mrNo},
        AnswerCase{"alt_n_is_no", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_N, Qt::AltModifier); }, mrNo}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageDlg, EscapePrefersCancelWhenOffered)
{
    answerNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    // Here Escape has a Cancel to go to, and so no longer means No.
    EXPECT_EQ(MessageDlg("Go on?", MsgDlgType::Warning, mbYes | mbNo | mbCancel), mrCancel);
    answerNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    // OK is the sole button, so Escape gives its answer.
    EXPECT_EQ(MessageDlg("Done", MsgDlgType::Information, mbOK), mrOk);
}

TEST(Beep, ObserverHearsEveryBeepInsteadOfTheSpeaker)
{
    std::vector<std::pair<unsigned, unsigned>> heard;
    setBeepObserver([&](unsigned frequency, unsigned duration) { heard.emplace_back(frequency, duration); });
    Beep(2200, 50);
    Beep(440, 10);
    // The observer refers to the local `heard`, so it is removed before the test ends; a later
    // beep would otherwise write to a vector that is gone.
    setBeepObserver({});
    EXPECT_EQ(heard, (std::vector<std::pair<unsigned, unsigned>>{{2200, 50}, {440, 10}}));
}

TEST(Beep, ReturnsWithoutASoundDevice)
{
    // Without an observer the real path runs: the sound card when there is
    // one, otherwise the bell. Either way it comes back.
    Beep(2200, 50);
    // Reaching this line is the whole check.
    SUCCEED();
}

}  // namespace
