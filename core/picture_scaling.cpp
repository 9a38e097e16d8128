#include "core/picture_scaling.h"

#include <algorithm>
#include <atomic>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

// The picture pixels [first, last) that window pixel w shows along one axis.
struct Span {
    int first = 0;
    int last = 0;
};

std::vector<Span> spans(int from, int count, view::Zoom zoom, int pictureSize)
{
    std::vector<Span> result(std::size_t(std::max(0, count)));
    for (int i = 0; i < count; ++i) {
        const std::int64_t w = std::int64_t(from) + i;
        const std::int64_t first = view::toPicture(w, zoom);
        const std::int64_t last = std::max(view::toPicture(w + 1, zoom), first + 1);
        result[std::size_t(i)] = {int(std::clamp<std::int64_t>(first, 0, pictureSize - 1)),
                                  int(std::clamp<std::int64_t>(last, 1, pictureSize))};
    }
    return result;
}

// Adds picture row y over the columns [from, to) into per-column sums, in
// the order blue, green, red. For 24-bit pictures this is one straight run
// over the row's bytes, which the compiler turns into vector adds.
void addRow(const Bitmap& picture, int y, int from, int to, std::uint32_t* sums)
{
    const std::uint8_t* line = picture.row(y);
    switch (picture.format()) {
    case PixelFormat::Bgr24: {
        const std::uint8_t* bytes = line + 3 * std::size_t(from);
        const std::size_t count = 3 * std::size_t(to - from);
        for (std::size_t i = 0; i < count; ++i)
            sums[i] += bytes[i];
        return;
    }
    case PixelFormat::Bgrx32:
        for (int x = from; x < to; ++x, sums += 3) {
            const std::uint8_t* p = line + 4 * std::size_t(x);
            sums[0] += p[0];
            sums[1] += p[1];
            sums[2] += p[2];
        }
        return;
    default:
        for (int x = from; x < to; ++x, sums += 3) {
            const Rgb colour = picture.pixel(x, y);
            sums[0] += std::uint32_t(blueOf(colour));
            sums[1] += std::uint32_t(greenOf(colour));
            sums[2] += std::uint32_t(redOf(colour));
        }
        return;
    }
}

void enlarge(const Bitmap& picture, const std::vector<Span>& columns, const std::vector<Span>& rows, QImage& out,
             QPoint at)
{
    for (std::size_t j = 0; j < rows.size(); ++j) {
        auto* target = reinterpret_cast<QRgb*>(out.scanLine(at.y() + int(j))) + at.x();
        const int y = rows[j].first;
        const std::uint8_t* line = picture.row(y);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int x = columns[i].first;
            if (picture.format() == PixelFormat::Bgr24) {
                const std::uint8_t* p = line + 3 * std::size_t(x);
                target[i] = qRgb(p[2], p[1], p[0]);
            } else {
                target[i] = 0xFF000000u | picture.pixel(x, y);
            }
        }
    }
}

// Sets per-column sums of the 24-bit picture rows [firstRow, lastRow) over
// the columns [from, to). The rows of one window row are added in 16-bit
// lanes held in registers and widened once, instead of a load and a store of
// every sum for every row: a window row of a shrunk view adds up to a few
// hundred picture rows, whose sum of bytes fits 16 bits up to 257 rows.
// Returns how many of the sums it set; the rest are left to sumRestOfRows.
#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t sumRowsWide(const Bitmap& picture, int firstRow, int lastRow,
                                                        std::size_t offset, std::size_t count, std::uint32_t* sums)
{
    std::size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        __m256i low = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
        for (int y = firstRow; y < lastRow; ++y) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(picture.row(y) + offset + k));
            low = _mm256_add_epi16(low, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
            high = _mm256_add_epi16(high, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
        }
        auto* target = reinterpret_cast<__m256i*>(sums + k);
        _mm256_storeu_si256(target, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(low)));
        _mm256_storeu_si256(target + 1, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(low, 1)));
        _mm256_storeu_si256(target + 2, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(high)));
        _mm256_storeu_si256(target + 3, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(high, 1)));
    }
    return k;
}

