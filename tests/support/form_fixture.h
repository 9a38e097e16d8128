#pragma once

#include "platform/application.h"
#include "tests/support/form_probe.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace testing_support {

// The main window created and shown the way the program starts it (constructor,
// FormCreate, show with FormShow), on the offscreen platform. Link pc_test_form.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<FormProbe>();
        Form1 = form.get();
        platform::runHandler([this] { form->FormCreate(); });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override
    {
        if (form && form->isVisible())
            form->close();
        form.reset();
        Form1 = nullptr;
    }

    std::unique_ptr<FormProbe> form;
};

}  // namespace testing_support
