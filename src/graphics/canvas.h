// A drawing surface over a device context: brush, fills, pixels, copies and graphics.
#pragma once

#include <functional>
#include <mutex>

#include "base/classes.h"
#include "graphics/color.h"
#include "graphics/gdi.h"
#include "graphics/types.h"

namespace glim {

class TGraphic;

enum TBrushStyle { bsSolid, bsClear };

// Copy modes are raster operations.
using TCopyMode = DWORD;
inline constexpr TCopyMode cmBlackness = BLACKNESS;
inline constexpr TCopyMode cmDstInvert = DSTINVERT;
inline constexpr TCopyMode cmMergeCopy = MERGECOPY;
inline constexpr TCopyMode cmMergePaint = MERGEPAINT;
inline constexpr TCopyMode cmNotSrcCopy = NOTSRCCOPY;
inline constexpr TCopyMode cmNotSrcErase = NOTSRCERASE;
inline constexpr TCopyMode cmPatCopy = PATCOPY;
inline constexpr TCopyMode cmPatInvert = PATINVERT;
inline constexpr TCopyMode cmPatPaint = PATPAINT;
inline constexpr TCopyMode cmSrcAnd = SRCAND;
inline constexpr TCopyMode cmSrcCopy = SRCCOPY;
inline constexpr TCopyMode cmSrcErase = SRCERASE;
inline constexpr TCopyMode cmSrcInvert = SRCINVERT;
inline constexpr TCopyMode cmSrcPaint = SRCPAINT;
inline constexpr TCopyMode cmWhiteness = WHITENESS;

class TBrush : public TPersistent {
public:
    TBrush() = default;
    ~TBrush() override;
    TBrush(const TBrush&) = delete;
    TBrush& operator=(const TBrush&) = delete;
    const char* ClassName() const override { return "TBrush"; }
    void Assign(TPersistent* Source) override;

    TColor Color() const { return color_; }
    void SetColor(TColor Value);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle Value);
    // A solid brush of the colour, or the stock null brush for bsClear; owned by the brush.
    HBRUSH Handle();

    TNotifyEvent OnChange;

private:
    void Changed();
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
    HBRUSH handle_ = 0;
};

class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    const char* ClassName() const override { return "TCanvas"; }

    // The device context; made on first use by CreateHandle. Raises EInvalidOperation
    // "Canvas does not allow drawing" when there is none to be had.
    HDC Handle();
    // Uses dc from now on (the canvas does not own it); 0 detaches.
    void SetHandle(HDC dc);
    bool HandleAllocated() const { return handle_ != 0; }

    TBrush* Brush() { return &brush_; }
    TCopyMode CopyMode() const { return copyMode_; }
    void SetCopyMode(TCopyMode Value) { copyMode_ = Value; }

    // Fills with the brush (the nearest palette entry on palette bitmaps); bsClear fills nothing.
    void FillRect(const TRect& Rect);
    TColor Pixels(int X, int Y);  // -1 outside the surface
    void SetPixels(int X, int Y, TColor Value);
    // Stretches Source's rectangle into Dest with CopyMode.
    void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
    // The graphic at its own size with its top left corner at (X, Y); nothing for an empty one.
    void Draw(int X, int Y, TGraphic* Graphic);
    void StretchDraw(const TRect& Rect, TGraphic* Graphic);
    // The part of the surface that can be drawn on (the whole bitmap).
    TRect ClipRect();

    virtual void Changing();
    virtual void Changed();
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

    void Lock();
    bool TryLock();
    void Unlock();
    int LockCount() const { return lockCount_; }

protected:
    // Makes the device context when Handle is asked for and there is none (none by default).
    virtual void CreateHandle() {}
    // Called before the device context is detached or replaced.
    virtual void FreeHandle() {}
    // Selects the brush into the device context.
    void RequiredBrush();

private:
    HDC handle_ = 0;
    TBrush brush_;
    TCopyMode copyMode_ = cmSrcCopy;
    std::recursive_mutex lock_;
    int lockCount_ = 0;
};

}  // namespace glim
