// Adam7 interlacing geometry and the row measures of PNG pictures, in 64 bits.
#pragma once

#include <cstdint>

namespace glim {

inline constexpr int Adam7Passes = 7;
// Indexed by pass 1 to 7 (entry 0 unused).
inline constexpr uint32_t Adam7RowStart[8] = {0, 0, 0, 4, 0, 2, 0, 1};
inline constexpr uint32_t Adam7RowIncrement[8] = {0, 8, 8, 8, 4, 4, 2, 2};
inline constexpr uint32_t Adam7ColumnStart[8] = {0, 0, 4, 0, 2, 0, 1, 0};
inline constexpr uint32_t Adam7ColumnIncrement[8] = {0, 8, 8, 4, 4, 2, 2, 1};
inline constexpr uint8_t Adam7ColumnMask[8] = {0, 0x80, 0x08, 0x88, 0x22, 0xAA, 0x55, 0xFF};

// Columns of pass p in a picture Width wide.
constexpr uint64_t Adam7PassWidth(int p, uint64_t Width) {
    return Width > Adam7ColumnStart[p] ? (Width - Adam7ColumnStart[p] + Adam7ColumnIncrement[p] - 1) / Adam7ColumnIncrement[p]
                                       : 0;
}

// Samples per pixel of a colour type: 0 grey, 2 RGB, 3 palette, 4 grey and alpha,
// 6 RGB and alpha; 0 for any other type.
constexpr uint32_t SamplesPerPixel(uint8_t ColorType) {
    switch (ColorType) {
        case 0:
        case 3:
            return 1;
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 0;
    }
}

// Bytes of a row of Width pixels, without the filter byte.
constexpr uint64_t PNGRowBytes(uint64_t Width, uint8_t BitDepth, uint8_t ColorType) {
    return (Width * SamplesPerPixel(ColorType) * BitDepth + 7) / 8;
}

// The filter distance: bytes of a complete pixel, at least 1 for known colour types.
constexpr uint32_t PNGPixelBytes(uint8_t BitDepth, uint8_t ColorType) {
    const uint32_t bits = SamplesPerPixel(ColorType) * BitDepth;
    return bits == 0 ? 0 : (bits + 7) / 8;
}

// Whether the format allows BitDepth for ColorType.
constexpr bool ValidDepthForColorType(uint8_t BitDepth, uint8_t ColorType) {
    switch (ColorType) {
        case 0:
            return BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8 || BitDepth == 16;
        case 3:
            return BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8;
        case 2:
        case 4:
        case 6:
            return BitDepth == 8 || BitDepth == 16;
        default:
            return false;
    }
}

}  // namespace glim
