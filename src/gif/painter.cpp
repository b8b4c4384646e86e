#include "gif/painter.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/sysutils.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "gif/extensions.h"
#include "gif/frame_draw.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"

namespace glim {

namespace {

// The disposal methods of every control extension of every frame, as a set of bits.
uint32_t DisposalSet(TGIFImage* Image) {
    uint32_t set = 0;
    TGIFImageList* frames = Image->Frames();
    for (int i = 0; i < frames->Count(); ++i) {
        TGIFExtensionList* extensions = frames->FrameAt(i)->ExtensionBlocks();
        for (int j = 0; j < extensions->Count(); ++j)
            if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(extensions->GetItem(j)))
                set |= 1u << gce->DisposalMethod();
    }
    return set;
}

// A work bitmap of Width x Height that copies with SRCCOPY and fills with Background.
std::unique_ptr<TBitmap> WorkBitmap(int Width, int Height, TColor Background) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(Width, Height);
    TCanvas* canvas = bitmap->Canvas();
    canvas->SetCopyMode(cmSrcCopy);
    canvas->Brush()->SetColor(Background);
    canvas->Brush()->SetStyle(bsSolid);
    return bitmap;
}

// The message of a kept exception.
std::string MessageOf(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

std::atomic<int> g_livePainters{0};

}  // namespace

int TGIFPainter::LiveCount() { return g_livePainters; }

TGIFPainter* TGIFPainter::CreateForSlot(TGIFPainter** Slot, TGIFImage* Image, TCanvas* Canvas, const TRect& Rect,
                                        TGIFPaintOptions Options) {
    auto painter = std::unique_ptr<TGIFPainter>(new TGIFPainter());
    ++g_livePainters;
    painter->SourceImage = Image;
    painter->TargetCanvas = Canvas;
    painter->TargetRect = Rect;
    painter->PaintOptions = Options;
    painter->AnimationRate = Image->AnimationRate();
    painter->ReferenceSlot = Slot;
    // A threaded painter frees itself when its thread ends; one without a thread at the end of
    // its run.
    painter->SetFreeOnTerminate(painter->Threaded());
    painter->OnTerminate = [](TThread* Sender) { static_cast<TGIFPainter*>(Sender)->PainterTerminated(); };
    // Every threaded animation waits on its event, so that a stop ends any wait at once.
    if ((Options & poThreaded) && (Options & poAnimate) && Image->Frames()->Count() > 1)
        painter->WakeEvent = std::make_unique<TEvent>(false, false);
    // The target belongs to the main thread: its device context is taken here.
    if (Options & poCheckCanvas) painter->TargetDC = Canvas->Handle();
    painter->MakeWorkBitmaps(Image);
    if (Slot) *Slot = painter.get();
    return painter.release();
}

void TGIFPainter::MakeWorkBitmaps(TGIFImage* Image) {
    if (Image->BackdropColor() != clNone) background_ = ColorToRGB(Image->BackdropColor());
    else if (Image->GlobalColorMap()->ColorCount() > 0) background_ = Image->BackgroundColor();
    else background_ = ColorToRGB(clWindow);

    uint32_t disposals = DisposalSet(Image);
    if (PaintOptions & poClearOnRepeat) disposals |= 1u << fdRestoreBackground;
    const bool restoreBackground = (disposals & (1u << fdRestoreBackground)) != 0;
    const bool restorePrevious = (disposals & (1u << fdRestorePrevious)) != 0;
    const int w = TargetRect.Width(), h = TargetRect.Height();
    const TRect whole = Rect(0, 0, w, h);
    if (restoreBackground && (PaintOptions & poTransparent)) {
        BackdropBitmap = WorkBitmap(w, h, background_);
        BackdropBitmap->Canvas()->CopyRect(whole, TargetCanvas, TargetRect);
    }
    if (restoreBackground || restorePrevious) {
        CompositeBitmap = WorkBitmap(w, h, background_);
        CompositeBitmap->Canvas()->CopyRect(whole, TargetCanvas, TargetRect);
        ScratchBitmap = WorkBitmap(w, h, background_);
    }
}

