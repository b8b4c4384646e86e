// Frame rendering: a frame's colour indices become an 8-bit bitmap, and its transparent pixels a
// monochrome mask.
//
// The caches of a frame (bitmap, mask, whether the mask is still to be made, own palette) change
// only under the image's palette lock, which is never held while rendering or notifying: a
// rendering takes what it needs under the lock, renders without it, and stores its result under
// it again unless another thread stored one first.
#include "gif/frame_render.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/exceptions.h"
#include "base/sysutils.h"
#include "base/threads.h"
#include "graphics/bitmap.h"
#include "gif/color_lookup.h"
#include "gif/dib.h"
#include "gif/ditherers.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/palettes.h"
#include "gif/sub_image.h"

namespace glim {

std::unique_ptr<TBitmap> NewFrameBitmap(int Width, int Height) {
    auto bitmap = std::make_unique<TBitmap>();
    if (static_cast<uint64_t>(Width) * static_cast<uint64_t>(Height) > 500000) bitmap->SetPixelFormat(pf1bit);
    return bitmap;
}

TFrameMask::TFrameMask(int Width, int Height)
    : width_(Width), height_(Height), rowBytes_(((Width + 15) >> 4) * 2),
      bits_(static_cast<size_t>(rowBytes_) * static_cast<size_t>(Height), 0) {}

void TFrameMask::MarkRow(int Y, const uint8_t* Pixels, uint8_t Transparent) {
    for (int x = 0; x < width_; ++x)
        if (Pixels[x] == Transparent) Mark(x, Y);
}

HBITMAP TFrameMask::CreateHandle() const {
    return EnsureGDIHandle(CreateBitmap(width_, height_, 1, 1, bits_.data()));
}

namespace {

// Everything a rendering reads of its frame, taken under the lock.
struct TRenderJob {
    int Width = 0;
    int Height = 0;
    const uint8_t* Pixels = nullptr;
    bool MakeMask = false;
    uint8_t Transparent = 0;
    bool Dither = false;
    // The colour table of the bitmap, a copy that belongs to the job (0: all black).
    HPALETTE Palette = 0;
    // Dithering: the frame's colours by pixel value; values past its table are black.
    TGIFColor Colors[256] = {};

    TRenderJob() = default;
    TRenderJob(const TRenderJob&) = delete;
    TRenderJob& operator=(const TRenderJob&) = delete;
    ~TRenderJob() {
        if (Palette) DeleteObject(Palette);
    }
};

struct TRenderResult {
    std::unique_ptr<TBitmap> Bitmap;
    HBITMAP Mask = 0;  // 0: no transparent pixel, or no mask asked for

