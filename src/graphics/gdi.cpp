// The handle table, palettes, brushes, bitmaps and device contexts (icons share the table).
#include "graphics/gdi.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/exceptions.h"
#include "graphics/gdi_internal.h"
#include "graphics/graphic.h"

namespace glim {
namespace gdi {

namespace {

// A handle is the slot index + 1 in its low 32 bits and the slot's generation above them, so a
// handle whose object was deleted never names the slot's next object.
struct Slot {
    std::shared_ptr<Object> object;
    uint32_t generation = 1;
};

struct Table {
    std::mutex lock;
    std::vector<Slot> slots;
    std::vector<uint32_t> free;
};

Table& TheTable() {
    static Table* table = new Table();  // never destroyed: handles may outlive static objects
    return *table;
}

HGDIOBJ MakeHandle(uint32_t index, uint32_t generation) {
    return static_cast<HGDIOBJ>((static_cast<uint64_t>(generation) << 32) | (index + 1u));
}

bool SplitHandle(HGDIOBJ handle, uint32_t& index, uint32_t& generation) {
    const uint64_t h = handle;
    const uint32_t low = static_cast<uint32_t>(h & 0xFFFFFFFFu);
    if (low == 0) return false;
    index = low - 1;
    generation = static_cast<uint32_t>(h >> 32);
    return true;
}

}  // namespace

HGDIOBJ Insert(std::shared_ptr<Object> object) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    uint32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    t.slots[index].object = std::move(object);
    return MakeHandle(index, t.slots[index].generation);
}

std::shared_ptr<Object> Lookup(HGDIOBJ handle) {
    uint32_t index, generation;
    if (!SplitHandle(handle, index, generation)) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    if (index >= t.slots.size() || t.slots[index].generation != generation) return nullptr;
    return t.slots[index].object;
}

bool Remove(HGDIOBJ handle) {
    uint32_t index, generation;
    if (!SplitHandle(handle, index, generation)) return false;
    std::shared_ptr<Object> doomed;  // released outside the lock
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    if (index >= t.slots.size() || t.slots[index].generation != generation || !t.slots[index].object)
        return false;
    if (t.slots[index].object->stock) return true;
    doomed = std::move(t.slots[index].object);
    t.slots[index].generation = t.slots[index].generation == 0xFFFFFFFFu ? 1 : t.slots[index].generation + 1;
    t.free.push_back(index);
    return true;
}

size_t CountObjects() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    size_t n = 0;
    for (const Slot& slot : t.slots)
        if (slot.object && !slot.object->stock) ++n;
    return n;
}