TGIFPainter::~TGIFPainter() { --g_livePainters; }

void TGIFPainter::StopPainter() {
    Terminate();
    if (!Threaded()) return;
    if (WakeEvent) WakeEvent->SetEvent();
    SetPriority(tpNormal);
    ResumePainter();
}

void TGIFPainter::ResumePainter() {
    if (Threaded()) Start();
}

void TGIFPainter::RunUnthreaded() {
    Execute();
    const std::exception_ptr kept = KeptException;
    PainterTerminated();
    delete this;
    if (kept) std::rethrow_exception(kept);
}

void TGIFPainter::Execute() {
    try {
        // A painter stopped before it ran (or whose image has gone) only ends.
        if (Running()) {
            CurrentFrame = 0;
            RaisePainterEvent(OnPainterStart);
            RunPasses();
        }
        CurrentFrame = -1;
        RaisePainterEvent(OnPainterEnd);
    } catch (...) {
        Terminate();
        KeptException = std::current_exception();
        CurrentFrame = -1;
    }
}

TGIFSubImage* TGIFPainter::FrameAtCurrent() const {
    TGIFImage* image = SourceImage;
    if (!image) return nullptr;
    const int index = CurrentFrame;
    TGIFImageList* frames = image->Frames();
    return index >= 0 && index < frames->Count() ? frames->FrameAt(index) : nullptr;
}

void TGIFPainter::RunPasses() {
    TRunState state;
    hasPainted_ = false;
    state.PassStartFrame = CurrentFrame;
    state.PendingDelay = Threaded() ? 0 : 1;
    PreviousDisposal = fdKeep;
    state.LastTime = timeGetTime();
    const bool repeat = (PaintOptions & poAnimate) && (PaintOptions & poRepeat);
    while ((state.PassesLeft != 0 || (PaintOptions & poRepeatForever)) && Running()) {
        CurrentFrame = state.PassStartFrame;
        if (hasPainted_) RaisePainterEvent(OnRepeat);
        state.PaintedInPass = false;
        while (Running() && FrameStep(state)) {
        }
        if (state.PassesLeft > 0) --state.PassesLeft;
        if (!repeat) break;
        // A pass that showed no frame would be repeated without a single wait.
        if (!state.PaintedInPass) break;
    }
}

bool TGIFPainter::FrameStep(TRunState& State) {
    TGIFSubImage* frame = FrameAtCurrent();
    if (!frame || frame->IsEmpty()) return false;
    WaitForTurn(frame, State);
    if (!Running()) return false;
    RaisePainterEvent(OnFramePaint);
    // A handler may have chosen another frame, or one that does not exist.
    if (!Running() || !(frame = FrameAtCurrent())) return false;
    ReadFrameExtensions(frame, State);
    CallSynchronized(CompositeBitmap ? &TGIFPainter::PaintFrameWithDisposal : &TGIFPainter::PaintFrameSimple);
    PreviousDisposal = CurrentDisposal;
    State.PaintedInPass = true;
    if (!Running()) return false;

    State.PendingDelay = DefaultFrameDelay;
    if (TGIFGraphicControlExtension* gce = frame->ControlExtension; gce && gce->DelayTime() > 0) {
        State.PendingDelay = std::max<int>(gce->DelayTime(), MinimumFrameDelay);
        if (!Threaded()) State.PendingDelay = std::min(State.PendingDelay, MaximumFrameDelay);
    }
    const int shown = CurrentFrame;
    RaisePainterEvent(OnFramePainted);
    if (!Running()) return false;
    // Unchanged by the handler: on to the next frame.
    if (CurrentFrame == shown) CurrentFrame = shown + 1;
    return (PaintOptions & poAnimate) != 0;
}

