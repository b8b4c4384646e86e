// Drawing a GIF image, its screen bitmap, and the starting and stopping of its painters.
#include "base/threads.h"
#include "graphics/canvas.h"
#include "gif/frame_draw.h"
#include "gif/gif_image.h"
#include "gif/painter.h"

namespace glim {

namespace {

// Serves the hand-over queue until it is empty (main thread), then yields.
void ServeAndYield() {
    while (CheckSynchronize(0)) {
    }
    Sleep(0);
}

}  // namespace

void TGIFImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (inDraw_ || Empty() || Width() <= 0 || Height() <= 0) return;
    inDraw_ = true;
    // The image may be freed by what the wait below serves, or by a message an unthreaded
    // painter takes: then nothing of it is touched again.
    const std::shared_ptr<TGIFImageLife> life = life_;
    struct TDrawGuard {
        bool& flag;
        const TGIFImageLife& life;
        ~TDrawGuard() {
            if (life.Alive) flag = false;
        }
    } guard{inDraw_, *life};

    const TGIFPaintOptions options = paintOptions_;
    const bool transparent = (options & poTransparent) != 0, tile = (options & poTile) != 0;
    const bool direct = (options & poPaintDirect) != 0;
    if (frames_->Count() == 1 || !(options & poAnimate)) {
        const int shown = shownFrame_ >= 0 && shownFrame_ < frames_->Count() ? shownFrame_ : 0;
        frames_->FrameAt(shown)->Draw(ACanvas, Rect, transparent, tile);
        return;
    }
    // Once a draw painter paints into the screen bitmap, drawing only shows that bitmap.
    if (screenBitmap_ && screenAnimated_ && !direct) {
        PaintTiled(ACanvas, Rect, GetScreenBitmap());
        return;
    }
    TThreadListLock lock(life->Painters);
    if (drawPainter_ && drawPainter_->TargetCanvas == ACanvas && drawPainter_->TargetRect == Rect) return;
    HaltDrawPainter();
    TCanvas* target = ACanvas;
    TRect targetRect = Rect;
    if (!direct) {
        target = AllocScreenBitmap()->Canvas();
        targetRect = target->ClipRect();
        // The animation starts over what the canvas shows there.
        target->CopyRect(targetRect, ACanvas, Rect);
        screenAnimated_ = true;
    }
    StartPainter(&drawPainter_, target, targetRect, options);
    if (!life->Alive || !drawPainter_) return;
    TGIFPainter* painter = drawPainter_;
    painter->ResumePainter();
    if (direct) return;
    // Serving the hand-over queue lets the painter paint its first frame. A painter that ends
    // (or is let go) first clears the slot, on this thread: until then it is there to ask.
    while (drawPainter_ == painter && !painter->Terminated() && !painter->HasPainted()) {
        if (!CheckSynchronize(0)) Sleep(0);
        if (!life->Alive) return;
    }
    PaintTiled(ACanvas, Rect, GetScreenBitmap());
}

void TGIFImage::PaintTiled(TCanvas* Canvas, const TRect& Rect, TBitmap* Bitmap) {
    if (!Bitmap) return;
    if (!(paintOptions_ & poTile)) {
        Canvas->StretchDraw(Rect, Bitmap);
        return;
    }
    WalkTiles(Rect, Rect.Left, Rect.Top, Width(), Height(), Width(), Height(),
              [&](const TRect& tile) { Canvas->StretchDraw(tile, Bitmap); });
}

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** Reference, TCanvas* Canvas, const TRect& Rect,
                                     TGIFPaintOptions Options) {
    if (Empty() || Rect.Left >= Rect.Right || Rect.Top >= Rect.Bottom) {
        if (Reference) *Reference = nullptr;
        return nullptr;
    }
    if (frames_->Count() == 1) Options &= static_cast<TGIFPaintOptions>(~(poThreaded | poAnimate));
    TGIFPainter* painter = TGIFPainter::CreateForSlot(Reference, this, Canvas, Rect, Options);
    const std::shared_ptr<TGIFImageLife> life = life_;
    life->Painters.Add(painter);
    painter->OnPainterStart = OnPainterStart;
    painter->OnFramePaint = OnFramePaint;
    painter->OnFramePainted = OnFramePainted;
    painter->OnRepeat = OnRepeat;
    painter->OnPainterEnd = OnPainterEnd;
    if (painter->Threaded()) {
        painter->SetPriority(painterPriority_);
        return painter;
    }
    painter->RunUnthreaded();
    // A message the run took may have freed the image, and Reference with it.
    if (life->Alive && Reference) *Reference = nullptr;
    return nullptr;
}

