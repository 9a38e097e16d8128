#pragma once

#include <QFont>
#include <QString>
#include <cstdint>

namespace platform {

inline constexpr std::uint8_t kDefaultCharset = 1;
inline constexpr int kNormalWeight = 400;

// A logical font: what a caller asks for; fontFor() finds the real font.
// height > 0: the character cell (ascent + descent) in pixels;
// height < 0: the em height in pixels; height == 0: the default size.
struct LogFont {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t weight = kNormalWeight;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charSet = kDefaultCharset;
    QString faceName;  // kept whole; empty lets the font mapper choose

    friend bool operator==(const LogFont&, const LogFont&) = default;
};

// Cell height used for height 0.
inline constexpr int kDefaultCellHeight = 16;
// Larger requests are drawn at this size: far beyond any picture's use, and it
// keeps absurd heights from a drag from reaching the rasteriser.
inline constexpr int kMaxFontPixels = 16384;

// The QFont for a logical font. For a positive height the pixel size is chosen
// so that ascent + descent equals the height (as close as the face allows).
QFont fontFor(const LogFont& logFont);

// Pixel size whose cell height (ascent + descent) is as close as possible to
// cellHeight without exceeding it; at least 1.
int pixelSizeForCellHeight(const QString& family, int cellHeight);

}  // namespace platform
