#pragma once

#include "platform/application.h"
#include "platform/image_control.h"
#include "platform/shape.h"
#include "styles/settings.h"
#include "tests/support/form_probe.h"

#include <QFile>

#include <QPoint>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace testing_support {

struct HandleState {
    bool visible;
    QPoint place;
    friend bool operator==(const HandleState&, const HandleState&) = default;
};

// The main window created and shown the way the program starts it (constructor,
// FormCreate, show with FormShow), on the offscreen platform. Link pc_test_form.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts as a first start: what an earlier test in this
        // program chose is not remembered.
        QFile::remove(styles::settingsPath());
        QFile::remove(styles::settingsPath() + ".bad");
        BeforeForm();
        form = std::make_unique<FormProbe>();
        Form1 = form.get();
        platform::runHandler([this] { form->FormCreate(); });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Runs before the window is made, for a test's own settings file.
    virtual void BeforeForm() {}

    void TearDown() override
    {
        if (form && form->isVisible())
            form->close();
        form.reset();
        Form1 = nullptr;
    }

    // Whether all eight handles show, or none does.
    bool handlesShown() const
    {
        for (platform::Shape* handle : form->Shap)
            if (!handle->isVisible())
                return false;
        return true;
    }
    bool handlesHidden() const
    {
        for (platform::Shape* handle : form->Shap)
            if (handle->isVisible())
                return false;
        return true;
    }

    // The working picture, and the clean one it is drawn from.
    const platform::Bitmap& picture() const { return form->Image1->picture(); }
    const platform::Bitmap& clean() const { return form->BackImage->picture(); }

    std::vector<HandleState> handles() const
    {
        std::vector<HandleState> states;
        for (const platform::Shape* handle : form->Shap)
            states.push_back({handle->isVisible(), handle->pos()});
        return states;
    }

    std::unique_ptr<FormProbe> form;
};

}  // namespace testing_support
