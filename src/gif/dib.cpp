/*
 * Gives access to bitmap rows for reading and builds new pictures as BMP images in memory. The
 * reader points at the caller's bitmap or at a converted copy. The writer allocates a header block
 * and a pixel block on the first row request, the caller fills the rows, and Finish presents file
 * header, header block and pixels as one stream for the bitmap to load. After that the memory is
 * released, so rows obtained earlier are no longer valid.
 */
#include "gif/dib.h"

#include <algorithm>
#include <cstring>

#include "base/exceptions.h"
#include "gif/gif_items.h"
#include "graphics/graphic.h"

namespace glim {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kColorTableSize = 256 * 4;

// Writes low byte first, as BMP fields require: 0x1234 becomes 34 12. Going byte by byte also
// allows unaligned fields, such as the size at offset 2 of the file header.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// The BMP file image of a writer as a read-only stream over its pieces, so that the bitmap
// reads the rows where they lie instead of from a second copy.
class TPiecesStream : public TStream {
public:
    // Borrowed memory: the data must stay in place for as long as the stream is read.
    struct Piece {
        const uint8_t* data;
        uint64_t size;
    };
    TPiecesStream(Piece a, Piece b, Piece c) : pieces_{a, b, c}, size_(a.size + b.size + c.size) {}
    const char* ClassName() const override { return "TPiecesStream"; }

    // Copies across piece borders and returns fewer bytes than asked near the end, 0 at the end.
    // With pieces of 14 and 1064 bytes, reading 20 bytes from position 10 takes 4 from the first
    // and 16 from the second.
    int64_t Read(void* buffer, int64_t count) override {
        if (count <= 0 || position_ >= size_) return 0;
        uint64_t todo = std::min<uint64_t>(static_cast<uint64_t>(count), size_ - position_);
        const uint64_t moved = todo;
        auto* out = static_cast<uint8_t*>(buffer);
        uint64_t start = 0;
        for (const Piece& piece : pieces_) {
            if (todo == 0) break;
            // Pieces that end at or before the position are skipped. Once a piece is used up,
            // position_ equals the start of the next one, whose offset is then 0.
            if (position_ < start + piece.size) {
                const uint64_t offset = position_ - start;
                const uint64_t n = std::min(todo, piece.size - offset);
                std::memcpy(out, piece.data + offset, n);
                out += n;
                position_ += n;
                todo -= n;
            }
            start += piece.size;
        }
        return static_cast<int64_t>(moved);
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? static_cast<int64_t>(position_)
                                                                            : static_cast<int64_t>(size_);
        const int64_t next = base + offset;
        // Only negative positions are refused; a position past the end is kept, and Read then
        // returns 0.
        if (next < 0) throw EStreamError(SGIFInvalidStreamPosition);
        position_ = static_cast<uint64_t>(next);
        return next;
    }
    int64_t Size() override { return static_cast<int64_t>(size_); }

private:
    Piece pieces_[3];
    uint64_t size_;
    uint64_t position_ = 0;
};

}  // namespace

// ---- reader ----------------------------------------------------------------------------------

TDIBReader::TDIBReader(TBitmap* Bitmap, TPixelFormat PixelFormat) : TDIB(Bitmap, PixelFormat), source_(Bitmap) {
    // A monochrome bitmap goes through the copy even if its format already matches. On this early
    // return source_ stays the caller's bitmap, which must then outlive the reader.
    if (Bitmap->PixelFormat() == PixelFormat && !Bitmap->Monochrome()) return;
    copy_.Assign(Bitmap);
    copy_.SetPixelFormat(PixelFormat);
    source_ = &copy_;
}

uint8_t* TDIBReader::ScanLineAt(int Row) { return source_->ScanLine(Row); }

// ---- writer ----------------------------------------------------------------------------------

TDIBWriter::TDIBWriter(TBitmap* Bitmap, TPixelFormat PixelFormat, int Width, int Height, HPALETTE Palette)
    : TDIB(Bitmap, PixelFormat), palette_(Palette), height_(Height), width_(Width) {
    if (PixelFormat != pf8bit && PixelFormat != pf24bit) RaiseGIFError(SGIFUnsupportedPixelFormat);
    if (Width <= 0 || Height <= 0) RaiseGIFError(SGIFInvalidDimensions);
    bitCount_ = PixelFormat == pf8bit ? 8 : 24;
    headerSize_ = PixelFormat == pf8bit ? kInfoHeaderSize + kColorTableSize : kInfoHeaderSize;
    // A 24-bit row of width 5 has 15 bytes of pixels and takes 16; an 8-bit one takes 8.
    rowBytes_ = AlignedRowBytes(Width, bitCount_, 32);
    pixelMemorySize_ = uint64_t(rowBytes_) * uint64_t(Height);
    // The file header stores the total size in 32 bits.
    if (kFileHeaderSize + uint64_t(headerSize_) + pixelMemorySize_ > 0xFFFFFFFFu)
        RaiseGIFError(SGIFInvalidDimensions);
}

