// The handle table, the stock objects, surfaces, and the calls on objects of every kind:
// deleting, asking, brushes and bitmaps. Palettes and device contexts have files of their own.
#include "graphics/gdi.h"

#include <algorithm>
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

// The lock guards both vectors. A slot is never erased, only emptied and its index put in free, so
// the indices inside live handles stay valid while slots grows.
struct Table {
    std::mutex lock;
    std::vector<Slot> slots;
    std::vector<uint32_t> free;
};

Table& TheTable() {
    static Table* table = new Table();  // never destroyed: handles may outlive static objects
    return *table;
}

// Adding 1 to the index keeps 0 free as the null handle. Slot 0 in generation 1 gives 0x100000001.
HGDIOBJ MakeHandle(uint32_t index, uint32_t generation) {
    return static_cast<HGDIOBJ>((static_cast<uint64_t>(generation) << 32) | (index + 1u));
}

// On false, index and generation are left unset, so callers must return before using them.
bool SplitHandle(HGDIOBJ handle, uint32_t& index, uint32_t& generation) {
    const uint64_t h = handle;
    const uint32_t low = static_cast<uint32_t>(h & 0xFFFFFFFFu);
    if (low == 0) return false;
    index = low - 1;
    generation = static_cast<uint32_t>(h >> 32);
    return true;
}

}  // namespace

// The most recently freed slot is reused first. Its generation was already raised by Remove, so
// the new handle differs from the old one for the same slot.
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

// The caller gets shared ownership, so the object stays alive while in use even if another thread
// removes its handle meanwhile.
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
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the mutex is
    // released first and the object's destructor runs afterwards. A destructor that came back to
    // this table under the lock would deadlock.
    std::shared_ptr<Object> doomed;  // released outside the lock
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    if (index >= t.slots.size() || t.slots[index].generation != generation || !t.slots[index].object)
        return false;
    // A stock object counts as deleted but keeps its slot and generation, so its handle goes on
    // working.
    if (t.slots[index].object->stock) return true;
    doomed = std::move(t.slots[index].object);
    // Raising the generation is what makes old handles stale. After 0xFFFFFFFF it goes to 1,
    // skipping 0, so a bare small number such as 5 never matches a slot.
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

HGDIOBJ NewStock(std::shared_ptr<Object> object) {
    // The mark is set before the object enters the table, so no thread can find it there unmarked
    // and delete it.
    object->stock = true;
    return Insert(std::move(object));
}

namespace {

HBRUSH NewBrush(COLORREF color, bool null, bool stock) {
    auto b = std::make_shared<BrushObject>();
    // The top byte is dropped, so a system colour has to be resolved with ColorToRGB before it
    // comes here.
    b->color = color & 0xFFFFFF;
    b->null = null;
    return stock ? NewStock(b) : Insert(b);
}

}  // namespace

Stock& TheStock() {
    // Built on first use and never destroyed. Nothing called while it is being built may call
    // TheStock again, since re-entering a static's initialization is undefined.
    static Stock* stock = [] {
        auto* s = new Stock();
        // In the order of WHITE_BRUSH (0) to BLACK_BRUSH (4), because GetStockObject uses its
        // index directly on the brushes array.
        const COLORREF shades[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        for (int i = 0; i < 5; ++i) s->brushes[i] = NewBrush(shades[i], false, true);
        s->brushes[NULL_BRUSH] = NewBrush(0, true, true);
        s->defaultPalette = NewPalette(StaticEntries(), true);
        s->palette16 = NewPalette(Standard16Entries(), true);
        s->bitmapSurface = NewMonoSurface(1, 1);
        s->bitmap = NewStock(s->bitmapSurface);
        auto screen = std::make_shared<DCObject>();
        screen->memory = false;
        // The screen DC refers to the default palette and the white brush, so both have to exist
        // by now.
        screen->palette = s->defaultPalette;
        screen->brush = s->brushes[WHITE_BRUSH];
        screen->brushObject = LookupAs<BrushObject>(screen->brush, Kind::Brush);
        s->screen = NewStock(screen);
        return s;
    }();
    return *stock;
}

// Gives a surface without a handle; the caller sets its flags and colour table and then calls
// Insert. Bad sizes raise an exception, which the bitmap creation calls below turn into a 0
// handle.
std::shared_ptr<Surface> NewSurface(int width, int height, int bpp) {
    if (width <= 0 || height <= 0) throw EInvalidGraphic("Invalid image dimensions");
    auto s = std::make_shared<Surface>();
    s->width = width;
    s->height = height;
    s->bpp = bpp;
    // Worked out in 64 bits and checked before the narrowing to int. Rows are padded to 4 bytes: 3
    // pixels of 24 bits take 9 bytes and get a stride of 12.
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

// The stock mark is not carried over, and the copy has no handle until it is inserted.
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

}  // namespace gdi

using namespace gdi;

// ---- objects -------------------------------------------------------------------------------------

bool DeleteObject(HGDIOBJ object) {
    auto o = Lookup(object);
    // Device contexts and icons have their own calls (DeleteDC, DestroyIcon).
    if (!o || o->kind == Kind::DC || o->kind == Kind::Icon) return false;
    // This drops only the table's reference; code that still holds the object from a Lookup keeps
    // it alive.
    return Remove(object);
}

int GetObject(HGDIOBJ object, int size, void* buffer) {
    auto o = Lookup(object);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Palette: {
            if (!buffer) return sizeof(uint16_t);
            if (size < static_cast<int>(sizeof(uint16_t))) return 0;
            // The count is reported in 16 bits, so it is capped at 65535 rather than wrapped.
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
            // Only a device-independent bitmap shows its bits. The pointer leads into the
            // surface's own memory, so it must not be used once the surface is gone.
            bm.bmBits = s.ddb ? nullptr : s.bits.Data();
            // The record is filled locally and copied as bytes, so the caller's buffer needs no
            // special alignment.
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
    // Only the product counts: 4 planes of 1 bit make the same 4-bit surface as 1 plane of 4 bits.
    const unsigned bpp = planes * bitsPerPixel;
    if (width < 0 || height < 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return 0;
    // This handle is shared by all callers; deleting it is harmless, as Remove keeps stock
    // objects.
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
        // The caller's rows are padded to 2 bytes, the surface's to 4. For 3 pixels of 24 bits,
        // srcStride is (72 + 15) / 16 * 2 = 10 against a stride of 12, so 10 bytes are copied per
        // row.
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
        // A memory DC passes on the whole format of its selected bitmap, so a DC that still has
        // the stock 1 x 1 bitmap yields a monochrome one.
        if (d->memory && d->surface) {
            const Surface& like = *d->surface;
            s = NewSurface(width, height, like.bpp);
            s->ddb = like.ddb;
            s->mono = like.mono;
            s->rgb565 = like.rgb565;
            if (like.Indexed()) s->colors = like.colors;
        } else {
            const int bits = DisplayBitsPerPixel();
            // Depths 32, 24 and 16 are kept, while a display of 1, 4 or 8 bits gets an 8-bit
            // bitmap with the default colours.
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

}  // namespace glim
