#include "gif/painter.h"

#include "base/exceptions.h"
#include "graphics/canvas.h"
#include "gif/gif_image.h"

namespace glim {

TGIFPainter* TGIFPainter::CreateForSlot(TGIFPainter** Slot, TGIFImage* Image, TCanvas* Canvas, const TRect& Rect,
                                        TGIFPaintOptions Options) {
    auto* painter = new TGIFPainter();
    painter->SourceImage = Image;
    painter->TargetCanvas = Canvas;
    painter->TargetRect = Rect;
    painter->PaintOptions = Options;
    painter->AnimationRate = Image->AnimationRate();
    painter->ReferenceSlot = Slot;
    // A threaded painter frees itself when its thread ends; one without a thread at the end of
    // its run.
    painter->SetFreeOnTerminate(painter->Threaded());
    if (Slot) *Slot = painter;
    return painter;
}

TGIFPainter::~TGIFPainter() = default;

void TGIFPainter::StopPainter() {
    Terminate();
    if (!Threaded()) return;
    SetPriority(tpNormal);
    ResumePainter();
}

void TGIFPainter::ResumePainter() {
    if (Threaded()) Start();
}

void TGIFPainter::RunUnthreaded() {
    std::exception_ptr kept;
    try {
        Execute();
    } catch (...) {
        Terminate();
        kept = std::current_exception();
    }
    PainterTerminated();
    delete this;
    if (kept) std::rethrow_exception(kept);
}

void TGIFPainter::Execute() {
    // For now a run shows the image's first frame once.
    if (Terminated() || !SourceImage) return;
    TGIFImageList* frames = SourceImage->Frames();
    if (frames->Count() == 0) return;
    CurrentFrame = 0;
    TGIFSubImage* frame = frames->FrameAt(0);
    if (!frame->IsEmpty()) {
        // The bitmap is rendered here, in the painter's own thread; only the paint is handed over.
        frame->RenderBitmap();
        if (!Terminated()) CallSynchronized([this] { PaintFrameSimple(); });
    }
    CurrentFrame = -1;
}

void TGIFPainter::CallSynchronized(const std::function<void()>& Method) {
    if (!Threaded()) {
        Method();
        return;
    }
    // Tested again in the main thread: a painter stopped meanwhile paints nothing, since its
    // target may already be gone.
    TThread::Synchronize([&] {
        if (!Terminated()) Method();
    });
}

void TGIFPainter::PaintFrameSimple() {
    TGIFSubImage* frame = SourceImage->Frames()->FrameAt(CurrentFrame);
    frame->Draw(TargetCanvas, TargetRect, (PaintOptions & poTransparent) != 0, (PaintOptions & poTile) != 0);
    hasPainted_ = true;
}

void TGIFPainter::DoTerminate() {
    TThread::Synchronize([this] { PainterTerminated(); });
}

void TGIFPainter::PainterTerminated() {
    TGIFImage* image = SourceImage;
    if (!image) return;
    {
        TThreadListLock lock(image->Painters());
        if (ReferenceSlot && *ReferenceSlot == this) *ReferenceSlot = nullptr;
    }
    image->Painters().Remove(this);
    SourceImage = nullptr;
}

}  // namespace glim
