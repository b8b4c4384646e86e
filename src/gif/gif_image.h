// TGIFImage: the GIF picture as a graphic of the picture container. It owns the
// header, the frames and the settings that steer rendering, animation, colour
// reduction and encoding.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/threads.h"
#include "graphics/bitmap.h"
#include "graphics/graphic.h"
#include "gif/color_map.h"
#include "gif/extensions.h"
#include "gif/gif_items.h"
#include "gif/gif_types.h"
#include "gif/optimize.h"
#include "gif/sub_image.h"

namespace glim {

class TGIFPainter;

inline constexpr TThreadPriority DefaultPainterPriority = tpNormal;

// Unit globals: set once by RegisterGIFFormat from the display's depth.
extern bool PaletteDisplay;
extern bool DitherOnPaletteDisplay;
// Nothing in the system sets these; they stay false.
extern bool RenderWhileLoading;
extern bool OptimizeWhenStreaming;
// The clipboard format registered under "GIF Image".
extern uint16_t GIFClipboardFormat;

// What the image's own code further up the stack still needs when something it called (a message
// taken by a painter, an event handler) has freed the image: the painter list, whose lock that
// code may hold, and whether the image is still there.
struct TGIFImageLife {
    TThreadList Painters;
    std::atomic<bool> Alive{true};
};

using TGIFWarning = std::function<void(TObject* Sender, uint8_t Severity, const std::string& Message)>;

class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    const char* ClassName() const override { return "TGIFImage"; }

    void Clear();
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    void FitScreenToFrames();
    // Grows the screen to reach Right and Bottom, within the largest screen.
    void FitScreen(int64_t Right, int64_t Bottom);
    GIFVersion RequiredVersion() const;
    int MaxBitDepth() const;
    int ColorResolution() const { return MaxBitDepth() - 1; }
    TColor BackgroundColor();
    TGIFGlobalColorMap* GlobalColorMap() const;

    // ---- frames, assignment and the clipboard (image_assign.cpp) ----
    // Appends a frame made from a graphic (the frame's Assign), or a frame itself: a frame of
    // another image is taken out of its list and moves here; one of this image's frames is
    // refused with GIFException. Painters stop first. The frame's index.
    int AddFrame(TPersistent* Source);
    // From another GIF image: its header, frames and settings (this image's PaletteBits,
    // EncoderKind and AnimationRate and its own progress and warning handlers are kept). From
    // any other graphic or a picture: one frame. The new content is built aside and replaces
    // the old one only when it is complete, so a failing assignment leaves the image as it was.
    void Assign(TPersistent* Source) override;
    // "GIF Image" data (a global memory block holding a GIF file) or a clipboard bitmap; Data 0
    // takes the format's data from the open clipboard. GIFException "Unsupported clipboard
    // format" otherwise.
    void LoadFromClipboardFormat(uint16_t AFormat, THandle AData, HPALETTE APalette) override;
    // The screen bitmap as a clipboard bitmap in the three outputs (all 0 for an empty image),
    // and the GIF file put on the open clipboard under "GIF Image". A failure gives back
    // everything made and raises GIFException "Failed to store GIF on clipboard".
    void SaveToClipboardFormat(uint16_t& AFormat, THandle& AData, HPALETTE& APalette) override;

    bool Empty() const override { return Frames()->Count() == 0; }
    int Width() const override { return header_->Width(); }
    int Height() const override { return header_->Height(); }
    // 0 .. 65535, and no smaller than any frame's right (bottom) edge.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    // A palette the image keeps owning.
    HPALETTE Palette() override;
    // The image takes ownership of the handle.
    void SetPalette(HPALETTE Value) override;
    bool Equals(TGraphic* Graphic) override { return Graphic == this; }
    bool ShouldDither() const;

    TBitmap* GetScreenBitmap();
    TBitmap* AllocScreenBitmap();
    void DropScreenBitmap();
    TBitmap* ScreenBitmap() const { return screenBitmap_.get(); }

    // Widens (heightens) the logical screen to reach Right (Bottom), at most to 65535.
    void GrowScreen(int64_t Right, int64_t Bottom);

    // The bytes of all frame pixel buffers of the image. Together they stay within the picture
    // ceiling: a frame buffer that would pass it raises EOutOfMemory instead of being taken.
    uint64_t FramePixelBytes() const { return framePixelBytes_; }
    void TakeFramePixels(uint64_t Bytes);
    void GiveBackFramePixels(uint64_t Bytes) { framePixelBytes_ -= Bytes; }

    // With OptimizeWhenStreaming, the frames are optimised with every option first.
    void WriteData(TStream& Stream);
    // Runs the chosen stages over all frames (optimize.cpp). ColorReduction is a palette mode;
    // it, ReductionBits and DitherMode only decide whether foReduceColors is refused.
    void OptimizeFrames(FrameOptimizations Options, uint8_t ColorReduction, int ReductionBits, uint8_t DitherMode);
    virtual void ReportWarning(TObject* Sender, uint8_t Severity, const std::string& Message);

