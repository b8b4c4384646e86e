// Frame drawing: a frame scaled out of the logical screen or tiled, opaque or through its mask.
#include "gif/frame_draw.h"

#include "base/sysutils.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"

namespace glim {

namespace {

// A device context made for one call, deleted at the end of the scope.
class TScopedDC {
public:
    explicit TScopedDC(HDC Like) : dc_(EnsureGDIHandle(CreateCompatibleDC(Like))) {}
    ~TScopedDC() { DeleteDC(dc_); }
    TScopedDC(const TScopedDC&) = delete;
    TScopedDC& operator=(const TScopedDC&) = delete;
    HDC Handle() const { return dc_; }

private:
    HDC dc_;
};

// A bitmap made for one call, deleted at the end of the scope.
class TScopedBitmap {
public:
    explicit TScopedBitmap(HBITMAP Bitmap) : bitmap_(EnsureGDIHandle(Bitmap)) {}
    ~TScopedBitmap() { DeleteObject(bitmap_); }
    TScopedBitmap(const TScopedBitmap&) = delete;
    TScopedBitmap& operator=(const TScopedBitmap&) = delete;
    HBITMAP Handle() const { return bitmap_; }

private:
    HBITMAP bitmap_;
};

// An object selected into a device context; the one it replaced goes back at the end of the scope.
class TScopedSelection {
public:
    TScopedSelection(HDC DC, HGDIOBJ Object) : dc_(DC), previous_(SelectObject(DC, Object)) {}
    ~TScopedSelection() {
        if (previous_) SelectObject(dc_, previous_);
    }
    TScopedSelection(const TScopedSelection&) = delete;
    TScopedSelection& operator=(const TScopedSelection&) = delete;
    HGDIOBJ Previous() const { return previous_; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace

void MaskedBlockTransfer(HDC DestDC, int DestX, int DestY, HDC SrcDC, int SrcX, int SrcY, int SrcW, int SrcH,
                         HDC MaskDC, int MaskX, int MaskY) {
    // Selecting a stand-in into the mask's device context hands out the mask bitmap itself.
    TScopedBitmap standIn(CreateCompatibleBitmap(SrcDC, 1, 1));
    TScopedSelection selection(MaskDC, standIn.Handle());
    MaskBlt(DestDC, DestX, DestY, SrcW, SrcH, SrcDC, SrcX, SrcY, selection.Previous(), MaskX, MaskY,
            MAKEROP4(DSTCOPY, SRCCOPY));
}

void MaskAndOrStretch(HDC DestDC, int DestX, int DestY, int DestW, int DestH, HDC SrcDC, int SrcX, int SrcY,
                      int SrcW, int SrcH, HDC MaskDC) {
    TScopedDC work(DestDC);
    TScopedBitmap workBitmap(CreateCompatibleBitmap(DestDC, SrcW, SrcH));
    TScopedSelection workSelection(work.Handle(), workBitmap.Handle());
    HPALETTE keptPalette = 0;
    {
        TScopedDC inversion(DestDC);
        TScopedBitmap inverted(CreateBitmap(SrcW, SrcH, 1, 1, nullptr));
        TScopedSelection invertedSelection(inversion.Handle(), inverted.Handle());
        // The inverted mask: transparent pixels 0, opaque ones 1.
        BitBlt(inversion.Handle(), SrcX, SrcY, SrcW, SrcH, MaskDC, SrcX, SrcY, NOTSRCCOPY);
        // The source's palette into the work context.
        HPALETTE sourcePalette = SelectPalette(SrcDC, SystemPalette16(), false);
        if (sourcePalette) SelectPalette(SrcDC, sourcePalette, false);
        keptPalette = SelectPalette(work.Handle(), sourcePalette ? sourcePalette : SystemPalette16(), true);
        RealizePalette(work.Handle());
        // The source with every transparent pixel black.
        BitBlt(work.Handle(), SrcX, SrcY, SrcW, SrcH, inversion.Handle(), SrcX, SrcY, SRCCOPY);
        BitBlt(work.Handle(), SrcX, SrcY, SrcW, SrcH, SrcDC, SrcX, SrcY, SRCAND);
    }
    const COLORREF oldText = SetTextColor(DestDC, 0x000000);
    const COLORREF oldBack = SetBkColor(DestDC, 0xFFFFFF);
    // Opaque places cleared, transparent ones kept; then the source or-ed into the cleared places.
    StretchBlt(DestDC, DestX, DestY, DestW, DestH, MaskDC, SrcX, SrcY, SrcW, SrcH, SRCAND);
    StretchBlt(DestDC, DestX, DestY, DestW, DestH, work.Handle(), SrcX, SrcY, SrcW, SrcH, SRCPAINT);
    SetTextColor(DestDC, oldText);
    SetBkColor(DestDC, oldBack);
    if (keptPalette) SelectPalette(work.Handle(), keptPalette, false);
}

void MaskedStretchBlt(HDC DestDC, int DestX, int DestY, int DestW, int DestH, HDC SrcDC, int SrcX, int SrcY,
                      int SrcW, int SrcH, HDC MaskDC, int MaskX, int MaskY) {
    if (Win32Platform == VER_PLATFORM_WIN32_NT && SrcW == DestW && SrcH == DestH)
        MaskedBlockTransfer(DestDC, DestX, DestY, SrcDC, SrcX, SrcY, SrcW, SrcH, MaskDC, MaskX, MaskY);
    else
        MaskAndOrStretch(DestDC, DestX, DestY, DestW, DestH, SrcDC, SrcX, SrcY, SrcW, SrcH, MaskDC);
}

// ---- frames ----------------------------------------------------------------------------------

void TGIFSubImage::Draw(TCanvas* Canvas, const TRect& Rect, bool DoTransparent, bool DoTile) {
    if (DoTile) PaintScaled(Canvas, Rect, DoTransparent, true);
    else PaintScaled(Canvas, MapFrameRect(Rect), DoTransparent, false);
}

TRect TGIFSubImage::MapFrameRect(const TRect& Dest) const {
    const int sw = ownerImage_ ? ownerImage_->Width() : 0, sh = ownerImage_ ? ownerImage_->Height() : 0;
    if (sw <= 0 || sh <= 0) return TRect{Dest.Left, Dest.Top, Dest.Left, Dest.Top};
    const int dw = Dest.Right - Dest.Left, dh = Dest.Bottom - Dest.Top;
    // The far edges are scaled themselves, so neighbouring frames meet without gaps.
    return TRect{Dest.Left + MulDiv(Left(), dw, sw), Dest.Top + MulDiv(Top(), dh, sh),
                 Dest.Left + MulDiv(Left() + Width(), dw, sw), Dest.Top + MulDiv(Top() + Height(), dh, sh)};
}

void TGIFSubImage::PaintScaled(TCanvas* Canvas, const TRect& Rect, bool DoTransparent, bool DoTile) {
    const int sw = ownerImage_ ? ownerImage_->Width() : 0, sh = ownerImage_ ? ownerImage_->Height() : 0;
    // Tiles step by the logical screen; without one there is nothing to tile.
    if (DoTile && (sw <= 0 || sh <= 0)) return;
    const bool masked = DoTransparent && HasTransparency && EnsureMask();
    TBitmap* bitmap = RenderBitmap();
    if (!bitmap) return;
    auto tiles = [&](auto&& paint) { WalkTiles(Rect, Rect.Left + Left(), Rect.Top + Top(), Width(), Height(), sw, sh, paint); };
    if (!masked) {
        if (DoTile) tiles([&](const TRect& tile) { Canvas->StretchDraw(tile, bitmap); });
        else Canvas->StretchDraw(Rect, bitmap);
        return;
    }
    const HBITMAP mask = TransparencyMask();
    if (!mask) return;
    TScopedDC maskDC(0);
    TScopedSelection maskSelection(maskDC.Handle(), mask);
    const HDC dest = Canvas->Handle(), source = bitmap->Canvas()->Handle();
    if (DoTile) {
        tiles([&](const TRect& tile) {
            MaskedStretchBlt(dest, tile.Left, tile.Top, Width(), Height(), source, 0, 0, Width(), Height(),
                             maskDC.Handle(), 0, 0);
        });
    } else {
        MaskedStretchBlt(dest, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), source, 0, 0, Width(), Height(),
                         maskDC.Handle(), 0, 0);
    }
    Canvas->Changed();
}

}  // namespace glim
