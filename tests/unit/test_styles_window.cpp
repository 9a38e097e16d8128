// Caption styles, the remembered settings and the inserted photo details on
// the real window, offscreen: the menu 文字, the settings file as each change
// writes it, a style applied by hand and by the open command, and a damaged
// settings file.
#include "caption/box_geometry.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "platform/edit.h"
#include "platform/image_control.h"
#include "styles/settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_command_fixture.h"
#include "tests/support/jpeg_metadata.h"
#include "tests/support/modal_answers.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using caption::Box;
using testing_support::pressInBox;
using testing_support::SeenBox;
using testing_support::typeAnswer;
using testing_support::typeName;

const QString kYes = QStringLiteral("&Yes");
const QString kNo = QStringLiteral("&No");

// Dialogs are modal, so their answers are queued before the action that opens them is triggered.
// Checks on saved settings load the file again and do not look at the window's memory, so they
// show what was really written.
class StylesWindow : public testing_support::FileCommandTest {
protected:
    QString settingsPath() const { return styles::settingsPath(); }

    styles::Loaded savedSettings() const { return styles::loadSettings(settingsPath()); }

    // The item of that text in a submenu, or null.
    static QAction* item(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    static QStringList texts(QMenu* menu)
    {
        QStringList list;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                list << action->text();
        return list;
    }

    void saveStyle(const QString& name, std::vector<Answer> more = {})
    {
        // The first answer types the name into the save dialog; more holds the answers for what
        // follows it, such as the question about replacing a style. The order in the vector is the
        // order in which the dialogs come.
        std::vector<Answer> answers{typeAnswer(name)};
        answers.insert(answers.end(), more.begin(), more.end());
        answerInTurn(std::move(answers));
        form->SaveStyle1->trigger();
    }

    // The box at the lower right of the built-in picture, as a user leaves it.
    void boxToLowerRight()
    {
        // NudgeBox takes a distance, not a position. From a box at 100, 80 the move is 400 and
        // 260. The two checks make sure that nothing, such as the picture's edge, cut it short.
        form->NudgeBox(500 - form->BoxLeft, 340 - form->BoxTop);
        ASSERT_EQ(form->BoxLeft, 500);
        ASSERT_EQ(form->BoxTop, 340);
    }

    // The open command with its dialog, answering the question about the
    // changed caption first when it comes.
    void openThroughTheDialog(const QString& path)
    {
        std::vector<Answer> answers;
        // The question comes before the file dialog, and only if the caption has changed. An
        // answer queued without need would meet the file dialog instead, and the later ones would
        // be out of step.
        if (form->HasUnsavedChanges())
            answers.push_back(pressInBox(testing_support::kDiscard));
        answers.push_back(typeName(path));
        answerInTurn(std::move(answers));
        form->N1->trigger();
    }

    Box box() const { return {form->BoxLeft, form->BoxTop, form->BoxRight, form->BoxBottom}; }

    // A new window as the next start of the program makes it.
    void restart()
    {
        // The old window is gone before the new one is made, so that the choices come back through
        // the settings file and not from the old object. Form1 is set again before FormCreate
        // runs, because the old pointer dies with reset().
        form->close();
        form.reset();
        form = std::make_unique<testing_support::FormProbe>();
        Form1 = form.get();
        platform::runHandler([this] { form->FormCreate(); });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QString writeBmp(const QString& name, int width, int height)
    {
        const QString path = dir.file(name);
        writeFileBytes(path, bytesAsString(files::encodeBmp(testing_support::makeTestPicture(width, height))));
        return path;
    }
};

TEST_F(StylesWindow, TextMenuGainsTheStyleItemsAndInsertInOrder)
{
    // Separators are left out, so the test fixes the order of the items but not their grouping.
    QList<QAction*> items;
    for (QAction* action : form->Text1->actions())
        if (!action->isSeparator())
            items << action;
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items[0], form->Outline1);
    EXPECT_EQ(items[1], form->Shadow1);
    EXPECT_EQ(items[2], form->OutlineColor1);
    EXPECT_EQ(items[3], form->SaveStyle1);
    EXPECT_EQ(items[4], form->ApplyStyle1->menuAction());
    EXPECT_EQ(items[5], form->DeleteStyle1->menuAction());
    EXPECT_EQ(items[6], form->ApplyOnOpen1->menuAction());
    EXPECT_EQ(items[7], form->Insert1->menuAction());
    EXPECT_EQ(form->SaveStyle1->text(), QStringLiteral("儲存樣式…"));
    EXPECT_EQ(form->ApplyStyle1->title(), QStringLiteral("套用樣式"));
    EXPECT_EQ(form->DeleteStyle1->title(), QStringLiteral("刪除樣式"));
    EXPECT_EQ(form->ApplyOnOpen1->title(), QStringLiteral("開啟圖片時套用"));
    EXPECT_EQ(form->Insert1->title(), QStringLiteral("插入"));
    EXPECT_EQ(texts(form->Insert1), (QStringList{"拍攝日期", "拍攝時間", "相機", "檔名"}));

    // Nothing saved yet: nothing to apply or delete, and 不套用 chosen.
    EXPECT_FALSE(form->ApplyStyle1->menuAction()->isEnabled());
    EXPECT_FALSE(form->DeleteStyle1->menuAction()->isEnabled());
    EXPECT_EQ(texts(form->ApplyOnOpen1), QStringList{"不套用"});
    EXPECT_TRUE(item(form->ApplyOnOpen1, "不套用")->isChecked());
    // The built-in picture has no file, so nothing to insert.
    for (const QAction* insert : form->Insert1->actions()) {
        EXPECT_FALSE(insert->isEnabled()) << insert->text().toStdString();
        EXPECT_EQ(insert->toolTip(), QStringLiteral("目前的圖片沒有這項資訊"));
    }
    // A QMenu does not show the tooltips of its actions unless told to, so without this switch the
    // reason why an item is grey would stay hidden.
    EXPECT_TRUE(form->Insert1->toolTipsVisible());
    // A first start writes nothing.
    EXPECT_FALSE(QFile::exists(settingsPath()));
}

TEST_F(StylesWindow, ViewAndLocationChoicesAreWrittenAtOnceAndComeBackAtTheNextStart)
{
    form->FitWindow1->trigger();
    ASSERT_TRUE(QFile::exists(settingsPath()));
    EXPECT_TRUE(savedSettings().settings.fitWindow);
    form->LeaveOutLocation1->trigger();
    EXPECT_TRUE(savedSettings().settings.removeLocation);
    // Saving the second choice must keep the first. Writing the new value over fresh defaults
    // would lose fitWindow here.
    EXPECT_TRUE(savedSettings().settings.fitWindow);

    restart();
    EXPECT_TRUE(form->FitWindow1->isChecked());
    EXPECT_FALSE(form->ActualSize1->isChecked());
    EXPECT_TRUE(form->LeaveOutLocation1->isChecked());

    form->ActualSize1->trigger();
    form->LeaveOutLocation1->trigger();
    // Both choices are switched back through the menu, and the file then reads as equal to the
    // defaults. The restart after it shows that choices switched off again come back as off.
    EXPECT_EQ(savedSettings().settings, styles::Settings{});
    restart();
    EXPECT_TRUE(form->ActualSize1->isChecked());
    EXPECT_FALSE(form->LeaveOutLocation1->isChecked());
}

TEST_F(StylesWindow, ASavedStyleKeepsTheLookAndPlaceAndApplyingItIsOneUndoStep)
{
    boxToLowerRight();
    form->Outline1->trigger();
    form->Shadow1->trigger();
    const Box styled = box();
    saveStyle(QStringLiteral("右下"));

    const styles::Loaded saved = savedSettings();
    ASSERT_FALSE(saved.problem);
    ASSERT_EQ(saved.settings.styles.size(), 1u);
    const styles::Style& style = saved.settings.styles[0];
    EXPECT_EQ(style.name, QStringLiteral("右下"));
    EXPECT_EQ(style.placement.anchor, styles::Anchor::BottomRight);
    // The height is stored as a fraction of the built-in picture's 404 pixels. A box 28 pixels
    // high, as from 80 to 108, gives 28 / 404, about 0.0693.
    EXPECT_DOUBLE_EQ(style.placement.height, double(caption::boxHeight(styled)) / 404);
    EXPECT_TRUE(style.outline);
    EXPECT_TRUE(style.shadow);
    EXPECT_EQ(style.colour, form->TextColor);
    EXPECT_EQ(texts(form->ApplyStyle1), QStringList{"右下"});
    EXPECT_EQ(texts(form->DeleteStyle1), QStringList{"右下"});
    EXPECT_EQ(texts(form->ApplyOnOpen1), (QStringList{"不套用", "右下"}));

    // Back to the start, then the style in one step: the same height, right
    // and bottom edges, the width fitted to the text as a release fits it.
    while (form->Undo1->isEnabled())
        form->Undo1->trigger();
    const Box start = box();
    ASSERT_NE(start, styled);
    ASSERT_FALSE(form->Outline1->isChecked());
    item(form->ApplyStyle1, "右下")->trigger();
    // The right edge is the anchored one, so it stays when the width is fitted to the text, and
    // the left edge gives way: a box ending at 600 with text 90 wide starts at 510.
    EXPECT_EQ(box(), (Box{styled.right - form->CaptionTextWidth(), styled.top, styled.right, styled.bottom}));
    const Box applied = box();
    EXPECT_TRUE(form->Outline1->isChecked());
    EXPECT_TRUE(form->Shadow1->isChecked());
    // One undo takes back the place and the outline together, and no step is left after it. If the
    // style were recorded change by change, Undo1 would still be enabled.
    form->Undo1->trigger();
    EXPECT_EQ(box(), start);
    EXPECT_FALSE(form->Outline1->isChecked());
    EXPECT_FALSE(form->Undo1->isEnabled());
    form->Redo1->trigger();
    EXPECT_EQ(box(), applied);
    EXPECT_TRUE(form->Outline1->isChecked());

    // Applied again it changes nothing, so it is no step either.
    item(form->ApplyStyle1, "右下")->trigger();
    EXPECT_EQ(box(), applied);
    // A step recorded for the second application would be undone first and leave the box at
    // applied. Reaching start shows that there was none.
    form->Undo1->trigger();
    EXPECT_EQ(box(), start);
}

TEST_F(StylesWindow, AnExistingNameIsReplacedOnlyWhenTheUserSaysSo)
{
    saveStyle("s");
    boxToLowerRight();
    SeenBox question;
    // Pressing No must leave the style as first saved, at the top left, although the box now
    // stands at the lower right. The anchor therefore tells which of the two savings is in the
    // file.
    saveStyle("s", {pressInBox(kNo, &question)});
    EXPECT_EQ(question.text, QStringLiteral("樣式「s」已存在，是否取代？"));
    EXPECT_EQ(savedSettings().settings.styles.at(0).placement.anchor, styles::Anchor::TopLeft);
    saveStyle("s", {pressInBox(kYes)});
    ASSERT_EQ(savedSettings().settings.styles.size(), 1u);
    EXPECT_EQ(savedSettings().settings.styles.at(0).placement.anchor, styles::Anchor::BottomRight);
    // A cancelled name saves nothing.
    answerInTurn({testing_support::cancelDialog()});
    form->SaveStyle1->trigger();
    EXPECT_EQ(savedSettings().settings.styles.size(), 1u);
}

TEST_F(StylesWindow, EveryPictureTheOpenCommandOpensGetsTheChosenStyle)
{
    boxToLowerRight();
    form->Outline1->trigger();
    const Box onBuiltIn = box();
    saveStyle("角落");
    item(form->ApplyOnOpen1, "角落")->trigger();
    EXPECT_EQ(savedSettings().settings.applyOnOpen, QStringLiteral("角落"));
    EXPECT_TRUE(item(form->ApplyOnOpen1, "角落")->isChecked());
    EXPECT_FALSE(item(form->ApplyOnOpen1, "不套用")->isChecked());
    form->Outline1->trigger();  // off again: the style brings it back

    struct Picture {
        int width, height;
    };
    // The first picture is three times the built-in one both ways; the second is upright, with
    // factors of about 1.304 across and 3.960 down. A bottom edge at 368 goes to 1104 and to about
    // 1457.4, so mixing up the two factors shows on the second picture.
    for (const Picture picture : {Picture{2070, 1212}, Picture{900, 1600}}) {
        SCOPED_TRACE(picture.width);
        const QString path = writeBmp(QStringLiteral("big%1.bmp").arg(picture.width), picture.width, picture.height);
        openThroughTheDialog(path);
        ASSERT_EQ(form->Image1->picture().width(), picture.width);

        // The same relative height and lower right corner, within a pixel.
        const double sx = double(picture.width) / 690;
        const double sy = double(picture.height) / 404;
        EXPECT_LE(std::abs(caption::boxHeight(box()) - caption::boxHeight(onBuiltIn) * sy), 1.0);
        EXPECT_LE(std::abs(form->BoxRight - onBuiltIn.right * sx), 1.0);
        EXPECT_LE(std::abs(form->BoxBottom - onBuiltIn.bottom * sy), 1.0);
        EXPECT_TRUE(form->Outline1->isChecked());
        // Part of opening: nothing to undo, nothing unsaved.
        EXPECT_FALSE(form->Undo1->isEnabled());
        EXPECT_FALSE(form->HasUnsavedChanges());
        const Box opened = box();
        item(form->ApplyStyle1, "角落")->trigger();
        EXPECT_EQ(box(), opened);
    }

    // The choice lasts, and deleting the style ends it.
    restart();
    EXPECT_TRUE(item(form->ApplyOnOpen1, "角落")->isChecked());
    // Deleting the style that is chosen for opening also clears that choice, in the file and in
    // the menu.
    item(form->DeleteStyle1, "角落")->trigger();
    EXPECT_TRUE(savedSettings().settings.styles.empty());
    EXPECT_TRUE(savedSettings().settings.applyOnOpen.isEmpty());
    EXPECT_EQ(texts(form->ApplyOnOpen1), QStringList{"不套用"});
    EXPECT_TRUE(item(form->ApplyOnOpen1, "不套用")->isChecked());
    // Twice the built-in size. The box is back at 100, 80 with its bottom at 108, not scaled, so
    // no style was applied. The right edge is taken from the window itself, as it depends on the
    // width of the text.
    const QString path = writeBmp("after.bmp", 1380, 808);
    openThroughTheDialog(path);
    EXPECT_EQ(box(), (Box{100, 80, form->BoxRight, 108}));
}

// A settings file that cannot be used, in place before the window starts.
class DamagedSettingsWindow : public StylesWindow {
protected:
    // Runs before the window is made. The message about the file comes with the window's start, so
    // its answer has to be queued here, and the folder must exist before the file can be written.
    void BeforeForm() override
    {
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        writeFileBytes(settingsPath(), kDamaged);
        answerInTurn({pressInBox("OK", &seen)});
    }
    static constexpr const char* kDamaged = "{\"styles\": [ {\"name\": ";
    SeenBox seen;
};

TEST_F(DamagedSettingsWindow, IsToldOnceKeptAsBadAndTheProgramGoesOnWithDefaults)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.text.isEmpty(); }, 5000));
    EXPECT_TRUE(seen.text.contains(settingsPath() + ".bad")) << seen.text.toStdString();
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("設定檔無法讀取")));
    EXPECT_FALSE(QFile::exists(settingsPath()));
    EXPECT_EQ(testing_support::readFileBytes(settingsPath() + ".bad"), std::string(kDamaged));
    EXPECT_TRUE(form->ActualSize1->isChecked());
    EXPECT_EQ(texts(form->ApplyOnOpen1), QStringList{"不套用"});

    // The next change writes a sound file beside the kept one.
    form->FitWindow1->trigger();
    EXPECT_TRUE(savedSettings().settings.fitWindow);
    EXPECT_FALSE(savedSettings().problem);
    EXPECT_EQ(testing_support::readFileBytes(settingsPath() + ".bad"), std::string(kDamaged));
    // Told once: the next start finds a good file and says nothing.
    seen = {};
    restart();
    // Gives a late message time to appear, so that the empty text really means that none was
    // shown.
    QTest::qWait(100);
    EXPECT_TRUE(seen.text.isEmpty());
    EXPECT_TRUE(form->FitWindow1->isChecked());
}