TDIBWriter::~TDIBWriter() { ReleaseDIB(); }

void TDIBWriter::EnsureDIB() {
    // The pixel block is allocated last, so if it is present the header block is complete too.
    if (pixels_.Empty()) AllocateDIB();
}

// Leaves either both blocks or neither: any failure releases what was taken before the exception
// goes on.
void TDIBWriter::AllocateDIB() {
    ReleaseDIB();
    try {
        header_.Allocate(static_cast<uint64_t>(headerSize_));
        uint8_t* h = header_.Data();
        Put32(h, kInfoHeaderSize);
        Put32(h + 4, static_cast<uint32_t>(width_));
        // A positive height marks a DIB as bottom-up, which ScanLineAt relies on when it flips the
        // row number.
        Put32(h + 8, static_cast<uint32_t>(height_));
        Put16(h + 12, 1);
        Put16(h + 14, static_cast<uint32_t>(bitCount_));
        if (bitCount_ == 8) {
            // The table stays zero past the palette's entries (the buffer starts zeroed).
            int n = 0;
            // For a palette GetObject stores the entry count as a 16-bit value.
            uint16_t count = 0;
            if (palette_ && GetObjectA(palette_, sizeof count, &count) != 0 && count != 0) {
                // The table has room for 256 entries; a larger palette would write past the header
                // block.
                n = std::min<int>(count, 256);
                uint8_t* table = h + kInfoHeaderSize;
                n = static_cast<int>(
                    GetPaletteEntries(palette_, 0, static_cast<unsigned>(n), reinterpret_cast<PALETTEENTRY*>(table)));
                PaletteToDIBColors(table, n);
            }
            // The used-colour count stays 256 because the table always takes its full 1024 bytes;
            // the next field holds the number actually filled. A two-colour palette gives 256 and
            // 2.
            Put32(h + 32, 256);
            Put32(h + 36, static_cast<uint32_t>(n));
        }
        try {
            pixels_.Allocate(pixelMemorySize_);
        } catch (const EOutOfMemory&) {
            // Only the pixel block gets this message; a failure on the header block keeps its own.
            throw EOutOfMemory(SGIFDIBOutOfMemory);
        }
    } catch (...) {
        ReleaseDIB();
        throw;
    }
}

void TDIBWriter::ReleaseDIB() {
    header_.Release();
    pixels_.Release();
}

uint8_t* TDIBWriter::ScanLineAt(int Row) {
    EnsureDIB();
    if (pixels_.Empty()) RaiseGIFError(SGIFNoDIB);
    if (Row < 0 || Row >= height_) throw EInvalidGraphicOperation(SScanLine);
    GdiFlush();
    // Rows are stored bottom-up.
    return pixels_.Data() + uint64_t(height_ - 1 - Row) * uint64_t(rowBytes_);
}

void TDIBWriter::FileHeader(uint8_t* File) const {
    std::memset(File, 0, kFileHeaderSize);
    File[0] = 'B';
    File[1] = 'M';
    // The cast loses nothing, since the constructor refuses totals above 32 bits.
    Put32(File + 2, static_cast<uint32_t>(kFileHeaderSize + headerSize_ + pixelMemorySize_));
    // Offset of the first pixel byte: 14 + 40 + 1024 = 1078 for 8-bit pictures, 14 + 40 = 54 for
    // 24-bit ones.
    Put32(File + 10, static_cast<uint32_t>(kFileHeaderSize + headerSize_));
}

void TDIBWriter::SaveToStream(TStream& Stream) const {
    if (pixels_.Empty()) return;
    uint8_t file[kFileHeaderSize];
    FileHeader(file);
    Stream.WriteBuffer(file, kFileHeaderSize);
    Stream.WriteBuffer(header_.Data(), headerSize_);
    Stream.WriteBuffer(pixels_.Data(), static_cast<int64_t>(pixelMemorySize_));
}

void TDIBWriter::Finish() {
    if (pixels_.Empty()) return;
    uint8_t file[kFileHeaderSize];
    FileHeader(file);
    TPiecesStream image({file, kFileHeaderSize}, {header_.Data(), uint64_t(headerSize_)},
                        {pixels_.Data(), pixelMemorySize_});
    // The stream reads directly from file, header_ and pixels_, so they may be released only after
    // the load. If the load throws, the blocks remain until the writer is destroyed.
    bitmap_->LoadFromStream(image);
    ReleaseDIB();
}

// Works in place on 4 * Count bytes: 10, 20, 30, flags becomes 30, 20, 10, 0. A second call would
// swap red and blue back.
void TDIBWriter::PaletteToDIBColors(uint8_t* Entries, int Count) {
    for (int i = 0; i < Count; ++i, Entries += 4) {
        std::swap(Entries[0], Entries[2]);
        Entries[3] = 0;
    }
}

}  // namespace glim
