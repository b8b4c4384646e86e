#include "gif/optimize.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "base/classes.h"
#include "base/sysutils.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"

namespace glim {

bool ContainsByte(const uint8_t* Buffer, uint8_t Value, uint64_t Count) {
    return Count > 0 && std::memchr(Buffer, Value, Count) != nullptr;
}

namespace {

// The disposal the frame's control extension asks for; a frame without one stays on the screen.
uint8_t DisposalOf(const TGIFSubImage* Frame) {
    return Frame->ControlExtension ? uint8_t(Frame->ControlExtension->DisposalMethod()) : uint8_t(fdUnspecified);
}

// The frame stays on the screen under the next one (disposal 0 or 1). Disposals 4 to 7 draw
// nothing, so they never count as staying.
bool StaysOnScreen(const TGIFSubImage* Frame) { return DisposalOf(Frame) <= fdKeep; }

// Calls Action with every graphic control extension of the frame, in list order.
template <class F>
void ForEachControl(const TGIFSubImage* Frame, F Action) {
    const TGIFExtensionList* list = Frame->ExtensionBlocks();
    for (int i = 0; i < list->Count(); ++i)
        if (list->ExtensionAt(i)->ClassType() == &TGIFGraphicControlExtension::Class)
            Action(static_cast<TGIFGraphicControlExtension*>(list->ExtensionAt(i)));
}

int GraphicControlCount(const TGIFSubImage* Frame) {
    int n = 0;
    ForEachControl(Frame, [&](TGIFGraphicControlExtension*) { ++n; });
    return n;
}

// Whether every pixel of the W x H block at (X, Y) of the frame is Value.
bool BlockIs(TGIFSubImage* Frame, int X, int Y, int W, int H, uint8_t Value) {
    const uint64_t stride = static_cast<uint64_t>(Frame->Width());
    const uint8_t* p = Frame->PixelData() + static_cast<uint64_t>(Y) * stride + static_cast<uint64_t>(X);
    for (int y = 0; y < H; ++y, p += stride)
        for (int x = 0; x < W; ++x)
            if (p[x] != Value) return false;
    return true;
}

bool AllPixelsAre(const TGIFSubImage* Frame, uint8_t Value) {
    const uint8_t* p = Frame->PixelData();
    const uint64_t n = Frame->PixelDataSize();
    return n > 0 && p[0] == Value && (n == 1 || std::memcmp(p, p + 1, n - 1) == 0);
}

// Whether entry S of table A shows the same colour as entry P of table B. An index outside its
// table has no colour and equals nothing.
bool SameColor(const TGIFColorMap* A, int ACount, uint8_t S, const TGIFColorMap* B, int BCount, uint8_t P) {
    if (S >= ACount || P >= BCount) return false;
    if (A == B) return S == P;
    return A->Entries()[S] == B->Entries()[P];
}

// The first looping extension in frame order (none without one), and in FrameIndex the frame
// that carries it: the frame where repeated passes start (-1 without one).
TGIFAppExtNSLoop* FirstLoopExtension(TGIFImage& Image, int* FrameIndex) {
    for (int b = 0; b < Image.Frames()->Count(); ++b) {
        const TGIFExtensionList* list = Image.Frames()->FrameAt(b)->ExtensionBlocks();
        for (int e = 0; e < list->Count(); ++e)
            if (list->ExtensionAt(e)->ClassType() == &TGIFAppExtNSLoop::Class) {
                if (FrameIndex) *FrameIndex = b;
                return static_cast<TGIFAppExtNSLoop*>(list->ExtensionAt(e));
            }
    }
    if (FrameIndex) *FrameIndex = -1;
    return nullptr;
}

// One run of OptimizeFrames: its stages, the progress count and whether anything changed.
class TFrameOptimizer {
public:
    explicit TFrameOptimizer(TGIFImage& Image) : image_(Image), total_(6 * Image.Frames()->Count()) {}

    void SortColorMaps();
    void FirstCleanup();
    void MergeFrames();
    void CropTransparent();
    void LastCleanup();
    void Skip(int Steps) { step_ += Steps; }
    int FrameCount() const { return image_.Frames()->Count(); }
    bool Changed() const { return changed_; }

private:
    TGIFSubImage* Frame(int Index) const { return image_.Frames()->FrameAt(Index); }
    void Report() {
        image_.Progress(&image_, psRunning, static_cast<uint8_t>(std::clamp(MulDiv(step_, 100, total_), 0, 100)), false,
                        TRect{}, OptimizingProgressText);
    }
    // Whether the fully transparent frame B can go, its delay joining the frame before it.
    bool CanDrop(int B) const;

