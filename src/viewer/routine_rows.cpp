#include "viewer/routine_rows.h"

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
    std::vector<uint8_t*> rows(height > 0 && bitmap->Width() > 0 ? size_t(height) : 0);
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = bitmap->ScanLine(int(y));
    return rows;
}

void Reshape(TBitmap* bitmap, int width, int height) {
    if (width == bitmap->Width() && height == bitmap->Height()) return;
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

void PaintWithFill(TBitmap* bitmap, TColor color) {
    if (bitmap->PixelFormat() == pf24bit) {
        // The brush's exact colour, written straight into the rows.
        const TColor plain = ColorToRGB(color);
        const uint8_t pixel[BytesPerPixel] = {GetBValue(plain), GetGValue(plain), GetRValue(plain)};
        const std::vector<uint8_t*> rows = RowTable(bitmap);
        const size_t rowBytes = size_t(bitmap->Width()) * BytesPerPixel;
        if (rows.empty()) return;
        for (size_t i = 0; i < rowBytes; i += BytesPerPixel) std::memcpy(rows[0] + i, pixel, BytesPerPixel);
        for (size_t y = 1; y < rows.size(); ++y) std::memcpy(rows[y], rows[0], rowBytes);
        return;
    }
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(color);
    canvas->FillRect(Rect(0, 0, bitmap->Width(), bitmap->Height()));
}

void RaiseRoutineError(const char* text) { throw EInvalidGraphicOperation(text); }

}  // namespace glim::routines
