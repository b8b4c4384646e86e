/*
 * Gives image routines direct access to 24-bit pixel rows and prepares bitmaps for being
 * repainted. A routine converts and resizes first and takes its RowTable afterwards, because the
 * table holds raw addresses into the bitmap's current memory.
 */
#include "viewer/routine_rows.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "graphics/canvas.h"
#include "graphics/graphic.h"
#include "graphics/types.h"

namespace glim::routines {

void ConvertTo24(TBitmap* bitmap) {
    if (bitmap->PixelFormat() != pf24bit) bitmap->SetPixelFormat(pf24bit);
}

std::vector<uint8_t*> RowTable(TBitmap* bitmap) {
    const int height = bitmap->Height();
    // A bitmap without area yields an empty table, which callers can test instead of checking both
    // sides.
    std::vector<uint8_t*> rows(height > 0 && bitmap->Width() > 0 ? size_t(height) : 0);
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = bitmap->ScanLine(int(y));
    return rows;
}

void Reshape(TBitmap* bitmap, int width, int height) {
    if (width == bitmap->Width() && height == bitmap->Height()) return;
    // Going through an empty size drops the old pixels, so the second call has none to carry over.
    bitmap->SetSize(0, 0);
    bitmap->SetSize(width, height);
}

void WorkingCopy(TBitmap* bitmap, TBitmap& copy, int width, int height) {
    if (width == bitmap->Width() && height == bitmap->Height()) {
        copy.Assign(bitmap);
        return;
    }
    copy.TakeOver(bitmap);  // leaves the bitmap as SetSize(0, 0) does
    bitmap->SetSize(width, height);
}

void PrefaultRows(const std::vector<uint8_t*>& rows, size_t rowBytes) {
    if (rows.empty()) return;
    // Rows may run upwards or downwards in memory, so the lowest and highest addresses bound the
    // block. Its start is rounded down because madvise needs a page boundary, and blocks under 4
    // MiB are skipped.
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    constexpr uintptr_t Page = 4096, Large = uintptr_t(4) << 20;
    const uintptr_t begin = uintptr_t(*low) & ~(Page - 1), end = uintptr_t(*high) + rowBytes;
    if (end - begin < Large) return;
#if defined(MADV_POPULATE_WRITE)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

void PaintWithFill(TBitmap* bitmap, TColor color) {
    if (bitmap->PixelFormat() == pf24bit) {
        // The brush's exact colour, written straight into the rows.
        const std::vector<uint8_t*> rows = RowTable(bitmap);
        if (rows.empty()) return;
        const std::vector<uint8_t> fill = FillRow(color, bitmap->Width());
        for (uint8_t* row : rows) std::memcpy(row, fill.data(), fill.size());
        return;
    }
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(color);
    canvas->FillRect(Rect(0, 0, bitmap->Width(), bitmap->Height()));
}

std::vector<uint8_t> FillRow(TColor color, int width) {
    const TColor plain = ColorToRGB(color);
    // Pixels are stored blue first: RGB(0x40, 0x80, 0xE0) becomes the bytes E0 80 40.
    const uint8_t pixel[BytesPerPixel] = {GetBValue(plain), GetGValue(plain), GetRValue(plain)};
    std::vector<uint8_t> row(size_t(width > 0 ? width : 0) * BytesPerPixel);
    for (size_t i = 0; i < row.size(); i += BytesPerPixel) std::memcpy(row.data() + i, pixel, BytesPerPixel);
    return row;
}

void RaiseRoutineError(const char* text) { throw EInvalidGraphicOperation(text); }

}  // namespace glim::routines
