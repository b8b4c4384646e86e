// The painter of a GIF image: plays the image's frames onto one rectangle of one canvas, in a
// thread of its own (every paint handed over to the main thread) or in its caller's thread.
#pragma once

#include <atomic>
#include <exception>

#include "base/classes.h"
#include "base/threads.h"
#include "graphics/types.h"
#include "gif/gif_types.h"

namespace glim {

class TCanvas;
class TGIFImage;

class TGIFPainter : public TThread {
public:
    // A suspended painter of Image onto Rect of Canvas, with its own copy of Options and of the
    // image's animation rate and painter events. It names itself in *Slot when Slot is given;
    // the slot is cleared again when the painter ends, if it still names it.
    static TGIFPainter* CreateForSlot(TGIFPainter** Slot, TGIFImage* Image, TCanvas* Canvas, const TRect& Rect,
                                      TGIFPaintOptions Options);
    ~TGIFPainter() override;
    const char* ClassName() const override { return "TGIFPainter"; }

    bool Threaded() const { return (PaintOptions & poThreaded) != 0; }
    // Asks the painter to stop; a threaded one is also set to normal priority and started, so
    // that one stopped before it ran ends at once. Takes no lock; any thread may call it.
    void StopPainter();
    // Starts a threaded painter's thread.
    void ResumePainter();
    // The whole run of a painter without a thread, in the caller's thread: the painter leaves
    // its image and is freed at its end, and an exception of the run reaches the caller.
    void RunUnthreaded();
    bool HasPainted() const { return hasPainted_; }

    TGIFImage* SourceImage = nullptr;
    TCanvas* TargetCanvas = nullptr;
    TRect TargetRect;
    TGIFPaintOptions PaintOptions = 0;
    int AnimationRate = DefaultAnimationRate;
    std::atomic<int> CurrentFrame{-1};
    TGIFPainter** ReferenceSlot = nullptr;

    TNotifyEvent OnPainterStart;
    TNotifyEvent OnFramePaint;
    TNotifyEvent OnFramePainted;
    TNotifyEvent OnRepeat;
    TNotifyEvent OnPainterEnd;

protected:
    TGIFPainter() = default;
    void Execute() override;
    // The termination work, handed over to the main thread.
    void DoTerminate() override;

private:
    // Runs Method in the main thread for a threaded painter (skipped once it is stopped), or
    // right here for one without a thread.
    void CallSynchronized(const std::function<void()>& Method);
    void PaintFrameSimple();
    // Leaves the image's painter list and its reference slot.
    void PainterTerminated();

    std::atomic<bool> hasPainted_{false};
};

}  // namespace glim