namespace {

PALETTEENTRY Entry(uint8_t r, uint8_t g, uint8_t b) { return PALETTEENTRY{r, g, b, 0}; }

HGDIOBJ NewStock(std::shared_ptr<Object> object) {
    object->stock = true;
    return Insert(std::move(object));
}

HPALETTE NewPalette(std::vector<PALETTEENTRY> entries, bool stock = false) {
    auto p = std::make_shared<PaletteObject>();
    p->entries = std::move(entries);
    return stock ? NewStock(p) : Insert(p);
}

HBRUSH NewBrush(COLORREF color, bool null, bool stock) {
    auto b = std::make_shared<BrushObject>();
    b->color = color & 0xFFFFFF;
    b->null = null;
    return stock ? NewStock(b) : Insert(b);
}

struct Stock {
    HBRUSH brushes[6] = {};
    HPALETTE defaultPalette = 0;
    HPALETTE palette16 = 0;
    HBITMAP bitmap = 0;  // 1 x 1 monochrome, selected into new memory DCs
    std::shared_ptr<Surface> bitmapSurface;
    HDC screen = 0;
};

Stock& TheStock() {
    static Stock* stock = [] {
        auto* s = new Stock();
        const COLORREF shades[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        for (int i = 0; i < 5; ++i) s->brushes[i] = NewBrush(shades[i], false, true);
        s->brushes[NULL_BRUSH] = NewBrush(0, true, true);
        s->defaultPalette = NewPalette(StaticEntries(), true);
        s->palette16 = NewPalette(Standard16Entries(), true);
        s->bitmapSurface = NewMonoSurface(1, 1);
        s->bitmap = NewStock(s->bitmapSurface);
        auto screen = std::make_shared<DCObject>();
        screen->memory = false;
        screen->palette = s->defaultPalette;
        screen->brush = s->brushes[WHITE_BRUSH];
        screen->brushObject = LookupAs<BrushObject>(screen->brush, Kind::Brush);
        s->screen = NewStock(screen);
        return s;
    }();
    return *stock;
}

std::atomic<int> displayBits{24};

}  // namespace

std::shared_ptr<Surface> NewSurface(int width, int height, int bpp) {
    if (width <= 0 || height <= 0) throw EInvalidGraphic("Invalid image dimensions");
    auto s = std::make_shared<Surface>();
    s->width = width;
    s->height = height;
    s->bpp = bpp;
    const uint64_t stride = RowBytes(static_cast<uint64_t>(width), static_cast<uint64_t>(bpp));
    if (stride > 0x7FFFFFFF) CheckPictureSize(UINT64_MAX);  // raises
    s->stride = static_cast<int>(stride);
    s->bits.Allocate(CheckedPictureSize(stride, static_cast<uint64_t>(height)));
    return s;
}

std::shared_ptr<Surface> NewMonoSurface(int width, int height) {
    auto s = NewSurface(width, height, 1);
    s->ddb = true;
    s->mono = true;
    s->colors = DefaultColors(1);
    return s;
}

std::shared_ptr<Surface> CloneSurface(const Surface& s) {
    auto c = std::make_shared<Surface>();
    c->width = s.width;
    c->height = s.height;
    c->bpp = s.bpp;
    c->ddb = s.ddb;
    c->mono = s.mono;
    c->rgb565 = s.rgb565;
    c->stride = s.stride;
    c->bits = s.bits;
    c->colors = s.colors;
    return c;
}

std::vector<PALETTEENTRY> StaticEntries() {
    return {Entry(0, 0, 0),       Entry(128, 0, 0),     Entry(0, 128, 0),     Entry(128, 128, 0),
            Entry(0, 0, 128),     Entry(128, 0, 128),   Entry(0, 128, 128),   Entry(192, 192, 192),
            Entry(192, 220, 192), Entry(166, 202, 240), Entry(255, 251, 240), Entry(160, 160, 164),
            Entry(128, 128, 128), Entry(255, 0, 0),     Entry(0, 255, 0),     Entry(255, 255, 0),
            Entry(0, 0, 255),     Entry(255, 0, 255),   Entry(0, 255, 255),   Entry(255, 255, 255)};
}

std::vector<PALETTEENTRY> Standard16Entries() {
    return {Entry(0, 0, 0),       Entry(128, 0, 0),   Entry(0, 128, 0),   Entry(128, 128, 0),
            Entry(0, 0, 128),     Entry(128, 0, 128), Entry(0, 128, 128), Entry(192, 192, 192),
            Entry(128, 128, 128), Entry(255, 0, 0),   Entry(0, 255, 0),   Entry(255, 255, 0),
            Entry(0, 0, 255),     Entry(255, 0, 255), Entry(0, 255, 255), Entry(255, 255, 255)};
}

std::vector<PALETTEENTRY> HalftoneEntries() {
    const std::vector<PALETTEENTRY> statics = StaticEntries();
    std::vector<PALETTEENTRY> e(statics.begin(), statics.begin() + 10);
    const auto cube = ColorCubeEntries();
    e.insert(e.end(), cube.begin(), cube.end());
    // 20 greys between the cube's own, then the last ten static colours.
    for (int i = 1; i <= 20; ++i) {
        const uint8_t v = static_cast<uint8_t>((i * 255 + 10) / 21);
        e.push_back(Entry(v, v, v));
    }
    e.insert(e.end(), statics.begin() + 10, statics.end());
    return e;
}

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
    return NewPalette(std::vector<PALETTEENTRY>(first, first + logPalette->palNumEntries));
}

unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* out) {
    auto p = LookupPalette(palette);
    if (!p) return 0;
    const size_t n = p->entries.size();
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
    const unsigned copied = static_cast<unsigned>(std::min<size_t>(count, n - start));
    std::copy_n(in, copied, p->entries.begin() + start);
    return copied;
}

unsigned GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    auto p = LookupPalette(palette);
    if (!p) return CLR_INVALID;
    const int i = NearestEntry(p->entries.data(), p->entries.size(), color);
    return i < 0 ? CLR_INVALID : static_cast<unsigned>(i);
}

