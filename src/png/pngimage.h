// The PNG picture: a bitmap that reads PNG files into itself and writes itself
// as a PNG file, keeping the file as its list of chunks.
#pragma once

#include "graphics/bitmap.h"
#include "png/chunk_types.h"
#include "png/chunks.h"
#include "png/errors.h"
#include "png/filters.h"

namespace glim {

class TPNGImage : public TBitmap {
public:
    TPNGImage();
    ~TPNGImage() override;
    const char* ClassName() const override { return "TPNGImage"; }

    // From another PNG image: its chunks, filters and interlacing, then the bitmap;
    // from any other source only the bitmap.
    void Assign(TPersistent* Source) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

    // The filters the writer may choose from; rfNone is always one of them.
    TRowFilters Filters() const { return filters_; }
    void SetFilters(TRowFilters Value);
    // Written into the header; every save writes the data non-interlaced and clears it.
    bool Interlaced() const { return interlaced_; }
    void SetInterlaced(bool Value) { interlaced_ = Value; }

    TChunkList& Chunks() { return *chunks_; }
    // Header, image data and end chunks only; the bitmap is emptied and loses its palette.
    void ResetChunks();

private:
    std::unique_ptr<TChunkList> chunks_;
    TRowFilters filters_ = DefaultRowFilters;
    bool interlaced_ = false;
};

// Registers TPNGImage with the picture container for the extension "PNG" (description
// "Portable Graphics Network"). Safe to call more than once; also done at start-up.
void RegisterPNGFormat();
void UnregisterPNGFormat();

}  // namespace glim
