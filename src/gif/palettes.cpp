#include "gif/palettes.h"

namespace glim {

HPALETTE CreateWebSafePalette() {
    TMaxLogPalette pal;
    pal.palVersion = 0x300;
    pal.palNumEntries = 216;
    int i = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                pal.palPalEntry[i++] = PALETTEENTRY{static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                                                    static_cast<uint8_t>(51 * b), 0};
    return CreatePalette(&pal);
}

}  // namespace glim
