/*
 * Keeps a PNG picture both as a bitmap and as an ordered chunk list, and moves it between the two
 * on loading and saving. Loading reads the chunks first, checks that the header and image data are
 * there, and only then lets each chunk act on the bitmap. Saving first repairs the list to suit
 * the bitmap, then has the chunks write themselves in list order. Chunk order therefore matters
 * throughout, with the header at index 0.
 */
#include "png/pngimage.h"

#include <cstring>

#include "graphics/picture.h"

namespace glim {

namespace {

// Chunks that must come before a palette chunk (when they come before the image data).
bool PrecedesPalette(const TChunkType& type) {
    static const TChunkType types[] = {MakeChunkType("gAMA"), MakeChunkType("cHRM"), MakeChunkType("sRGB"),
                                       MakeChunkType("iCCP"), MakeChunkType("sBIT")};
    for (const auto& t : types)
        if (t == type) return true;
    return false;
}

}  // namespace

TPNGImage::TPNGImage() : chunks_(std::make_unique<TChunkList>(this)) {
    interlaced_ = false;
    SetFilters(DefaultRowFilters);
    ResetChunks();
}

// Drops the chunks while this is still a whole TPNGImage, since the list was built with a pointer
// to it.
TPNGImage::~TPNGImage() { chunks_.reset(); }

// Bits outside the five filter types are dropped and None is added: 0xE2 becomes 0x03, None and
// Sub.
void TPNGImage::SetFilters(TRowFilters Value) { filters_ = static_cast<TRowFilters>((Value & AllRowFilters) | FilterBit(rfNone)); }

void TPNGImage::ResetChunks() {
    chunks_->Clear();
    auto* header = static_cast<TChunkIHDR*>(chunks_->AddNew(&TChunkIHDR::Class));
    header->SetWidth(0);
    header->SetHeight(0);
    header->SetField(hfBitDepth, 2);
    header->SetField(hfColorType, 3);
    header->SetField(hfCompression, 0);
    header->SetField(hfFilter, 0);
    header->SetField(hfInterlace, 0);
    SetPalette(0);
    chunks_->AddNew(&TChunkIDAT::Class);
    chunks_->AddNew(&TChunkIEND::Class);
}

void TPNGImage::Assign(TPersistent* Source) {
    // Without this test, clearing the list below would destroy the very chunks about to be copied.
    if (Source == this) return;
    if (auto* png = dynamic_cast<TPNGImage*>(Source)) {
        chunks_->Clear();
        const TChunkClasses& registry = RegisteredChunks();
        TChunkList& from = png->Chunks();
        for (int i = 0; i < from.Count(); ++i) {
            TChunk* source = from.GetItem(i);
            const int entry = registry.IndexOfType(source->ChunkType());
            // A type with no registry entry is copied as a plain TChunk, so unknown chunks are
            // kept too.
            TChunk* chunk = chunks_->AddNew(entry >= 0 ? registry.GetItem(entry).ChunkClass : &TChunk::Class);
            chunk->Assign(source);
        }
        SetFilters(png->Filters());
        interlaced_ = png->Interlaced();
    }
    TBitmap::Assign(Source);
}

void TPNGImage::LoadFromStream(TStream& Stream) {
    ResetChunks();
    // The reset empties the bitmap, but its three default chunks must go as well, so that the
    // file's first chunk lands at index 0.
    chunks_->Clear();
    uint8_t signature[8];
    if (Stream.Read(signature, 8) != 8 || std::memcmp(signature, PNGSignature, 8) != 0)
        RaisePNGError(SPNGInvalidFileHeader);
    const int64_t size = Stream.Size();
    for (;;) {
        TChunk* chunk = chunks_->ReadChunk(Stream, size);
        if (dynamic_cast<TChunkIEND*>(chunk) != nullptr) break;
        // A file that ends without IEND is accepted here, provided the checks below find a header
        // and image data.
        if (Stream.Position() >= size) break;
    }
    if (chunks_->Count() == 0 || dynamic_cast<TChunkIHDR*>(chunks_->GetItem(0)) == nullptr)
        RaisePNGError(SPNGNoHeaderChunk);
    if (chunks_->IndexOfClass(&TChunkIDAT::Class) < 0) RaisePNGError(SPNGNoImageData);
    const int count = chunks_->Count();
    for (int i = 0; i < count; ++i) chunks_->GetItem(i)->ApplyToImage();
    auto* header = static_cast<TChunkIHDR*>(chunks_->GetItem(0));
    // The colour key is set on the bitmap only after all chunks have been applied, and only for
    // colour type 2.
    if (TChunkTRNS* trns = chunks_->FirstOf<TChunkTRNS>(); trns && header->ColorType() == 2 && trns->HoldsRGBColor()) {
        SetTransparentColor(trns->GetTransparentColor());
        SetTransparent(true);
    }
}

void TPNGImage::SaveToStream(TStream& Stream) {
    Stream.WriteBuffer(PNGSignature, 8);
    TChunkList& list = *chunks_;
    // A list emptied by code gets its three chunks without touching the bitmap.
    if (list.Count() == 0) {
        list.AddNew(&TChunkIHDR::Class);
        list.AddNew(&TChunkIDAT::Class);
        list.AddNew(&TChunkIEND::Class);
    }
    if (dynamic_cast<TChunkIHDR*>(list.GetItem(0)) == nullptr) {
        list.AddNew(&TChunkIHDR::Class);
        list.Move(list.Count() - 1, 0);
    }
    // The data is always written non-interlaced, and the header says so.
    interlaced_ = false;
    if (list.IndexOfClass(&TChunkIEND::Class) < 0) list.AddNew(&TChunkIEND::Class);
    if (list.IndexOfClass(&TChunkIDAT::Class) < 0) {
        list.AddNew(&TChunkIDAT::Class);
        // Taking the index of IEND puts the new data chunk directly before it.
        list.Move(list.Count() - 1, list.IndexOfClass(&TChunkIEND::Class));
    }
    const int firstData = list.IndexOfClass(&TChunkIDAT::Class);
    const TPixelFormat format = PixelFormat();
    if ((format == pf1bit || format == pf4bit || format == pf8bit) && list.IndexOfClass(&TChunkPLTE::Class) < 0) {
        // The palette goes behind the header, or behind the last chunk that must precede it. With
        // IHDR, gAMA, tEXt, IDAT, at becomes 2 and the palette lands between gAMA and tEXt.
        int at = 1;
        for (int i = 1; i < firstData; ++i)
            if (PrecedesPalette(list.GetItem(i)->ChunkType())) at = i + 1;
        list.AddNew(&TChunkPLTE::Class);
        list.Move(list.Count() - 1, at);
    }
    if (Transparent()) {
        if (list.IndexOfClass(&TChunkTRNS::Class) < 0) {
            list.AddNew(&TChunkTRNS::Class);
            // Placed directly before the first image data, and so behind a palette inserted above.
            list.Move(list.Count() - 1, list.IndexOfClass(&TChunkIDAT::Class));
        }
    } else {
        while (TChunkTRNS* trns = list.FirstOf<TChunkTRNS>()) list.Remove(trns);
    }
    for (int i = 0; i < list.Count(); ++i) list.GetItem(i)->SaveToStream(Stream);
}

// ---- registration ----------------------------------------------------------------------------

namespace {

const char* const PNGClassName = "TPNGImage";
// Set by constant initialisation, so it is already false when the start-up registration at the end
// runs, and is not reset afterwards.
bool g_registered = false;

}  // namespace

void RegisterPNGFormat() {
    if (g_registered) return;
    RegisteredChunks();
    TPicture::RegisterFileFormat("PNG", "Portable Graphics Network", TGraphicClass::Of<TPNGImage>(PNGClassName));
    // Set last, so that a registration ended by an exception can be tried again.
    g_registered = true;
}

void UnregisterPNGFormat() {
    if (!g_registered) return;
    TPicture::UnregisterGraphicClass(std::string(PNGClassName));
    g_registered = false;
}

namespace {

// Start-up registration for programs that link the format; RegisterPNGFormat stays the
// explicit way, and calling it again does nothing.
[[maybe_unused]] const bool g_registeredAtStartUp = (RegisterPNGFormat(), true);

}  // namespace

}  // namespace glim
