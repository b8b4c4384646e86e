// System colours.
#include "graphics/color.h"

namespace glim {

COLORREF GetSysColor(int index) {
    // Each colour sits at the position of its COLOR_ index, so order matters; position 25 has no
    // constant but must stay filled.
    static constexpr COLORREF table[COLOR_ENDCOLORS] = {
        0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
        0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
        0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
        0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xC56A31, 0xD8E9EC,
    };
    if (index < 0 || index >= COLOR_ENDCOLORS) return 0;
    return table[index];
}

TColor ColorToRGB(TColor color) {
    // The low byte is the index: clBtnFace, 0x8000000F, gives entry 15, 0xC8D0D4.
    if (color < 0) return static_cast<TColor>(GetSysColor(color & 0xFF));
    return color;
}

}  // namespace glim
