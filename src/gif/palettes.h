// Fixed palettes of the GIF format.
#pragma once

#include "graphics/gdi.h"

namespace glim {

// The 216-colour web cube: entry 36r + 6g + b is (51r, 51g, 51b), flags 0. The caller owns it.
HPALETTE CreateWebSafePalette();

}  // namespace glim
