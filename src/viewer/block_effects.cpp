// Effects that break a picture into pieces: blocks, frost, mosaic.
#include <algorithm>
#include <cstring>
#include <vector>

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
    std::vector<int> ranges(size_t(stretch) * 4), draws(ranges.size());
    for (size_t i = 0; i < ranges.size(); i += 4) {
        ranges[i] = ranges[i + 2] = 2;
        ranges[i + 1] = horizontalReach;
        ranges[i + 3] = verticalReach;
    }
    // The row tables as plain pointers, which the pixel stores cannot be taken to change.
    uint8_t* const* const outRows = out.data();
    const uint8_t* const* const inRows = original.data();
    const uint32_t lastColumn = uint32_t(width - 1);
    for (int y = 0; y < height; ++y) {
        for (const int64_t last = std::min<int64_t>(y + reach, height - 1); ready <= last; ++ready) {
            uint8_t* slot = saved.data() + size_t(ready % ring) * rowBytes;
            std::memcpy(slot, outRows[ready], rowBytes);
            std::memcpy(outRows[ready], fill.data(), rowBytes);
            original[size_t(ready)] = slot;
        }
        // The partner's row lies in the picture and within reach: one test of ny - firstRow.
        const int firstRow = int(std::max<int64_t>(y - reach, 0));
        const uint32_t rowSpan = uint32_t(std::min<int64_t>(y + reach, height - 1) - firstRow);
        uint8_t* const outRow = outRows[y];
        const uint8_t* const inRow = inRows[y];
        for (int start = 0; start < width; start += stretch) {
            const int end = std::min(width, start + stretch);
            RandomBatch(ranges.data(), draws.data(), size_t(end - start) * 4);
            const int* draw = draws.data();
            for (int x = start; x < end; ++x, draw += 4) {
                const int nx = Jittered(x, draw[0], draw[1]);
                const int ny = Jittered(y, draw[2], draw[3]);
                if (uint32_t(nx) > lastColumn || uint32_t(ny) - uint32_t(firstRow) > rowSpan) continue;
                const size_t here = size_t(x) * BytesPerPixel, there = size_t(nx) * BytesPerPixel;
                std::memcpy(outRow + here, inRows[ny] + there, BytesPerPixel);
                std::memcpy(outRows[ny] + there, inRow + here, BytesPerPixel);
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
