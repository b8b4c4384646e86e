// The chunk classes of the PNG format: header, palette, gamma, transparency,
// text, end and image data.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/color.h"
#include "graphics/gdi.h"
#include "png/chunks.h"
#include "png/gamma.h"

namespace glim {

class TBitmap;

// Field numbers of the header bytes after width and height.
enum THeaderField : int { hfBitDepth = 0, hfColorType = 1, hfCompression = 2, hfFilter = 3, hfInterlace = 4 };

class TChunkIHDR : public TChunk {
    GLIM_CHUNK_CLASS(TChunkIHDR)
public:
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    // Store the value; the owning image is resized when its size differs.
    void SetWidth(uint32_t Value);
    void SetHeight(uint32_t Value);
    // Header byte 0-4; any other number gives 0 (or does nothing).
    uint8_t GetField(int Field) const;
    void SetField(int Field, uint8_t Value);
    uint8_t BitDepth() const { return GetField(hfBitDepth); }
    uint8_t ColorType() const { return GetField(hfColorType); }
    uint8_t InterlaceMethod() const { return GetField(hfInterlace); }
    // Keeps the 13 header bytes however short the source's data is.
    void Assign(TChunk* Source) override;
    // Regenerates the header from the bitmap (a palette picture of 1, 4 or 8 bits,
    // else 8-bit RGB, converting the bitmap to 24 bits), then writes it.
    void SaveToStream(TStream& Stream) override;
};

class TChunkPLTE : public TChunk {
    GLIM_CHUNK_CLASS(TChunkPLTE)
public:
    ~TChunkPLTE() override;
    // Builds PaletteHandle from the data (through the gamma read table when the
    // image has one) and gives it; the chunk keeps owning it.
    HPALETTE BuildPalette();
    HPALETTE PaletteHandle() const { return paletteHandle_; }
    // Regenerates the data from the bitmap's palette; writes nothing without one.
    void SaveToStream(TStream& Stream) override;

private:
    HPALETTE paletteHandle_ = 0;
};

// A 2-bit picture lands in a 4-bit bitmap with its values v at 5v: makes Palette 16 entries
// long, entries 0-3 repeated at 4-7, 8-11 and 12-15.
void SpreadTwoBitPalette(TMaxLogPalette& Palette);

class TChunkGAMA : public TChunk {
    GLIM_CHUNK_CLASS(TChunkGAMA)
public:
    // The gamma value times 100000.
    uint32_t GetGamma() const;
    void SetGamma(uint32_t Value);
    // Whether the data is a gamma value (exactly four bytes); other gAMA chunks are ignored.
    bool HoldsGamma() const;
    // Raises for a gamma of 0. The tables wait for their first use: only the first chunk
    // holding a gamma value is ever used, and a file may bring a great many more.
    void ApplyToImage() override;
    // Keeps the data exactly as long as the file's, so that a short one holds no gamma value.
    void DataRead(uint32_t Length) override;
    // Raises for a gamma of 0 rather than write a file no reader takes back.
    void SaveToStream(TStream& Stream) override;
    void Assign(TChunk* Source) override;
    // The tables for the current gamma value, built on first use after any change.
    const uint8_t* ReadTable();
    const uint8_t* WriteTable();

private:
    const TGammaTables& Tables();
    // Made on the first build: a chunk whose tables are never used costs no room for them.
    std::unique_ptr<TGammaTables> tables_;
    uint32_t tablesGamma_ = 0;
    bool tablesBuilt_ = false;
};

class TChunkTRNS : public TChunk {
    GLIM_CHUNK_CLASS(TChunkTRNS)
public:
    // The transparent colour of an RGB picture as shown (through the gamma read table).
    TColor GetTransparentColor();
    // Whether the data holds a complete RGB colour (six bytes).
    bool HoldsRGBColor() const;
    // Regenerates the data from the bitmap's transparent colour, for RGB pictures only.
    void SaveToStream(TStream& Stream) override;
};

class TChunkTEXT : public TChunk {
    GLIM_CHUNK_CLASS(TChunkTEXT)
};

class TChunkIEND : public TChunk {
    GLIM_CHUNK_CLASS(TChunkIEND)
};

class TChunkIDAT : public TChunk {
    GLIM_CHUNK_CLASS(TChunkIDAT)
public:
    // Decodes the image data into the owning image's bitmap.
    void ApplyToImage() override;
    // Encodes the bitmap into the data, then writes the chunk.
    void SaveToStream(TStream& Stream) override;
    void EncodeImage();

    // Bytes of a full row without the filter byte, and the filter distance, from the header.
    uint64_t RowBytes() const;
    uint32_t PixelBytes() const;
    // Sets the bitmap's pixel format and palette for the header's colour type and bit depth.
    void PrepareBitmap();
};

}  // namespace glim
