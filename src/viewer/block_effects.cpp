// Effects that break a picture into pieces: blocks, frost, mosaic.
#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/threads.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/gdi.h"
#include "viewer/image_routines.h"
#include "viewer/routine_rows.h"

namespace glim {

using routines::BytesPerPixel;
using routines::ConvertTo24;
using routines::FillRow;
using routines::PaintWithFill;
using routines::RaiseRoutineError;
using routines::RowTable;

namespace {

// A value moved by offset, up for a direction draw of 0 and down otherwise; computed wide
// so that no bound can overflow. Without a branch: the direction is a coin toss, which no
// branch predictor guesses.
inline int32_t Jittered(int32_t value, int direction, int offset) {
    const int64_t down = -int64_t(direction != 0);  // all ones to negate the offset
    return int32_t(int64_t(value) + ((int64_t(offset) ^ down) - down));
}

// The rows of the picture a frosted pixel of row y may take its partner from.
struct TPartnerRows {
    int y;
    int first;      // the nearest row within reach and inside the picture
    uint32_t span;  // the last such row less the first
};

// Finds the partners of the count pixels from column start of a row, from their draws (four a
// pixel): the partner's column, or -1 where it lies outside the picture or beyond the rows
// within reach, and its row. The SSE2 form works four pixels at a time and takes count
// rounded up to a multiple of four: the buffers hold that many.
void FindPartners(const int* draws, int start, int count, int lastColumn, TPartnerRows rows, int32_t* partnerColumns,
                  int32_t* partnerRows) {
#if defined(__SSE2__)
    // Unsigned comparisons as signed ones with the sign bit turned.
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    const __m128i columnLimit = _mm_set1_epi32(lastColumn ^ INT32_MIN);
    const __m128i rowLimit = _mm_set1_epi32(int32_t(rows.span) ^ INT32_MIN);
    const __m128i firstRow = _mm_set1_epi32(rows.first);
    const __m128i row = _mm_set1_epi32(rows.y);
    const __m128i zero = _mm_setzero_si128();
    __m128i column = _mm_setr_epi32(start, start + 1, start + 2, start + 3);
    for (int i = 0; i < count; i += 4, draws += 16) {
        // Four pixels' draws, a pixel in each vector, turned into one kind of draw a vector.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(draws));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + 4));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + 8));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + 12));
        const __m128i abColumn = _mm_unpacklo_epi32(a, b), abRow = _mm_unpackhi_epi32(a, b);
        const __m128i cdColumn = _mm_unpacklo_epi32(c, d), cdRow = _mm_unpackhi_epi32(c, d);
        // A direction of 0 moves up: the value less the negated offset (all modulo 2^32, as
        // in Jittered).
        __m128i up = _mm_cmpeq_epi32(_mm_unpacklo_epi64(abColumn, cdColumn), zero);
        __m128i offset = _mm_unpackhi_epi64(abColumn, cdColumn);
        const __m128i nx = _mm_sub_epi32(column, _mm_sub_epi32(_mm_xor_si128(offset, up), up));
        up = _mm_cmpeq_epi32(_mm_unpacklo_epi64(abRow, cdRow), zero);
        offset = _mm_unpackhi_epi64(abRow, cdRow);
        const __m128i ny = _mm_sub_epi32(row, _mm_sub_epi32(_mm_xor_si128(offset, up), up));
        const __m128i outside =
            _mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(nx, sign), columnLimit),
                         _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(ny, firstRow), sign), rowLimit));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(partnerColumns + i), _mm_or_si128(nx, outside));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(partnerRows + i), ny);
        column = _mm_add_epi32(column, _mm_set1_epi32(4));
    }
#else
    for (int i = 0; i < count; ++i, draws += 4) {
        const int nx = Jittered(start + i, draws[0], draws[1]);
        const int ny = Jittered(rows.y, draws[2], draws[3]);
        const bool inside = uint32_t(nx) <= uint32_t(lastColumn) && uint32_t(ny) - uint32_t(rows.first) <= rows.span;
        partnerColumns[i] = inside ? nx : -1;
        partnerRows[i] = ny;
    }
