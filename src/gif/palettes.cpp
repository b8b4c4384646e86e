#include "gif/palettes.h"

#include <algorithm>

namespace glim {

HPALETTE CreateWebSafePalette() {
    const auto cube = ColorCubeEntries();
    TMaxLogPalette pal;
    pal.palVersion = 0x300;
    pal.palNumEntries = static_cast<uint16_t>(cube.size());
    std::copy(cube.begin(), cube.end(), pal.palPalEntry);
    return CreatePalette(&pal);
}

}  // namespace glim
