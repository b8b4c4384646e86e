// The painter of a GIF image: plays the image's frames onto one rectangle of one canvas, with
// their delays, disposal methods and loop count, in a thread of its own (every paint and event
// handed over to the main thread) or in its caller's thread (keeping the caller's message loop
// alive while it waits).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include "base/classes.h"
#include "base/threads.h"
#include "graphics/gdi.h"
#include "graphics/types.h"
#include "gif/gif_types.h"

namespace glim {

class TBitmap;
class TCanvas;
class TGIFImage;
class TGIFSubImage;

// The shortest wait between two frames of a painter whose animation rate is 0 or less.
inline constexpr uint32_t MinimumPainterWaitMs = DelayUnitMs;
// The longest sleep of a painter without a thread before it takes its caller's messages.
inline constexpr uint32_t PainterSliceMs = 100;

class TGIFPainter : public TThread {
public:
    // A suspended painter of Image onto Rect of Canvas, with its own copy of Options and of the
    // image's animation rate; the work bitmaps its disposal methods need are made here, from what
    // Canvas shows in Rect. It names itself in *Slot when Slot is given; the slot is cleared again
    // when the painter ends, if it still names it. The caller copies the image's events in.
    static TGIFPainter* CreateForSlot(TGIFPainter** Slot, TGIFImage* Image, TCanvas* Canvas, const TRect& Rect,
                                      TGIFPaintOptions Options);
    ~TGIFPainter() override;
    const char* ClassName() const override { return "TGIFPainter"; }

    bool Threaded() const { return (PaintOptions & poThreaded) != 0; }
    // Asks the painter to stop; a threaded one is also woken from its wait, set to normal
    // priority and started, so that one stopped before it ran ends at once. Takes no lock; any
    // thread may call it.
    void StopPainter();
    // Starts a threaded painter's thread; nothing for one without a thread.
    void ResumePainter();
    // The whole run of a painter without a thread, in the caller's thread: the painter leaves
    // its image and is freed at its end; then an exception that ended the run is raised again.
    void RunUnthreaded();
    bool HasPainted() const { return hasPainted_; }
    // The painters made and not yet destroyed, in the whole program: what checks for painters
    // left running compare.
    static int LiveCount();
    // A paint or event of this painter is running on the main thread right now (main thread).
    bool InHandOver() const { return handOvers_ > 0; }

    // The image played, none once the painter has left it (or it has gone).
    std::atomic<TGIFImage*> SourceImage{nullptr};
    TCanvas* TargetCanvas = nullptr;
    TRect TargetRect;
    TGIFPaintOptions PaintOptions = 0;
    int AnimationRate = DefaultAnimationRate;
    // The frame shown; -1 before and after a run. Event handlers may change it.
    std::atomic<int> CurrentFrame{-1};
    FrameDisposal CurrentDisposal = fdKeep;
    FrameDisposal PreviousDisposal = fdKeep;
    std::unique_ptr<TBitmap> CompositeBitmap;
    std::unique_ptr<TBitmap> ScratchBitmap;
    std::unique_ptr<TBitmap> BackdropBitmap;
    // The target's device context, taken when the painter is made (with poCheckCanvas).
    HDC TargetDC = 0;
    TGIFPainter** ReferenceSlot = nullptr;
    // Waited on between frames; set only by StopPainter.
    std::unique_ptr<TEvent> WakeEvent;
    // What ended the run, when an exception did.
    std::exception_ptr KeptException;

    TNotifyEvent OnPainterStart;
    TNotifyEvent OnFramePaint;
    TNotifyEvent OnFramePainted;
    TNotifyEvent OnRepeat;
    TNotifyEvent OnPainterEnd;

protected:
    TGIFPainter() = default;
    void Execute() override;

private:
    struct TRunState {
        int PassesLeft = 1;
        int PassStartFrame = 0;
        bool LoopExtensionSeen = false;
        int PendingDelay = 0;
        uint32_t LastTime = 0;
        int LastWait = 0;
        bool PaintedInPass = false;
    };

    // Not stopped, and still attached to its image.
    bool Running() const { return !Terminated() && SourceImage.load() != nullptr; }
    // The frame at CurrentFrame, none when CurrentFrame is outside the image's frames.
    TGIFSubImage* FrameAtCurrent() const;
    void RunPasses();
    // One frame of a pass; false when the pass ends.
    bool FrameStep(TRunState& State);
    void WaitForTurn(TGIFSubImage* Frame, TRunState& State);
    // The unthreaded wait: sleeps in slices and takes the caller's messages between them.
    void WaitUnthreaded(int Wait);
    void ReadFrameExtensions(TGIFSubImage* Frame, TRunState& State);
    void RaisePainterEvent(const TNotifyEvent& Event);
    // Runs Method in the main thread for a threaded painter, right here for one without a
    // thread; nothing once the painter has stopped, also when it stops before the main thread
    // comes to the call.
    void CallSynchronized(void (TGIFPainter::*Method)());
    void CallPendingEvent();
    void PaintFrameSimple();
    void PaintFrameWithDisposal();
    // Puts the background back in CompositeBitmap under the current frame.
    void RestoreBackground();
    void MakeWorkBitmaps(TGIFImage* Image);
    // The termination work: leaves the image's painter list and its reference slot, and frees
    // the work bitmaps. A threaded painter reports what ended its run to the image first.
    void PainterTerminated();

    const TNotifyEvent* pendingEvent_ = nullptr;
    TColor background_ = clWhite;
    std::atomic<bool> hasPainted_{false};
    int handOvers_ = 0;
};

}  // namespace glim
