#pragma once

#include "caption/box_geometry.h"
#include "core/bitmap.h"
#include "platform/image_control.h"
#include "platform/panel.h"
#include "platform/shape.h"
#include "tests/support/form_fixture.h"
#include "tests/support/form_probe.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace testing_support {

// The window fixture with a second window beside it, where the tests compose
// the pictures they expect the long way; and the mouse as the user moves it
// over the first. Link pc_test_form.
class ReferenceWindowTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        reference = std::make_unique<FormProbe>();
        reference->FormCreate();
        reference->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(reference.get()));
    }

    void TearDown() override
    {
        if (reference)
            reference->close();
        reference.reset();
        FormTest::TearDown();
    }

    // Gives both windows a new picture, as opening a file does.
    void usePicture(const platform::Bitmap& picture)
    {
        for (FormProbe* window : {form.get(), reference.get()}) {
            window->Image1->setPicture(picture);
            window->BackImage->setPicture(picture);
        }
        form->RedrawSelected();
    }

    // The working picture composed the long way, on the reference window: the
    // whole clean picture copied, then the frame (selected look), then the
    // caption at the box.
    platform::Bitmap fromScratch(bool framed)
    {
        FormProbe& r = *reference;
        r.Edit1->setText(form->Edit1->text());
        r.ComboBox1->setCurrentIndex(form->ComboBox1->currentIndex());
        r.TextColor = form->TextColor;
        r.Image1->canvas().Draw(0, 0, r.BackImage->picture());
        const caption::Box b = box();
        if (framed)
            r.DrawFrame(b.left, b.top, b.right, b.bottom);
        r.DrawCaption(b.left, b.top, caption::boxHeight(b));
        return r.Image1->picture();
    }

    caption::Box box() const { return {form->BoxLeft, form->BoxTop, form->BoxRight, form->BoxBottom}; }
    QString statusLine() const { return form->StatusPanels[0]->text(); }
    QWindow* window() const { return form->windowHandle(); }

    // The window point of a point inside handle i.
    QPoint onHandle(int i, int x = 3, int y = 3) const
    {
        return form->Shap[std::size_t(i)]->mapTo(form.get(), QPoint(x, y));
    }

    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mousePress(window(), button, {}, at); }
    void moveTo(QPoint at) { QTest::mouseMove(window(), at); }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(window(), button, {}, at);
    }
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        press(at, button);
        release(at, button);
    }
    void doubleClick(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseDClick(window(), button, {}, at);
    }

    std::unique_ptr<FormProbe> reference;
};

}  // namespace testing_support
