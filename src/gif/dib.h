// Row-by-row pixel access in a fixed pixel format, row 0 at the top: a reader over a copy of
// an existing bitmap, and a writer that builds a new 8-bit or 24-bit picture in memory and
// hands it to a bitmap in one piece.
#pragma once

#include <cstdint>

#include "base/memory.h"
#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/gdi.h"

namespace glim {

class TDIB {
public:
    TDIB(TBitmap* Bitmap, TPixelFormat PixelFormat) : bitmap_(Bitmap), pixelFormat_(PixelFormat) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    // The first byte of pixel row Row, row 0 at the top.
    virtual uint8_t* ScanLineAt(int Row) = 0;

    TBitmap* Bitmap() const { return bitmap_; }
    TPixelFormat PixelFormat() const { return pixelFormat_; }

protected:
    TBitmap* bitmap_;  // not owned
    TPixelFormat pixelFormat_;
};

// Reads the rows of a bitmap in PixelFormat (pf1bit, pf4bit, pf8bit or pf24bit). The caller's
// bitmap is never changed: one in another format is converted in a copy of the reader's own
// (a 32-bit source keeps its fourth byte), one already in the format is read where it is.
// The rows are for reading only.
class TDIBReader : public TDIB {
public:
    TDIBReader(TBitmap* Bitmap, TPixelFormat PixelFormat);

    // Outside 0 .. Height() - 1 EInvalidGraphic "Scan line index out of range".
    uint8_t* ScanLineAt(int Row) override;
    int Width() const { return source_->Width(); }
    int Height() const { return source_->Height(); }

private:
    TBitmap copy_;
    TBitmap* source_;  // the caller's bitmap or the copy
};

// Builds a pf8bit or pf24bit picture of Width x Height as a BMP file image. Memory is taken on
// the first ScanLineAt (zero-filled, so row padding is 0); Finish hands the image to the
// bitmap through TBitmap::LoadFromStream. Destroying a writer only releases its memory: a
// writer that is not finished leaves the bitmap as it was.
class TDIBWriter : public TDIB {
public:
    // GIFException "Unsupported PixelFormat" for formats other than pf8bit and pf24bit;
    // "Invalid image dimensions" for a width or height below 1, or a picture too large for a
    // BMP image (more than 4 GiB in all). For pf8bit the colour table is the first 256
    // entries of Palette (0: none); the palette stays the caller's and is read when the
    // memory is taken.
    TDIBWriter(TBitmap* Bitmap, TPixelFormat PixelFormat, int Width, int Height, HPALETTE Palette);
    ~TDIBWriter() override;

    // Takes the memory if needed (EOutOfMemory "Failed to allocate memory for GIF DIB" past
    // the picture-memory ceiling), then the row's address. Rows outside 0 .. height - 1:
    // EInvalidGraphicOperation "Scan line index out of range".
    uint8_t* ScanLineAt(int Row) override;
    // Hands the picture to the bitmap, then releases the memory. Nothing happens when no row
    // was requested. A failing load passes its exception on and leaves the bitmap as it was.
    void Finish();
    // Writes the BMP file image (file header, header and colour table, rows bottom row first);
    // nothing when no row was requested.
    void SaveToStream(TStream& Stream) const;

    // Row length in bytes, padded to 32 bits.
    int RowBytes() const { return rowBytes_; }
    int HeaderSize() const { return headerSize_; }
    uint64_t PixelMemorySize() const { return pixelMemorySize_; }
    bool HasDIB() const { return !pixels_.Empty(); }

    // Count palette entries (red, green, blue, flags) become DIB colours (blue, green, red, 0).
    static void PaletteToDIBColors(uint8_t* Entries, int Count);

private:
    void EnsureDIB();
    void AllocateDIB();
    void ReleaseDIB();
    // The 14-byte file header of the BMP image.
    void FileHeader(uint8_t* File) const;

    TPictureBuffer header_;  // the 40-byte header and, for pf8bit, 256 colours
    TPictureBuffer pixels_;  // the rows, bottom row first
    int headerSize_;
    uint64_t pixelMemorySize_;
    HPALETTE palette_;
    int height_;
    int width_;
    int bitCount_;
    int rowBytes_;
};

}  // namespace glim
