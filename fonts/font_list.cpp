/*
 * Keeps the faces sorted and computes what showing them needs: the start-up selection, the icon
 * and the drop-down's width. SortedFaceList changes its keys, entries and types together in add,
 * so one position is valid in all three.
 */
#include "fonts/font_list.h"

#include "fonts/font_enum.h"

#include "core/canvas.h"

#include <algorithm>

namespace fonts {

SortedFaceList::SortedFaceList(const QCollator& collator) : collator_(collator) {}

int SortedFaceList::add(const QString& name, int type)
{
    QCollatorSortKey key = collator_.sortKey(name);
    const auto place = std::upper_bound(keys_.cbegin(), keys_.cend(), key);
    // Taken before the insertion, which invalidates the iterator.
    const auto position = place - keys_.cbegin();
    keys_.insert(place, std::move(key));
    entries_.insert(position, name);
    types_.insert(position, QString::number(type));
    return int(position);
}

int preferredFaceIndex(const QStringList& entries)
{
    int chosen = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i] == kPreferredFace)
            return i;
        if (entries[i] == kFallbackFace)
            chosen = i;
    }
    return chosen;
}

int fontTypeAt(const QStringList* types, int index)
{
    if (!types || index < 0 || index >= types->size())
        return 0;
    bool ok = false;
    const int type = types->at(index).toInt(&ok);
    return ok ? type : 0;
}

int imageIndexForFontType(int type)
{
    switch (type) {
    case kTrueTypeFontType:
        return 1;
    case kRasterFontType:
        return 0;
    default:
        return -1;
    }
}

int emPixelsForPoints(int points, int dotsPerInch)
{
    // Adding half of 72 before the division rounds a positive size to nearest: 10 points at 96 dpi
    // give 996 / 72, so 13.
    return (points * dotsPerInch + 36) / 72;
}

int faceNameWidth(const QString& face, int emPixels)
{
    // Nothing is drawn: a canvas without a picture is enough to measure on.
    platform::Canvas scratch;
    platform::LogFont font;
    font.height = -emPixels;
    font.faceName = face;
    scratch.setFont(font);
    return scratch.TextWidth(face);
}

int dropDownWidth(int comboWidth, int widestEntry, int entryCount, int dropDownCount)
{
    // An exact fit needs no scroll bar: 8 entries with 8 visible add 6, a ninth makes it 10.
    return std::max(comboWidth, widestEntry) + (entryCount > dropDownCount ? 10 : 6);
}

}  // namespace fonts
