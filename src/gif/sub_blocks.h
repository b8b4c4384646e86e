// Data sub-blocks, the framing of GIF image data: a reader that hands out the
// data bytes of a run of sub-blocks back to back (what the LZW decoder reads),
// and a writer that packs bytes into sub-blocks of 255 (what the encoders write
// through). Neither knows anything of codes or pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/streams.h"
#include "gif/lzw_decoder.h"

namespace glim {

class TGIFItem;

// The data sub-blocks of one image, read from the stream a piece at a time: the data bytes of
// any number of sub-blocks are handed out back to back. The bytes of a TMemoryStream are read
// where they stand; any other stream is read in pieces, small at first (a small frame's data
// is all in the first one) and large after that. A sub-block that announces more bytes than
// the stream holds is reported to Reporter as "Premature end of data" and ends the data.
class TImageDataReader : public TLZWSource {
public:
    TImageDataReader(TStream& Stream, TGIFItem& Reporter);

    size_t NextBytes(const uint8_t*& Data) override;

    // Whether the zero-length sub-block that ends the data has been read.
    bool Terminated() const { return terminated_; }

    // Passes over the rest of the data through its terminator, and leaves the stream just after
    // it (or at its end when the data has none).
    void Finish();

private:
    // Whether bytes of the current sub-block lie in the raw bytes, starting the next sub-block
    // and reading the stream as needed; false once the data has ended.
    bool BlockBytesReady();
    // Reads the size byte of the next sub-block; false when there is none or it is the
    // terminator (the data has ended).
    bool StartBlock();
    bool FillRaw();

    TStream& stream_;
    TGIFItem& reporter_;
    // The bytes at hand: the memory stream's own from its position on, or rawBuffer_.
    const uint8_t* raw_ = rawBuffer_;
    size_t rawPos_ = 0, rawEnd_ = 0;
    // Of a memory stream: everything it holds is at hand from the start.
    bool inMemory_ = false;
    size_t nextRead_;
    size_t blockLeft_ = 0;
    bool ended_ = false, terminated_ = false;
    uint8_t rawBuffer_[8192];
    uint8_t data_[8192];
};

// A write-only sequential stream base: reading, seeking, asking the size or the
// position raise Exception "Invalid stream operation".
class TGIFStream : public TStream {
public:
    explicit TGIFStream(TStream& Target) : target_(Target) {}
    const char* ClassName() const override { return "TGIFStream"; }
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override;
    void SetSize(int64_t NewSize) override;

protected:
    TStream& target_;
    // Byte 0: the size of the pending sub-block; bytes 1 to 255: its data.
    uint8_t buffer_[256] = {};
    // Bytes of the buffer in use, byte 0 included: 1 when nothing is pending.
    int bufferCount_ = 1;
};

// Packs written bytes into data sub-blocks of 255 bytes; the last one is
// written by Finish. Never writes an empty sub-block.
class TGIFWriter : public TGIFStream {
public:
    explicit TGIFWriter(TStream& Target) : TGIFStream(Target) {}
    // When an exception leaves the writer's scope, the partial sub-block is
    // still written (its own failure is swallowed so the first error goes on).
    ~TGIFWriter() override;
    TGIFWriter(const TGIFWriter&) = delete;
    TGIFWriter& operator=(const TGIFWriter&) = delete;
    const char* ClassName() const override { return "TGIFWriter"; }

    int64_t Write(const void* Buffer, int64_t Count) override;
    void PutByte(uint8_t Value) {
        buffer_[bufferCount_++] = Value;
        if (bufferCount_ == 256) FlushSubBlock();
    }
    // Four bytes, the lowest first.
    void PutWord32(uint32_t Value) {
        if (bufferCount_ <= 252) {
            uint8_t* p = buffer_ + bufferCount_;
            p[0] = static_cast<uint8_t>(Value);
            p[1] = static_cast<uint8_t>(Value >> 8);
            p[2] = static_cast<uint8_t>(Value >> 16);
            p[3] = static_cast<uint8_t>(Value >> 24);
            bufferCount_ += 4;
            if (bufferCount_ == 256) FlushSubBlock();
            return;
        }
        for (int i = 0; i < 4; ++i, Value >>= 8) PutByte(static_cast<uint8_t>(Value));
    }
    // Writes the pending sub-block (EWriteError on a short write).
    void FlushSubBlock();
    // Writes what is pending; raises on failure.
    void Finish() {
        if (Dirty()) FlushSubBlock();
    }
    // Data has been written since the last sub-block went out.
    bool Dirty() const { return bufferCount_ > 1; }
};

}  // namespace glim