void TGIFPainter::WaitForTurn(TGIFSubImage* Frame, TRunState& State) {
    if (State.PendingDelay <= 0) {
        Sleep(0);
        return;
    }
    // The next frame is rendered here, in the painter's thread, before its wait.
    Frame->RenderBitmap();
    const uint32_t now = timeGetTime();
    int wait;
    if (AnimationRate > 0) {
        // Half of the time spent beyond the previous wait is taken off this one.
        const int32_t overrun = static_cast<int32_t>(now - State.LastTime - static_cast<uint32_t>(State.LastWait));
        wait = MulDiv(State.PendingDelay * DelayUnitMs - overrun / 2, 100, AnimationRate);
        State.LastWait = wait;
    } else {
        wait = Threaded() ? -1 : MaximumFrameDelay * DelayUnitMs;
    }
    State.LastTime = now;
    if (!Threaded()) {
        WaitUnthreaded(wait);
        return;
    }
    uint32_t timeout;
    if (AnimationRate > 0) {
        if (wait <= 0) return;
        timeout = static_cast<uint32_t>(wait);
    } else if (AnimationRate == 0) {
        timeout = INFINITE;  // until stopped
    } else {
        timeout = MinimumPainterWaitMs;  // as fast as allowed, never a busy loop
    }
    if (!WakeEvent) return;
    if (WakeEvent->WaitFor(timeout) != wrTimeout) {
        State.LastWait = 0;
        State.LastTime = timeGetTime();
    }
}

void TGIFPainter::WaitUnthreaded(int Wait) {
    int64_t left = std::max(Wait, 1);
    uint32_t start = timeGetTime();
    while (left > 0 && Running()) {
        Sleep(static_cast<uint32_t>(std::min<int64_t>(left, PainterSliceMs)));
        const uint32_t now = timeGetTime();
        left -= static_cast<int64_t>(now - start);
        start = now;
        // A request to end the loop stops the animation and stays for the loop itself.
        if (!ProcessWaitingMessages()) Terminate();
    }
}

void TGIFPainter::ReadFrameExtensions(TGIFSubImage* Frame, TRunState& State) {
    CurrentDisposal = fdKeep;
    TGIFExtensionList* extensions = Frame->ExtensionBlocks();
    for (int i = 0; i < extensions->Count(); ++i) {
        TGIFItem* item = extensions->GetItem(i);
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(item)) {
            if (State.LoopExtensionSeen) continue;
            State.LoopExtensionSeen = true;
            State.PassesLeft = loop->LoopCount;
            if ((loop->LoopCount == 0 || (PaintOptions & poRepeatForever)) && Threaded()) State.PassesLeft = -1;
            State.PassStartFrame = CurrentFrame;
        } else if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(item)) {
            CurrentDisposal = gce->DisposalMethod();
        }
    }
}

void TGIFPainter::RaisePainterEvent(const TNotifyEvent& Event) {
    if (!Event) return;
    pendingEvent_ = &Event;
    struct TClear {
        const TNotifyEvent*& event;
        ~TClear() { event = nullptr; }
    } clear{pendingEvent_};
    CallSynchronized(&TGIFPainter::CallPendingEvent);
}

void TGIFPainter::CallPendingEvent() {
    if (pendingEvent_ && *pendingEvent_) (*pendingEvent_)(this);
}

void TGIFPainter::CallSynchronized(void (TGIFPainter::*Method)()) {
    if (Terminated()) return;
    if (!Threaded()) {
        (this->*Method)();
        return;
    }
    TThread::Synchronize([this, Method] {
        // Tested again in the main thread: a painter stopped meanwhile paints nothing, since its
        // target may already be gone.
        if (Terminated() || !SourceImage.load()) return;
        ++handOvers_;
        struct TLeave {
            int& count;
            ~TLeave() { --count; }
        } leave{handOvers_};
        (this->*Method)();
    });
}

void TGIFPainter::PaintFrameSimple() {
    TGIFSubImage* frame = FrameAtCurrent();
    if (!frame) return;
    frame->Draw(TargetCanvas, TargetRect, (PaintOptions & poTransparent) != 0, (PaintOptions & poTile) != 0);
    hasPainted_ = true;
}

