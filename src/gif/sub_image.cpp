#include "gif/sub_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/exceptions.h"
#include "graphics/bitmap.h"
#include "gif/extensions.h"
#include "gif/gif_encoder.h"
#include "gif/gif_image.h"
#include "gif/interlace.h"
#include "gif/lzw_decoder.h"
#include "gif/palettes.h"
#include "gif/sub_blocks.h"

namespace glim {

// ---- pixels ----------------------------------------------------------------------------------

TFramePixels& TFramePixels::operator=(TFramePixels&& Other) noexcept {
    if (this == &Other) return *this;
    Release();
    if (Other.data_ == Other.inline_) {
        std::memcpy(inline_, Other.inline_, Other.size_);
        data_ = inline_;
    } else {
        heap_ = std::move(Other.heap_);
        data_ = heap_.Data();
    }
    size_ = Other.size_;
    Other.data_ = nullptr;
    Other.size_ = 0;
    return *this;
}

void TFramePixels::Allocate(uint64_t Bytes) {
    Release();
    if (Bytes == 0) return;
    if (Bytes <= InlineBytes) {
        CheckPictureSize(Bytes);
        std::memset(inline_, 0, InlineBytes);
        data_ = inline_;
    } else {
        // Frames are written from their first row on, by the decoder in data order.
        heap_.AllocateLarge(Bytes);
        data_ = heap_.Data();
    }
    size_ = Bytes;
}

void TFramePixels::Release() {
    if (data_ != inline_) heap_.Release();
    data_ = nullptr;
    size_ = 0;
}

// ---- frame -----------------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* Image) : TGIFItem(Image), localColorMap_(this), extensionBlocks_(Image) {}

TGIFSubImage::~TGIFSubImage() {
    if (ownerImage_) ownerImage_->Frames()->Remove(this);
    ReleasePixels();
    // A frame on its way out no longer reaches the image. Its extensions go first, while the
    // frame they name is whole; the other parts go with the frame.
    ownerImage_ = nullptr;
    extensionBlocks_.Clear();
    renderedBitmap_.reset();
    ReleaseMask();
    // The colour table, going after this, tells the frame its palette is stale.
    if (ownPalette_) DeleteObject(ownPalette_);
    ownPalette_ = 0;
}

void TGIFSubImage::ClearFrame() {
    extensionBlocks_.Clear();
    localColorMap_.ClearColors();
    ReleasePixels();
    SetHeight(0);
    SetWidth(0);
    HasTransparency = false;
    ControlExtension = nullptr;
    ReleaseBitmap();
    ReleaseMask();
}

bool TGIFSubImage::IsEmpty() const { return pixels_.Empty() || Width() == 0 || Height() == 0; }

bool TGIFSubImage::IsTransparent() const { return HasTransparency && ControlExtension != nullptr; }

int TGIFSubImage::TransparentIndexOrNone() const { return IsTransparent() ? ControlExtension->TransparentIndex() : -1; }

void TGIFSubImage::SetFrameBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const auto l = static_cast<uint16_t>(ALeft), t = static_cast<uint16_t>(ATop);
    const auto w = static_cast<uint16_t>(AWidth), h = static_cast<uint16_t>(AHeight);
    const bool resized = w != Width() || h != Height();
    PutWord(Descriptor + 1, l);
    PutWord(Descriptor + 3, t);
    PutWord(Descriptor + 5, w);
    PutWord(Descriptor + 7, h);
    if (resized) {
        ReleaseBitmap();
        ReleaseMask();
        ReleasePixels();
        AllocatePixels();
    }
    if (!ownerImage_) return;
    bool warned = false;
    const int64_t right = int64_t(l) + w, bottom = int64_t(t) + h;
    if (ownerImage_->Width() < right) {
        if (ownerImage_->Width() > 0) {
            ReportWarning(1, SGIFScreenTooNarrow);
            warned = true;
        }
    }
    if (ownerImage_->Height() < bottom) {
        if (ownerImage_->Height() > 0) {
            ReportWarning(1, SGIFScreenTooLow);
            warned = true;
        }
    }
    if (warned) ReportWarning(1, SGIFScreenExceeded);
    ownerImage_->GrowScreen(right, bottom);
}

void TGIFSubImage::AllocatePixels() {
    ReleasePixels();
    const uint64_t size = PixelCount();
    if (size == 0) return;
    // The frame's share of the image's budget first, so that many frames of a small file can
    // never ask for more than one picture may have.
    if (ownerImage_) ownerImage_->TakeFramePixels(size);
    try {
        pixels_.Allocate(size);
    } catch (...) {
        if (ownerImage_) ownerImage_->GiveBackFramePixels(size);
        throw;
    }
}