#endif
}

}  // namespace

int32_t BlockJitter(int32_t value, int32_t bound) {
    const int direction = Random(2);
    return Jittered(value, direction, Random(bound));
}

int32_t FrostJitter(int32_t value, int32_t bound) { return BlockJitter(value, bound); }

int32_t MosaicMin(int32_t a, int32_t b) { return WaveMin(a, b); }

void BlocksImg(TBitmap* bitmap, int32_t blockWidth, int32_t blockHeight, int32_t jitter, TColor fillColor) {
    if (blockWidth < 1 || blockHeight < 1) RaiseRoutineError("The block size must be at least 1 x 1");
    TBitmap copy;
    copy.Assign(bitmap);
    PaintWithFill(bitmap, fillColor);
    const int columns = (bitmap->Width() - 1) / blockWidth;
    const int rows = (bitmap->Height() - 1) / blockHeight;
    Randomize();
    const HDC dest = bitmap->Canvas()->Handle();
    const HDC source = copy.Canvas()->Handle();
    for (int i = 0; i <= columns; ++i) {
        for (int j = 0; j <= rows; ++j) {
            const int y = BlockJitter(blockHeight * j, jitter);
            const int x = BlockJitter(blockWidth * i, jitter);
            BitBlt(dest, x, y, blockWidth, blockHeight, source, blockWidth * i, blockHeight * j, SRCCOPY);
        }
    }
}

void FrostImg(TBitmap* bitmap, int32_t horizontalReach, int32_t verticalReach, TColor fillColor) {
    Randomize();
    ConvertTo24(bitmap);
    const int width = bitmap->Width();
    const std::vector<uint8_t*> out = RowTable(bitmap);
    const int height = int(out.size());
    if (height == 0) return;

    // A partner lies at most reach rows away, so only the original rows within reach of the
    // current one are kept, in a ring: row r is saved into slot r % ring, then painted with
    // the fill colour, just before the first pixel that may land in it is drawn. A partner
    // further away (a random source that breaks its range) counts as outside the picture.
    const int64_t reach = std::max<int64_t>(int64_t(verticalReach) - 1, 0);
    const int ring = int(std::min<int64_t>(height, 2 * reach + 1));
    const size_t rowBytes = size_t(width) * BytesPerPixel;
    std::vector<uint8_t> saved(size_t(ring) * rowBytes);
    std::vector<const uint8_t*> original(static_cast<size_t>(height));  // valid while the row is in the ring
    const std::vector<uint8_t> fill = FillRow(fillColor, width);
    int ready = 0;  // rows below this one are saved and painted

    // The four draws of each pixel in their order (the column's direction and offset, then
    // the row's), a stretch of the row at a time, few enough to stay in the first-level cache.
    constexpr int Stretch = 512;
    const int stretch = std::min(width, Stretch);
    const size_t padded = (size_t(stretch) + 3) / 4 * 4;  // as FindPartners takes them
    std::vector<int> ranges(padded * 4), draws(ranges.size());
    for (size_t i = 0; i < ranges.size(); i += 4) {
        ranges[i] = ranges[i + 2] = 2;
        ranges[i + 1] = horizontalReach;
        ranges[i + 3] = verticalReach;
    }
    std::vector<int32_t> partnerColumns(padded), partnerRows(padded);
    // The row tables as plain pointers, which the pixel stores cannot be taken to change.
    uint8_t* const* const outRows = out.data();
    const uint8_t* const* const inRows = original.data();
    for (int y = 0; y < height; ++y) {
        for (const int64_t last = std::min<int64_t>(y + reach, height - 1); ready <= last; ++ready) {
            uint8_t* slot = saved.data() + size_t(ready % ring) * rowBytes;
            std::memcpy(slot, outRows[ready], rowBytes);
            std::memcpy(outRows[ready], fill.data(), rowBytes);
            original[size_t(ready)] = slot;
        }
        const int firstRow = int(std::max<int64_t>(y - reach, 0));
        const TPartnerRows rows{y, firstRow, uint32_t(std::min<int64_t>(y + reach, height - 1) - firstRow)};
        uint8_t* const outRow = outRows[y];
        const uint8_t* const inRow = inRows[y];
        for (int start = 0; start < width; start += stretch) {
            const int count = std::min(width - start, stretch);
            RandomBatch(ranges.data(), draws.data(), size_t(count) * 4);
            FindPartners(draws.data(), start, count, width - 1, rows, partnerColumns.data(), partnerRows.data());
            uint8_t* here = outRow + size_t(start) * BytesPerPixel;
            const uint8_t* own = inRow + size_t(start) * BytesPerPixel;
            for (int i = 0; i < count; ++i, here += BytesPerPixel, own += BytesPerPixel) {
                const int nx = partnerColumns[size_t(i)];
                if (nx < 0) continue;
                const int ny = partnerRows[size_t(i)];
                const size_t there = size_t(nx) * BytesPerPixel;
                std::memcpy(here, inRows[ny] + there, BytesPerPixel);
                std::memcpy(outRows[ny] + there, own, BytesPerPixel);
            }
        }
    }
}

