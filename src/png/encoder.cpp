// Encoding of the bitmap into the image data: filter choice per row and deflate.
#include <cstring>

#include "base/memory.h"
#include "graphics/bitmap.h"
#include "png/chunk_types.h"
#include "png/errors.h"
#include "png/filters.h"
#include "png/pngimage.h"
#include "png/zstreams.h"

namespace glim {

void TChunkIDAT::SaveToStream(TStream& Stream) {
    EncodeImage();
    TChunk::SaveToStream(Stream);
}

void TChunkIDAT::EncodeImage() {
    TPNGImage* image = GetOwnerImage();
    if (image == nullptr) return;
    TChunkGAMA* gamma = FindGammaChunk();
    const uint8_t* table = gamma ? gamma->WriteTable() : nullptr;
    const TChunkIHDR* header = HeaderChunk();

    // The header has been regenerated from the bitmap; rows are only read as it describes them.
    const bool rgb = header->ColorType() == 2;
    const int bits = PixelFormatBits(image->PixelFormat());
    const bool matches = rgb ? (header->BitDepth() == 8 && image->PixelFormat() == pf24bit)
                             : (header->ColorType() == 3 && bits == header->BitDepth() && bits <= 8);
    if (!matches || header->GetWidth() != uint32_t(image->Width()) || header->GetHeight() != uint32_t(image->Height()))
        throw EInvalidGraphicOperation(SInvalidPixelFormat);

    ChunkData().Clear();
    const TRowFilters filters = image->Filters();
    TZCompressionStream z(ChunkData());
    const uint64_t rb = RowBytes();
    const size_t distance = PixelBytes();
    image->SetInterlaced(false);

    // The line to write (filter byte first), the converted RGB row, the prior row, and one
    // output row for each enabled filter.
    int outputs = 0;
    for (int f = rfSub; f <= rfPaeth; ++f) outputs += HasFilter(filters, TRowFilter(f));
    TPictureBuffer memory(CheckedPictureSize(rb, 3 + outputs) + 1);
    uint8_t* line = memory.Data();
    uint8_t* work = line + rb + 1;
    uint8_t* prior = work + rb;
    uint8_t* out[5] = {};
    uint8_t* next = prior + rb;
    for (int f = rfSub; f <= rfPaeth; ++f)
        if (HasFilter(filters, TRowFilter(f))) {
            out[f] = next;
            next += rb;
        }

    const int width = image->Width();
    const int height = image->Height();
    for (int row = 0; row < height; ++row) {
        // A picture of width 0 has no pixels: each row is its filter byte alone.
        const uint8_t* scan = width > 0 ? image->ScanLine(row) : work;
        const uint8_t* bytes = scan;
        if (rgb) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = scan + 3 * x;
                uint8_t* w = work + 3 * x;
                w[0] = table ? table[p[2]] : p[2];
                w[1] = table ? table[p[1]] : p[1];
                w[2] = table ? table[p[0]] : p[0];
            }
            bytes = work;
        }
        const TRowFilter type = FilterRow(bytes, prior, out, distance, rb, filters);
        line[0] = type;
        std::memcpy(line + 1, type == rfNone ? bytes : out[type], rb);
        z.Write(line, static_cast<int64_t>(rb + 1));
    }
    z.Finish();
}

}  // namespace glim