void TGIFSubImage::ReleasePixels() {
    if (ownerImage_ && !pixels_.Empty()) ownerImage_->GiveBackFramePixels(pixels_.Size());
    pixels_.Release();
}

void TGIFSubImage::RequirePixels() {
    if (pixels_.Empty()) AllocatePixels();
    if (pixels_.Empty()) RaiseGIFError(SGIFEmptyImage);
}

uint8_t* TGIFSubImage::RowPixels(int Y) {
    if (Y < 0 || Y >= Height()) RaiseGIFError(SGIFInvalidPixelCoordinates);
    RequirePixels();
    return pixels_.Data() + static_cast<uint64_t>(Y) * static_cast<uint64_t>(Width());
}

uint8_t TGIFSubImage::PixelAt(int X, int Y) {
    if (X < 0 || X >= Width()) RaiseGIFError(SGIFInvalidPixelCoordinates);
    return RowPixels(Y)[X];
}

TGIFColorMap* TGIFSubImage::EffectiveColorMap() const {
    if (localColorMap_.ColorCount() > 0) return &localColorMap_;
    if (ownerImage_ && ownerImage_->GlobalColorMap()->ColorCount() != 0) return ownerImage_->GlobalColorMap();
    return &localColorMap_;
}

void TGIFSubImage::PackDescriptorFlags() {
    if (localColorMap_.ColorCount() > 0) {
        uint8_t packed = 0x80;
        if (localColorMap_.Sorted()) packed |= 0x20;
        packed |= static_cast<uint8_t>(LocalTableSizeField() & 7);
        Descriptor[9] = packed;
    } else {
        Descriptor[9] &= 0x58;
    }
}

GIFVersion TGIFSubImage::RequiredVersion() const {
    GIFVersion v = localColorMap_.Sorted() ? gv89a : gv87a;
    for (int i = 0; v < gv89a && i < extensionBlocks_.Count(); ++i)
        v = std::max(v, extensionBlocks_.GetItem(i)->RequiredVersion());
    return v;
}

HPALETTE TGIFSubImage::GetFramePalette() {
    auto lock = CacheLock();
    if (renderedBitmap_) {
        if (HPALETTE p = renderedBitmap_->Palette()) return p;
    }
    if (ownPalette_) return ownPalette_;
    if (ownerImage_ && ownerImage_->ShouldDither()) {
        ownPalette_ = CreateWebSafePalette();
        return ownPalette_;
    }
    if (localColorMap_.ColorCount() > 0) {
        ownPalette_ = localColorMap_.MakePalette();
        return ownPalette_;
    }
    return ownerImage_ ? ownerImage_->Palette() : 0;
}

void TGIFSubImage::SetFramePalette(HPALETTE Value) {
    auto lock = CacheLock();
    if (Value == ownPalette_) return;
    if (ownPalette_) DeleteObject(ownPalette_);
    const bool stale = renderedBitmap_ && Value != renderedBitmap_->Palette();
    ownPalette_ = Value;
    if (stale) renderedBitmap_.reset();
    // Listeners are called without the lock held.
    if (lock.owns_lock()) lock.unlock();
    if (stale && ownerImage_) {
        ownerImage_->SetPaletteModified(true);
        ownerImage_->Changed(this);
    }
}

void TGIFSubImage::CreateRenderedBitmap() {
    auto lock = CacheLock();
    renderedBitmap_ = std::make_unique<TBitmap>();
}

void TGIFSubImage::ReleaseBitmap() {
    auto lock = CacheLock();
    renderedBitmap_.reset();
}

void TGIFSubImage::ReleaseMask() {
    auto lock = CacheLock();
    if (transparencyMask_) DeleteObject(transparencyMask_);
    transparencyMask_ = 0;
    maskPending_ = true;
}

// ---- reading and writing ---------------------------------------------------------------------

void TGIFSubImage::LoadFromStream(TStream& Stream) {
    ClearFrame();
    ReadFrame(Stream);
}