HPALETTE CopyPalette(HPALETTE palette) {
    auto p = LookupPalette(palette);
    return p ? NewPalette(p->entries) : 0;
}

HPALETTE CreateHalftonePalette(HDC) { return NewPalette(HalftoneEntries()); }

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

// ---- objects -------------------------------------------------------------------------------------

bool DeleteObject(HGDIOBJ object) {
    auto o = Lookup(object);
    // Device contexts and icons have their own calls (DeleteDC, DestroyIcon).
    if (!o || o->kind == Kind::DC || o->kind == Kind::Icon) return false;
    return Remove(object);
}

int GetObject(HGDIOBJ object, int size, void* buffer) {
    auto o = Lookup(object);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Palette: {
            if (!buffer) return sizeof(uint16_t);
            if (size < static_cast<int>(sizeof(uint16_t))) return 0;
            const uint16_t n = static_cast<uint16_t>(std::min<size_t>(
                static_cast<const PaletteObject&>(*o).entries.size(), 0xFFFF));
            std::memcpy(buffer, &n, sizeof n);
            return sizeof n;
        }
        case Kind::Bitmap: {
            if (!buffer) return sizeof(BITMAP);
            if (size < static_cast<int>(sizeof(BITMAP))) return 0;
            auto& s = static_cast<Surface&>(*o);
            BITMAP bm;
            bm.bmWidth = s.width;
            bm.bmHeight = s.height;
            bm.bmWidthBytes = s.stride;
            bm.bmPlanes = 1;
            bm.bmBitsPixel = static_cast<uint16_t>(s.bpp);
            bm.bmBits = s.ddb ? nullptr : s.bits.Data();
            std::memcpy(buffer, &bm, sizeof bm);
            return sizeof bm;
        }
        case Kind::Brush: {
            if (!buffer) return sizeof(COLORREF);
            if (size < static_cast<int>(sizeof(COLORREF))) return 0;
            const COLORREF c = static_cast<const BrushObject&>(*o).color;
            std::memcpy(buffer, &c, sizeof c);
            return sizeof c;
        }
        case Kind::DC:
        case Kind::Icon: return 0;
    }
    return 0;
}

size_t GdiObjectCount() { return gdi::CountObjects(); }

int GetObjectType(HGDIOBJ object) {
    auto o = Lookup(object);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Palette: return OBJ_PAL;
        case Kind::Bitmap: return OBJ_BITMAP;
        case Kind::Brush: return OBJ_BRUSH;
        case Kind::DC: return static_cast<const DCObject&>(*o).memory ? OBJ_MEMDC : OBJ_DC;
        case Kind::Icon: return 0;
    }
    return 0;
}

HGDIOBJ GetStockObject(int index) {
    Stock& s = TheStock();
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return s.brushes[index];
    if (index == DEFAULT_PALETTE) return s.defaultPalette;
    return 0;
}

HBRUSH CreateSolidBrush(COLORREF color) { return NewBrush(color, false, false); }

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits) {
    const unsigned bpp = planes * bitsPerPixel;
    if (width < 0 || height < 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return 0;
    if (width == 0 || height == 0) return TheStock().bitmap;
    std::shared_ptr<Surface> s;
    try {
        if (bpp == 1) {
            s = NewMonoSurface(width, height);
        } else {
            s = NewSurface(width, height, static_cast<int>(bpp));
            s->ddb = true;
            s->colors = DefaultColors(static_cast<int>(bpp));
        }
    } catch (const Exception&) {
        return 0;
    }
    if (bits) {
        const size_t srcStride = ((static_cast<size_t>(width) * bpp + 15) / 16) * 2;
        const size_t copy = std::min<size_t>(srcStride, static_cast<size_t>(s->stride));
        const uint8_t* in = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < height; ++y) std::memcpy(s->Row(y), in + y * srcStride, copy);
    }
    return Insert(s);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    auto d = LookupDC(dc);
    if (!d || width < 0 || height < 0) return 0;
    if (width == 0 || height == 0) return TheStock().bitmap;
    std::shared_ptr<Surface> s;
    try {
        if (d->memory && d->surface) {
            const Surface& like = *d->surface;
            s = NewSurface(width, height, like.bpp);
            s->ddb = like.ddb;
            s->mono = like.mono;
            s->rgb565 = like.rgb565;
            if (like.Indexed()) s->colors = like.colors;
        } else {
            const int bits = DisplayBitsPerPixel();
            s = NewSurface(width, height, bits >= 24 ? bits : (bits == 16 ? 16 : 8));
            s->ddb = true;
            s->rgb565 = bits == 16;
            if (s->Indexed()) s->colors = DefaultColors(8);
        }
    } catch (const Exception&) {
        return 0;
    }
    return Insert(s);
}

