/*
 * Fills log palettes on the stack from grey levels or cube entries and lets GDI turn them into
 * handles. The grey ones share a template sized by its level array; the halftone one comes from
 * the system, given a screen device context.
 */
#include "gif/palettes.h"

#include <algorithm>

#include "gif/gif_items.h"

namespace glim {

namespace {

template <size_t N>
HPALETTE GreyPalette(const uint8_t (&levels)[N]) {
    TMaxLogPalette pal;
    pal.palNumEntries = static_cast<uint16_t>(N);
    for (size_t i = 0; i < N; ++i) pal.palPalEntry[i] = PALETTEENTRY{levels[i], levels[i], levels[i], PC_NOCOLLAPSE};
    return CreatePalette(&pal);
}

// Filled at compile time, so the 256 levels cost nothing at run time.
struct Ramp {
    uint8_t level[256];
    constexpr Ramp() : level() {
        for (int i = 0; i < 256; ++i) level[i] = static_cast<uint8_t>(i);
    }
};
constexpr Ramp kRamp;

}  // namespace

HPALETTE CreateWebSafePalette() {
    const auto cube = ColorCubeEntries();
    TMaxLogPalette pal;
    pal.palVersion = 0x300;
    pal.palNumEntries = static_cast<uint16_t>(cube.size());
    std::copy(cube.begin(), cube.end(), pal.palPalEntry);
    return CreatePalette(&pal);
}

HPALETTE CreateGray256Palette() { return GreyPalette(kRamp.level); }

HPALETTE CreateMonoPalette() { return GreyPalette(MonoLevels); }

HPALETTE CreateGray4Palette() { return GreyPalette(Gray4Levels); }

HPALETTE CreateScreenHalftonePalette() {
    const HDC dc = static_cast<HDC>(EnsureGDIHandle(GetDC(0)));
    // Releases the device context only after the palette has been made from it.
    struct Release {
        HDC dc;
        ~Release() { ReleaseDC(0, dc); }
    } release{dc};
    return CreateHalftonePalette(dc);
}

}  // namespace glim
