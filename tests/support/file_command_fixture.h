#pragma once

// The window's file commands as the tests drive them: the window with its
// beeps and error boxes noted and a folder for the test's files, and the
// texts of the questions and messages about files. Link pc_test_form.
#include "core/bitmap.h"
#include "platform/application.h"
#include "platform/beep.h"
#include "platform/image_control.h"
#include "tests/support/form_fixture.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_support.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

inline const QString kWrongFormat = QString::fromUtf8("非正確檔案格式?");
inline const QString kOverwrite = QString::fromUtf8("檔案已存在，是否覆蓋？");
inline const QString kSaveChanges = QString::fromUtf8("是否儲存變更？");
inline const QString kSave = QString::fromUtf8("儲存");
inline const QString kDiscard = QString::fromUtf8("不儲存");
inline const QString kCancel = QString::fromUtf8("取消");
inline constexpr platform::ColorRef kBlue = 0xFF0000;  // 0x00BBGGRR

inline std::string bytesAsString(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class FileCommandTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        platform::setBeepObserver([this](unsigned frequency, unsigned duration) {
            heardBeep(frequency, duration);
            ++beeps;
        });
        platform::Application::setExceptionObserver([this](const QString& message) { errors << message; });
    }

    void TearDown() override
    {
        platform::setBeepObserver({});
        platform::Application::setExceptionObserver({});
        FormTest::TearDown();
    }

    // Each beep, before it is counted.
    virtual void heardBeep(unsigned /*frequency*/, unsigned /*duration*/) {}

    struct State {
        platform::Bitmap working;
        platform::Bitmap clean;
        QString title;
        platform::ColorRef colour;
        bool operator==(const State&) const = default;
    };
    State state() const
    {
        return {form->Image1->picture(), form->BackImage->picture(), form->windowTitle(), form->TextColor};
    }

    TempDir dir;
    int beeps = 0;
    QStringList errors;
};

}  // namespace testing_support

// What the file-command test programs name without their namespace.
using platform::Bitmap;
using platform::PixelFormat;
using testing_support::Answer;
using testing_support::answerInTurn;
using testing_support::answerNextModal;
using testing_support::bytesAsString;
using testing_support::cancelDialog;
using testing_support::kBlue;
using testing_support::kCancel;
using testing_support::kDiscard;
using testing_support::kOverwrite;
using testing_support::kSave;
using testing_support::kSaveChanges;
using testing_support::kWrongFormat;
using testing_support::makeTestPicture;
using testing_support::pressInBox;
using testing_support::readFileBytes;
using testing_support::samePixels;
using testing_support::SeenBox;
using testing_support::TempDir;
using testing_support::typeName;
using testing_support::writeFileBytes;