void TGIFPainter::PaintFrameWithDisposal() {
    TGIFSubImage* frame = FrameAtCurrent();
    if (!frame) return;
    if (PaintOptions & poCheckCanvas) {
        // A bitmap's canvas has a memory device context; anything else is no target any more.
        const int type = GetObjectType(TargetDC);
        if (type != OBJ_DC && type != OBJ_MEMDC) {
            Terminate();
            return;
        }
    }
    const int w = TargetRect.Width(), h = TargetRect.Height();
    const TRect whole = Rect(0, 0, w, h);
    TCanvas* drawOn = nullptr;
    TRect drawRect = whole;
    TBitmap* copyFrom = nullptr;
    bool scratch = false;
    if (CurrentDisposal <= fdKeep || CurrentDisposal == fdRestoreBackground) {
        drawOn = CompositeBitmap->Canvas();
        copyFrom = CompositeBitmap.get();
    } else if (CurrentDisposal == fdRestorePrevious) {
        if (PreviousDisposal <= fdKeep) {
            // Straight onto the target: the next frame's copy of the composite takes it away.
            drawOn = TargetCanvas;
            drawRect = TargetRect;
        } else if (PreviousDisposal <= fdRestorePrevious) {
            drawOn = ScratchBitmap->Canvas();
            copyFrom = ScratchBitmap.get();
            scratch = true;
        }
    }
    if ((PaintOptions & poClearOnRepeat) && CurrentFrame == 0) RestoreBackground();
    // Disposal values 4 to 7 have no meaning: such a frame is not painted.
    if (drawOn) {
        HPALETTE palette = frame->GetFramePalette();
        if (!palette) palette = SystemPalette16();
        const HDC dc = drawOn->Handle();
        const HPALETTE kept = SelectPalette(dc, palette, false);
        RealizePalette(dc);
        struct TRestorePalette {
            HDC dc;
            HPALETTE kept;
            ~TRestorePalette() {
                if (kept) SelectPalette(dc, kept, false);
            }
        } restore{dc, kept};
        if (scratch) ScratchBitmap->Canvas()->CopyRect(whole, CompositeBitmap->Canvas(), whole);
        frame->Draw(drawOn, drawRect, (PaintOptions & poTransparent) != 0, (PaintOptions & poTile) != 0);
        if (copyFrom) {
            TargetCanvas->SetCopyMode(cmSrcCopy);
            TargetCanvas->CopyRect(TargetRect, copyFrom->Canvas(), whole);
        }
    }
    if (CurrentDisposal == fdRestoreBackground) RestoreBackground();
    hasPainted_ = true;
}

void TGIFPainter::RestoreBackground() {
    TGIFSubImage* frame = FrameAtCurrent();
    if (!frame || !CompositeBitmap) return;
    TGIFImage* image = SourceImage;
    TCanvas* composite = CompositeBitmap->Canvas();
    const TRect whole = Rect(0, 0, TargetRect.Width(), TargetRect.Height());
    auto restore = [&](const TRect& r) {
        // Without a backdrop (transparency off) the background colour stands in for it.
        if ((PaintOptions & poTransparent) && BackdropBitmap) composite->CopyRect(r, BackdropBitmap->Canvas(), r);
        else composite->FillRect(r);
    };
    if (!(PaintOptions & poTile)) {
        restore(frame->MapFrameRect(whole));
        return;
    }
    WalkTiles(whole, frame->Left(), frame->Top(), frame->Width(), frame->Height(), image->Width(), image->Height(),
              restore);
}

void TGIFPainter::PainterTerminated() {
    if (TGIFImage* image = SourceImage) {
        // A threaded run's failure reaches nobody else: the image's warning event gets it.
        if (KeptException && Threaded()) image->ReportWarning(this, 1, MessageOf(KeptException));
        {
            TThreadListLock lock(image->Painters());
            if (ReferenceSlot && *ReferenceSlot == this) *ReferenceSlot = nullptr;
        }
        image->Painters().Remove(this);
        SourceImage = nullptr;
    }
    CompositeBitmap.reset();
    ScratchBitmap.reset();
    BackdropBitmap.reset();
}

}  // namespace glim
