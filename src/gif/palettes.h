// Fixed palettes of the GIF format. Every palette returned is new and the caller's, to be
// deleted with DeleteObject.
#pragma once

#include <cstdint>

#include "graphics/gdi.h"

namespace glim {

// Grey levels of the black-and-white and the four-grey palettes.
inline constexpr uint8_t MonoLevels[2] = {0, 255};
inline constexpr uint8_t Gray4Levels[4] = {0, 128, 192, 255};

// The 216-colour web cube: entry 36r + 6g + b is (51r, 51g, 51b), flags 0.
HPALETTE CreateWebSafePalette();
// Entry i is (i, i, i), flags PC_NOCOLLAPSE.
HPALETTE CreateGray256Palette();
// Black, white; flags PC_NOCOLLAPSE.
HPALETTE CreateMonoPalette();
// The grey levels 0, 128, 192, 255; flags PC_NOCOLLAPSE.
HPALETTE CreateGray4Palette();
// The system's halftone palette for the screen; EOutOfResources when the screen's device
// context cannot be had.
HPALETTE CreateScreenHalftonePalette();

}  // namespace glim
