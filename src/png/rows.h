// Placing decoded PNG rows into bitmap scan lines: 16-bit samples reduced to their
// high byte, 2-bit samples widened to 4-bit pixels (v becomes 5v), alpha dropped,
// RGB turned into blue, green, red, and colour samples mapped through a table.
#pragma once

#include <cstdint>

namespace glim {

// Bits per pixel of the bitmap a picture of this colour type and depth is decoded
// into: 1, 4, 8 or 24 (0 for combinations the format does not allow).
int DecodedBitsPerPixel(uint8_t ColorType, uint8_t BitDepth);

// A full row of Width pixels. Table (256 entries) maps colour samples; null for none.
// Grey values and palette indices are never mapped (their palettes are).
void CopyRow(uint8_t* Dest, const uint8_t* Src, uint8_t ColorType, uint8_t BitDepth, uint32_t Width,
             const uint8_t* Table);

// A row of Adam7 pass Pass (1-7) of a picture Width wide; pixels of other passes stay.
void CopyPassRow(uint8_t* Dest, const uint8_t* Src, uint8_t ColorType, uint8_t BitDepth, int Pass, uint32_t Width,
                 const uint8_t* Table);

// For each column x below Width whose bit 7 - (x mod 8) is set in Mask, takes the next
// SrcBits-bit sample of Src, scales it to DestBits bits (MulDiv(v, 2^DestBits - 1,
// 2^SrcBits - 1)) and stores it as pixel x of Dest, leaving the other bits of the byte.
void PlacePackedPixels(const uint8_t* Src, uint8_t* Dest, int SrcBits, int DestBits, uint8_t Mask, uint32_t Width);

}  // namespace glim
