// Appending frames, assignment to and from other graphics, and the clipboard in the "GIF Image"
// format and as a bitmap.
#include <cstring>
#include <memory>
#include <vector>

#include "base/exceptions.h"
#include "base/streams.h"
#include "base/sysutils.h"
#include "graphics/bitmap.h"
#include "graphics/clipboard.h"
#include "graphics/global_memory.h"
#include "gif/errors.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"

namespace glim {

int TGIFImage::AddFrame(TPersistent* Source) {
    StopAllPainters();
    std::unique_ptr<TGIFSubImage> made;
    TGIFSubImage* frame = dynamic_cast<TGIFSubImage*>(Source);
    if (frame) {
        // Checked before anything moves, so a refused frame stays in its list.
        if (frames_->IndexOf(frame) >= 0) RaiseGIFError(SGIFFrameOfThisImage);
        frame->MoveToImage(this);
        made.reset(frame);
        GrowScreen(int64_t(frame->Left()) + frame->Width(), int64_t(frame->Top()) + frame->Height());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        // The pointer keeps the new frame until the list has it, so a failing Assign frees it.
        made = std::make_unique<TGIFSubImage>(this);
        made->Assign(graphic);
    } else {
        RaiseGIFError(SGIFUnsupportedObject);
    }
    const int index = frames_->Add(made.get());
    made.release();
    // The cached bitmap shows the old content and must go before Changed tells others to redraw.
    DropScreenBitmap();
    Changed(this);
    return index;
}

void TGIFImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        bitmap->Assign(GetScreenBitmap());
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TGIFImage::Assign(TPersistent* Source) {
    if (Source == this) return;
    if (Source == nullptr) {
        Clear();
        return;
    }
    if (auto* image = dynamic_cast<TGIFImage*>(Source)) {
        AssignImage(image);
        return;
    }
    // The frame is made in an image of this one's settings and handlers, and moves here at the end.
    TGIFImage work;
    // These settings steer the conversion in the frame's Assign, so they are set before it runs.
    work.SetPaletteMode(paletteMode_);
    work.SetDiffusionMode(diffusionMode_);
    work.SetPaletteBits(paletteBits_);
    work.OnProgress = [this](TObject* Sender, TProgressStage Stage, uint8_t Percent, bool Redraw, const TRect& R,
                             const std::string& Msg) { Progress(Sender, Stage, Percent, Redraw, R, Msg); };
    // Warnings from the temporary image are reported as coming from this one, since handlers must
    // not see an object that is about to vanish.
    work.OnWarningMessage = [this, &work](TObject* Sender, uint8_t Severity, const std::string& Message) {
        ReportWarning(Sender == &work ? this : Sender, Severity, Message);
    };
    // Declared after work and so destroyed before it, because the frame refers to that image.
    auto frame = std::make_unique<TGIFSubImage>(&work);
    try {
        // Only EConvertError leads to the fallback; other exceptions pass through while this image
        // is still untouched.
        frame->Assign(Source);
    } catch (const EConvertError&) {
        // The source cannot become a frame: it may know how to assign itself to an image.
        frame.reset();
        TGraphic::Assign(Source);
        return;
    }
    // The frame already answers to work but is not in its list, so AddFrame accepts it and also
    // grows the screen of work to fit it.
    work.AddFrame(frame.get());
    frame.release();
    TakeContent(work);
}

void TGIFImage::AssignImage(TGIFImage* Source) {
    // The copy's progress and warnings reach the source's handlers; this image keeps its own.
    TGIFImage work;
    work.OnProgress = Source->OnProgress;
    work.OnWarningMessage = [this, &work, Source](TObject* Sender, uint8_t Severity, const std::string& Message) {
        if (Source->OnWarningMessage) Source->OnWarningMessage(Sender == &work ? this : Sender, Severity, Message);
    };
    auto report = [this, Source](TProgressStage Stage, int Percent) {
        if (Source->OnProgress) Source->OnProgress(this, Stage, static_cast<uint8_t>(Percent), false, TRect{}, SGIFCopying);
    };
    report(psStarting, 0);
    try {
        // Copied first, because AddFrame then only widens this screen size where a frame reaches
        // beyond it.
        work.Header()->Assign(Source->Header());
        const int count = Source->Frames()->Count();
        for (int i = 0; i < count; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(&work);
            frame->Assign(Source->Frames()->FrameAt(i));
            work.AddFrame(frame.get());
            frame.release();
            report(psRunning, MulDiv(i + 1, 100, count));
        }
        work.FitScreenToFrames();
        TakeContent(work);
    } catch (...) {
        // Closes the progress begun with psStarting on the failing path too; 0 instead of 100
        // tells the two endings apart.
        report(psEnding, 0);
        throw;
    }
    // Settings follow only once the content is in place, so a failed copy changes none of them.
    painterPriority_ = Source->painterPriority_;
    backdropColor_ = Source->backdropColor_;
    paintOptions_ = Source->paintOptions_.load();
    paletteMode_ = Source->paletteMode_;
    diffusionMode_ = Source->diffusionMode_;
    shownFrame_ = Source->shownFrame_;
    OnPainterStart = Source->OnPainterStart;
    OnFramePaint = Source->OnFramePaint;
    OnFramePainted = Source->OnFramePainted;
    OnRepeat = Source->OnRepeat;
    OnPainterEnd = Source->OnPainterEnd;
    report(psEnding, 100);
}

void TGIFImage::TakeContent(TGIFImage& Other) {
    StopAllPainters();
    Clear();
    header_->Assign(Other.Header());
    // From the last frame on, so that each one leaves the other list in constant time.
    std::vector<TGIFSubImage*> moved;
    // Reserved up front so that push_back cannot raise after a frame has left its list, when
    // nothing else would own it.
    moved.reserve(static_cast<size_t>(Other.frames_->Count()));
    try {
        while (Other.frames_->Count() > 0) {
            TGIFSubImage* frame = Other.frames_->FrameAt(Other.frames_->Count() - 1);
            // Also takes the frame out of Other's list, which is what ends this loop.
            frame->MoveToImage(this);
            moved.push_back(frame);
        }
        // The frames were collected last first, so walking backwards restores their order: 0, 1, 2
        // are collected as 2, 1, 0 and added as 0, 1, 2.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            frames_->Add(*it);
            *it = nullptr;
        }
    } catch (...) {
        // Frames already added were set to null and belong to the list; only the remaining ones
        // are freed here.
        for (TGIFSubImage* frame : moved) delete frame;
        throw;
    }
    DropScreenBitmap();
    Changed(this);
}