    TGIFImage& image_;
    int step_ = 0;
    int total_;
    bool changed_ = false;
};

void TFrameOptimizer::SortColorMaps() {
    if (image_.GlobalColorMap()->ColorCount() > 0 && image_.GlobalColorMap()->SortByUse()) changed_ = true;
    for (int i = 0; i < FrameCount(); ++i) {
        ++step_;
        TGIFLocalColorMap* local = Frame(i)->LocalColorMap();
        if (local->ColorCount() > 0) {
            if (local->SortByUse()) changed_ = true;
            Report();
        }
    }
}

void TFrameOptimizer::FirstCleanup() {
    // Transparency that no pixel uses.
    for (int i = 0; i < FrameCount(); ++i) {
        ++step_;
        TGIFSubImage* frame = Frame(i);
        if (frame->IsTransparent() &&
            !ContainsByte(frame->PixelData(), frame->ControlExtension->TransparentIndex(), frame->PixelDataSize())) {
            // Every control extension of the frame: a later one would make it transparent again
            // when the file is read.
            ForEachControl(frame, [](TGIFGraphicControlExtension* control) { control->SetTransparencyFlag(false); });
            changed_ = true;
            Report();
        }
    }
    // A disposal that the next frame hides: the next frame is opaque, covers this one whole,
    // is drawn, and does not bring back what was on the screen before it.
    for (int i = 0; i + 1 < FrameCount(); ++i) {
        ++step_;
        TGIFSubImage* frame = Frame(i);
        TGIFSubImage* next = Frame(i + 1);
        const uint8_t disposal = DisposalOf(frame);
        if ((disposal == fdRestoreBackground || disposal == fdRestorePrevious) && !next->IsEmpty() &&
            !next->IsTransparent() && DisposalOf(next) <= fdRestoreBackground) {
            TRect common;
            if (IntersectRect(common, frame->FrameRect(), next->FrameRect()) && common == frame->FrameRect()) {
                frame->ControlExtension->SetDisposalMethod(fdUnspecified);
                changed_ = true;
            }
        }
        Report();
    }
}

void TFrameOptimizer::MergeFrames() {
    // Repeated passes start at the frame with the looping extension, over whatever the last
    // frame left: what lies under that frame, and under frames that bring back the screen from
    // before it, differs from pass to pass.
    int loopFrame = -1;
    FirstLoopExtension(image_, &loopFrame);
    for (int b = FrameCount() - 1; b >= 1; --b) {
        ++step_;
        int j = b - 1;
        while (j > 0 && DisposalOf(Frame(j)) == fdRestorePrevious) --j;
        const bool passStartsBetween = loopFrame > j && loopFrame <= b;
        if (!passStartsBetween && Frame(b)->MergeWithPrevious(Frame(j))) changed_ = true;
        Report();
    }
}

bool TFrameOptimizer::CanDrop(int B) const {
    const TGIFSubImage* frame = Frame(B);
    if (B == 0 || !StaysOnScreen(frame) || frame->ExtensionBlocks()->Count() != 1) return false;
    const TGIFSubImage* previous = Frame(B - 1);
    return previous->ControlExtension != nullptr && StaysOnScreen(previous);
}

void TFrameOptimizer::CropTransparent() {
    for (int b = FrameCount() - 1; b >= 0; --b) {
        ++step_;
        TGIFSubImage* frame = Frame(b);
        // Restoring the background covers the frame's whole rectangle, and a pass that starts
        // again clears frame 0's: such a frame keeps its rectangle.
        if (b > 0 && !frame->IsEmpty() && frame->IsTransparent() && DisposalOf(frame) != fdRestoreBackground) {
            if (!AllPixelsAre(frame, frame->ControlExtension->TransparentIndex())) {
                if (frame->TrimTransparentBorder()) changed_ = true;
            } else if (CanDrop(b)) {
                TGIFGraphicControlExtension* previous = Frame(b - 1)->ControlExtension;
                const uint32_t delay = uint32_t(previous->DelayTime()) + frame->ControlExtension->DelayTime();
                previous->SetDelayTime(static_cast<uint16_t>(std::min<uint32_t>(delay, 0xFFFF)));
                delete frame;
                changed_ = true;
            } else if (frame->PixelDataSize() > 1) {
                // An empty frame would end the animation there: one transparent pixel stays.
                frame->CropPixels(0, 0, 1, 1);
                changed_ = true;
            }
        }
        Report();
    }
}

void TFrameOptimizer::LastCleanup() {
    const TGIFAppExtNSLoop* loop = FirstLoopExtension(image_, nullptr);
    for (int b = FrameCount() - 1; b >= 0; --b) {
        TGIFSubImage* frame = Frame(b);
        TGIFExtensionList* list = frame->ExtensionBlocks();
        for (int e = list->Count() - 1; e >= 0; --e) {
            TGIFExtension* extension = list->ExtensionAt(e);
            const TGIFExtensionClass cls = extension->ClassType();
            if (cls == &TGIFCommentExtension::Class || cls == &TGIFTextExtension::Class ||
                cls == &TGIFUnknownAppExtension::Class || (cls == &TGIFAppExtNSLoop::Class && extension != loop)) {
                delete extension;
                changed_ = true;
            }
        }
        // A control extension that says nothing a viewer would not assume anyway. One of several
        // stays: the next would take its place when the file is read again.
        const bool single = FrameCount() == 1;
        if (TGIFGraphicControlExtension* control = frame->ControlExtension) {
            if ((control->DelayTime() == 0 || single) && !control->TransparencyFlag() && !control->UserInputFlag() &&
                (control->DisposalMethod() < fdRestoreBackground || single) && GraphicControlCount(frame) == 1) {
                delete control;
                changed_ = true;
            }
        }
        if (frame->IsEmpty() && list->Count() == 0) {
            delete frame;
            changed_ = true;
        }
        Report();
    }
}

}  // namespace

// ---- the image -------------------------------------------------------------------------------

void TGIFImage::OptimizeFrames(FrameOptimizations Options, uint8_t ColorReduction, int, uint8_t) {
    if (Frames()->Count() == 0) return;
    StopAllPainters();
    TFrameOptimizer run(*this);
    std::exception_ptr failure;
    {
        TThreadListLock painters(Painters());
        Progress(this, psStarting, 0, false, TRect{}, OptimizingProgressText);
        try {
            // Refused before any frame changes.
            if ((Options & foReduceColors) && !(Options & foCleanup) && ColorReduction == pmCustom)
                RaiseGIFError(SGIFInvalidReduction);
            const int n = run.FrameCount();
            if (Options & foSortColorMaps) run.SortColorMaps();
            if (Options & foCleanup) run.FirstCleanup();
            else run.Skip(2 * n);
            if (Options & foMergeFrames) run.MergeFrames();
            else run.Skip(n);
            if (Options & foCropTransparent) run.CropTransparent();
            else run.Skip(n);
            run.Skip(run.FrameCount());
            if (Options & foCleanup) run.LastCleanup();
        } catch (...) {
            // The frames keep what was done so far.
            failure = std::current_exception();
        }
        Progress(this, psEnding, failure ? 0 : 100, false, TRect{}, OptimizingProgressText);
    }
    if (run.Changed()) Changed(this);
    if (failure) std::rethrow_exception(failure);
}

// ---- the frame -------------------------------------------------------------------------------

void TGIFSubImage::CropPixels(int X, int Y, int AWidth, int AHeight) {
    const uint64_t stride = static_cast<uint64_t>(Width());
    const uint64_t size = static_cast<uint64_t>(AWidth) * static_cast<uint64_t>(AHeight);
    if (ownerImage_) ownerImage_->TakeFramePixels(size);
    TFramePixels cropped;
    try {
        cropped.Allocate(size);
    } catch (...) {
        if (ownerImage_) ownerImage_->GiveBackFramePixels(size);
        throw;
    }
    const uint8_t* from = pixels_.Data() + static_cast<uint64_t>(Y) * stride + static_cast<uint64_t>(X);
    for (int y = 0; y < AHeight; ++y, from += stride)
        std::memcpy(cropped.Data() + static_cast<uint64_t>(y) * static_cast<uint64_t>(AWidth), from, size_t(AWidth));
    ReleasePixels();
    pixels_ = std::move(cropped);
    PutWord(Descriptor + 1, static_cast<uint16_t>(Left() + X));
    PutWord(Descriptor + 3, static_cast<uint16_t>(Top() + Y));
    PutWord(Descriptor + 5, static_cast<uint16_t>(AWidth));
    PutWord(Descriptor + 7, static_cast<uint16_t>(AHeight));
    ReleaseBitmap();
    ReleaseMask();
}

bool TGIFSubImage::TrimTransparentBorder() {
    if (IsEmpty() || !IsTransparent()) return false;
    const uint8_t t = ControlExtension->TransparentIndex();
    int x0 = 0, x1 = Width() - 1, y0 = 0, y1 = Height() - 1;
    while (x0 <= x1 && BlockIs(this, x0, y0, 1, y1 - y0 + 1, t)) ++x0;
    while (x0 <= x1 && BlockIs(this, x1, y0, 1, y1 - y0 + 1, t)) --x1;
    if (x0 <= x1) {
        while (y0 <= y1 && BlockIs(this, x0, y0, x1 - x0 + 1, 1, t)) ++y0;
        while (y0 <= y1 && BlockIs(this, x0, y1, x1 - x0 + 1, 1, t)) --y1;
    }
    if (x0 > x1 || y0 > y1) {
        ClearFrame();
        return true;
    }
    // The descriptor cannot place a frame past the format's limit.
    x0 = std::min<int>(x0, int(GIFMaxScreenSize) - Left());
    y0 = std::min<int>(y0, int(GIFMaxScreenSize) - Top());
    const bool cut = x0 > 0 || y0 > 0 || x1 < Width() - 1 || y1 < Height() - 1;
    CropPixels(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    return cut;
}

bool TGIFSubImage::CanAddTransparency() const {
    if (localColorMap_.ColorCount() > 0) return localColorMap_.ColorCount() < GIFMaxColors;
    if (ownerImage_ && ownerImage_->GlobalColorMap()->ColorCount() > 0)
        return ownerImage_->GlobalColorMap()->ColorCount() < GIFMaxColors;
    return false;
}

int TGIFSubImage::FindTransparentIndex() {
    // A new entry must not be an index some pixel already has (past the end of the table).
    auto addBlack = [this](TGIFColorMap* map) {
        if (ContainsByte(PixelData(), static_cast<uint8_t>(map->ColorCount()), PixelDataSize())) return -1;
        return map->AddColor(0);
    };
    if (localColorMap_.ColorCount() > 0) return addBlack(&localColorMap_);
    TGIFGlobalColorMap* global = ownerImage_->GlobalColorMap();
    // Share the transparent index of another frame on the global table, unless a pixel of this
    // frame shows that colour.
    for (int i = 0; i < ownerImage_->Frames()->Count(); ++i) {
        const TGIFSubImage* other = ownerImage_->Frames()->FrameAt(i);
        if (other == this || !other->IsTransparent() || other->LocalColorMap()->ColorCount() > 0) continue;
        const uint8_t t = other->ControlExtension->TransparentIndex();
        if (t < global->ColorCount() && !ContainsByte(PixelData(), t, PixelDataSize())) return t;
        break;
    }
    return addBlack(global);
}

bool TGIFSubImage::MergeWithPrevious(TGIFSubImage* Previous) {
    if (IsEmpty() || !Previous || Previous->IsEmpty() || !StaysOnScreen(Previous)) return false;
    TRect common;
    if (!IntersectRect(common, Previous->FrameRect(), FrameRect())) return false;
    // A frame whose first control extension is gone while a later one remains: the later one
    // would decide its transparency once the file is read again.
    if (!ControlExtension && GraphicControlCount(this) > 0) return false;
    const bool hadTransparency = IsTransparent();
    bool needIndex = !hadTransparency;
    int t = hadTransparency ? ControlExtension->TransparentIndex() : 0;
    if (needIndex && !CanAddTransparency()) return false;
    const bool previousTransparent = Previous->IsTransparent();
    const uint8_t pt = previousTransparent ? Previous->ControlExtension->TransparentIndex() : 0;
    // The tables as they are before a transparent colour joins one of them.
    const TGIFColorMap* own = EffectiveColorMap();
    const TGIFColorMap* theirs = Previous->EffectiveColorMap();
    const int ownCount = own->ColorCount(), theirCount = theirs->ColorCount();
    // A transparent index past the table (its entry dropped as unused) may be past what the
    // file can hold for a pixel too.
    if (t >= ownCount) return false;

    const uint64_t stride = static_cast<uint64_t>(Width()), previousStride = static_cast<uint64_t>(Previous->Width());
    const int w = common.Width();
    bool changed = false;
    for (int y = common.Top; y < common.Bottom; ++y) {
        uint8_t* s = PixelData() + uint64_t(y - Top()) * stride + uint64_t(common.Left - Left());
        const uint8_t* p =
            Previous->PixelData() + uint64_t(y - Previous->Top()) * previousStride + uint64_t(common.Left - Previous->Left());
        for (int x = 0; x < w; ++x) {
            if ((!needIndex && s[x] == t) || (previousTransparent && p[x] == pt)) continue;
            if (!SameColor(own, ownCount, s[x], theirs, theirCount, p[x])) continue;
            if (needIndex) {
                t = FindTransparentIndex();
                if (t < 0) return false;  // nothing changed yet
                needIndex = false;
            }
            s[x] = static_cast<uint8_t>(t);
            changed = true;
        }
    }
    if (!hadTransparency && !needIndex) {
        TGIFGraphicControlExtension* control = ControlExtension;
        if (!control) {
            control = new TGIFGraphicControlExtension(this);
            extensionBlocks_.Add(control);
        }
        control->SetTransparencyFlag(true);
        control->SetTransparentIndex(t);
    }
    ReleaseBitmap();
    ReleaseMask();
    return changed;
}

}  // namespace glim
