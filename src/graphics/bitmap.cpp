// The bitmap graphic.
#include "graphics/bitmap.h"

#include <algorithm>
#include <cstring>

#include "base/exceptions.h"
#include "graphics/bmp_file.h"
#include "graphics/gdi_internal.h"

namespace glim {

using gdi::Surface;

namespace {

// Implements a bitmap graphic whose pixels live in a shared Surface reached through a GDI handle.
// Operations that change the size, depth or source of the picture mostly build a complete new
// Surface and pass it to Install, which swaps surface and handle, moves the canvas's device
// context to the new one and deletes the old handle. While no Surface exists, format_, colors_,
// hasColors_ and monochrome_ describe the next picture, and SetSize reads them once both
// dimensions are positive. The palette and mask handles are derived from the surface on demand.
const char* const SInvalidDimensions = "Invalid image dimensions";

// The ddb flag matters only at 24 and 32 bits, so a monochrome device bitmap still reports pf1bit.
// Depths outside the list come back as pfCustom, which NewImage refuses.
TPixelFormat FormatOf(const Surface& s) {
    switch (s.bpp) {
        case 1: return pf1bit;
        case 4: return pf4bit;
        case 8: return pf8bit;
        case 16: return s.rgb565 ? pf16bit : pf15bit;
        case 24: return s.ddb ? pfDevice : pf24bit;
        case 32: return s.ddb ? pfDevice : pf32bit;
        default: return pfCustom;
    }
}

}  // namespace

int PixelFormatBits(TPixelFormat format) {
    switch (format) {
        // A device bitmap is kept in true colour whatever the display has: a 16-bit display gives
        // 24 here.
        case pfDevice: return DisplayBitsPerPixel() >= 32 ? 32 : 24;
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf15bit: case pf16bit: return 16;
        case pf24bit: return 24;
        case pf32bit: return 32;
        default: return 0;
    }
}

// The canvas of a bitmap: a memory device context with the bitmap's picture selected; its
// changes are the bitmap's changes.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
    // Frees the context here because the base destructor can no longer reach this class's
    // override.
    ~TBitmapCanvas() override { FreeHandle(); }
    const char* ClassName() const override { return "TBitmapCanvas"; }

    // Drawing on the canvas thus notifies the bitmap's listeners as if the bitmap itself had been
    // changed.
    void Changed() override {
        TCanvas::Changed();
        bitmap_->Changed(bitmap_);
    }

    // Selects the bitmap's current picture (or the stock bitmap when it is empty).
    void Reselect() {
        // Without a context there is nothing to move; CreateHandle selects the current picture
        // when the context is made.
        if (!dc_) return;
        SelectObject(dc_, bitmap_->handle_ ? bitmap_->handle_ : stock_);
    }

protected:
    void CreateHandle() override {
        dc_ = CreateCompatibleDC(0);
        // The stock bitmap has to be read before Reselect replaces it, since it is what an empty
        // bitmap selects later.
        stock_ = GetCurrentObject(dc_, OBJ_BITMAP);
        Reselect();
        SetHandle(dc_);
    }

    void FreeHandle() override {
        if (!dc_) return;
        const HDC dc = dc_;
        // Cleared before the deletion, so a second call finds nothing left to free.
        dc_ = 0;
        DeleteDC(dc);
    }

private:
    TBitmap* bitmap_;
    HDC dc_ = 0;
    HBITMAP stock_ = 0;
};

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
    // The canvas goes first: its context still has handle_ selected, and GDI does not delete a
    // bitmap that is selected into a context.
    canvas_.reset();
    if (handle_) DeleteObject(handle_);
    if (paletteHandle_) DeleteObject(paletteHandle_);
    if (maskHandle_) DeleteObject(maskHandle_);
}

// Builds a surface without touching the bitmap, so a failure here leaves the current picture in
// place.
std::shared_ptr<Surface> TBitmap::NewImage(int width, int height, TPixelFormat format,
                                           const std::vector<RGBQUAD>* colors) const {
    if (format == pfCustom) throw EInvalidGraphic(SInvalidPixelFormat);
    auto s = gdi::NewSurface(width, height, PixelFormatBits(format));
    s->ddb = format == pfDevice;
    s->rgb565 = format == pf16bit;
    if (s->Indexed()) {
        const size_t capacity = size_t(1) << s->bpp;
        // A table that is empty or too long for the depth is replaced by the default one as a
        // whole, not cut: 20 colours for a 4-bit image (capacity 16) give the default 16-colour
        // table.
        if (colors && !colors->empty() && colors->size() <= capacity) s->colors = *colors;
        else s->colors = gdi::DefaultColors(s->bpp);
    } else if (colors) {
        // A true-colour surface carries the palette along unused, ready for a later conversion to
        // a palette depth.
        s->colors = *colors;
    }
    return s;
}

