#include "gif/sub_image.h"

#include <cstring>
#include <vector>

#include "base/exceptions.h"
#include "graphics/bitmap.h"
#include "gif/extensions.h"
#include "gif/gif_encoder.h"
#include "gif/gif_image.h"
#include "gif/lzw_decoder.h"
#include "gif/palettes.h"

namespace glim {

// ---- extension list --------------------------------------------------------------------------

TGIFExtension* TGIFExtensionList::ExtensionAt(int Index) const { return static_cast<TGIFExtension*>(GetItem(Index)); }

void TGIFExtensionList::LoadFromStream(TStream& Stream, TObject* Parent) {
    auto* frame = static_cast<TGIFSubImage*>(Parent);
    uint8_t b;
    if (!GetByte(Stream, b)) return;
    while (b != bsImageSeparator && b != bsTrailer) {
        if (b != bsExtensionIntroducer) {
            ReportWarning(1, "Invalid extension introducer");
            Stream.Seek(-1, soCurrent);
            return;
        }
        TGIFExtensionClass cls = TGIFExtension::ResolveExtensionClass(Stream);
        if (!cls) RaiseGIFError("Unknown extension type");
        Stream.Seek(-1, soCurrent);
        std::unique_ptr<TGIFExtension> extension(cls->Create(frame));
        extension->LoadFromStream(Stream);
        Add(extension.release());
        if (!GetByte(Stream, b)) return;
    }
    Stream.Seek(-1, soCurrent);
}

// ---- frame -----------------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* Image)
    : TGIFItem(Image),
      localColorMap_(std::make_unique<TGIFLocalColorMap>(this)),
      extensionBlocks_(std::make_unique<TGIFExtensionList>(Image)) {}

TGIFSubImage::~TGIFSubImage() {
    if (ownerImage_) ownerImage_->Frames()->Remove(this);
    // A frame on its way out no longer reaches the image.
    ownerImage_ = nullptr;
    ClearFrame();
    extensionBlocks_.reset();
    localColorMap_.reset();
    if (ownPalette_) DeleteObject(ownPalette_);
}

void TGIFSubImage::ClearFrame() {
    extensionBlocks_->Clear();
    localColorMap_->ClearColors();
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
            ReportWarning(1, "Image width too small for contained frames");
            warned = true;
        }
    }
    if (ownerImage_->Height() < bottom) {
        if (ownerImage_->Height() > 0) {
            ReportWarning(1, "Image height too small for contained frames");
            warned = true;
        }
    }
    if (warned) ReportWarning(1, "Image exceeds Logical Screen size");
    ownerImage_->GrowScreen(right, bottom);
}

void TGIFSubImage::AllocatePixels() {
    pixels_.Release();
    const uint64_t size = PixelCount();
    if (size > 0) pixels_.Allocate(size);
}

void TGIFSubImage::ReleasePixels() { pixels_.Release(); }

void TGIFSubImage::RequirePixels() {
    if (pixels_.Empty()) AllocatePixels();
    if (pixels_.Empty()) RaiseGIFError("Image is empty");
}

uint8_t* TGIFSubImage::RowPixels(int Y) {
    if (Y < 0 || Y >= Height()) RaiseGIFError("Invalid pixel coordinates");
    RequirePixels();
    return pixels_.Data() + static_cast<uint64_t>(Y) * static_cast<uint64_t>(Width());
}

uint8_t TGIFSubImage::PixelAt(int X, int Y) {
    if (X < 0 || X >= Width()) RaiseGIFError("Invalid pixel coordinates");
    return RowPixels(Y)[X];
}

TGIFColorMap* TGIFSubImage::EffectiveColorMap() const {
    if (localColorMap_->ColorCount() > 0) return localColorMap_.get();
    if (ownerImage_ && ownerImage_->GlobalColorMap()->ColorCount() != 0) return ownerImage_->GlobalColorMap();
    return localColorMap_.get();
}

