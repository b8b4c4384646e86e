// Inside the graphics device interface: the objects behind the handles, shared by the handle
// table, the transfer engine and the bitmap class. Not for use outside src/graphics.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/memory.h"
#include "graphics/gdi.h"

namespace glim::gdi {

enum class Kind { Palette, Bitmap, Brush, DC, Icon };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
};

struct PaletteObject : Object {
    PaletteObject() : Object(Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

struct BrushObject : Object {
    BrushObject() : Object(Kind::Brush) {}
    COLORREF color = 0;
    bool null = false;
};

// A bitmap: rows bottom-up in memory, each padded to 4 bytes.
struct Surface : Object {
    Surface() : Object(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bpp = 0;            // 1, 4, 8, 16, 24 or 32
    bool ddb = false;       // a device bitmap (display format, or monochrome)
    bool mono = false;      // a monochrome device bitmap: colours convert through text and background
    bool rgb565 = false;    // 16 bits: 565 instead of 555
    int stride = 0;
    TPictureBuffer bits;
    // The colour table of 1, 4 and 8 bits; for the others an optional palette (may be empty).
    std::vector<RGBQUAD> colors;

    uint8_t* Row(int y) { return bits.Data() + static_cast<size_t>(height - 1 - y) * stride; }
    const uint8_t* Row(int y) const { return bits.Data() + static_cast<size_t>(height - 1 - y) * stride; }
    bool Indexed() const { return bpp <= 8; }
};

// An icon: its colour image and its AND mask (monochrome, 1 where the icon is transparent).
struct IconObject : Object {
    IconObject() : Object(Kind::Icon) {}
    std::shared_ptr<Surface> color;
    std::shared_ptr<Surface> mask;
};

struct DCObject : Object {
    DCObject() : Object(Kind::DC) {}
    bool memory = false;
    HBITMAP bitmap = 0;
    std::shared_ptr<Surface> surface;
    HBRUSH brush = 0;
    std::shared_ptr<BrushObject> brushObject;
    HPALETTE palette = 0;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int stretchMode = BLACKONWHITE;
};

// ---- the handle table --------------------------------------------------------------------------

HGDIOBJ Insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(HGDIOBJ handle);
// Takes the object out of the table; false for stale handles. Stock objects stay (true).
bool Remove(HGDIOBJ handle);
// Live objects that are not stock.
size_t CountObjects();
template <class T>
std::shared_ptr<T> LookupAs(HGDIOBJ handle, Kind kind) {
    auto object = Lookup(handle);
    if (!object || object->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(object);
}
inline std::shared_ptr<Surface> LookupBitmap(HGDIOBJ h) { return LookupAs<Surface>(h, Kind::Bitmap); }
inline std::shared_ptr<PaletteObject> LookupPalette(HGDIOBJ h) { return LookupAs<PaletteObject>(h, Kind::Palette); }
inline std::shared_ptr<DCObject> LookupDC(HGDIOBJ h) { return LookupAs<DCObject>(h, Kind::DC); }
inline std::shared_ptr<IconObject> LookupIcon(HGDIOBJ h) { return LookupAs<IconObject>(h, Kind::Icon); }

// Inserts the object as a stock object, which DeleteObject keeps.
HGDIOBJ NewStock(std::shared_ptr<Object> object);
HPALETTE NewPalette(std::vector<PALETTEENTRY> entries, bool stock = false);

// ---- stock objects -----------------------------------------------------------------------------

struct Stock {
    HBRUSH brushes[6] = {};
    HPALETTE defaultPalette = 0;
    HPALETTE palette16 = 0;
    HBITMAP bitmap = 0;  // 1 x 1 monochrome, selected into new memory DCs
    std::shared_ptr<Surface> bitmapSurface;
    HDC screen = 0;
};

// Made on first use and never destroyed: handles may outlive static objects.
Stock& TheStock();

// ---- surfaces ----------------------------------------------------------------------------------

// Little-endian fields of BMP and ICO files.
inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Bytes of a row of width pixels at bpp bits, padded to 4 bytes, in 64 bits.
inline uint64_t RowBytes(uint64_t width, uint64_t bpp) { return (width * bpp + 31) / 32 * 4; }
// A zero-filled surface; the allocation goes through the picture-memory gate (EOutOfMemory).
std::shared_ptr<Surface> NewSurface(int width, int height, int bpp);
// A zero-filled monochrome device bitmap (black and white colour table), through the same gate.
std::shared_ptr<Surface> NewMonoSurface(int width, int height);
std::shared_ptr<Surface> CloneSurface(const Surface& s);
// The default colour table of a depth: black and white, the 16 standard colours, the
// halftone palette.
std::vector<RGBQUAD> DefaultColors(int bpp);
std::vector<RGBQUAD> ToColors(const std::vector<PALETTEENTRY>& entries);
std::vector<PALETTEENTRY> ToEntries(const std::vector<RGBQUAD>& colors);
// The entries of the palette as a colour table; empty for a handle that is no palette.
std::vector<RGBQUAD> PaletteColors(HPALETTE palette);
// Whether the colour table b starts with the colours of a (reserved bytes aside).
bool ColorsStart(const std::vector<RGBQUAD>& b, const std::vector<RGBQUAD>& a);
// Whether the two tables hold the same colours (reserved bytes aside).
inline bool SameColors(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b) {
    return a.size() == b.size() && ColorsStart(b, a);
}
std::vector<PALETTEENTRY> HalftoneEntries();
std::vector<PALETTEENTRY> StaticEntries();    // the 20 static colours
std::vector<PALETTEENTRY> Standard16Entries();

// Pixel values: an index for 1, 4 and 8 bits, the raw 16-bit word, or b | g << 8 | r << 16.
template <int BPP>
inline uint32_t ReadPixelT(const uint8_t* row, int x) {
    if constexpr (BPP == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    else if constexpr (BPP == 4) return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    else if constexpr (BPP == 8) return row[x];
    else if constexpr (BPP == 16) return row[2 * x] | (row[2 * x + 1] << 8);
    else if constexpr (BPP == 24) return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    else return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
}

template <int BPP>
inline void WritePixelT(uint8_t* row, int x, uint32_t v) {
    if constexpr (BPP == 1) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<uint8_t>((v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
    } else if constexpr (BPP == 4) {
        if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
        else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
    } else if constexpr (BPP == 8) {
        row[x] = static_cast<uint8_t>(v);
    } else if constexpr (BPP == 16) {
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
    } else if constexpr (BPP == 24) {
        row[3 * x] = static_cast<uint8_t>(v);
        row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
    } else {
        row[4 * x] = static_cast<uint8_t>(v);
        row[4 * x + 1] = static_cast<uint8_t>(v >> 8);
        row[4 * x + 2] = static_cast<uint8_t>(v >> 16);
        row[4 * x + 3] = 0;
    }
}

// Calls f with the depth as a compile-time constant.
template <class F>
inline decltype(auto) WithDepth(int bpp, F&& f) {
    switch (bpp) {
        case 1: return f(std::integral_constant<int, 1>{});
        case 4: return f(std::integral_constant<int, 4>{});
        case 8: return f(std::integral_constant<int, 8>{});
        case 16: return f(std::integral_constant<int, 16>{});
        case 24: return f(std::integral_constant<int, 24>{});
        default: return f(std::integral_constant<int, 32>{});
    }
}

inline uint32_t ReadPixel(const uint8_t* row, int x, int bpp) {
    return WithDepth(bpp, [&](auto d) { return ReadPixelT<decltype(d)::value>(row, x); });
}
inline void WritePixel(uint8_t* row, int x, int bpp, uint32_t v) {
    WithDepth(bpp, [&](auto d) { WritePixelT<decltype(d)::value>(row, x, v); });
}

// The colour (0x00BBGGRR) of a pixel value; an index past the colour table is black.
COLORREF PixelColor(const Surface& s, uint32_t value);
// The pixel value of a colour: the nearest colour-table entry (lowest index on ties) for
// 1, 4 and 8 bits.
uint32_t ColorPixel(const Surface& s, COLORREF color);
// Nearest entry by squared RGB distance, lowest index on ties; -1 for an empty table.
int NearestColor(const RGBQUAD* colors, size_t count, COLORREF color);
int NearestEntry(const PALETTEENTRY* entries, size_t count, COLORREF color);

// Copies src into dst (both the same size) converting the pixel format: the transfer engine's
// plain source copy.
void ConvertSurface(const Surface& src, Surface& dst);

// The engine behind BitBlt, StretchBlt, PatBlt and MaskBlt. src and mask may be null.
// mask bit 1 takes rop bits 16-23, bit 0 rop bits 24-31.
struct Transfer {
    Surface* dst = nullptr;
    const DCObject* dstDC = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
    const Surface* src = nullptr;
    const DCObject* srcDC = nullptr;
    int sx = 0, sy = 0, sw = 0, sh = 0;
    const Surface* mask = nullptr;
    int mx = 0, my = 0;
    DWORD rop = SRCCOPY;
};
bool Execute(const Transfer& t);

}  // namespace glim::gdi
