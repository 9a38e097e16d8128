#pragma once

#include <QCollator>
#include <QString>
#include <QStringList>
#include <vector>

namespace fonts {

// Faces chosen at start-up, the first wherever it stands, else the second.
inline const QString kPreferredFace = QStringLiteral("墨橋波卡體一空陰");
inline const QString kFallbackFace = QStringLiteral("標楷體");

// The font list's entries in a collator's order, each with its type as
// decimal text at the same place, so that the types move along with their
// entries. A name goes after the entries that compare equal to it: a face
// reported twice is listed twice, in the order reported.
class SortedFaceList {
public:
    explicit SortedFaceList(const QCollator& collator);

    // Puts the face at its sorted place and returns the place.
    int add(const QString& name, int type);

    const QStringList& entries() const { return entries_; }
    const QStringList& types() const { return types_; }

private:
    QCollator collator_;
    QStringList entries_;
    QStringList types_;
    std::vector<QCollatorSortKey> keys_;  // one per entry: cheaper than comparing names
};

// The entry selected at start-up: kPreferredFace if listed, else the last
// kFallbackFace, else -1. Names compare exactly.
int preferredFaceIndex(const QStringList& entries);

// The type stored for an entry: 0 for a missing list, a position outside it or
// text that is not a number.
int fontTypeAt(const QStringList* types, int index);

// The image of the font-type icons for a type: 1 for TrueType, 0 for raster,
// -1 (no icon) for anything else, combinations of bits included.
int imageIndexForFontType(int type);

// Font size used to measure entries for the drop-down, in points.
inline constexpr int kMeasurePoints = 14;
// Character (em) height in pixels of a size in points at a resolution, rounded
// to the nearest pixel: 14 points at 96 dpi give 19.
int emPixelsForPoints(int points, int dotsPerInch);

// Width of a face's name drawn in that face with the given em height.
int faceNameWidth(const QString& face, int emPixels);

// The drop-down's width: the widest entry, but at least the combo box's own
// width, with room for a scroll bar once the entries do not all show at once.
int dropDownWidth(int comboWidth, int widestEntry, int entryCount, int dropDownCount);

}  // namespace fonts
