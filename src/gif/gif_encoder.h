// GIF image-data coding: the code packer with the pixel walk (interlacing
// included) and the LZW encoder. The codes go out through the sub-block writer
// of sub_blocks.h; the run-length encoder that shares this machinery is in
// rle_encoder.h.
//
// The encoders take bytes only (pixels, sizes, a stream), never frames, so they
// can be driven and tested on their own.
#pragma once

#include <cstdint>

#include "base/classes.h"
#include "base/streams.h"
#include "gif/gif_types.h"
#include "gif/sub_blocks.h"

namespace glim {

// Writes one complete image data block: the LZW minimum code size byte, the
// codes in data sub-blocks of at most 255 bytes, and the block terminator.
// Pixels holds Width x Height colour indices, row after row (may be null for a
// frame without pixels). BitsPerPixel is the code size (raised to at least 2);
// every pixel must be below ColorLimit, else GIFException "Color not in color
// table" is raised and the terminator is not written.
void WriteImageData(TStream& Stream, const uint8_t* Pixels, int Width, int Height, bool Interlaced,
                    int BitsPerPixel, int ColorLimit, TGIFEncoderKind Kind);

// The LZW string table: open addressing over 8009 32-bit slots, each holding
// key shl 12 or code, the key being prefix code shl 8 or pixel value.
class THashTable : public TObject {
public:
    static constexpr int SlotCount = 8009;  // prime

    THashTable() { ClearTable(); }
    const char* ClassName() const override { return "THashTable"; }

    void ClearTable();
    // Stores Key (not yet in the table) with Code (12 bits).
    void StoreCode(uint32_t Key, int Code);
    // The code stored for Key, or -1.
    int FindCode(uint32_t Key) const {
        int slot;
        return Lookup(Key, slot);
    }
    // The code stored for Key, or -1 with Slot the empty slot where Key belongs.
    int Lookup(uint32_t Key, int& Slot) const {
        unsigned slot = static_cast<unsigned>(EncoderHash(Key));
        uint32_t entry = slots_[slot];
        if ((entry >> 12) != Key && !IsEmpty(entry)) {
            const int step = ProbeStep(Key);
            do {
                slot = static_cast<unsigned>(NextProbe(static_cast<int>(slot), step));
                entry = slots_[slot];
            } while ((entry >> 12) != Key && !IsEmpty(entry));
        }
        Slot = static_cast<int>(slot);
        return IsEmpty(entry) ? -1 : static_cast<int>(entry & 0xFFF);
    }
    // Puts Key with Code into the empty slot that Lookup gave for it.
    void StoreAt(int Slot, uint32_t Key, int Code) {
        slots_[Slot] = (Key << 12) | (static_cast<uint32_t>(Code) & 0xFFF);
        ++stored_;
    }
    // The home slot: prefix bits folded onto pixel bits, cheap to compute,
    // since it lies on the path from one pixel to the next.
    static int EncoderHash(uint32_t Key) {
        const int h = static_cast<int>(((Key >> 12) ^ Key) & 8191);
        return h >= SlotCount ? h - SlotCount : h;
    }
    // Every key probes with its own step (1 + its prefix code, 1 to 4095); the
    // slot count being prime, each step visits every slot before it comes back
    // to the first, so a search always meets its key or an empty slot.
    static int ProbeStep(uint32_t Key) { return 1 + static_cast<int>(Key >> 8); }
    static int NextProbe(int Slot, int Step) {
        Slot -= Step;
        return Slot < 0 ? Slot + SlotCount : Slot;
    }

private:
    // Slots whose upper 20 bits are all ones hold no key (keys stay below 4095 shl 8).
    static bool IsEmpty(uint32_t Entry) { return (Entry & 0xFFFFF000u) == 0xFFFFF000u; }

    uint32_t slots_[SlotCount];
    int stored_ = 0;
};

// Shared machinery of the image-data encoders.
class TGIFEncoder : public TObject {
public:
    ~TGIFEncoder() override = default;
    const char* ClassName() const override { return "TGIFEncoder"; }

