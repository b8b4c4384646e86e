/*
 * Holds a GIF picture together: a header with the screen size and global colours, a list of
 * frames, and a screen bitmap and palette made on first need. Loading and saving go through
 * header, frames and trailer in that order and report progress around them. A size set or grown
 * here is clipped or refused against GIFMaxScreenSize. paletteLock_ guards the cached palette, and
 * ResizeScreen and SetPalette drop a screen bitmap that no longer fits and announce the change.
 */
#include "gif/gif_image.h"

#include <algorithm>
#include <vector>

#include "base/memory.h"
#include "graphics/clipboard.h"
#include "graphics/picture.h"
#include "gif/painter.h"
#include "gif/palettes.h"

namespace glim {

bool PaletteDisplay = false;
bool DitherOnPaletteDisplay = false;
bool RenderWhileLoading = false;
bool OptimizeWhenStreaming = false;
uint16_t GIFClipboardFormat = 0;

namespace {

// The images whose palette the calling thread is asking for right now.
thread_local std::vector<const TGIFImage*> PaletteRequests;

// Marks an image as being asked for its palette for as long as the object lives. Requests nest
// like the scopes that hold them, so the pop_back in the destructor removes its own entry; a copy
// would pop one too many.
class TPaletteRequest {
public:
    explicit TPaletteRequest(const TGIFImage* image) { PaletteRequests.push_back(image); }
    ~TPaletteRequest() { PaletteRequests.pop_back(); }
    TPaletteRequest(const TPaletteRequest&) = delete;
    TPaletteRequest& operator=(const TPaletteRequest&) = delete;
    static bool Active(const TGIFImage* image) {
        return std::find(PaletteRequests.begin(), PaletteRequests.end(), image) != PaletteRequests.end();
    }
};

}  // namespace

TGIFImage::TGIFImage()
    : header_(std::make_unique<TGIFHeader>(this)), frames_(std::make_unique<TGIFImageList>(this)) {
    Clear();
}

TGIFImage::~TGIFImage() {
    StopAllPainters();
    {
        // Painters still listed run further up this thread's stack: when they end they must no
        // longer reach this image.
        TThreadListLock list(painters_);
        for (int i = list->Count() - 1; i >= 0; --i) static_cast<TGIFPainter*>(list->Get(i))->SourceImage = nullptr;
    }
    // Clear works through frames_ and header_, so it has to run before they are reset.
    Clear();
    frames_.reset();
    header_.reset();
    life_->Alive = false;
}

void TGIFImage::Clear() {
    StopAllPainters();
    frames_->Clear();
    header_->GlobalColorMap()->ClearColors();
    header_->SetScreenWidth(0);
    header_->SetScreenHeight(0);
    header_->PackScreenFlags();
    SetPalette(0);
}

void TGIFImage::LoadFromStream(TStream& Stream) {
    Progress(this, psStarting, 0, false, TRect{}, SGIFLoading);
    try {
        Clear();
        const int64_t start = Stream.Position();
        try {
            header_->LoadFromStream(Stream);
            frames_->LoadFromStream(Stream, this);
            // The frames were just read: the list has their extent, without another walk.
            FitScreen(frames_->LoadedRight(), frames_->LoadedBottom());
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(Stream);
        } catch (...) {
            // The caller finds the stream where the load began and can try it another way.
            Stream.SetPosition(start);
            throw;
        }
    } catch (...) {
        Progress(this, psEnding, 0, true, TRect{}, SGIFLoading);
        throw;
    }
    Progress(this, psEnding, 100, true, TRect{}, SGIFLoading);
}

void TGIFImage::SaveToStream(TStream& Stream) {
    Progress(this, psStarting, 0, false, TRect{}, SGIFSaving);
    // Found once, not once a frame.
    struct TSavingDepth {
        int& Depth;
        ~TSavingDepth() { Depth = 0; }
    } savingDepth{savingBitDepth_};
    // savingBitDepth_ is still 0 here, so MaxBitDepth looks at the global colours and the frames;
    // while the field is above 0, later calls return it unchanged. savingDepth puts it back to 0
    // on success and failure alike.
    savingBitDepth_ = MaxBitDepth();
    try {
        header_->SaveToStream(Stream);
        frames_->SaveToStream(Stream);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(Stream);
    } catch (...) {
        Progress(this, psEnding, 0, true, TRect{}, SGIFSaving);
        throw;
    }
    Progress(this, psEnding, 100, true, TRect{}, SGIFSaving);
}

void TGIFImage::WriteData(TStream& Stream) {
    if (OptimizeWhenStreaming) OptimizeFrames(AllFrameOptimizations, pmKeepTrueColor, 8, dfNone);
    SaveToStream(Stream);
}

void TGIFImage::FitScreenToFrames() {
    int64_t right = 0, bottom = 0;
    for (int i = 0; i < frames_->Count(); ++i) {
        const TGIFSubImage* frame = frames_->FrameAt(i);
        right = std::max<int64_t>(right, int64_t(frame->Left()) + frame->Width());
        bottom = std::max<int64_t>(bottom, int64_t(frame->Top()) + frame->Height());
    }
    FitScreen(right, bottom);
}

// The screen grows to take in the given edges, and smaller values leave it alone. This sets the
// header without dropping the screen bitmap or calling Changed; GrowScreen does both when the size
// changes.
void TGIFImage::FitScreen(int64_t Right, int64_t Bottom) {
    int64_t width = std::max<int64_t>(Width(), Right), height = std::max<int64_t>(Height(), Bottom);
    FitScreenLimit(width, height);
    header_->SetScreenWidth(static_cast<uint16_t>(width));
    header_->SetScreenHeight(static_cast<uint16_t>(height));
}

// Too large a size is cut with one warning here, while SetWidth and SetHeight raise an error.
void TGIFImage::FitScreenLimit(int64_t& AWidth, int64_t& AHeight) {
    if (AWidth <= GIFMaxScreenSize && AHeight <= GIFMaxScreenSize) return;
    ReportWarning(this, 1, SGIFScreenExceeded);
    AWidth = std::min(AWidth, GIFMaxScreenSize);
    AHeight = std::min(AHeight, GIFMaxScreenSize);
}

void TGIFImage::GrowScreen(int64_t Right, int64_t Bottom) {
    int64_t width = std::max<int64_t>(Width(), Right), height = std::max<int64_t>(Height(), Bottom);
    FitScreenLimit(width, height);
    ResizeScreen(static_cast<int>(width), static_cast<int>(height));
}

void TGIFImage::TakeFramePixels(uint64_t Bytes) {
    // Bytes is tested alone first because the sum can wrap: 100 held plus 2^64 - 50 gives 50,
    // which would look small. The total grows only if both checks return.
    CheckPictureSize(Bytes);
    CheckPictureSize(framePixelBytes_ + Bytes);
    framePixelBytes_ += Bytes;
}

GIFVersion TGIFImage::RequiredVersion() const {
    GIFVersion v = gvNone;
    for (int i = 0; v < gv89a && i < frames_->Count(); ++i) v = std::max(v, frames_->FrameAt(i)->RequiredVersion());
    return v;
}

int TGIFImage::MaxBitDepth() const {
    if (savingBitDepth_ > 0) return savingBitDepth_;
    int depth = header_->GlobalBitDepth();
    for (int i = 0; i < frames_->Count(); ++i) depth = std::max(depth, frames_->FrameAt(i)->LocalBitDepth());
    return depth;
}

TColor TGIFImage::BackgroundColor() { return header_->BackgroundColor(); }

TGIFGlobalColorMap* TGIFImage::GlobalColorMap() const { return header_->GlobalColorMap(); }

void TGIFImage::SetWidth(int Value) {
    if (Value < 0 || Value > GIFMaxScreenSize) RaiseGIFError(SGIFSizeOutOfRange);
    // The right edge may touch the new border: a frame at 10 with width 90 allows 100 but not 99.
    // The frames are all tested before anything changes, so a refusal leaves the image as it was.
    for (int i = 0; i < frames_->Count(); ++i) {
        const TGIFSubImage* frame = frames_->FrameAt(i);
        if (int64_t(frame->Left()) + frame->Width() > Value) RaiseGIFError(SGIFScreenTooNarrow);
    }
    ResizeScreen(Value, Height());
}

void TGIFImage::SetHeight(int Value) {
    if (Value < 0 || Value > GIFMaxScreenSize) RaiseGIFError(SGIFSizeOutOfRange);
    for (int i = 0; i < frames_->Count(); ++i) {
        const TGIFSubImage* frame = frames_->FrameAt(i);
        if (int64_t(frame->Top()) + frame->Height() > Value) RaiseGIFError(SGIFScreenTooLow);
    }
    ResizeScreen(Width(), Value);
}

void TGIFImage::ResizeScreen(int AWidth, int AHeight) {
    if (AWidth == Width() && AHeight == Height()) return;
    header_->SetScreenWidth(static_cast<uint16_t>(AWidth));
    header_->SetScreenHeight(static_cast<uint16_t>(AHeight));
    // Dropped before Changed, so that a handler that paints does not meet a bitmap of the old
    // size.
    DropScreenBitmap();
    Changed(this);
}

bool TGIFImage::ShouldDither() const {
    const TGIFPaintOptions options = paintOptions_;
    // poDither alone dithers on any display; with poAutoDither as well, DitherOnPaletteDisplay
    // decides.
    return (options & poDither) && (!(options & poAutoDither) || DitherOnPaletteDisplay);
}

HPALETTE TGIFImage::Palette() {
    // The guard is per thread: a painter thread asking at the same time is no re-entry.
    if (TPaletteRequest::Active(this)) RaiseGIFError(SGIFNoColorTable);
    TPaletteRequest request(this);
    // The mutex is recursive and would let the same thread in again, so it cannot stop a request
    // that leads back here; TPaletteRequest does.
    std::lock_guard<std::recursive_mutex> lock(paletteLock_);
    if (screenBitmap_) {
        if (HPALETTE p = screenBitmap_->Palette()) return p;
    }
    if (cachedPalette_) return cachedPalette_;
    if (ShouldDither()) {
        cachedPalette_ = CreateWebSafePalette();
        return cachedPalette_;
    }
    if (header_->GlobalColorMap()->ColorCount() > 0) {
        cachedPalette_ = header_->GlobalColorMap()->MakePalette();
        return cachedPalette_;
    }
    // Not put in cachedPalette_, so SetPalette will not delete it and the next call asks the frame
    // again.
    if (frames_->Count() > 0) return frames_->FrameAt(0)->GetFramePalette();
    return 0;
}

void TGIFImage::SetPalette(HPALETTE Value) {
    std::unique_lock<std::recursive_mutex> lock(paletteLock_);
    // The image takes over Value and deletes it when another replaces it. Setting the same handle
    // again must end here, or DeleteObject would free the very palette being set.
    if (Value == cachedPalette_) return;
    if (cachedPalette_) DeleteObject(cachedPalette_);
    const bool stale = screenBitmap_ && screenBitmap_->Palette() != Value;
    cachedPalette_ = Value;
    // Released first so that change handlers do not run under this hold of the lock, and other
    // threads can ask for the palette meanwhile.
    lock.unlock();
    if (stale) {
        DropScreenBitmap();
        SetPaletteModified(true);
        Changed(this);
    }
}

TBitmap* TGIFImage::AllocScreenBitmap() {
    if (screenBitmap_) return screenBitmap_.get();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->OnChange = [this](TObject*) { Changed(this); };
    // screenBitmap_ is still empty, so Palette answers from its other sources. The bitmap is given
    // a copy, and the image keeps its own handle.
    if (HPALETTE palette = Palette()) {
        HPALETTE copy = CopyPalette(palette);
        bitmap->SetPalette(copy);
        DeleteObject(copy);
    }
    bitmap->SetHeight(Height());
    bitmap->SetWidth(Width());
    SetScreenBitmap(std::move(bitmap));
    return screenBitmap_.get();
}

void TGIFImage::ReportWarning(TObject* Sender, uint8_t Severity, const std::string& Message) {
    if (OnWarningMessage) OnWarningMessage(Sender, Severity, Message);
}

// ---- registration ----------------------------------------------------------------------------

void RegisterGIFFormat() {
    const TGraphicClass cls = TGraphicClass::Of<TGIFImage>("TGIFImage");
    TPicture::UnregisterGraphicClass(cls);
    TPicture::RegisterFileFormat("GIF", "GIF Image", cls);
    GIFClipboardFormat = static_cast<uint16_t>(RegisterClipboardFormat("GIF Image"));
    TPicture::RegisterClipboardFormat(GIFClipboardFormat, cls);
    HDC dc = GetDC(0);
    // One plane of 8 bits gives 8 and counts as a palette display; one of 32 bits does not.
    PaletteDisplay = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) <= 8;
    ReleaseDC(0, dc);
    DitherOnPaletteDisplay = PaletteDisplay;
}

void UnregisterGIFFormat() { TPicture::UnregisterGraphicClass(TGraphicClass::Of<TGIFImage>("TGIFImage")); }

}  // namespace glim