void TGIFSubImage::ReadFrame(TStream& Stream, int Next) {
    // An image separator next means no extensions, and an image to read.
    if (Next != bsImageSeparator) {
        extensionBlocks_.LoadFromStream(Stream, this);
        uint8_t b;
        if (!GetByte(Stream, b)) return;
        Stream.Seek(-1, soCurrent);
        if (b == bsTrailer || b == 0) return;
    }
    ReadExact(Stream, Descriptor, sizeof Descriptor);
    if (Width() == 0 || Height() == 0) {
        if (ownerImage_) {
            PutWord(Descriptor + 5, static_cast<uint16_t>(ownerImage_->Width()));
            PutWord(Descriptor + 7, static_cast<uint16_t>(ownerImage_->Height()));
        }
        ReportWarning(1, SGIFScreenExceeded);
    }
    if (Descriptor[9] & 0x80) localColorMap_.ReadFromStream(Stream, 2 << (Descriptor[9] & 7));
    DecodeImageData(Stream);
}

void TGIFSubImage::DecodeImageData(TStream& Stream) {
    AllocatePixels();
    uint8_t* pixels = pixels_.Data();
    const uint64_t count = pixels_.Size();
    const uint8_t fill = IsTransparent() ? ControlExtension->TransparentIndex() : 0;
    // Pixels the data does not reach keep the fill. The buffer comes zero-filled: a fill of 0
    // only redoes what the decoder may have written (up to Written), so pages the data never
    // reached stay untouched.
    auto fillFrom = [&](uint64_t from, uint64_t written) {
        const uint64_t to = fill == 0 ? std::min(written, count) : count;
        if (pixels && from < to) std::memset(pixels + from, fill, to - from);
    };

    uint8_t codeSize;
    if (!GetByte(Stream, codeSize)) {
        fillFrom(0, 0);
        return;
    }
    TImageDataReader data(Stream, *this);
    TLZWDecoder decoder(codeSize, data);
    auto underRun = [&] {
        if (decoder.Status() == TLZWStatus::OutOfData && data.Terminated())
            ReportWarning(1, SGIFDecoderUnderrun);
    };
    // The rows come in data order; an interlaced frame has them moved afterwards.
    uint64_t got = 0;
    // Indices came past the last pixel: the data goes on, whatever it holds further.
    bool past = false;
    try {
        if (pixels && count < LZWCopyingRead) {
            // A small frame is read whole with what follows it, into room for a read that is
            // long enough to copy strings instead of walking the table for each.
            uint8_t room[LZWCopyingRead];
            const size_t n = decoder.Read(room, sizeof room);
            got = std::min<uint64_t>(n, count);
            std::memcpy(pixels, room, got);
            past = n > count;
            // As a read of the pixels, and then of the one index after them, would have found.
            if (n < count) underRun();
            if (!past) underRun();
        } else {
            if (pixels) {
                got = decoder.Read(pixels, count);
                underRun();
            }
            // The code after the last pixel should be the end code.
            if (decoder.Status() == TLZWStatus::Running || decoder.Status() == TLZWStatus::OutOfData) {
                uint8_t extra;
                decoder.Read(&extra, 1);
                underRun();
            }
        }
        data.Finish();
    } catch (...) {
        fillFrom(0, count);
        throw;
    }
    // A short read may leave scratch bytes past what it gives: they get the fill again.
    fillFrom(got, got + LZWScratchReach);
    if (pixels && IsInterlaced()) PlaceInterlacedRows(pixels, Width(), Height());
    if (!past && decoder.Status() == TLZWStatus::CircularEntry) RaiseGIFError(SGIFCircularEntry);
}

void TGIFSubImage::SaveToStream(TStream& Stream) {
    extensionBlocks_.SaveToStream(Stream);
    if (IsEmpty()) return;
    PackDescriptorFlags();
    uint8_t descriptor[10];
    std::memcpy(descriptor, Descriptor, sizeof descriptor);
    descriptor[0] = bsImageSeparator;
    WriteExact(Stream, descriptor, sizeof descriptor);
    localColorMap_.WriteToStream(Stream);
    int bits, limit;
    if (localColorMap_.ColorCount() > 0) {
        bits = LocalBitDepth();
        limit = localColorMap_.ColorCount();
    } else {
        bits = ownerImage_ ? ownerImage_->MaxBitDepth() : GIFMaxColorBits;
        limit = 1 << bits;
    }
    const uint8_t kind = ownerImage_ ? ownerImage_->EncoderKind() : uint8_t(ekLZW);
    WriteImageData(Stream, pixels_.Data(), Width(), Height(), IsInterlaced(), bits, limit,
                   kind == ekRunLength ? ekRunLength : ekLZW);
}

}  // namespace glim