// With a null image the width and height are left alone, so callers that empty the bitmap set them
// afterwards.
void TBitmap::Install(std::shared_ptr<Surface> image) {
    HBITMAP handle = 0;
    if (image) {
        handle = gdi::Insert(image);
        width_ = image->width;
        height_ = image->height;
    } else if (image_) {
        // Keep what a new picture is to look like.
        format_ = FormatOf(*image_);
        monochrome_ = image_->mono;
        colors_ = image_->colors;
        hasColors_ = !colors_.empty();
    }
    const HBITMAP old = handle_;
    image_ = std::move(image);
    handle_ = handle;
    // The canvas must let go of the old bitmap before the DeleteObject below, as a selected bitmap
    // cannot be deleted.
    if (canvas_) static_cast<TBitmapCanvas*>(canvas_.get())->Reselect();
    if (old) DeleteObject(old);
}

bool TBitmap::Empty() const { return !image_; }

void TBitmap::SetWidth(int Value) { SetSize(Value, height_); }

void TBitmap::SetHeight(int Value) { SetSize(width_, Value); }

void TBitmap::SetSize(int AWidth, int AHeight) {
    if (AWidth < 0 || AHeight < 0) throw EInvalidGraphic(SInvalidDimensions);
    if (AWidth == width_ && AHeight == height_) return;
    // A size with one zero side is remembered without a surface. On a new bitmap SetWidth(100)
    // leaves 100 x 0 and no picture; SetHeight(50) then calls SetSize(100, 50), which creates it.
    if (AWidth == 0 || AHeight == 0) {
        Install(nullptr);
        width_ = AWidth;
        height_ = AHeight;
        Changed(this);
        return;
    }
    std::shared_ptr<Surface> next;
    if (image_) {
        // The new surface takes over depth, flags and colour table, so the transfer below needs no
        // conversion of pixel values.
        next = gdi::NewSurface(AWidth, AHeight, image_->bpp);
        next->ddb = image_->ddb;
        next->mono = image_->mono;
        next->rgb565 = image_->rgb565;
        next->colors = image_->colors;
        gdi::Transfer t;
        t.dst = next.get();
        t.src = image_.get();
        // Equal source and destination spans mean no stretching: going from 100 x 50 to 60 x 80
        // copies 60 x 50 pixels.
        t.w = t.sw = std::min(AWidth, width_);
        t.h = t.sh = std::min(AHeight, height_);
        gdi::Execute(t);
    } else if (monochrome_) {
        next = gdi::NewMonoSurface(AWidth, AHeight);
    } else {
        next = NewImage(AWidth, AHeight, format_, hasColors_ ? &colors_ : nullptr);
    }
    Install(std::move(next));
    Changed(this);
}

// Returns a cached palette, rebuilt only when the surface's colours differ from those it was made
// from or the handle no longer names a live palette. Code that changes image_->colors therefore
// need not touch paletteHandle_.
HPALETTE TBitmap::Palette() {
    if (!image_ || image_->colors.empty()) {
        if (paletteHandle_) DeleteObject(paletteHandle_);
        paletteHandle_ = 0;
        paletteColors_.clear();
        return 0;
    }
    if (!paletteHandle_ || !gdi::SameColors(paletteColors_, image_->colors) || !gdi::LookupPalette(paletteHandle_)) {
        if (paletteHandle_) DeleteObject(paletteHandle_);
        paletteColors_ = image_->colors;
        TMaxLogPalette lp;
        const auto entries = gdi::ToEntries(paletteColors_);
        // Limited to 256 entries, the room in the TMaxLogPalette.
        lp.palNumEntries = static_cast<uint16_t>(std::min<size_t>(entries.size(), 256));
        std::copy_n(entries.begin(), lp.palNumEntries, lp.palPalEntry);
        paletteHandle_ = CreatePalette(&lp);
    }
    return paletteHandle_;
}