// ---- device contexts --------------------------------------------------------------------------

int DisplayBitsPerPixel() { return displayBits.load(); }

void SetDisplayBitsPerPixel(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32: displayBits.store(bitsPerPixel); break;
        default: break;
    }
}

HDC GetDC(HWND) { return TheStock().screen; }

int ReleaseDC(HWND, HDC dc) { return dc == TheStock().screen ? 1 : 0; }

HDC CreateCompatibleDC(HDC) {
    Stock& stock = TheStock();
    auto d = std::make_shared<DCObject>();
    d->memory = true;
    d->bitmap = stock.bitmap;
    d->surface = stock.bitmapSurface;
    d->brush = stock.brushes[WHITE_BRUSH];
    d->brushObject = LookupAs<BrushObject>(d->brush, Kind::Brush);
    d->palette = stock.defaultPalette;
    return Insert(d);
}

bool DeleteDC(HDC dc) {
    auto d = LookupDC(dc);
    if (!d || d->stock) return false;
    return Remove(dc);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto d = LookupDC(dc);
    auto o = Lookup(object);
    if (!d || !o) return 0;
    if (o->kind == Kind::Bitmap) {
        if (!d->memory) return 0;
        const HGDIOBJ old = d->bitmap;
        d->bitmap = object;
        d->surface = std::static_pointer_cast<Surface>(o);
        return old;
    }
    if (o->kind == Kind::Brush) {
        const HGDIOBJ old = d->brush;
        d->brush = object;
        d->brushObject = std::static_pointer_cast<BrushObject>(o);
        return old;
    }
    return 0;
}

HGDIOBJ GetCurrentObject(HDC dc, int objectType) {
    auto d = LookupDC(dc);
    if (!d) return 0;
    switch (objectType) {
        case OBJ_BITMAP: return d->bitmap;
        case OBJ_BRUSH: return d->brush;
        case OBJ_PAL: return d->palette;
        default: return 0;
    }
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool) {
    auto d = LookupDC(dc);
    if (!d || !LookupPalette(palette)) return 0;
    const HPALETTE old = d->palette;
    d->palette = palette;
    return old;
}

unsigned RealizePalette(HDC dc) {
    auto d = LookupDC(dc);
    if (!d) return GDI_ERROR;
    auto p = LookupPalette(d->palette);
    return p ? static_cast<unsigned>(p->entries.size()) : 0;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!LookupDC(dc)) return 0;
    const int bits = DisplayBitsPerPixel();
    switch (index) {
        case TECHNOLOGY: return DT_RASDISPLAY;
        case HORZSIZE: return 508;
        case VERTSIZE: return 286;
        case HORZRES: return 1920;
        case VERTRES: return 1080;
        case BITSPIXEL: return bits;
        case PLANES: return 1;
        case NUMCOLORS: return bits <= 8 ? 20 : -1;
        case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | (bits <= 8 ? RC_PALETTE : 0);
        case LOGPIXELSX: case LOGPIXELSY: return 96;
        case SIZEPALETTE: return bits <= 8 ? (1 << bits) : 0;
        case NUMRESERVED: return bits <= 8 ? 20 : 0;
        case COLORRES: return bits <= 8 ? 18 : 24;
        default: return 0;
    }
}

namespace {

COLORREF ExchangeColor(HDC dc, COLORREF DCObject::*member, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d) return CLR_INVALID;
    const COLORREF old = (*d).*member;
    (*d).*member = color & 0xFFFFFF;
    return old;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) { return ExchangeColor(dc, &DCObject::textColor, color); }

COLORREF GetTextColor(HDC dc) {
    auto d = LookupDC(dc);
    return d ? d->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF color) { return ExchangeColor(dc, &DCObject::bkColor, color); }

COLORREF GetBkColor(HDC dc) {
    auto d = LookupDC(dc);
    return d ? d->bkColor : CLR_INVALID;
}