std::size_t sumRowsNarrow(const Bitmap& picture, int firstRow, int lastRow, std::size_t offset, std::size_t count,
                          std::uint32_t* sums)
{
    const __m128i zero = _mm_setzero_si128();
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        __m128i low = zero;
        __m128i high = zero;
        for (int y = firstRow; y < lastRow; ++y) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture.row(y) + offset + k));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
        }
        auto* target = reinterpret_cast<__m128i*>(sums + k);
        _mm_storeu_si128(target, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(high, zero));
    }
    return k;
}
#endif

#if defined(__x86_64__)
std::atomic<bool> wideVectors{[] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}()};
#endif

void sumRowsBgr24(const Bitmap& picture, int firstRow, int lastRow, int from, int to, std::uint32_t* sums)
{
    const std::size_t count = 3 * std::size_t(to - from);
    const std::size_t offset = 3 * std::size_t(from);
    std::size_t k = 0;
#if defined(__x86_64__)
    k = wideVectors.load(std::memory_order_relaxed) ? sumRowsWide(picture, firstRow, lastRow, offset, count, sums)
             : sumRowsNarrow(picture, firstRow, lastRow, offset, count, sums);
#endif
    std::fill(sums + k, sums + count, 0u);
    for (int y = firstRow; y < lastRow; ++y) {
        const std::uint8_t* bytes = picture.row(y) + offset;
        for (std::size_t i = k; i < count; ++i)
            sums[i] += bytes[i];
    }
}

void shrink(const Bitmap& picture, const std::vector<Span>& columns, const std::vector<Span>& rows, QImage& out,
            QPoint at)
{
    if (columns.empty())
        return;
    // The shares lie side by side: first the rows of a window row are added
    // column by column, then each window pixel adds its share of the columns.
    const int from = columns.front().first;
    const int to = columns.back().last;
    std::vector<std::uint32_t> columnSums(3 * std::size_t(to - from));
    for (std::size_t j = 0; j < rows.size(); ++j) {
        if (picture.format() == PixelFormat::Bgr24 && rows[j].last - rows[j].first <= 257) {
            sumRowsBgr24(picture, rows[j].first, rows[j].last, from, to, columnSums.data());
        } else {
            std::fill(columnSums.begin(), columnSums.end(), 0u);
            for (int y = rows[j].first; y < rows[j].last; ++y)
                addRow(picture, y, from, to, columnSums.data());
        }
        auto* target = reinterpret_cast<QRgb*>(out.scanLine(at.y() + int(j))) + at.x();
        const std::uint32_t height = std::uint32_t(rows[j].last - rows[j].first);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::uint32_t blue = 0, green = 0, red = 0;
            const std::uint32_t* sum = &columnSums[3 * std::size_t(columns[i].first - from)];
            for (int x = columns[i].first; x < columns[i].last; ++x, sum += 3) {
                blue += sum[0];
                green += sum[1];
                red += sum[2];
            }
            const std::uint32_t count = height * std::uint32_t(columns[i].last - columns[i].first);
            target[i] = qRgb(int((red + count / 2) / count), int((green + count / 2) / count),
                             int((blue + count / 2) / count));
        }
    }
}

}  // namespace

void scalePicture(const Bitmap& picture, view::Zoom zoom, const QRect& area, QImage& out, QPoint at)
{
    if (area.isEmpty() || picture.isEmpty())
        return;
    const std::vector<Span> columns = spans(area.left(), area.width(), zoom, picture.width());
    const std::vector<Span> rows = spans(area.top(), area.height(), zoom, picture.height());
    if (zoom.shrinks())
        shrink(picture, columns, rows, out, at);
    else
        enlarge(picture, columns, rows, out, at);
}

void useShrinkVectors(ShrinkVectors vectors)
{
#if defined(__x86_64__)
    wideVectors = vectors == ShrinkVectors::Widest && __builtin_cpu_supports("avx2");
#else
    (void)vectors;
#endif
}

}  // namespace platform
