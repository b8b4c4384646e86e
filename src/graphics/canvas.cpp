// The canvas over a device context.
#include "graphics/canvas.h"

#include "base/exceptions.h"
#include "graphics/gdi_internal.h"
#include "graphics/graphic.h"

namespace glim {

// ---- brush ---------------------------------------------------------------------------------------

TBrush::~TBrush() {
    // handle_ only ever holds a brush made by CreateSolidBrush. Handle() returns the stock null
    // brush without storing it, so it is not deleted here.
    if (handle_) DeleteObject(handle_);
}

// Copies colour and style but not the handle, since each brush deletes its own. OnChange stays as
// it was and is called even if nothing differs.
void TBrush::Assign(TPersistent* Source) {
    if (auto* b = dynamic_cast<TBrush*>(Source)) {
        color_ = b->color_;
        style_ = b->style_;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TBrush::SetColor(TColor Value) {
    // Setting the current colour on a clear brush is still a change, because it makes the brush
    // solid.
    if (Value == color_ && style_ == bsSolid) return;
    color_ = Value;
    style_ = bsSolid;  // a colour makes the brush solid again
    Changed();
}

void TBrush::SetStyle(TBrushStyle Value) {
    if (Value == style_) return;
    style_ = Value;
    Changed();
}

// Drops the cached handle before telling OnChange, so a listener that asks for Handle() gets a
// brush of the new colour.
void TBrush::Changed() {
    if (handle_) {
        DeleteObject(handle_);
        handle_ = 0;
    }
    if (OnChange) OnChange(this);
}

HBRUSH TBrush::Handle() {
    if (style_ == bsClear) return GetStockObject(NULL_BRUSH);
    if (!handle_) handle_ = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(color_)) & 0xFFFFFF);
    return handle_;
}

// ---- canvas --------------------------------------------------------------------------------------

TCanvas::TCanvas() = default;

TCanvas::~TCanvas() = default;

HDC TCanvas::Handle() {
    // handle_ is private, so an override of CreateHandle has to pass its device context to
    // SetHandle; otherwise the next line throws.
    if (!handle_) CreateHandle();
    if (!handle_) throw EInvalidOperation(SNoCanvasHandle);
    return handle_;
}

void TCanvas::SetHandle(HDC dc) {
    if (dc == handle_) return;
    // FreeHandle runs while handle_ still holds the old context. It must not call SetHandle(0)
    // itself, as that would lead straight back here.
    if (handle_) FreeHandle();
    handle_ = dc;
}

// Done before each fill or copy, because a brush change deletes the old handle and the next one
// may differ.
void TCanvas::RequiredBrush() { SelectObject(Handle(), brush_.Handle()); }

void TCanvas::FillRect(const TRect& Rect) {
    if (brush_.Style() == bsClear) return;
    Changing();
    RequiredBrush();
    PatBlt(Handle(), Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), PATCOPY);
    Changed();
}

TColor TCanvas::Pixels(int X, int Y) { return static_cast<TColor>(GetPixel(Handle(), X, Y)); }

void TCanvas::SetPixels(int X, int Y, TColor Value) {
    Changing();
    SetPixel(Handle(), X, Y, static_cast<COLORREF>(ColorToRGB(Value)) & 0xFFFFFF);
    Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
    Changing();
    // Some copy modes, such as cmMergeCopy and cmPatPaint, mix the brush into the result.
    RequiredBrush();
    StretchBlt(Handle(), Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Canvas->Handle(), Source.Left,
               Source.Top, Source.Width(), Source.Height(), copyMode_);
    Changed();
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
    if (!Graphic || Graphic->Empty()) return;
    Changing();
    Graphic->Draw(this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
    Changed();
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
    if (!Graphic) return;
    Changing();
    Graphic->Draw(this, Rect);
    Changed();
}

TRect TCanvas::ClipRect() {
    auto dc = gdi::LookupDC(Handle());
    // With no bitmap of its own selected, only a stock one, the context has nothing to draw on and
    // the rectangle is empty.
    if (!dc || !dc->surface || dc->surface->stock) return TRect{};
    return Rect(0, 0, dc->surface->width, dc->surface->height);
}

void TCanvas::Changing() {
    if (OnChanging) OnChanging(this);
}

void TCanvas::Changed() {
    if (OnChange) OnChange(this);
}

void TCanvas::Lock() {
    lock_.lock();
    // The count changes only while lock_ is held: raised after locking, lowered before unlocking.
    // The mutex is recursive, so one thread may nest locks but must unlock as often.
    ++lockCount_;
}

bool TCanvas::TryLock() {
    if (!lock_.try_lock()) return false;
    ++lockCount_;
    return true;
}

void TCanvas::Unlock() {
    --lockCount_;
    lock_.unlock();
}

}  // namespace glim