    TRenderResult() = default;
    TRenderResult(TRenderResult&& Other) noexcept : Bitmap(std::move(Other.Bitmap)), Mask(Other.Mask) { Other.Mask = 0; }
    TRenderResult& operator=(TRenderResult&& Other) noexcept {
        std::swap(Bitmap, Other.Bitmap);
        std::swap(Mask, Other.Mask);
        return *this;
    }
    ~TRenderResult() {
        if (Mask) DeleteObject(Mask);
    }
};

// Notifications of the image reach its listeners on the main thread.
void OnMainThread(const std::function<void()>& Call) {
    if (IsMainThread()) Call();
    else TThread::Synchronize(Call);
}

class TRenderProgress {
public:
    TRenderProgress(TGIFImage* Image, TGIFSubImage* Frame) : image_(Image), frame_(Frame) {}
    void Report(TProgressStage Stage, int Percent, bool Redraw) const {
        if (!image_) return;
        // Nobody listening: no hand-over for a painter thread to wait on.
        if (!IsMainThread() && !image_->OnProgress) return;
        OnMainThread([&] {
            image_->Progress(frame_, Stage, static_cast<uint8_t>(Percent), Redraw, TRect{}, SGIFRendering);
        });
    }

private:
    TGIFImage* image_;
    TGIFSubImage* frame_;
};

void RenderRowsIndexed(const TRenderJob& Job, TDIBWriter& Writer, TFrameMask* Mask, const TRenderProgress& Progress) {
    const size_t width = static_cast<size_t>(Job.Width);
    for (int y = 0; y < Job.Height; ++y) {
        uint8_t* row = Writer.ScanLineAt(y);
        if ((y & 31) == 0) Progress.Report(psRunning, MulDiv(y, 100, Job.Height), false);
        const uint8_t* pixels = Job.Pixels + static_cast<size_t>(y) * width;
        std::memcpy(row, pixels, width);
        if (Mask) Mask->MarkRow(y, pixels, Job.Transparent);
    }
}

// Floyd-Steinberg onto the 6 x 6 x 6 cube. Transparent pixels, when a mask is made, keep the cube
// entry of the transparent colour and pass no error on.
void RenderRowsDithered(const TRenderJob& Job, TDIBWriter& Writer, TFrameMask* Mask, const TRenderProgress& Progress) {
    TNetscapeColorLookup lookup;
    TFloydSteinbergDitherer ditherer(Job.Width, &lookup);
    uint8_t r, g, b;
    uint8_t fill = 0;
    if (Mask) {
        const TGIFColor& t = Job.Colors[Job.Transparent];
        fill = lookup.MapColor(t.Red, t.Green, t.Blue, r, g, b);
    }
    const size_t width = static_cast<size_t>(Job.Width);
    for (int y = 0; y < Job.Height; ++y) {
        if ((y & 31) == 0) Progress.Report(psRunning, MulDiv(y, 100, Job.Height), false);
        uint8_t* row = Writer.ScanLineAt(y);
        const uint8_t* pixels = Job.Pixels + static_cast<size_t>(y) * width;
        if (Mask) std::memset(row, fill, width);
        for (int x = ditherer.ScanX(); x >= 0 && x < Job.Width; x = ditherer.ScanX()) {
            const uint8_t p = pixels[x];
            if (Mask && p == Job.Transparent) {
                Mask->Mark(x, y);
                ditherer.AdvanceColumn();
                continue;
            }
            const TGIFColor& c = Job.Colors[p];
            row[x] = ditherer.DitherPixel(c.Red, c.Green, c.Blue, r, g, b);
        }
        ditherer.StartNextRow();
    }
}

TRenderResult Render(const TRenderJob& Job, const TRenderProgress& Progress) {
    TRenderResult result;
    std::unique_ptr<TBitmap> bitmap = NewFrameBitmap(Job.Width, Job.Height);
    std::unique_ptr<TFrameMask> mask;
    if (Job.MakeMask) mask = std::make_unique<TFrameMask>(Job.Width, Job.Height);
    {
        TDIBWriter writer(bitmap.get(), pf8bit, Job.Width, Job.Height, Job.Palette);
        if (Job.Dither) RenderRowsDithered(Job, writer, mask.get(), Progress);
        else RenderRowsIndexed(Job, writer, mask.get(), Progress);
        writer.Finish();
    }
    if (mask && mask->AnyTransparent()) result.Mask = mask->CreateHandle();
    result.Bitmap = std::move(bitmap);
    return result;
}

}  // namespace

std::unique_lock<std::recursive_mutex> TGIFSubImage::CacheLock() const {
    if (!ownerImage_) return {};
    return std::unique_lock<std::recursive_mutex>(ownerImage_->PaletteLock());
}

TBitmap* TGIFSubImage::RenderBitmap() {
    TRenderJob job;
    {
        auto lock = CacheLock();
        if (renderedBitmap_ || IsEmpty()) return renderedBitmap_.get();
        job.Width = Width();
        job.Height = Height();
        job.Pixels = pixels_.Data();
        job.MakeMask = maskPending_ && HasTransparency;
        if (job.MakeMask) job.Transparent = ControlExtension ? ControlExtension->TransparentIndex() : 0;
        job.Dither = ownerImage_ && ownerImage_->ShouldDither();
        HPALETTE palette = 0;
        try {
            palette = GetFramePalette();
        } catch (const GIFException&) {
            // A frame without any colour table renders black.
            if (EffectiveColorMap()->ColorCount() > 0) throw;
        }
        if (job.Dither) {
            // Whatever palette the frame holds, the dithered indices are the web cube's.
            job.Palette = EnsureGDIHandle(CreateWebSafePalette());
            const TGIFColorMap* map = EffectiveColorMap();
            for (int i = 0; i < map->ColorCount(); ++i) job.Colors[i] = map->Entries()[i];
        } else if (palette) {
            job.Palette = EnsureGDIHandle(CopyPalette(palette));
        }
    }

    TGIFImage* image = ownerImage_;
    const TRenderProgress progress(image, this);
    try {
        progress.Report(psStarting, 0, false);
    } catch (const EAbort&) {
        return nullptr;
    }
    TRenderResult result;
    bool aborted = false;
    try {
        result = Render(job, progress);
    } catch (const EAbort&) {
        aborted = true;
    } catch (...) {
        try {
            progress.Report(psEnding, 0, image && image->PaletteModified());
        } catch (const EAbort&) {
        }
        throw;
    }
    const bool redraw = image && image->PaletteModified();
    try {
        progress.Report(psEnding, aborted ? 0 : 100, redraw);
    } catch (const EAbort&) {
        aborted = true;
    }
    // Cancelled: nothing is kept, and the mask is still to be made.
    if (aborted) return nullptr;

    TBitmap* answer;
    {
        auto lock = CacheLock();
        if (!renderedBitmap_) {
            renderedBitmap_ = std::move(result.Bitmap);
            // A mask is stored only by a rendering that found it still pending; once a rendering
            // is stored the mask is decided (made, or found needless) until it is released.
            if (job.MakeMask && maskPending_) {
                if (transparencyMask_) DeleteObject(transparencyMask_);
                transparencyMask_ = result.Mask;
                result.Mask = 0;
            }
            maskPending_ = false;
        }
        answer = renderedBitmap_.get();
    }
    if (image && image->PaletteModified()) OnMainThread([&] { image->Changed(this); });
    return answer;
}

bool TGIFSubImage::EnsureMask() {
    bool render = false;
    {
        auto lock = CacheLock();
        if (maskPending_ && HasTransparency) {
            renderedBitmap_.reset();
            render = true;
        }
    }
    if (render) RenderBitmap();
    auto lock = CacheLock();
    return transparencyMask_ != 0;
}

}  // namespace glim