void MosaicImg(TBitmap* bitmap, uint16_t blockWidth, uint16_t blockHeight) {
    if (blockWidth == 0 || blockHeight == 0) RaiseRoutineError("The block size must be at least 1 x 1");
    if (blockWidth == 1 && blockHeight == 1) {
        ConvertTo24(bitmap);
        return;
    }
    if (bitmap->Width() <= 0 || bitmap->Height() <= 0) RaiseRoutineError("Cannot make a mosaic of an empty bitmap");
    ConvertTo24(bitmap);
    const int width = bitmap->Width();
    const int height = bitmap->Height();
    const int columns = (width - 1) / blockWidth;
    const int rows = (height - 1) / blockHeight;
    const std::vector<uint8_t*> lines = RowTable(bitmap);

    // Blocks never overlap, so each band of block rows is summed and painted in one pass
    // down its rows. The sums are 64-bit: a block of the largest size would overflow 32.
    std::vector<uint64_t> sums(size_t(columns + 1) * BytesPerPixel);
    std::vector<uint8_t> average(sums.size());
    for (int j = 0; j <= rows; ++j) {
        const int y1 = blockHeight * j;
        const int y2 = MosaicMin(blockHeight * (j + 1) - 1, height - 1);
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y1; y <= y2; ++y) {
            const uint8_t* p = lines[y];
            uint64_t* sum = sums.data();
            for (int x1 = 0; x1 < width; x1 += blockWidth, sum += BytesPerPixel) {
                const int x2 = MosaicMin(x1 + blockWidth - 1, width - 1);
                uint64_t blue = 0, green = 0, red = 0;
                for (int x = x1; x <= x2; ++x, p += BytesPerPixel) {
                    blue += p[0];
                    green += p[1];
                    red += p[2];
                }
                sum[0] += blue;
                sum[1] += green;
                sum[2] += red;
            }
        }
        for (int i = 0; i <= columns; ++i) {
            const int x1 = blockWidth * i;
            const int x2 = MosaicMin(blockWidth * (i + 1) - 1, width - 1);
            const uint64_t count = uint64_t(x2 - x1 + 1) * uint64_t(y2 - y1 + 1);
            for (int c = 0; c < BytesPerPixel; ++c)
                average[size_t(i) * BytesPerPixel + c] = uint8_t(sums[size_t(i) * BytesPerPixel + c] / count);
        }
        for (int y = y1; y <= y2; ++y) {
            uint8_t* p = lines[y];
            const uint8_t* colour = average.data();
            for (int x1 = 0; x1 < width; x1 += blockWidth, colour += BytesPerPixel) {
                const int x2 = MosaicMin(x1 + blockWidth - 1, width - 1);
                for (int x = x1; x <= x2; ++x, p += BytesPerPixel) std::memcpy(p, colour, BytesPerPixel);
            }
        }
    }
}

}  // namespace glim