void TGIFImage::LoadFromClipboardFormat(uint16_t AFormat, THandle AData, HPALETTE APalette) {
    if (AData == 0) AData = GetClipboardData(AFormat);
    // Format 0 is excluded so that it cannot match a GIFClipboardFormat that is itself 0.
    if (AData != 0 && AFormat != 0 && AFormat == GIFClipboardFormat) {
        const void* bytes = GlobalLock(AData);
        if (bytes == nullptr) RaiseGIFError(SUnknownClipboardFormat);
        try {
            TMemoryStream stream;
            // GlobalSize may be larger than the file stored in the block; the frame list stops at
            // the trailer, so the extra bytes are not read as blocks.
            stream.WriteBuffer(bytes, static_cast<int64_t>(GlobalSize(AData)));
            stream.SetPosition(0);
            LoadFromStream(stream);
        } catch (...) {
            // The lock is undone on both paths, but the block is not freed, as it stays with the
            // clipboard or the caller.
            GlobalUnlock(AData);
            throw;
        }
        GlobalUnlock(AData);
        return;
    }
    if (AData != 0 && AFormat == CF_BITMAP) {
        TBitmap bitmap;
        bitmap.LoadFromClipboardFormat(AFormat, AData, APalette);
        // Takes the one-frame route of Assign, so this image's colour reduction settings apply.
        Assign(&bitmap);
        return;
    }
    RaiseGIFError(SUnknownClipboardFormat);
}

void TGIFImage::SaveToClipboardFormat(uint16_t& AFormat, THandle& AData, HPALETTE& APalette) {
    AFormat = 0;
    AData = 0;
    APalette = 0;
    if (Empty()) return;
    // Results stay in locals until everything has succeeded, so after a failure the caller sees
    // only zeros and has nothing to free.
    uint16_t format = 0;
    THandle data = 0;
    HPALETTE palette = 0;
    HGLOBAL block = 0;
    try {
        GetScreenBitmap()->SaveToClipboardFormat(format, data, palette);
        TMemoryStream stream;
        SaveToStream(stream);
        // The clipboard requires movable memory.
        block = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(stream.Size()));
        if (block == 0) RaiseGIFError(SGIFClipboardStoreFailed);
        std::memcpy(GlobalLock(block), stream.Memory(), static_cast<size_t>(stream.Size()));
        GlobalUnlock(block);
        // On success the system owns the block. This is the last step that can raise, so the
        // handler below cannot free a block already handed over.
        if (SetClipboardData(GIFClipboardFormat, block) == 0) RaiseGIFError(SGIFClipboardStoreFailed);
    } catch (...) {
        if (block) GlobalFree(block);
        if (data) DeleteObject(data);
        if (palette) DeleteObject(palette);
        throw;
    }
    // From here on the bitmap and palette handles are the caller's to release or pass on.
    AFormat = format;
    AData = data;
    APalette = palette;
}

}  // namespace glim
