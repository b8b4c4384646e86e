// Shared helpers of the image routines: 24-bit row access, the fill, the clear errors.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/color.h"

namespace glim::routines {

inline constexpr int BytesPerPixel = 3;

// Converts the bitmap to 24-bit rows (a no-op when it has them already).
void ConvertTo24(TBitmap* bitmap);

// The address of every row, top to bottom, each asked of the bitmap once.
std::vector<uint8_t*> RowTable(TBitmap* bitmap);

// Gives the bitmap a new size in its format without keeping the old pixels: for routines
// that paint every pixel afterwards.
void Reshape(TBitmap* bitmap, int width, int height);

// copy.Assign(bitmap) followed by Reshape(bitmap, width, height), without copying the pixels
// when the size changes: the picture moves into copy, and the bitmap gets a new one.
void WorkingCopy(TBitmap* bitmap, TBitmap& copy, int width, int height);

// Makes the memory of rows about to be written whole, each of rowBytes, present in one
// request instead of a page fault for every page on the first write. Only for large
// pictures, and only a request: without it the first writes fault as ever.
void PrefaultRows(const std::vector<uint8_t*>& rows, size_t rowBytes);

// Paints the whole bitmap with the colour through its canvas.
void PaintWithFill(TBitmap* bitmap, TColor color);

// A 24-bit row of width pixels of the colour, as the fill paints it.
std::vector<uint8_t> FillRow(TColor color, int width);

// Raises EInvalidGraphicOperation with the text.
[[noreturn]] void RaiseRoutineError(const char* text);

}  // namespace glim::routines