// ---- 插入 ----

struct InsertCase {
    const char* name;
    enum Kind { ExifJpeg, PlainJpeg, Bmp } kind;
    // The date and time are the texts expected in the field, exactly as the items insert them.
    const char* date;
    const char* time;
    const char* camera;  // "" for a greyed item
};

class Inserts : public StylesWindow, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(Inserts, PutTheDetailAtTheCursorAndGiveTheFieldTheFocus)
{
    const InsertCase& c = GetParam();
    const platform::Bitmap picture = testing_support::makeTestPicture(64, 48);
    const std::string plain = bytesAsString(files::encodeJpeg(picture));
    QString path;
    switch (c.kind) {
    case InsertCase::ExifJpeg:
        path = dir.file("shot.jpg");
        writeFileBytes(path,
                       testing_support::withExif(plain, testing_support::exifBytes(testing_support::cameraExif(1))));
        break;
    case InsertCase::PlainJpeg:
        path = dir.file("shot.jpg");
        writeFileBytes(path, plain);
        break;
    case InsertCase::Bmp: path = writeBmp("shot.bmp", 64, 48); break;
    }
    // Without Exif the date is the file's own.
    {
        // The time is set after the writing, which itself changes the modification time, and
        // before the picture is opened. QFile sets a time on an open file only, and ReadWrite
        // leaves the content in place.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The single-digit hour and minute show the padding: 8:07:06 has to appear as 08:07,
        // without its seconds.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 2, 29), QTime(8, 7, 6)), QFileDevice::FileModificationTime));
    }
    form->OpenPictureFile(path);

