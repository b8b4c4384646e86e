#include "viewer/routine_rows.h"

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

void PaintWithFill(TBitmap* bitmap, TColor color) {
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(color);
    canvas->FillRect(Rect(0, 0, bitmap->Width(), bitmap->Height()));
}

void RaiseRoutineError(const char* text) { throw EInvalidGraphicOperation(text); }

}  // namespace glim::routines
