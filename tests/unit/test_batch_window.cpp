// A batch's output is what the window saves after opening the same photo
// and applying the same style to the same caption.
#include "batch/batch_job.h"
#include "batch/caption_tokens.h"
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "files/metadata.h"
#include "platform/edit.h"
#include "styles/settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_command_fixture.h"
#include "tests/support/jpeg_metadata.h"
#include "tests/support/jpeg_tools.h"
#include "tests/support/modal_answers.h"
#include "tests/support/picture_makers.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

using testing_support::bytesAsString;
using testing_support::readFileBytes;
using testing_support::typeName;
using testing_support::writeFileBytes;

// Built in one function because the two paths receive it separately: BeforeForm saves it for the
// window, and the test hands it directly to the batch job. If the two copies differed, the
// comparison would fail for a reason that has nothing to do with either path.
styles::Style stampStyle()
{
    styles::Style style;
    style.name = QStringLiteral("Stamp");
    style.face = QStringLiteral("DejaVu Sans");
    style.colour = 0x20C0FF;
    style.outline = true;
    style.outlineColour = 0x400000;
    style.shadow = true;
    style.placement = {0.08, styles::Anchor::BottomRight, -0.04, -0.05};
    return style;
}

struct SameCase {
    const char* name;
    const char* input;
    // The file name expected from both paths. It differs from the input for PNG, where p.png comes
    // out as p.jpg.
    const char* output;
    // Sets the batch option and also picks the window's save action, SaveKeepingBlocks1 or N2, so
    // both sides save in the same way.
    bool keepQuality;
};

class SameAsTheWindow : public testing_support::FileCommandTest, public testing::WithParamInterface<SameCase> {
protected:
    void BeforeForm() override
    {
        // The style goes through the settings file because the test later searches the ApplyStyle1
        // menu for an action with the text Stamp.
        styles::Settings settings;
        settings.styles.push_back(stampStyle());
        styles::saveSettings(styles::settingsPath(), settings);
    }
};

TEST_P(SameAsTheWindow, ForEachKindOfPhoto)
{
    const QString name = QString::fromUtf8(GetParam().input);
    const platform::Bitmap source = testing_support::makeNoisyPhoto(360, 270);
    // The extension of the input name picks the encoder. Just the JPEG gets Exif data for the
    // date, time and camera tokens to draw on.
    std::string bytes;
    if (name.endsWith(".bmp"))
        bytes = bytesAsString(files::encodeBmp(source));
    else if (name.endsWith(".png"))
        bytes = bytesAsString(testing_support::makePng(testing_support::blockPicture(360, 270, 3, 8)));
    else
        bytes = testing_support::withExif(bytesAsString(files::encodeJpeg(source)),
                                          testing_support::exifBytes(testing_support::cameraExif(1)));
    // The results need folders of their own: for BMP and JPEG both paths write the input's file
    // name and would overwrite it or each other.
    ASSERT_TRUE(QDir().mkpath(dir.file("in")) && QDir().mkpath(dir.file("batch")) && QDir().mkpath(dir.file("window")));
    const QString input = dir.file("in/" + name);
    writeFileBytes(input, bytes);

    batch::JobSettings settings;
    settings.style = stampStyle();
    settings.caption = QStringLiteral("{date} {time} {camera} {name}");
    settings.outputDir = dir.file("batch");
    settings.keepQuality = GetParam().keepQuality;
    const batch::JobResult result = batch::captionPhoto(input, settings, batch::InputFiles({input}));
    ASSERT_EQ(result.outcome, batch::JobResult::Outcome::Done) << result.reason.toStdString();
    ASSERT_TRUE(result.note.isEmpty()) << result.note.toStdString();

    // By hand: open, type the caption, apply the style, save.
    answerInTurn({typeName(input)});
    // trigger() runs directly connected handlers before it returns, so the answer for the file
    // dialog has to be queued first.
    form->N1->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    // The tokens are expanded before the text goes into the edit box. A BMP or PNG gets default
    // metadata here, which matches an input made without Exif.
    const files::ShotDetails shot =
        files::readShotDetails(name.endsWith(".jpg") ? files::readPhotoMetadata(data) : files::PhotoMetadata{});
    form->Edit1->setText(batch::fillCaptionText(settings.caption, shot, input));
    // Stays null when the menu has no such style, and the assertion after the loop then stops the
    // test before the pointer is used.
    QAction* apply = nullptr;
    for (QAction* action : form->ApplyStyle1->actions())
        if (action->text() == QStringLiteral("Stamp"))
            apply = action;
    ASSERT_NE(apply, nullptr);
    apply->trigger();
    const QString saved = dir.file("window/" + QString::fromUtf8(GetParam().output));
    answerInTurn({typeName(saved)});
    (GetParam().keepQuality ? form->SaveKeepingBlocks1 : form->N2)->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    EXPECT_EQ(QFileInfo(result.output).fileName(), QString::fromUtf8(GetParam().output));
    const std::string fromBatch = readFileBytes(result.output);
    const std::string byHand = readFileBytes(saved);
    // Two empty strings would compare equal, so an empty result has to stop the test here.
    ASSERT_FALSE(byHand.empty());
    if (name.endsWith(".bmp")) {
        EXPECT_TRUE(fromBatch == byHand) << "byte for byte";
        // Without this, two paths that both copied the input unchanged would pass.
        EXPECT_FALSE(fromBatch == bytes) << "with a caption";
    } else {
        // JPEG results are compared by decoded pixels, so differences outside the picture do not
        // count. The PNG case comes here too, since its output is a JPEG.
        const auto decode = [](const std::string& file) {
            return files::decodeJpeg(std::vector<std::uint8_t>(file.begin(), file.end()));
        };
        EXPECT_TRUE(decode(fromBatch) == decode(byHand));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SameAsTheWindow,
                         testing::Values(SameCase{"bmp", "p.bmp", "p.bmp", false},
                                         SameCase{"jpeg", "p.jpg", "p.jpg", false},
                                         SameCase{"jpeg_keeping_blocks", "p.jpg", "p.jpg", true},
                                         SameCase{"png", "p.png", "p.jpg", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