    const QString fileName = QFileInfo(path).fileName();
    const struct {
        QAction* item;
        QString detail;
    } expected[] = {{form->InsertDate1, c.date},
                    {form->InsertTime1, c.time},
                    {form->InsertCamera1, c.camera},
                    {form->InsertFileName1, fileName}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.item->text().toStdString());
        EXPECT_EQ(e.item->isEnabled(), !e.detail.isEmpty());
        if (e.detail.isEmpty())
            continue;
        // The cursor at 1 lies between the brackets, so 2023-05-17 must give [2023-05-17]. An
        // insertion at the end, or one that replaced the text, would look different.
        form->Edit1->setText("[]");
        form->Edit1->setCursorPosition(1);
        // The focus first goes to the window, so that finding it on the field afterwards is the
        // work of the item.
        form->setFocus();
        e.item->trigger();
        EXPECT_EQ(form->Edit1->text(), "[" + e.detail + "]");
        EXPECT_TRUE(form->Edit1->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == form->Edit1; }, 2000));
    }
}

// All three files get the same modification time in 2024, yet the first row expects the date and
// time of its Exif block, so Exif wins over the file's own time. Without Exif there is no camera
// name and that item is grey.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutExif, Inserts,
                         ::testing::Values(InsertCase{"ExifJpeg", InsertCase::ExifJpeg, "2023-05-17", "14:03",
                                                      "Testmaker Phone 7"},
                                           InsertCase{"PlainJpeg", InsertCase::PlainJpeg, "2024-02-29", "08:07", ""},
                                           InsertCase{"Bmp", InsertCase::Bmp, "2024-02-29", "08:07", ""}),
                         [](const ::testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.name); });

}  // namespace