    // Writes one complete image data block (see WriteImageData).
    void EncodeImageData(TStream& Stream, int Bits, int Width, int Height, bool Interlaced,
                         const uint8_t* Pixels, int ColorLimit);

    static int16_t LargestCode(int Bits) { return static_cast<int16_t>((1 << Bits) - 1); }

protected:
    // Packs one code in the current width, least significant bit first.
    virtual void EmitCode(int Code);
    virtual void EmitClear();
    virtual void EncodePixels() = 0;

    // Bits go to the writer four bytes at a time.
    void PackCode(int Code) {
        accumulator_ |= static_cast<uint64_t>(Code) << bitsPending_;
        bitsPending_ += codeWidth_;
        if (bitsPending_ >= 32) {
            writer_->PutWord32(static_cast<uint32_t>(accumulator_));
            accumulator_ >>= 32;
            bitsPending_ -= 32;
        }
    }
    // Hands the complete bytes held in the accumulator to the writer.
    void FlushWholeBytes() {
        while (bitsPending_ >= 8) {
            writer_->PutByte(static_cast<uint8_t>(accumulator_));
            accumulator_ >>= 8;
            bitsPending_ -= 8;
        }
    }
    // After the end code: the last bits, the rest of their byte 0.
    void FlushBits() {
        FlushWholeBytes();
        if (bitsPending_ > 0) writer_->PutByte(static_cast<uint8_t>(accumulator_));
        accumulator_ = 0;
        bitsPending_ = 0;
    }
    void CheckColor(int Color) const {
        if (Color >= colorLimit_) RaiseColorNotInTable();
    }
    // The pixels are walked as segments: cursor_ points at the next pixel and
    // countdown_ says how many are left in the current segment (the whole
    // picture, or one row when interlaced). Called when a segment is used up;
    // moves to the next row in the order a decoder stores them (0, 8, 16, ...;
    // 4, 12, ...; 2, 6, ...; 1, 3, ...). False at the end of the picture.
    bool NextRow();
    [[noreturn]] static void RaiseColorNotInTable();

    int colorLimit_ = 0;
    int bitsPerPixel_ = 0;
    TStream* target_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool interlaced_ = false;
    const uint8_t* pixels_ = nullptr;
    TGIFWriter* writer_ = nullptr;
    uint64_t accumulator_ = 0;
    int bitsPending_ = 0;
    bool justCleared_ = false;
    int codeWidth_ = 0;
    int initialCodeWidth_ = 0;
    int largestCode_ = 0;
    int clearCode_ = 0;
    int endCode_ = 0;
    int firstFreeCode_ = 0;
    const uint8_t* cursor_ = nullptr;
    int64_t countdown_ = 0;
    int64_t row_ = 0;
    int pass_ = 0;
};

// Classic LZW with 12-bit codes; the table is cleared when the next free code
// reaches 4095.
class TLZWEncoder : public TGIFEncoder {
public:
    const char* ClassName() const override { return "TLZWEncoder"; }

protected:
    void EmitCode(int Code) override { EmitLZWCode(Code); }
    void EmitClear() override;
    void EncodePixels() override;

private:
    // Packs the code, then widens the codes where the decoder does, or goes
    // back to the initial width after a clear code.
    void EmitLZWCode(int Code) {
        PackCode(Code);
        if (nextFreeCode_ > largestCode_ || justCleared_) AdjustCodeWidth();
    }
    void AdjustCodeWidth();
    // The string prefix + pixel is new: sends the prefix and gives the string the next code,
    // or clears the table when the codes are used up. Kept out of line so that the search
    // loop holds its values in registers.
    [[gnu::noinline]] void AddString(int Prefix, uint32_t Key, int Slot);

    int nextFreeCode_ = 0;
    THashTable* hashTable_ = nullptr;
};

}  // namespace glim
