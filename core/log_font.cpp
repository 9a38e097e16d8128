/*
 * Turns a logical font into a QFont sized in pixels. A negative height gives the pixel size
 * directly, while positive and zero heights go through pixelSizeForCellHeight, which measures the
 * face and remembers the answer. Measuring and building both start from baseFont, so the size is
 * found with the same family and style strategy as the returned font; weight and italics are added
 * afterwards.
 */
#include "core/log_font.h"

#include <QFontMetrics>
#include <QHash>
#include <QPair>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

QFont baseFont(const QString& family)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

int cellHeightAt(const QString& family, int pixelSize)
{
    QFont font = baseFont(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

}  // namespace

int pixelSizeForCellHeight(const QString& family, int cellHeight)
{
    if (cellHeight <= 1)
        return 1;
    // Drags ask for the same sizes again and again; metrics lookups are not free.
    static QHash<QPair<QString, int>, int> cache;
    const auto key = qMakePair(family, cellHeight);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return found.value();

    constexpr int reference = 200;
    const int referenceCell = std::max(1, cellHeightAt(family, reference));
    // Scales from the measured reference: if 200 pixels give a cell of 232, a cell of 100 starts
    // the search at 86.
    int size = std::max(1, int(std::lround(double(cellHeight) * reference / referenceCell)));
    // Rounded metrics are not exactly linear: settle on the largest size that fits.
    while (size > 1 && cellHeightAt(family, size) > cellHeight)
        --size;
    while (cellHeightAt(family, size + 1) <= cellHeight)
        ++size;

    // Emptied before the insert, so the table holds at most 4097 entries.
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(key, size);
    return size;
}

QFont fontFor(const LogFont& logFont)
{
    QFont font = baseFont(logFont.faceName);
    // Taken in 64 bits because the lowest 32-bit height has no positive counterpart in 32 bits.
    const int magnitude = int(std::min<long long>(std::llabs(logFont.height), kMaxFontPixels));
    if (logFont.height > 0)
        font.setPixelSize(pixelSizeForCellHeight(logFont.faceName, magnitude));
    else if (logFont.height < 0)
        font.setPixelSize(std::max(1, magnitude));
    else
        font.setPixelSize(pixelSizeForCellHeight(logFont.faceName, kDefaultCellHeight));
    font.setWeight(logFont.weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(logFont.italic);
    font.setUnderline(logFont.underline);
    font.setStrikeOut(logFont.strikeOut);
    return font;
}

}  // namespace platform