void TGIFSubImage::PackDescriptorFlags() {
    if (localColorMap_->ColorCount() > 0) {
        uint8_t packed = 0x80;
        if (localColorMap_->Sorted()) packed |= 0x20;
        packed |= static_cast<uint8_t>(LocalTableSizeField() & 7);
        Descriptor[9] = packed;
    } else {
        Descriptor[9] &= 0x58;
    }
}

GIFVersion TGIFSubImage::RequiredVersion() const {
    GIFVersion v = localColorMap_->Sorted() ? gv89a : gv87a;
    for (int i = 0; v < gv89a && i < extensionBlocks_->Count(); ++i)
        v = std::max(v, extensionBlocks_->GetItem(i)->RequiredVersion());
    return v;
}

HPALETTE TGIFSubImage::GetFramePalette() {
    std::unique_lock<std::recursive_mutex> lock;
    if (ownerImage_) lock = std::unique_lock<std::recursive_mutex>(ownerImage_->PaletteLock());
    if (renderedBitmap_) {
        if (HPALETTE p = renderedBitmap_->Palette()) return p;
    }
    if (ownPalette_) return ownPalette_;
    if (ownerImage_ && ownerImage_->ShouldDither()) {
        ownPalette_ = CreateWebSafePalette();
        return ownPalette_;
    }
    if (localColorMap_->ColorCount() > 0) {
        ownPalette_ = localColorMap_->MakePalette();
        return ownPalette_;
    }
    return ownerImage_ ? ownerImage_->Palette() : 0;
}

void TGIFSubImage::SetFramePalette(HPALETTE Value) {
    std::unique_lock<std::recursive_mutex> lock;
    if (ownerImage_) lock = std::unique_lock<std::recursive_mutex>(ownerImage_->PaletteLock());
    if (Value == ownPalette_) return;
    if (ownPalette_) DeleteObject(ownPalette_);
    const bool stale = renderedBitmap_ && Value != renderedBitmap_->Palette();
    ownPalette_ = Value;
    if (stale) {
        ReleaseBitmap();
        if (ownerImage_) {
            ownerImage_->SetPaletteModified(true);
            ownerImage_->Changed(this);
        }
    }
}

void TGIFSubImage::CreateRenderedBitmap() {
    ReleaseBitmap();
    renderedBitmap_ = std::make_unique<TBitmap>();
}

void TGIFSubImage::ReleaseBitmap() { renderedBitmap_.reset(); }

void TGIFSubImage::ReleaseMask() {
    if (transparencyMask_) DeleteObject(transparencyMask_);
    transparencyMask_ = 0;
    maskPending_ = true;
}

// ---- reading and writing ---------------------------------------------------------------------

void TGIFSubImage::LoadFromStream(TStream& Stream) {
    ClearFrame();
    extensionBlocks_->LoadFromStream(Stream, this);
    uint8_t b;
    if (!GetByte(Stream, b)) return;
    Stream.Seek(-1, soCurrent);
    if (b == bsTrailer || b == 0) return;
    ReadExact(Stream, Descriptor, sizeof Descriptor);
    if (Width() == 0 || Height() == 0) {
        if (ownerImage_) {
            PutWord(Descriptor + 5, static_cast<uint16_t>(ownerImage_->Width()));
            PutWord(Descriptor + 7, static_cast<uint16_t>(ownerImage_->Height()));
        }
        ReportWarning(1, "Image exceeds Logical Screen size");
    }
    if (Descriptor[9] & 0x80) localColorMap_->ReadFromStream(Stream, 2 << (Descriptor[9] & 7));
    DecodeImageData(Stream);
}

