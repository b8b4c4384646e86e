// One frame of a GIF image: the extensions in front of it, its image
// descriptor, its local colour table and its pixels (one colour index a byte,
// rows top to bottom), with the caches derived from them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/memory.h"
#include "gif/color_map.h"
#include "gif/extensions.h"
#include "gif/gif_items.h"

namespace glim {

class TBitmap;
class TCanvas;

// A frame's pixels. Those of a frame of at most InlineBytes pixels are kept in the holder
// itself, so that the many tiny frames of an animation cost one allocation each, not two;
// larger ones are a picture buffer of their own. Zero-filled when allocated.
class TFramePixels {
public:
    static constexpr uint64_t InlineBytes = 64;

    TFramePixels() = default;
    TFramePixels(const TFramePixels&) = delete;
    TFramePixels& operator=(const TFramePixels&) = delete;
    TFramePixels& operator=(TFramePixels&& Other) noexcept;

    // Frees the old pixels first; raises EOutOfMemory (leaving none) past the ceiling.
    void Allocate(uint64_t Bytes);
    void Release();

    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    uint64_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

private:
    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    TPictureBuffer heap_;
    alignas(16) uint8_t inline_[InlineBytes];
};

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* Image);
    // Leaves the image's frame list first.
    ~TGIFSubImage() override;
    const char* ClassName() const override { return "TGIFSubImage"; }

    GIFVersion RequiredVersion() const override;
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    void ClearFrame();
    bool IsEmpty() const;

    // ---- import (frame_import.cpp) ----
    // Makes Source the frame's content: another frame (copied whole; a frame that takes its
    // colours from its image's global table gets that table as its local one), a bitmap (1, 4
    // and 8 bits a pixel kept, others reduced under the image's palette settings), an icon, a
    // metafile, any other graphic, or the graphic of a picture; none clears the frame.
    // Transparency comes along as one more black colour-table entry. A bitmap over 65535 pixels in either
    // direction is refused with GIFException before the frame changes; a failed import leaves
    // the frame cleared. The caller's bitmap is never changed. Other sources: EConvertError.
    void Assign(TPersistent* Source) override;
    // Makes Image the frame's image: the frame, its extension list and its extensions answer to
    // it, and the pixel buffer counts against its budget instead of the old image's
    // (EOutOfMemory, nothing changed, when it does not fit). Colours the frame took from the
    // old image's global table become its local table unless Image's global table holds the
    // same. A frame in its old image's frame list is taken out of it.
    void MoveToImage(TGIFImage* Image);

    // ---- bounds ----
    int Left() const { return GetWord(Descriptor + 1); }
    int Top() const { return GetWord(Descriptor + 3); }
    int Width() const { return GetWord(Descriptor + 5); }
    int Height() const { return GetWord(Descriptor + 7); }
    void SetLeft(int Value) { SetFrameBounds(Value, Top(), Width(), Height()); }
    void SetTop(int Value) { SetFrameBounds(Left(), Value, Width(), Height()); }
    void SetWidth(int Value) { SetFrameBounds(Left(), Top(), Value, Height()); }
    void SetHeight(int Value) { SetFrameBounds(Left(), Top(), Width(), Value); }
    // Each value is taken as an unsigned 16-bit quantity.
    void SetFrameBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect FrameRect() const { return TRect{Left(), Top(), Left() + Width(), Top() + Height()}; }
    // Width x Height, in 64 bits.
    uint64_t PixelCount() const { return static_cast<uint64_t>(Width()) * static_cast<uint64_t>(Height()); }

    // ---- pixels ----
    void AllocatePixels();
    void ReleasePixels();
    void RequirePixels();
    uint8_t* RowPixels(int Y);
    uint8_t PixelAt(int X, int Y);
    uint8_t* PixelData() { return pixels_.Data(); }
    const uint8_t* PixelData() const { return pixels_.Data(); }
    uint64_t PixelDataSize() const { return pixels_.Size(); }

    // ---- colours and flags ----
    TGIFColorMap* EffectiveColorMap() const;
    TGIFLocalColorMap* LocalColorMap() const { return &localColorMap_; }
    int LocalBitDepth() const { return localColorMap_.BitDepth(); }
    int LocalTableSizeField() const { return LocalBitDepth() - 1; }
    bool IsInterlaced() const { return (Descriptor[9] & 0x40) != 0; }
    void PackDescriptorFlags();
    HPALETTE GetFramePalette();
    void SetFramePalette(HPALETTE Value);
    HPALETTE OwnPalette() const { return ownPalette_; }

    // Transparency as the graphic control extensions keep it.
    bool HasTransparency = false;
    TGIFGraphicControlExtension* ControlExtension = nullptr;
    // The transparent index when the frame has a control extension with the transparency flag.
    bool IsTransparent() const;
    int TransparentIndexOrNone() const;

    // ---- rendering ----
    // The frame's bitmap (8 bits a pixel, the frame palette or the web cube), rendered first when
    // there is none; none for an empty frame or a rendering cancelled with EAbort. Owned by the
    // frame. Any thread may ask; the caches change only under the image's palette lock.
    TBitmap* RenderBitmap();
    // Renders again when the mask is still to be made; whether the frame has a mask afterwards.
    bool EnsureMask();

    // ---- drawing ----
    // Draws the frame into Rect of Canvas: scaled out of the logical screen, or (DoTile) tiled
    // at its own size with the logical screen as the period; through its mask when DoTransparent.
    void Draw(TCanvas* Canvas, const TRect& Rect, bool DoTransparent, bool DoTile);
    // The frame's rectangle on the logical screen, scaled and moved into Dest; empty when the
    // logical screen has no area.
    TRect MapFrameRect(const TRect& Dest) const;
    // Stretches the rendered frame into Rect, or tiles it over Rect.
    void PaintScaled(TCanvas* Canvas, const TRect& Rect, bool DoTransparent, bool DoTile);

    // ---- caches ----
    bool HasRenderedBitmap() const { return renderedBitmap_ != nullptr; }
    TBitmap* RenderedBitmap() const { return renderedBitmap_.get(); }
    void CreateRenderedBitmap();
    void ReleaseBitmap();
    void ReleaseMask();
    HBITMAP TransparencyMask() const { return transparencyMask_; }
    bool MaskPending() const { return maskPending_; }

    TGIFExtensionList* ExtensionBlocks() const { return &extensionBlocks_; }

    // ---- optimisation (optimize.cpp) ----
    // Cuts fully transparent columns and rows off the frame's edges; empties the frame when every
    // pixel is transparent. Whether the frame changed.
    bool TrimTransparentBorder();
    // Makes every pixel that shows the colour Previous shows at the same screen position
    // transparent, where Previous stays on the screen under this frame. Whether a pixel changed.
    bool MergeWithPrevious(TGIFSubImage* Previous);
    // Keeps the AWidth x AHeight pixels at (X, Y) of the frame and moves the frame onto them; the
    // logical screen is left as it is.
    void CropPixels(int X, int Y, int AWidth, int AHeight);

    // Separator, left, top, width, height (little-endian words), packed byte.
    uint8_t Descriptor[10] = {bsImageSeparator, 0, 0, 0, 0, 0, 0, 0, 0, 0};

