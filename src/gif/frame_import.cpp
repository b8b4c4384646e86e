// Frame import: another frame, a bitmap, an icon, a metafile or any other graphic becomes the content of one
// frame. Bitmaps of 1, 4 and 8 bits a pixel keep their pixels and colour table, all others are
// reduced to a palette first (or keep their own colours under pmKeepTrueColor); transparency (a
// bitmap's own, an icon's AND mask, what a metafile leaves unpainted) becomes one extra black
// entry of the local table, named by a new graphic control extension.
#include <algorithm>
#include <cstring>
#include <memory>

#include "base/exceptions.h"
#include "base/streams.h"
#include "base/sysutils.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/icon.h"
#include "graphics/metafile.h"
#include "graphics/picture.h"
#include "gif/color_reduction.h"
#include "gif/dib.h"
#include "gif/errors.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"

namespace glim {

namespace {

// The import's progress, through the owning image with the frame as the sender.
class TImportProgress {
public:
    explicit TImportProgress(TGIFSubImage& Frame) : frame_(Frame) {}
    void Report(TProgressStage Stage, int Percent, bool Redraw) const {
        if (TGIFImage* image = frame_.OwnerImage())
            image->Progress(&frame_, Stage, static_cast<uint8_t>(Percent), Redraw, TRect{}, SGIFConverting);
    }
    // Before rows 0, 32, 64, ...
    void Row(int Y, int Height) const {
        if ((Y & 31) == 0) Report(psRunning, MulDiv(Y, 100, Height), false);
    }

private:
    TGIFSubImage& frame_;
};

// Entries past the table that pixel values reach are added as black, so that every pixel of the
// frame names an entry.
void PadColorTable(TGIFSubImage& Frame) {
    const uint8_t* p = Frame.PixelData();
    const uint64_t n = Frame.PixelDataSize();
    if (!p || n == 0) return;
    const uint8_t highest = *std::max_element(p, p + n);
    TGIFColorMap* map = Frame.LocalColorMap();
    while (map->ColorCount() <= highest) map->AddColor(clBlack);
}

// Rows of 1, 4 or 8 bits a pixel, most significant bits first; the colour table is the bitmap's
// (for 8 bits its DIB colour table, unless it is a device bitmap).
void ImportIndexed(TGIFSubImage& Frame, TDIBReader& Reader, const TImportProgress& Progress, int Bits) {
    TBitmap* source = Frame.RenderedBitmap();
    if (Bits == 8 && source->HandleType() == bmDIB) Frame.LocalColorMap()->SetFromDIBColors(source->Canvas()->Handle());
    else Frame.LocalColorMap()->SetFromPalette(source->Palette());
    const int width = Frame.Width(), height = Frame.Height();
    const int perByte = 8 / Bits, mask = (1 << Bits) - 1;
    for (int y = 0; y < height; ++y) {
        Progress.Row(y, height);
        const uint8_t* from = Reader.ScanLineAt(y);
        uint8_t* to = Frame.RowPixels(y);
        if (Bits == 8) {
            std::memcpy(to, from, static_cast<size_t>(width));
            continue;
        }
        for (int x = 0; x < width; ++x)
            to[x] = static_cast<uint8_t>((from[x / perByte] >> ((perByte - 1 - x % perByte) * Bits)) & mask);
    }
    PadColorTable(Frame);
}

// The local table is built from the pixels in the order the colours first appear; the eight
// colours met last are checked before the table is searched. A 257th colour raises "Color
// table overflow".
void ImportTrueColor(TGIFSubImage& Frame, TDIBReader& Reader, const TImportProgress& Progress) {
    struct TRecent {
        TColor Key = 0;
        int Index = -1;
    };
    TRecent recent[8];
    int cursor = 0;
    TGIFColorMap* map = Frame.LocalColorMap();
    const int width = Frame.Width(), height = Frame.Height();
    for (int y = 0; y < height; ++y) {
        Progress.Row(y, height);
        const uint8_t* from = Reader.ScanLineAt(y);
        uint8_t* to = Frame.RowPixels(y);
        for (int x = 0; x < width; ++x, from += 3) {
            const TColor key = RGB(from[2], from[1], from[0]);
            int index = -1;
            for (int k = 0, i = cursor; k < 8 && recent[i].Index >= 0; ++k, i = (i + 7) & 7) {
                if (recent[i].Key == key) {
                    index = recent[i].Index;
                    cursor = i;
                    break;
                }
            }
            if (index < 0) {
                index = map->AddIfMissing(key);
                cursor = (cursor + 1) & 7;
                recent[cursor] = TRecent{key, index};
            }
            to[x] = static_cast<uint8_t>(index);
        }
    }
}

// Pixels where Mask (read within its own size) is not 0 become one new black entry, announced as
// the transparent colour by a new graphic control extension. A table of no or of 256 colours
// (after unused entries are dropped) takes no transparency.
void MaskFromBitmap(TGIFSubImage& Frame, TBitmap* Mask) {
    TGIFColorMap* map = Frame.LocalColorMap();
    Frame.LocalColorMap()->SortByUse();
    if (map->ColorCount() == 0 || map->ColorCount() == GIFMaxColors) return;
    const int transparent = map->AddColor(clBlack);
    bool any = false;
    {
        TDIBReader reader(Mask, pf8bit);
        const int width = std::min(Frame.Width(), reader.Width());
        const int height = std::min(Frame.Height(), reader.Height());
        for (int y = 0; y < height; ++y) {
            const uint8_t* bits = reader.ScanLineAt(y);
            uint8_t* pixels = Frame.RowPixels(y);
            for (int x = 0; x < width; ++x)
                if (bits[x] != 0) {
                    pixels[x] = static_cast<uint8_t>(transparent);
                    any = true;
                }
        }
    }
    if (!any) {
        map->RemoveColor(transparent);
        return;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    control->SetTransparencyFlag(true);
    control->SetTransparentIndex(transparent);
    Frame.ExtensionBlocks()->Add(control.release());
}

// A copy of the mask bitmap, so that the caller keeps its own handle.
void MaskFromHandle(TGIFSubImage& Frame, HBITMAP Mask) {
    if (Mask == 0) return;
    TBitmap bitmap;
    bitmap.SetHandle(EnsureGDIHandle(CopyImage(Mask, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
    MaskFromBitmap(Frame, &bitmap);
}

// The icon's AND mask; both bitmaps the icon's information hands out are released.
void MaskFromIcon(TGIFSubImage& Frame, TIcon* Icon) {
    ICONINFO info;
    if (!GetIconInfo(Icon->Handle(), &info)) return;
    struct TRelease {
        ICONINFO& Info;
        ~TRelease() {
            if (Info.hbmMask) DeleteObject(Info.hbmMask);
            if (Info.hbmColor) DeleteObject(Info.hbmColor);
        }
    } release{info};
    MaskFromHandle(Frame, info.hbmMask);
}

// The graphic drawn at (0, 0) onto a new 24-bit bitmap of its size, filled with Background first
// (clNone: left black).
void RenderGraphicToBitmap(TBitmap& Bitmap, TGraphic* Graphic, TColor Background = clNone) {
    Bitmap.SetPixelFormat(pf24bit);
    Bitmap.SetHeight(Graphic->Height());
    Bitmap.SetWidth(Graphic->Width());
    TCanvas* canvas = Bitmap.Canvas();
    if (Background != clNone) {
        canvas->Brush()->SetColor(Background);
        canvas->Brush()->SetStyle(bsSolid);
        canvas->FillRect(canvas->ClipRect());
    }
    canvas->Draw(0, 0, Graphic);
}

// Where the metafile paints nothing: drawn over white and over black, the two pictures agree
// wherever it paints, so their exclusive or is black there and white elsewhere.
void MaskFromMetafile(TGIFSubImage& Frame, TMetafile* Metafile) {
    TBitmap onWhite, onBlack;
    RenderGraphicToBitmap(onWhite, Metafile, clWhite);
    RenderGraphicToBitmap(onBlack, Metafile, clBlack);
    onWhite.Canvas()->SetCopyMode(cmSrcInvert);
    onWhite.Canvas()->Draw(0, 0, &onBlack);
    MaskFromBitmap(Frame, &onWhite);
}

// A frame edge is an unsigned 16-bit quantity in the file.
void CheckFrameSize(int Width, int Height) {
    if (Width > GIFMaxScreenSize || Height > GIFMaxScreenSize) RaiseGIFError(SGIFInvalidDimensions);
}

// Whether a frame that takes its colours from Global would show others in Image (none: in no image).
bool HoldsOtherColors(const TGIFColorMap* Global, const TGIFImage* Image) {
    if (Global->ColorCount() == 0) return false;
    const TGIFColorMap* theirs = Image ? Image->GlobalColorMap() : nullptr;
    return !theirs || theirs->ColorCount() != Global->ColorCount() ||
           !std::equal(Global->Entries(), Global->Entries() + Global->ColorCount(), theirs->Entries());
}

}  // namespace

void TGIFSubImage::Assign(TPersistent* Source) {
    if (Source == this) return;
    // Painters read the frames of their image without a lock.
    if (ownerImage_ && ownerImage_->Frames()->IndexOf(this) >= 0) ownerImage_->StopAllPainters();
    if (Source == nullptr) {
        ClearFrame();
        return;
    }
    if (auto* frame = dynamic_cast<TGIFSubImage*>(Source)) {
        AssignFrame(frame);
    } else if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        ImportBitmap(bitmap);
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        ImportGraphic(graphic);
    } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        Assign(picture->Graphic());
    } else {
        TGIFItem::Assign(Source);
    }
}

void TGIFSubImage::AssignFrame(TGIFSubImage* Source) {
    ClearFrame();
    if (Source->IsEmpty()) return;
    try {
        std::memcpy(Descriptor, Source->Descriptor, sizeof Descriptor);
        HasTransparency = Source->HasTransparency;
        AllocatePixels();
        if (PixelData() && Source->PixelData()) std::memcpy(PixelData(), Source->PixelData(), PixelDataSize());
        localColorMap_.Assign(Source->LocalColorMap());
        if (Source->LocalColorMap()->ColorCount() == 0 && Source->OwnerImage() &&
            HoldsOtherColors(Source->OwnerImage()->GlobalColorMap(), ownerImage_))
            localColorMap_.Assign(Source->OwnerImage()->GlobalColorMap());
        if (Source->ExtensionBlocks()->Count() > 0) {
            TMemoryStream stream;
            Source->ExtensionBlocks()->SaveToStream(stream);
            stream.SetPosition(0);
            extensionBlocks_.LoadFromStream(stream, this);
        }
        if (Source->HasRenderedBitmap()) {
            CreateRenderedBitmap();
            renderedBitmap_->Assign(Source->RenderBitmap());
        }
        // The logical screen holds the frame, as for new bounds.
        if (ownerImage_) ownerImage_->GrowScreen(int64_t(Left()) + Width(), int64_t(Top()) + Height());
    } catch (...) {
        ClearFrame();
        throw;
    }
}

void TGIFSubImage::ImportBitmap(TBitmap* Source) {
    CheckFrameSize(Source->Width(), Source->Height());
    ClearFrame();
    if (Source->Empty()) return;
    const TImportProgress progress(*this);
    bool started = false;
    try {
        SetWidth(Source->Width());
        SetHeight(Source->Height());
        const TPixelFormat format = Source->PixelFormat();
        if (format == pf1bit || format == pf4bit || format == pf8bit) {
            CreateRenderedBitmap();
            renderedBitmap_->Assign(Source);
        } else {
            const TGIFImage* image = ownerImage_;
            auto reduced = ReduceBitmapColors(
                Source, static_cast<TGIFPaletteMode>(image ? image->PaletteMode() : uint8_t(DefaultPaletteMode)),
                static_cast<TGIFDiffusionMode>(image ? image->DiffusionMode() : uint8_t(DefaultDiffusionMode)),
                image ? image->PaletteBits() : DefaultPaletteBits, 0);
            auto lock = CacheLock();
            renderedBitmap_ = std::move(reduced);
        }
        // The new bounds gave the frame its buffer already.
        if (!PixelData()) AllocatePixels();
        progress.Report(psStarting, 0, false);
        started = true;
        TPixelFormat readAs = renderedBitmap_->PixelFormat();
        if (readAs != pf1bit && readAs != pf4bit && readAs != pf8bit) readAs = pf24bit;
        {
            TDIBReader reader(renderedBitmap_.get(), readAs);
            if (readAs == pf24bit) ImportTrueColor(*this, reader, progress);
            else ImportIndexed(*this, reader, progress, PixelFormatBits(readAs));
        }
        if (Source->Transparent()) MaskFromHandle(*this, Source->MaskHandle());
    } catch (...) {
        ClearFrame();
        if (started) progress.Report(psEnding, 0, ownerImage_ && ownerImage_->PaletteModified());
        throw;
    }
    progress.Report(psEnding, 100, ownerImage_ && ownerImage_->PaletteModified());
}

void TGIFSubImage::ImportGraphic(TGraphic* Source) {
    CheckFrameSize(Source->Width(), Source->Height());
    ClearFrame();
    if (Source->Empty()) return;
    try {
        TBitmap bitmap;
        auto* icon = dynamic_cast<TIcon*>(Source);
        auto* metafile = dynamic_cast<TMetafile*>(Source);
        if (icon || metafile) {
            try {
                RenderGraphicToBitmap(bitmap, Source);
            } catch (const Exception&) {
                bitmap.Assign(Source);
            }
        } else {
            try {
                bitmap.Assign(Source);
            } catch (const Exception&) {
                RenderGraphicToBitmap(bitmap, Source);
            }
        }
        ImportBitmap(&bitmap);
        if (icon) MaskFromIcon(*this, icon);
        if (metafile) MaskFromMetafile(*this, metafile);
    } catch (...) {
        ClearFrame();
        throw;
    }
}

void TGIFSubImage::MoveToImage(TGIFImage* Image) {
    if (Image == ownerImage_) return;
    const uint64_t bytes = pixels_.Size();
    if (Image && bytes > 0) Image->TakeFramePixels(bytes);
    try {
        if (localColorMap_.ColorCount() == 0 && ownerImage_ && HoldsOtherColors(ownerImage_->GlobalColorMap(), Image))
            localColorMap_.Assign(ownerImage_->GlobalColorMap());
    } catch (...) {
        if (Image && bytes > 0) Image->GiveBackFramePixels(bytes);
        throw;
    }
    const bool ditherChanges =
        (ownerImage_ && ownerImage_->ShouldDither()) != (Image && Image->ShouldDither());
    if (ditherChanges) {
        ReleaseBitmap();
        ReleaseMask();
        SetFramePalette(0);
    }
    if (TGIFImage* old = ownerImage_) {
        if (old->Frames()->IndexOf(this) >= 0) {
            old->Frames()->Remove(this);
            old->DropScreenBitmap();
            old->Changed(old);
        }
        if (bytes > 0) old->GiveBackFramePixels(bytes);
    }
    ownerImage_ = Image;
    extensionBlocks_.SetOwnerImage(Image);
}

}  // namespace glim