void TBitmap::SetPalette(HPALETTE Value) {
    std::vector<RGBQUAD> colors;
    if (Value) colors = gdi::PaletteColors(Value);
    if (image_) {
        // A palette depth cannot do without a table, and entries beyond its capacity can never be
        // indexed. A shorter table is accepted; pixels that point past its end read as black.
        if (image_->Indexed()) {
            const size_t capacity = size_t(1) << image_->bpp;
            if (colors.empty()) colors = gdi::DefaultColors(image_->bpp);
            if (colors.size() > capacity) colors.resize(capacity);
        }
        image_->colors = std::move(colors);
    } else {
        // While empty, the colours are only noted for the next picture; an empty list makes
        // NewImage choose the defaults.
        hasColors_ = !colors.empty();
        colors_ = std::move(colors);
    }
    SetPaletteModified(true);
    Changed(this);
}

TPixelFormat TBitmap::PixelFormat() const { return image_ ? FormatOf(*image_) : format_; }

// Replaces the picture by one in another format. The callers make sure that image_ exists and call
// Changed themselves.
void TBitmap::ConvertTo(TPixelFormat format, bool monochrome) {
    std::shared_ptr<Surface> next;
    const int bpp = monochrome ? 1 : PixelFormatBits(format);
    // Equal depth is not enough at 16 bits, where 555 and 565 place the channels differently.
    // Palette images always take the long way, because their colour table may change.
    if (!image_->Indexed() && bpp == image_->bpp && (bpp != 16 || image_->rgb565 == (format == pf16bit))) {
        // The same pixels under another name (a device bitmap and its independent twin).
        image_->ddb = format == pfDevice;
        return;
    }
    if (monochrome) {
        next = gdi::NewMonoSurface(width_, height_);
    } else {
        const std::vector<RGBQUAD>& current = image_->colors;
        // The present colours survive if they fit the new depth: a 16-colour table is kept when
        // going to 8 bits, while a 256-colour one going to 4 bits gives way to the default table.
        const bool keep = !current.empty() && (bpp > 8 || current.size() <= (size_t(1) << bpp));
        next = NewImage(width_, height_, format, keep ? &current : nullptr);
    }
    // When the new surface is monochrome, exactly white pixels become 1 and all others 0; the
    // conversion does not look for the nearest of the two.
    gdi::ConvertSurface(*image_, *next);
    Install(std::move(next));
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
    if (Value == pfCustom) throw EInvalidGraphic(SInvalidPixelFormat);
    // A monochrome bitmap also reports pf1bit, so it is let through here to become an ordinary
    // 1-bit image.
    if (Value == PixelFormat() && !(image_ ? image_->mono : monochrome_)) return;
    if (!image_) {
        format_ = Value;
        monochrome_ = false;
        return;
    }
    ConvertTo(Value, false);
    Changed(this);
}

uint8_t* TBitmap::ScanLine(int Row) {
    if (!image_ || Row < 0 || Row >= height_) throw EInvalidGraphic(SScanLine);
    return image_->Row(Row);
}

TCanvas* TBitmap::Canvas() {
    if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(this);
    return canvas_.get();
}

HBITMAP TBitmap::Handle() { return handle_; }

// The surface is adopted, not copied, so later drawing changes the bitmap behind Value. A handle
// that is unknown or names a stock bitmap empties this one, just as 0 does.
void TBitmap::SetHandle(HBITMAP Value) {
    if (Value == handle_) return;
    auto surface = gdi::LookupBitmap(Value);
    if (!surface || surface->stock) {
        Install(nullptr);
        width_ = height_ = 0;
    } else {
        // The handle itself becomes the bitmap's.
        const HBITMAP old = handle_;
        if (image_) {
            format_ = FormatOf(*image_);
        }
        image_ = surface;
        handle_ = Value;
        width_ = surface->width;
        height_ = surface->height;
        // As in Install, the canvas moves to the new handle before the old one is deleted.
        if (canvas_) static_cast<TBitmapCanvas*>(canvas_.get())->Reselect();
        if (old) DeleteObject(old);
    }
    Changed(this);
}

// The clone stays here and the original goes out, so later changes on either side do not reach the
// other. The canvas must be moved to the clone, or it would go on drawing into the caller's
// bitmap.
HBITMAP TBitmap::ReleaseHandle() {
    if (!image_) return 0;
    const HBITMAP given = handle_;
    auto copy = gdi::CloneSurface(*image_);
    image_ = copy;
    handle_ = gdi::Insert(copy);
    if (canvas_) static_cast<TBitmapCanvas*>(canvas_.get())->Reselect();
    return given;
}

