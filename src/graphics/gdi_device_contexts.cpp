// Device contexts: the screen and memory DCs, what is selected into them, their colours and
// pixels, and the block transfers between them.
#include "graphics/gdi.h"

#include <algorithm>
#include <atomic>

#include "graphics/gdi_internal.h"

namespace glim {

using namespace gdi;

// ---- device contexts --------------------------------------------------------------------------

namespace {

// Keeps drawing state in DC objects and moves pixels between the surfaces selected into them.
// Calls that read or change a DC first look its handle up and answer with a failure value when it
// names no DC. A selected bitmap or brush is held twice: its handle goes back to callers, while
// its shared pointer serves drawing and keeps the object alive even after the handle leaves the
// table. The transfers at the end all go through Blit, which checks the arguments, holds the
// surfaces and passes a Transfer to Execute.
std::atomic<int> displayBits{24};

}  // namespace

int DisplayBitsPerPixel() { return displayBits.load(); }

void SetDisplayBitsPerPixel(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32: displayBits.store(bitsPerPixel); break;
        // An unsupported depth leaves the current one in force, so GetDeviceCaps can rely on one
        // of the six listed values.
        default: break;
    }
}

HDC GetDC(HWND) { return TheStock().screen; }

// Frees nothing, because GetDC hands out one shared screen DC; the result only tells whether dc
// was that handle.
int ReleaseDC(HWND, HDC dc) { return dc == TheStock().screen ? 1 : 0; }

// The DC argument is ignored. The new DC starts with the stock 1 x 1 bitmap, so a larger one must
// be selected before there is room to draw.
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
    // Remove answers true for a stock object although it keeps it, so a stock DC has to be turned
    // away here to give false.
    if (!d || d->stock) return false;
    return Remove(dc);
}

// Returns the handle that was selected before, so that the caller can put it back. Palettes and
// other kinds give 0; a palette goes through SelectPalette instead.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto d = LookupDC(dc);
    auto o = Lookup(object);
    if (!d || !o) return 0;
    if (o->kind == Kind::Bitmap) {
        if (!d->memory) return 0;
        const HGDIOBJ old = d->bitmap;
        // Handle and surface must change together: GetCurrentObject reports the one, while pixels
        // are read and written through the other.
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

// Changes no device state; it only reports the palette's entry count, or 0 when the selected
// handle no longer names a palette.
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
        // The sizes in millimetres follow from the resolution at 96 dots per inch: 1920 / 96 *
        // 25.4 = 508, and 1080 / 96 * 25.4 = 285.75, rounded to 286. Change them together.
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

// Swaps the colour field that member points to. The top byte is dropped, so 0x02FF8040 is stored
// as 0x00FF8040 and a stored colour cannot be mistaken for CLR_INVALID when it is returned later.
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
    // The valid modes start above 0, which leaves 0 free to signal failure.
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
    // Clips the count to what the table holds: 10 entries from 250 in a table of 256 give 6. The
    // check above keeps the subtraction from wrapping.
    const unsigned n = static_cast<unsigned>(std::min<size_t>(count, c.size() - start));
    std::copy_n(c.begin() + start, n, out);
    return n;
}

unsigned SetDIBColorTable(HDC dc, unsigned start, unsigned count, const RGBQUAD* in) {
    auto d = LookupDC(dc);
    if (!d || !d->surface || !d->surface->Indexed() || d->surface->stock || !in) return 0;
    auto& c = d->surface->colors;
    // The depth sets the limit, not the current table size, so a short table can grow. With 4 bits
    // and 2 colours, 20 entries from index 4 are cut to 12 and the table grows to 16; the skipped
    // entries 2 and 3 become zero, which is black.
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
    // Returns the colour really stored, which may differ from the one asked for: 0x202020 on a
    // black and white surface comes back as 0.
    return PixelColor(s, v);
}

// ---- transfers -----------------------------------------------------------------------------------

namespace {

// Validation comes before the early successes for targets that take no drawing, so a bad source or
// mask fails there too. A source DC counts only when usesSource is set; otherwise src may be 0.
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
        // Transfer holds raw pointers, so these shared pointers must live until Execute returns.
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
    // t.mask already points at the original surface and has to be redirected to the copy; t.src is
    // set only afterwards and needs no such step.
    if (maskKeep && maskKeep == target) maskKeep = CloneSurface(*target), t.mask = maskKeep.get();
    t.src = sourceKeep.get();
    return Execute(t);
}

// Bits 16-23 of the rop are a truth table indexed by pattern, source and destination. The source
// matters when the entries with source 1 (mask 0xCC) differ from those with source 0 (mask 0x33).
// SRCCOPY has 0xCC, giving 0x33 against 0, so true; PATCOPY has 0xF0, giving 0x30 twice, so false.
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
    // There is no source DC to read from, so a rop that depends on one is refused.
    if (UsesSource(rop)) return false;
    return Blit(dest, x, y, width, height, 0, 0, 0, width, height, 0, 0, 0, rop, false);
}

bool MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, HBITMAP mask,
             int maskX, int maskY, DWORD rop4) {
    if (!mask) return BitBlt(dest, x, y, width, height, src, srcX, srcY, rop4 & 0x00FFFFFFu);
    // Either half of rop4 may need the source; the shift by 8 brings the operation for mask bit 0
    // into the bits that UsesSource reads.
    const bool usesSource = UsesSource(rop4) || UsesSource(rop4 >> 8);
    return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, mask, maskX, maskY, rop4,
                usesSource);
}

}  // namespace glim
