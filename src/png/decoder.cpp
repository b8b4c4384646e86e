// Decoding of the image data into the bitmap: inflate, unfilter, de-interlace.
#include <cstring>
#include <optional>

#include "base/memory.h"
#include "base/sysutils.h"
#include "graphics/bitmap.h"
#include "png/adam7.h"
#include "png/chunk_types.h"
#include "png/errors.h"
#include "png/filters.h"
#include "png/inflate.h"
#include "png/limits.h"
#include "png/pngimage.h"
#include "png/rows.h"
#include "png/zstreams.h"

namespace glim {

namespace {

inline constexpr const char* SDrawing = "Drawing...";

TPixelFormat FormatForBits(int bits) {
    switch (bits) {
        case 1:
            return pf1bit;
        case 4:
            return pf4bit;
        case 8:
            return pf8bit;
        default:
            return pf24bit;
    }
}

// Refuses a header this decoder cannot place before the bitmap is touched.
void CheckHeader(const TChunkIHDR& header) {
    if (!ValidDepthForColorType(header.BitDepth(), header.ColorType())) RaisePNGError(SPNGUnknownColorType);
    if (header.GetWidth() > MaxImageDimension || header.GetHeight() > MaxImageDimension)
        RaisePNGError(SPNGCorruptedData);
    if (header.InterlaceMethod() > 1) RaisePNGError(SPNGUnknownInterlace);
}

// Bytes of the image data of an interlaced picture: every pass with pixels, each of its rows
// with its filter byte.
uint64_t InterlacedDataBytes(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType) {
    uint64_t total = 0;
    for (int pass = 1; pass <= Adam7Passes; ++pass) {
        const uint64_t pw = Adam7PassWidth(pass, width);
        if (pw == 0 || Adam7RowStart[pass] >= height) continue;
        const uint64_t rows = (height - Adam7RowStart[pass] + Adam7RowIncrement[pass] - 1) / Adam7RowIncrement[pass];
        total += CheckedPictureSize(PNGRowBytes(pw, depth, colorType) + 1, rows);
        CheckPictureSize(total);
    }
    return total;
}

}  // namespace

uint64_t TChunkIDAT::RowBytes() const {
    const TChunkIHDR* header = HeaderChunk();
    if (SamplesPerPixel(header->ColorType()) == 0) RaisePNGError(SPNGUnknownColorType);
    return PNGRowBytes(header->GetWidth(), header->BitDepth(), header->ColorType());
}

uint32_t TChunkIDAT::PixelBytes() const {
    const TChunkIHDR* header = HeaderChunk();
    return PNGPixelBytes(header->BitDepth(), header->ColorType());
}

void TChunkIDAT::PrepareBitmap() {
    TPNGImage* image = GetOwnerImage();
    const TChunkIHDR* header = HeaderChunk();
    const uint8_t depth = header->BitDepth();
    const uint8_t colorType = header->ColorType();
    const int bits = DecodedBitsPerPixel(colorType, depth);
    if (bits == 0) return;
    image->SetPixelFormat(FormatForBits(bits));
    if (colorType == 0 || colorType == 4) {
        TChunkGAMA* gamma = FindGammaChunk();
        const uint8_t* table = gamma ? gamma->ReadTable() : nullptr;
        const int n = depth == 16 ? 256 : 1 << depth;
        TMaxLogPalette pal;
        pal.palVersion = 0x300;
        pal.palNumEntries = static_cast<uint16_t>(n);
        for (int i = 0; i < n; ++i) {
            const int v = MulDiv(i, 255, n - 1);
            const uint8_t g = table ? table[v] : static_cast<uint8_t>(v);
            pal.palPalEntry[i] = PALETTEENTRY{g, g, g, PC_NOCOLLAPSE};
        }
        if (depth == 2) SpreadTwoBitPalette(pal);
        const HPALETTE handle = CreatePalette(&pal);
        image->SetPalette(handle);  // the bitmap takes a copy
        DeleteObject(handle);
    } else if (colorType == 3) {
        TChunkPLTE* plte = OwnerList()->FirstOf<TChunkPLTE>();
        if (plte == nullptr) RaisePNGError(SPNGMissingPalette);
        image->SetPalette(plte->BuildPalette());
    }
}

void TChunkIDAT::ApplyToImage() {
    TPNGImage* image = GetOwnerImage();
    if (image == nullptr) return;
    const TChunkIHDR* header = HeaderChunk();
    CheckHeader(*header);
    const uint32_t width = header->GetWidth();
    const uint32_t height = header->GetHeight();
    const uint8_t depth = header->BitDepth();
    const uint8_t colorType = header->ColorType();

    TChunkGAMA* gamma = FindGammaChunk();
    const uint8_t* table = gamma ? gamma->ReadTable() : nullptr;

    // Every size in 64 bits and through the checked allocation, before the bitmap changes.
    const uint64_t rb = RowBytes();
    const size_t distance = PixelBytes();
    const int bits = DecodedBitsPerPixel(colorType, depth);
    CheckPictureSize(CheckedPictureSize((uint64_t(width) * uint64_t(bits) + 31) / 32 * 4, height));
    TPictureBuffer rows(CheckedPictureSize(rb + 1, 2));
    uint8_t* current = rows.Data();
    uint8_t* prior = rows.Data() + rb + 1;
    uint8_t* const zeroRow = prior;  // stays zero when the rows are inflated whole

    // The step-by-step reader (its 64 KB buffer and zlib's state) is made only when needed.
    std::optional<TZDecompressionStream> z;
    const bool report = static_cast<bool>(image->OnProgress);

    PrepareBitmap();
    image->SetWidth(static_cast<int>(width));
    image->SetHeight(static_cast<int>(height));
    if (width == 0 || height == 0) return;  // no pixels to place

    // The image data is all in memory: a sound stream is inflated in one go, far faster than
    // row by row, at the cost of holding all the filtered rows at once. A stream that fails
    // that way (damaged, ended early, or holding more than the rows) is read row by row from
    // the start instead, so the rows before the damage are placed and zlib tells the error.
    const bool interlaced = header->InterlaceMethod() == 1;
    uint64_t total = 0;
    // Freed after the decode; a large one is mapped with huge pages, as page faults were about a
    // quarter of a 12 MP photo's decode.
    TPictureBuffer whole;
    try {
        total = interlaced ? InterlacedDataBytes(width, height, depth, colorType) : CheckedPictureSize(rb + 1, height);
        whole.AllocateLarge(total);
    } catch (const EOutOfMemory&) {
        // No room for all the rows at once: row by row needs only two.
    }
    TMemoryStream& data = ChunkData();
    if (!whole.Empty() &&
        !InflateWhole(data.Memory(), static_cast<size_t>(data.Size()), whole.Data(), static_cast<size_t>(total)))
        whole.Release();
    uint8_t* next = whole.Data();
    if (!next) {
        z.emplace(data);
        z->SetPosition(0);
    }

    // One row: filter byte and n bytes, unfiltered against the prior row (its bytes after
    // the filter byte). Data that ends early leaves the rows placed so far.
    auto readRow = [&](uint64_t n) {
        if (next) {
            current = next;
            next += n + 1;
        } else if (z->Read(current, static_cast<int64_t>(n + 1)) != static_cast<int64_t>(n + 1)) {
            RaisePNGError(SPNGCorruptedData);
        }
        if (!UnfilterRow(current[0], current + 1, n, distance, prior + 1)) RaisePNGError(SPNGUnknownFilter);
    };
    // The row just placed becomes the prior one.
    auto advance = [&] {
        if (next)
            prior = current;
        else
            std::swap(current, prior);
    };

    if (!interlaced) {
        for (uint32_t row = 0; row < height; ++row) {
            readRow(rb);
            CopyRow(image->ScanLine(static_cast<int>(row)), current + 1, colorType, depth, width, table);
            advance();
            if (report)
                image->Progress(image, psRunning, static_cast<uint8_t>(MulDiv(int(row), 100, int(height))), true,
                                Rect(0, int(row) - 1, int(width), int(row)), SDrawing);
        }
        return;
    }
    for (int pass = 1; pass <= Adam7Passes; ++pass) {
        const uint64_t pw = Adam7PassWidth(pass, width);
        const uint64_t prb = PNGRowBytes(pw, depth, colorType);
        if (next) {
            prior = zeroRow;
        } else {
            std::memset(prior, 0, prb + 1);
        }
        if (pw > 0) {
            for (uint64_t row = Adam7RowStart[pass]; row < height; row += Adam7RowIncrement[pass]) {
                readRow(prb);
                CopyPassRow(image->ScanLine(static_cast<int>(row)), current + 1, colorType, depth, pass, width, table);
                advance();
            }
        }
        if (report)
            image->Progress(image, psRunning, static_cast<uint8_t>(MulDiv(100, pass - 1, 6)), true,
                            Rect(0, 0, int(width), int(height)), SDrawing);
    }
}

}  // namespace glim