// Builds the mask anew on each call and deletes the previous one, so an earlier result is invalid
// after the next call. A transparent Draw makes such a call too.
HBITMAP TBitmap::MaskHandle() {
    if (maskHandle_) DeleteObject(maskHandle_);
    maskHandle_ = 0;
    if (!image_) return 0;
    auto mask = gdi::NewMonoSurface(width_, height_);
    // Every pixel of the transparent colour, whichever palette entry holds it.
    const COLORREF key = static_cast<COLORREF>(ColorToRGB(TransparentColor())) & 0xFFFFFF;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* in = image_->Row(y);
        uint8_t* out = mask->Row(y);
        // Leftmost pixel in the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        for (int x = 0; x < width_; ++x)
            if (gdi::PixelColor(*image_, gdi::ReadPixel(in, x, image_->bpp)) == key)
                out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    maskHandle_ = gdi::Insert(mask);
    return maskHandle_;
}

// Clearing the field passes ownership on; otherwise the next MaskHandle or the destructor would
// delete the caller's mask.
HBITMAP TBitmap::ReleaseMaskHandle() {
    const HBITMAP h = MaskHandle();
    maskHandle_ = 0;
    return h;
}

TBitmapHandleType TBitmap::HandleType() const {
    if (image_) return image_->ddb ? bmDDB : bmDIB;
    return (format_ == pfDevice || monochrome_) ? bmDDB : bmDIB;
}

void TBitmap::SetHandleType(TBitmapHandleType Value) {
    if (Value == HandleType()) return;
    if (!image_) {
        if (Value == bmDDB) format_ = pfDevice;
        else if (format_ == pfDevice) format_ = PixelFormatBits(pfDevice) == 32 ? pf32bit : pf24bit;
        monochrome_ = false;
        return;
    }
    if (Value == bmDDB) {
        ConvertTo(pfDevice, false);
    } else {
        image_->ddb = false;  // the same pixels as an independent bitmap
        image_->mono = false;
    }
    Changed(this);
}

bool TBitmap::Monochrome() const {
    if (!image_) return monochrome_;
    // Judged by depth and colours, not by the mono flag: a plain 1-bit image with the default
    // black and white table counts as well.
    return image_->bpp == 1 && image_->colors.size() == 2 &&
           gdi::SameColors(image_->colors, gdi::DefaultColors(1));
}

void TBitmap::SetMonochrome(bool Value) {
    if (!image_) {
        monochrome_ = Value;
        return;
    }
    // A plain black and white image already answers true but lacks the mono flag, so setting true
    // still converts it.
    if (Value == Monochrome() && (!Value || image_->mono)) return;
    if (Value) ConvertTo(pf1bit, true);
    else ConvertTo(pfDevice, false);
    Changed(this);
}

TColor TBitmap::TransparentColor() {
    if (transparentMode_ == tmFixed) return transparentColor_;
    if (!image_) return clDefault;
    // Row 0 is the top, so the last row holds the bottom-left pixel. The colour is read anew each
    // time and follows the picture while the mode is tmAuto.
    return static_cast<TColor>(gdi::PixelColor(*image_, gdi::ReadPixel(image_->Row(height_ - 1), 0, image_->bpp)));
}

void TBitmap::SetTransparentColor(TColor Value) {
    if (Value == transparentColor_ && transparentMode_ == (Value == clDefault ? tmAuto : tmFixed)) return;
    transparentColor_ = Value;
    transparentMode_ = Value == clDefault ? tmAuto : tmFixed;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
    if (Value == transparentMode_) return;
    if (Value == tmAuto) SetTransparentColor(clDefault);
    else SetTransparentColor(TransparentColor());
}

void TBitmap::SetTransparent(bool Value) { TGraphic::SetTransparent(Value); }

void TBitmap::Assign(TPersistent* Source) {
    if (!Source) {
        Install(nullptr);
        width_ = height_ = 0;
        Changed(this);
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        if (b == this) return;
        // The clone is made before anything here changes, and this bitmap then owns pixels that
        // source no longer shares.
        AssignBitmap(*b, b->image_ ? gdi::CloneSurface(*b->image_) : nullptr);
        return;
    }
    TGraphic::Assign(Source);
}

void TBitmap::AssignBitmap(TBitmap& source, std::shared_ptr<Surface> image) {
    if (!image) {
        image_.reset();  // empty: take the other's settings for a new picture
        // With image_ already gone, Install does not record this bitmap's own format and colours
        // as settings.
        Install(nullptr);
        format_ = source.format_;
        colors_ = source.colors_;
        hasColors_ = source.hasColors_;
        monochrome_ = source.monochrome_;
    } else {
        Install(std::move(image));
    }
    // Copied separately because an empty source can still have one nonzero dimension.
    width_ = source.width_;
    height_ = source.height_;
    transparentColor_ = source.transparentColor_;
    transparentMode_ = source.transparentMode_;
    TGraphic::SetTransparent(source.Transparent());
    SetPaletteModified(source.Palette() != 0);
    Changed(this);
}

