// Palettes: the fixed colour sets of the platform, the conversions between palette entries
// and colour tables, and the palette calls.
#include "graphics/gdi.h"

#include <algorithm>

#include "graphics/gdi_internal.h"

namespace glim {
namespace gdi {

namespace {

// Builds the fixed colour sets, converts them between palette entries and colour tables, and
// carries out the palette calls on objects from the handle table. The halftone set is joined from
// the static colours and the colour cube, and serves both as the default 8-bit colour table and as
// the halftone palette, so an index means the same colour in both. Order is therefore part of the
// data: moving an entry changes what existing pixel indices show.
PALETTEENTRY Entry(uint8_t r, uint8_t g, uint8_t b) { return PALETTEENTRY{r, g, b, 0}; }

}  // namespace

HPALETTE NewPalette(std::vector<PALETTEENTRY> entries, bool stock) {
    auto p = std::make_shared<PaletteObject>();
    p->entries = std::move(entries);
    return stock ? NewStock(p) : Insert(p);
}

// HalftoneEntries splits this list after the tenth entry and puts the halves at the two ends of
// its table, so both the count and the order matter.
std::vector<PALETTEENTRY> StaticEntries() {
    return {Entry(0, 0, 0),       Entry(128, 0, 0),     Entry(0, 128, 0),     Entry(128, 128, 0),
            Entry(0, 0, 128),     Entry(128, 0, 128),   Entry(0, 128, 128),   Entry(192, 192, 192),
            Entry(192, 220, 192), Entry(166, 202, 240), Entry(255, 251, 240), Entry(160, 160, 164),
            Entry(128, 128, 128), Entry(255, 0, 0),     Entry(0, 255, 0),     Entry(255, 255, 0),
            Entry(0, 0, 255),     Entry(255, 0, 255),   Entry(0, 255, 255),   Entry(255, 255, 255)};
}

// The static colours without their entries 8 to 11: indices 0 to 7 agree with StaticEntries, and 8
// to 15 match its 12 to 19.
std::vector<PALETTEENTRY> Standard16Entries() {
    return {Entry(0, 0, 0),       Entry(128, 0, 0),   Entry(0, 128, 0),   Entry(128, 128, 0),
            Entry(0, 0, 128),     Entry(128, 0, 128), Entry(0, 128, 128), Entry(192, 192, 192),
            Entry(128, 128, 128), Entry(255, 0, 0),   Entry(0, 255, 0),   Entry(255, 255, 0),
            Entry(0, 0, 255),     Entry(255, 0, 255), Entry(0, 255, 255), Entry(255, 255, 255)};
}

std::vector<PALETTEENTRY> HalftoneEntries() {
    const std::vector<PALETTEENTRY> statics = StaticEntries();
    // The parts add up to 256: static colours at 0-9, the cube at 10-225, greys at 226-245 and the
    // other static colours at 246-255.
    std::vector<PALETTEENTRY> e(statics.begin(), statics.begin() + 10);
    const auto cube = ColorCubeEntries();
    e.insert(e.end(), cube.begin(), cube.end());
    // 20 greys between the cube's own, then the last ten static colours.
    for (int i = 1; i <= 20; ++i) {
        // Divides the range from 0 to 255 into 21 steps, with 10 added to round to nearest: i = 1
        // gives 265 / 21 = 12 and i = 20 gives 5110 / 21 = 243, so neither black nor white is
        // repeated.
        const uint8_t v = static_cast<uint8_t>((i * 255 + 10) / 21);
        e.push_back(Entry(v, v, v));
    }
    e.insert(e.end(), statics.begin() + 10, statics.end());
    return e;
}

// RGBQUAD starts with blue and PALETTEENTRY with red, so the fields are reordered: (166, 202, 240)
// becomes {240, 202, 166, 0}. Palette flags are not carried over.
std::vector<RGBQUAD> ToColors(const std::vector<PALETTEENTRY>& entries) {
    std::vector<RGBQUAD> c(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        c[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    return c;
}

std::vector<PALETTEENTRY> ToEntries(const std::vector<RGBQUAD>& colors) {
    std::vector<PALETTEENTRY> e(colors.size());
    for (size_t i = 0; i < colors.size(); ++i)
        e[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
    return e;
}

std::vector<RGBQUAD> PaletteColors(HPALETTE palette) {
    auto p = LookupPalette(palette);
    return p ? ToColors(p->entries) : std::vector<RGBQUAD>{};
}

bool ColorsStart(const std::vector<RGBQUAD>& b, const std::vector<RGBQUAD>& a) {
    // The size test must come first, since std::equal gets no end for b and would read past a
    // shorter table. An empty a matches any b.
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const RGBQUAD& x, const RGBQUAD& y) {
               return x.rgbRed == y.rgbRed && x.rgbGreen == y.rgbGreen && x.rgbBlue == y.rgbBlue;
           });
}

std::vector<RGBQUAD> DefaultColors(int bpp) {
    switch (bpp) {
        case 1: return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        case 4: return ToColors(Standard16Entries());
        case 8: return ToColors(HalftoneEntries());
        default: return {};
    }
}

}  // namespace gdi

using namespace gdi;

// ---- palettes ----------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* logPalette) {
    if (!logPalette) return 0;
    const PALETTEENTRY* first = logPalette->palPalEntry;
    // Copies palNumEntries entries starting at palPalEntry, so the caller's structure must be
    // followed by room for that many.
    return NewPalette(std::vector<PALETTEENTRY>(first, first + logPalette->palNumEntries));
}

unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* out) {
    auto p = LookupPalette(palette);
    if (!p) return 0;
    const size_t n = p->entries.size();
    // A null buffer asks for the entry count; start and count are then ignored.
    if (!out) return static_cast<unsigned>(n);
    if (start >= n) return 0;
    const unsigned copied = static_cast<unsigned>(std::min<size_t>(count, n - start));
    std::copy_n(p->entries.begin() + start, copied, out);
    return copied;
}

unsigned SetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, const PALETTEENTRY* in) {
    auto p = LookupPalette(palette);
    if (!p || p->stock || !in) return 0;
    const size_t n = p->entries.size();
    if (start >= n) return 0;
    // Entries past the end are dropped, as the palette never grows here: 10 entries from index 12
    // of a 16-entry palette write 4.
    const unsigned copied = static_cast<unsigned>(std::min<size_t>(count, n - start));
    std::copy_n(in, copied, p->entries.begin() + start);
    return copied;
}

unsigned GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    auto p = LookupPalette(palette);
    if (!p) return CLR_INVALID;
    const int i = NearestEntry(p->entries.data(), p->entries.size(), color);
    // NearestEntry gives -1 for an empty palette, which is reported like a bad handle.
    return i < 0 ? CLR_INVALID : static_cast<unsigned>(i);
}

HPALETTE CopyPalette(HPALETTE palette) {
    auto p = LookupPalette(palette);
    // The copy is an ordinary palette even when the source is a stock one, so SetPaletteEntries
    // accepts it.
    return p ? NewPalette(p->entries) : 0;
}

HPALETTE CreateHalftonePalette(HDC) { return NewPalette(HalftoneEntries()); }

// Six levels per channel, 51 apart, so that 5 * 51 reaches 255. Blue runs fastest, which puts a
// colour at 36r + 6g + b: levels 1, 2, 3 land at index 51 as (51, 102, 153).
std::array<PALETTEENTRY, 216> ColorCubeEntries() {
    std::array<PALETTEENTRY, 216> cube;
    size_t i = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                cube[i++] = Entry(static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51));
    return cube;
}

HPALETTE SystemPalette16() { return TheStock().palette16; }

}  // namespace glim