namespace {

// The data sub-blocks of one image, back to back. Gives whether the terminator was read.
bool ReadImageSubBlocks(TStream& Stream, std::vector<uint8_t>& Data, TGIFItem& Reporter) {
    Data.clear();
    // The data cannot be longer than what the stream still holds.
    const int64_t remaining = Stream.Size() - Stream.Position();
    if (remaining > 0) Data.reserve(static_cast<size_t>(remaining));
    uint8_t size;
    while (GetByte(Stream, size)) {
        if (size == 0) return true;
        const size_t at = Data.size();
        Data.resize(at + size);
        const int64_t got = Stream.Read(Data.data() + at, size);
        if (got < size) {
            Reporter.ReportWarning(1, "Premature end of data");
            Data.resize(at + static_cast<size_t>(std::max<int64_t>(got, 0)));
            return false;
        }
    }
    return false;
}

}  // namespace

void TGIFSubImage::DecodeImageData(TStream& Stream) {
    AllocatePixels();
    uint8_t* pixels = pixels_.Data();
    const uint64_t count = pixels_.Size();
    const uint8_t fill = IsTransparent() ? ControlExtension->TransparentIndex() : 0;
    if (pixels) std::memset(pixels, fill, count);

    uint8_t codeSize;
    if (!GetByte(Stream, codeSize)) return;
    std::vector<uint8_t> data;
    const bool terminated = ReadImageSubBlocks(Stream, data, *this);

    TLZWDecoder decoder(codeSize, data.data(), data.size());
    auto underRun = [&] {
        if (decoder.Status() == TLZWStatus::OutOfData && terminated) ReportWarning(1, "Decoder bit buffer under-run");
    };
    if (pixels) {
        const int width = Width(), height = Height();
        // A short read may leave scratch bytes past what it gives: they get the fill again.
        if (!IsInterlaced()) {
            const size_t got = decoder.Read(pixels, count);
            if (got < count) std::memset(pixels + got, fill, count - got);
        } else {
            int row = 0, pass = 0, step = 8;
            for (int i = 0; i < height; ++i) {
                uint8_t* line = pixels + uint64_t(row) * width;
                const size_t got = decoder.Read(line, width);
                if (got < size_t(width)) {
                    std::memset(line + got, fill, width - got);
                    break;
                }
                row += step;
                while (row >= height) {
                    if (pass > 0) step /= 2;
                    ++pass;
                    row = step / 2;
                }
            }
        }
        underRun();
    }
    if (decoder.Status() == TLZWStatus::CircularEntry) RaiseGIFError("Circular decoder table entry");
    // The code after the last pixel should be the end code.
    if (decoder.Status() == TLZWStatus::Running || decoder.Status() == TLZWStatus::OutOfData) {
        uint8_t extra;
        decoder.Read(&extra, 1);
        underRun();
        if (decoder.Status() == TLZWStatus::CircularEntry) RaiseGIFError("Circular decoder table entry");
    }
    if (RenderWhileLoading) {
        // Rendering arrives with the frame renderer.
    }
}

void TGIFSubImage::SaveToStream(TStream& Stream) {
    extensionBlocks_->SaveToStream(Stream);
    if (IsEmpty()) return;
    PackDescriptorFlags();
    uint8_t descriptor[10];
    std::memcpy(descriptor, Descriptor, sizeof descriptor);
    descriptor[0] = bsImageSeparator;
    WriteExact(Stream, descriptor, sizeof descriptor);
    localColorMap_->WriteToStream(Stream);
    int bits, limit;
    if (localColorMap_->ColorCount() > 0) {
        bits = LocalBitDepth();
        limit = localColorMap_->ColorCount();
    } else {
        bits = ownerImage_ ? ownerImage_->MaxBitDepth() : GIFMaxColorBits;
        limit = 1 << bits;
    }
    const uint8_t kind = ownerImage_ ? ownerImage_->EncoderKind() : uint8_t(ekLZW);
    WriteImageData(Stream, pixels_.Data(), Width(), Height(), IsInterlaced(), bits, limit,
                   kind == ekRunLength ? ekRunLength : ekLZW);
}

}  // namespace glim