int SetStretchBltMode(HDC dc, int mode) {
    auto d = LookupDC(dc);
    if (!d || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int old = d->stretchMode;
    d->stretchMode = mode;
    return old;
}

int GetStretchBltMode(HDC dc) {
    auto d = LookupDC(dc);
    return d ? d->stretchMode : 0;
}

unsigned GetDIBColorTable(HDC dc, unsigned start, unsigned count, RGBQUAD* out) {
    auto d = LookupDC(dc);
    if (!d || !d->surface || !d->surface->Indexed() || !out) return 0;
    const auto& c = d->surface->colors;
    if (start >= c.size()) return 0;
    const unsigned n = static_cast<unsigned>(std::min<size_t>(count, c.size() - start));
    std::copy_n(c.begin() + start, n, out);
    return n;
}

unsigned SetDIBColorTable(HDC dc, unsigned start, unsigned count, const RGBQUAD* in) {
    auto d = LookupDC(dc);
    if (!d || !d->surface || !d->surface->Indexed() || d->surface->stock || !in) return 0;
    auto& c = d->surface->colors;
    const size_t capacity = size_t(1) << d->surface->bpp;
    if (start >= capacity) return 0;
    const unsigned n = static_cast<unsigned>(std::min<size_t>(count, capacity - start));
    if (c.size() < start + n) c.resize(start + n);
    std::copy_n(in, n, c.begin() + start);
    return n;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    auto d = LookupDC(dc);
    if (!d || !d->surface) return CLR_INVALID;
    const Surface& s = *d->surface;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
    return PixelColor(s, ReadPixel(s.Row(y), x, s.bpp));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d || !d->surface || d->surface->stock) return CLR_INVALID;
    Surface& s = *d->surface;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
    const uint32_t v = ColorPixel(s, color & 0xFFFFFF);
    WritePixel(s.Row(y), x, s.bpp, v);
    return PixelColor(s, v);
}

// ---- transfers -----------------------------------------------------------------------------------

namespace {

bool Blit(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, HBITMAP mask,
          int mx, int my, DWORD rop, bool usesSource) {
    auto d = LookupDC(dest);
    if (!d) return false;
    std::shared_ptr<DCObject> s;
    std::shared_ptr<Surface> sourceKeep;
    Transfer t;
    t.x = x, t.y = y, t.w = w, t.h = h, t.sx = sx, t.sy = sy, t.sw = sw, t.sh = sh, t.rop = rop;
    t.dstDC = d.get();
    if (usesSource) {
        s = LookupDC(src);
        if (!s || !s->surface) return false;
        sourceKeep = s->surface;
        t.srcDC = s.get();
    }
    std::shared_ptr<Surface> maskKeep;
    if (mask) {
        maskKeep = LookupBitmap(mask);
        if (!maskKeep || maskKeep->bpp != 1) return false;
        t.mask = maskKeep.get();
        t.mx = mx, t.my = my;
    }
    if (!d->surface) return true;  // the screen: nothing to draw on here
    std::shared_ptr<Surface> target = d->surface;
    if (target->stock) return true;
    t.dst = target.get();
    // A transfer within one surface reads from a copy, so overlapping rectangles work.
    if (sourceKeep && sourceKeep == target) sourceKeep = CloneSurface(*target);
    if (maskKeep && maskKeep == target) maskKeep = CloneSurface(*target), t.mask = maskKeep.get();
    t.src = sourceKeep.get();
    return Execute(t);
}

bool UsesSource(DWORD rop) {
    const uint32_t code = (rop >> 16) & 0xFF;
    return ((code >> 2) & 0x33) != (code & 0x33);
}

}  // namespace

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, 0, 0, 0, rop, UsesSource(rop));
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
    return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, 0, 0, 0, rop,
                UsesSource(rop));
}

bool PatBlt(HDC dest, int x, int y, int width, int height, DWORD rop) {
    if (UsesSource(rop)) return false;
    return Blit(dest, x, y, width, height, 0, 0, 0, width, height, 0, 0, 0, rop, false);
}

bool MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, HBITMAP mask,
             int maskX, int maskY, DWORD rop4) {
    if (!mask) return BitBlt(dest, x, y, width, height, src, srcX, srcY, rop4 & 0x00FFFFFFu);
    const bool usesSource = UsesSource(rop4) || UsesSource(rop4 >> 8);
    return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, mask, maskX, maskY, rop4,
                usesSource);
}

}  // namespace glim