void TGIFImage::HaltDrawPainter() {
    for (;;) {
        {
            TThreadListLock lock(painters_);
            if (!drawPainter_) break;
            drawPainter_->StopPainter();
            if (!drawPainter_->Threaded()) break;
            if (IsMainThread() && drawPainter_->InHandOver()) {
                DetachPainter(drawPainter_);
                break;
            }
        }
        // Only the main thread can let a painter finish; elsewhere a wait would never end.
        if (!IsMainThread()) break;
        ServeAndYield();
    }
    DropScreenBitmap();
}

void TGIFImage::StopAllPainters() {
    for (;;) {
        int threaded = 0;
        {
            TThreadListLock list(painters_);
            if (list->Count() == 0) {
                // Without painters nothing else reaches the screen bitmap: none is nothing to drop
                // (the frame list stops painters before every frame it reads).
                if (!drawPainter_ && !screenBitmap_ && !screenAnimated_) return;
                break;
            }
            for (int i = list->Count() - 1; i >= 0; --i) {
                auto* painter = static_cast<TGIFPainter*>(list->Get(i));
                painter->StopPainter();
                if (!painter->Threaded()) continue;
                if (IsMainThread() && painter->InHandOver()) DetachPainter(painter);
                else ++threaded;
            }
        }
        // A painter without a thread runs further up the calling stack: it is not waited for.
        if (threaded == 0 || !IsMainThread()) break;
        ServeAndYield();
    }
    DropScreenBitmap();
}

void TGIFImage::DetachPainter(TGIFPainter* Painter) {
    TThreadListLock lock(painters_);
    if (Painter->ReferenceSlot && *Painter->ReferenceSlot == Painter) *Painter->ReferenceSlot = nullptr;
    lock->Remove(Painter);
    Painter->SourceImage = nullptr;
}

TBitmap* TGIFImage::GetScreenBitmap() {
    if (Empty()) return nullptr;
    if (screenBitmap_) return screenBitmap_.get();
    TGIFSubImage* first = frames_->FrameAt(0);
    if (first->Width() == Width() && first->Height() == Height()) {
        // A cancelled rendering gives no screen bitmap rather than an empty one kept for good.
        TBitmap* rendered = first->RenderBitmap();
        if (!rendered) return nullptr;
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->OnChange = [this](TObject*) { Changed(this); };
        bitmap->Assign(rendered);
        SetScreenBitmap(std::move(bitmap));
        return screenBitmap_.get();
    }
    TBitmap* bitmap = AllocScreenBitmap();
    TCanvas* canvas = bitmap->Canvas();
    first->Draw(canvas, canvas->ClipRect(), false, false);
    return bitmap;
}

void TGIFImage::SetScreenBitmap(std::unique_ptr<TBitmap> Bitmap) {
    // Painter threads read the screen bitmap's palette as they render (Palette, under the lock).
    {
        std::lock_guard<std::recursive_mutex> lock(paletteLock_);
        std::swap(screenBitmap_, Bitmap);
    }
}

void TGIFImage::DropScreenBitmap() {
    {
        TThreadListLock lock(painters_);
        if (drawPainter_) drawPainter_->StopPainter();
    }
    SetScreenBitmap(nullptr);
    screenAnimated_ = false;
}

}  // namespace glim