private:
    // The image's frame list reads frames it has just made, which need no clearing first.
    friend class TGIFImageList;
    // LoadFromStream after the frame has been cleared. Next: the byte the stream stands at, when
    // the caller has looked at it (-1: not known).
    void ReadFrame(TStream& Stream, int Next = -1);
    void AssignFrame(TGIFSubImage* Source);
    void ImportBitmap(TBitmap* Source);
    void ImportGraphic(TGraphic* Source);

    void DecodeImageData(TStream& Stream);
    // The lock of the frame's caches: the image's palette lock (none without an image).
    std::unique_lock<std::recursive_mutex> CacheLock() const;
    // Whether the frame's colour table can take one more entry.
    bool CanAddTransparency() const;
    // The colour index to make transparent, or -1 when none can be had without changing what a
    // pixel of the frame shows. May add an entry to a colour table.
    int FindTransparentIndex();

    std::unique_ptr<TBitmap> renderedBitmap_;
    HBITMAP transparencyMask_ = 0;
    bool maskPending_ = true;
    HPALETTE ownPalette_ = 0;
    TFramePixels pixels_;
    // Part of the frame: a frame is made for every image of a file, so its parts are not
    // allocated one by one. The accessors hand them out as changeable, as their owner may.
    mutable TGIFLocalColorMap localColorMap_;
    mutable TGIFExtensionList extensionBlocks_;
};

}  // namespace glim