    // ---- drawing and painters ----
    // A painter for this image onto Rect of Canvas with Options (a one-frame image is neither
    // threaded nor animated), named in *Reference when given. A threaded painter is returned
    // suspended for the caller to start; one without a thread runs to its end here, and the
    // result is none, as it is for an empty image or an empty rectangle.
    TGIFPainter* StartPainter(TGIFPainter** Reference, TCanvas* Canvas, const TRect& Rect, TGIFPaintOptions Options);
    // Stops every painter and, on the main thread, waits (serving hand-over calls) until no
    // threaded one remains; other threads only ask them to stop. Drops the screen bitmap.
    void StopAllPainters();
    // The same for the painter that drawing started.
    void HaltDrawPainter();
    // A painter whose paint or event is running on the main thread cannot end before that call
    // returns: it is asked to stop and let go (out of the list and its slot, its image cleared)
    // instead of waited for. Under the painter list's lock.
    void DetachPainter(TGIFPainter* Painter);
    TGIFPainter* DrawPainter() const { return drawPainter_; }
    bool InDraw() const { return inDraw_; }

    TGIFImageList* Frames() const { return frames_.get(); }
    TGIFHeader* Header() const { return header_.get(); }
    TThreadList& Painters() { return life_->Painters; }
    HPALETTE CachedPalette() const { return cachedPalette_; }

    // ---- settings ----
    TGIFPaintOptions PaintOptions() const { return paintOptions_; }
    void SetPaintOptions(TGIFPaintOptions Value) { paintOptions_ = Value; }
    uint8_t PaletteMode() const { return paletteMode_; }
    void SetPaletteMode(uint8_t Value) { paletteMode_ = Value; }
    int PaletteBits() const { return paletteBits_; }
    void SetPaletteBits(int Value) { paletteBits_ = Value; }
    uint8_t DiffusionMode() const { return diffusionMode_; }
    void SetDiffusionMode(uint8_t Value) { diffusionMode_ = Value; }
    uint8_t EncoderKind() const { return encoderKind_; }
    void SetEncoderKind(uint8_t Value) { encoderKind_ = Value; }
    TThreadPriority PainterPriority() const { return painterPriority_; }
    void SetPainterPriority(TThreadPriority Value) { painterPriority_ = Value; }
    int AnimationRate() const { return animationRate_; }
    void SetAnimationRate(int Value) { animationRate_ = Value; }
    int ShownFrame() const { return shownFrame_; }
    void SetShownFrame(int Value) { shownFrame_ = Value; }
    TColor BackdropColor() const { return backdropColor_; }
    void SetBackdropColor(TColor Value) { backdropColor_ = Value; }

    TGIFWarning OnWarningMessage;
    TNotifyEvent OnPainterStart;
    TNotifyEvent OnFramePaint;
    TNotifyEvent OnFramePainted;
    TNotifyEvent OnRepeat;
    TNotifyEvent OnPainterEnd;

    // The lock around the palette caches of the image and its frames.
    std::recursive_mutex& PaletteLock() { return paletteLock_; }

protected:
    // A bitmap gets the screen bitmap (an empty image empties it); others: EConvertError.
    void AssignTo(TPersistent* Dest) override;
    // A still image, or the shown frame when animation is off, is drawn by the frame itself; an
    // animated one by its draw painter, into the screen bitmap that is then stretched or tiled
    // over Rect. A logical screen without area draws nothing.
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;

private:
    // Replaces the header and frames by those of Other, which is left empty.
    void TakeContent(TGIFImage& Other);
    void AssignImage(TGIFImage* Source);

    // Stretches Bitmap over Rect of Canvas, or tiles it there at the logical screen's size.
    void PaintTiled(TCanvas* Canvas, const TRect& Rect, TBitmap* Bitmap);

    void ResizeScreen(int AWidth, int AHeight);
    // Replaces the screen bitmap (none drops it); the old one is freed outside the lock.
    void SetScreenBitmap(std::unique_ptr<TBitmap> Bitmap);
    // Cuts a screen size to what the file can hold, with a warning when it has to.
    void FitScreenLimit(int64_t& AWidth, int64_t& AHeight);

    std::unique_ptr<TGIFHeader> header_;
    // MaxBitDepth while SaveToStream runs: every frame without a local table asks for it.
    int savingBitDepth_ = 0;
    std::unique_ptr<TGIFImageList> frames_;
    HPALETTE cachedPalette_ = 0;
    std::shared_ptr<TGIFImageLife> life_ = std::make_shared<TGIFImageLife>();
    TThreadList& painters_ = life_->Painters;
    // Read by painter threads as they render (whether to dither).
    std::atomic<TGIFPaintOptions> paintOptions_{DefaultPaintOptions};
    uint8_t paletteMode_ = DefaultPaletteMode;
    int paletteBits_ = DefaultPaletteBits;
    uint8_t diffusionMode_ = DefaultDiffusionMode;
    uint8_t encoderKind_ = DefaultEncoderKind;
    std::unique_ptr<TBitmap> screenBitmap_;
    // The screen bitmap is the target of a draw painter (not only a copy of frame 0).
    bool screenAnimated_ = false;
    bool inDraw_ = false;
    TGIFPainter* drawPainter_ = nullptr;
    TThreadPriority painterPriority_ = DefaultPainterPriority;
    int animationRate_ = DefaultAnimationRate;
    int shownFrame_ = -1;
    TColor backdropColor_ = clNone;
    std::recursive_mutex paletteLock_;
    uint64_t framePixelBytes_ = 0;
};

// Registers TGIFImage for the extension "gif" and the clipboard format "GIF Image", and reads
// the display's depth. Callable more than once.
void RegisterGIFFormat();
// Withdraws both registrations.
void UnregisterGIFFormat();

}  // namespace glim