void TBitmap::TakeOver(TBitmap* Source) {
    if (!Source || Source == this) {
        Assign(Source);
        return;
    }
    // Both bitmaps share the surface for a moment, each under its own handle. Source has to stay
    // intact until AssignBitmap has read its size and palette; emptying it then drops only its own
    // handle and reference.
    AssignBitmap(*Source, Source->image_);
    Source->SetSize(0, 0);
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (!image_) return;
    const HDC dest = ACanvas->Handle();
    const HDC src = Canvas()->Handle();
    const bool mono = image_->mono;
    COLORREF oldText = 0, oldBk = 0;
    // A monochrome source takes its colours from the destination context: 0 bits the text colour,
    // 1 bits the background colour. Black and white are set for the transfer and the old colours
    // restored below.
    if (mono) {
        oldText = SetTextColor(dest, 0x000000);
        oldBk = SetBkColor(dest, 0xFFFFFF);
    }
    if (Transparent()) {
        auto dc = gdi::LookupDC(dest);
        auto keep = image_;
        // A context without a real bitmap selected has no pixels to draw on, so nothing is done.
        if (dc && dc->surface && !dc->surface->stock) {
            auto target = dc->surface;
            auto mask = gdi::LookupBitmap(MaskHandle());
            auto srcDC = gdi::LookupDC(src);
            gdi::Transfer t;
            t.dst = target.get();
            t.dstDC = dc.get();
            t.x = Rect.Left, t.y = Rect.Top, t.w = Rect.Width(), t.h = Rect.Height();
            t.src = keep.get();
            t.srcDC = srcDC.get();
            t.sw = width_, t.sh = height_;
            t.mask = mask.get();
            t.rop = MAKEROP4(DSTCOPY, SRCCOPY);  // keep the destination under transparent pixels
            std::shared_ptr<Surface> copy;
            // When the bitmap is drawn onto itself, a clone is the source, since rows already
            // written would otherwise be read again.
            if (target == keep) copy = gdi::CloneSurface(*keep), t.src = copy.get();
            gdi::Execute(t);
        }
    } else {
        // Only this opaque path uses the canvas's copy mode; the transparent one has a fixed
        // operation.
        StretchBlt(dest, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), src, 0, 0, width_, height_,
                   ACanvas->CopyMode());
    }
    if (mono) {
        SetTextColor(dest, oldText);
        SetBkColor(dest, oldBk);
    }
}

void TBitmap::LoadFromStream(TStream& Stream) {
    // Reading is finished before Install, so an exception from a bad file leaves the old picture.
    std::shared_ptr<Surface> image = ReadBitmapFile(Stream);
    Install(std::move(image));
    SetPaletteModified(image_->Indexed());
    Changed(this);
}

void TBitmap::SaveToStream(TStream& Stream) {
    if (!image_) return;
    WriteBitmapFile(Stream, *image_);
}

void TBitmap::LoadFromClipboardFormat(uint16_t AFormat, THandle AData, HPALETTE APalette) {
    auto surface = AFormat == CF_BITMAP ? gdi::LookupBitmap(AData) : nullptr;
    if (!surface) throw EInvalidGraphic(SUnknownClipboardFormat);
    auto copy = gdi::CloneSurface(*surface);
    if (APalette && gdi::LookupPalette(APalette)) {
        auto colors = gdi::PaletteColors(APalette);
        // A palette too long for the depth is ignored and the bitmap's own table kept: a 4-bit
        // image accepts at most 16 entries.
        if (!copy->Indexed() || colors.size() <= (size_t(1) << copy->bpp)) copy->colors = std::move(colors);
    }
    Install(std::move(copy));
    Changed(this);
}

void TBitmap::SaveToClipboardFormat(uint16_t& AFormat, THandle& AData, HPALETTE& APalette) {
    AFormat = CF_BITMAP;
    // Both handles are made for the receiver, so neither depends on this bitmap's lifetime.
    AData = image_ ? gdi::Insert(gdi::CloneSurface(*image_)) : 0;
    const HPALETTE own = Palette();
    APalette = own ? CopyPalette(own) : 0;
}

}  // namespace glim
