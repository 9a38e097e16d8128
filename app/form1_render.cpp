// Composing the working picture: clean picture, frame, caption text.
#include "app/form1.h"
#include "app/form1_state.h"
#include "core/codepage.h"
#include "platform/edit.h"
#include "platform/image_control.h"
#include "render/caption_cache.h"
#include "render/caption_style.h"
#include "render/text_metrics.h"

#include <QComboBox>

namespace {
std::string captionBytes(const QString& text, platform::CodePage codePage)
{
    return platform::toCodePage(text.toUtf8().toStdString(), codePage);
}

// Everything a caption puts into a picture, with its first cell at (x, y).
void paintCaption(render::CaptionCache& cache, platform::Canvas& canvas, int x, int y, const platform::LogFont& font,
                  platform::ColorRef colour, const QString& text, const render::CaptionStyle& style, int height)
{
    canvas.setFont(font);
    canvas.setTextColor(colour);
    cache.draw(canvas, x, y, text, style, height);
}
}  // namespace

void TForm1::CopyCleanPicture()
{
    if (!BackImage)
        return;
    platform::Canvas& canvas = Image1->canvas();
    const QRect drawn = canvas.drawnArea();
    if (!drawn.isEmpty())
        canvas.Draw(0, 0, BackImage->picture(), drawn);
    canvas.forgetDrawnArea();
    // The frame was drawn since the last copy, so it is gone with the rest.
    state_->Frameless.clear();
    Image1->clearFrameMark();
}

void TForm1::DrawFrame(int left, int top, int right, int bottom)
{
    platform::Canvas& canvas = Image1->canvas();
    if (const platform::Bitmap* picture = canvas.target())
        state_->Frameless.keepBefore(*picture, canvas.outlineArea(left, top, right, bottom));
    canvas.pen.style = platform::PenStyle::Solid;
    canvas.brush.style = platform::BrushStyle::Clear;
    canvas.pen.mode = platform::PenMode::Copy;
    canvas.pen.color = platform::clRed;
    canvas.Rectangle(left, top, right, bottom);
    canvas.pen.style = platform::PenStyle::Dot;
    canvas.pen.color = platform::clWhite;
    canvas.Rectangle(left, top, right, bottom);
    // A scaled view shows the frame again over the picture, at window pixels.
    Image1->setFrameMark({left, top, right, bottom});
}

void TForm1::RestoreAndFrame()
{
    if (!BackImage)
        return;
    CopyCleanPicture();
    DrawFrame(BoxLeft, BoxTop, BoxRight, BoxBottom);
}

platform::LogFont TForm1::CaptionFont(int height) const
{
    return render::captionFont(ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString(), height);
}

void TForm1::DrawCaption(int x, int y, int height)
{
    const platform::LogFont font = CaptionFont(height);
    const QString text = Edit1->text();
    const render::CaptionStyle style{state_->OutlineOn, state_->ShadowOn, state_->OutlineColor};
    paintCaption(state_->Captions, Image1->canvas(), x, y, font, TextColor, text, style, height);
    // Under the frame the caption goes into the frameless pixels as well, the
    // same layers: rendered again on the small copy, glyphs beyond its edge
    // would be cut off and their shadow with them.
    if (!state_->Frameless.isEmpty())
        if (std::optional<render::PaintedCaption> painted = state_->Captions.lastPainted())
            state_->Frameless.addCaption(std::move(*painted));
    Image1->updateChanged();
}

platform::Bitmap TForm1::SavedPicture() const
{
    return state_->Frameless.withoutFrame(Image1->picture());
}

int TForm1::CaptionTextWidth()
{
    return Image1->canvas().TextWidth(Edit1->text());
}

int TForm1::CharCount(const QString& text) const
{
    const platform::CodePage codePage = platform::activeCodePage();
    return platform::charCount(captionBytes(text, codePage), codePage);
}

std::optional<std::int32_t> TForm1::CharSize(const QString& text, int width) const
{
    const platform::CodePage codePage = platform::activeCodePage();
    return render::charSize(captionBytes(text, codePage), width, codePage);
}
