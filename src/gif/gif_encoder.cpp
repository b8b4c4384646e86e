/*
 * Turns rows of colour indices into one GIF image data block. WriteImageData makes an encoder for
 * the call; EncodeImageData writes the code size byte, sets up the coding state and lets the
 * virtual EncodePixels walk the pixels before it sends the end code and the terminator. Codes
 * collect in accumulator_ and pass from there to the sub-block writer. cursor_ and countdown_
 * describe the current run of pixels, and NextRow moves them on when the picture is interlaced.
 */
#include "gif/gif_encoder.h"

#include <cstring>
#include <memory>

#include "base/exceptions.h"
#include "gif/gif_items.h"
#include "gif/interlace.h"
#include "gif/lzw_decoder.h"
#include "gif/rle_encoder.h"

namespace glim {

// ---------------------------------------------------------------------------
// THashTable

void THashTable::ClearTable() {
    std::memset(slots_, 0xFF, sizeof slots_);
    stored_ = 0;
}

void THashTable::StoreCode(uint32_t Key, int Code) {
    // Keys come from prefix codes up to 4094, so no used slot looks empty; one
    // slot always stays empty, so every search ends.
    GLIM_ASSERT(Key < (4095u << 8), "LZW key out of range");
    GLIM_ASSERT(stored_ < SlotCount - 1, "LZW hash table full");
    int slot;
    if (Lookup(Key, slot) < 0) StoreAt(slot, Key, Code);
}

// ---------------------------------------------------------------------------
// TGIFEncoder

void TGIFEncoder::RaiseColorNotInTable() { RaiseGIFError(SGIFColorNotInTable); }

void TGIFEncoder::EncodeImageData(TStream& Stream, int Bits, int Width, int Height, bool Interlaced,
                                  const uint8_t* Pixels, int ColorLimit) {
    target_ = &Stream;
    // One-bit pictures are coded as two-bit ones: Bits 1 gives clear code 4, end code 5, first
    // free code 6 and codes that start 3 bits wide.
    bitsPerPixel_ = Bits < 2 ? 2 : Bits;
    width_ = Width;
    height_ = Height;
    interlaced_ = Interlaced;
    pixels_ = Pixels;
    colorLimit_ = ColorLimit;

    initialCodeWidth_ = bitsPerPixel_ + 1;
    uint8_t codeSize = static_cast<uint8_t>(bitsPerPixel_);
    Stream.WriteBuffer(&codeSize, 1);

    codeWidth_ = initialCodeWidth_;
    largestCode_ = LargestCode(codeWidth_);
    clearCode_ = 1 << bitsPerPixel_;
    endCode_ = clearCode_ + 1;
    firstFreeCode_ = clearCode_ + 2;
    accumulator_ = 0;
    bitsPending_ = 0;
    justCleared_ = false;

    countdown_ = Interlaced ? int64_t(Width) : int64_t(Width) * int64_t(Height);
    row_ = 0;
    pass_ = 0;
    cursor_ = Pixels;

    TGIFWriter writer(Stream);
    writer_ = &writer;
    struct TDetach {
        TGIFWriter*& w;
        ~TDetach() { w = nullptr; }
    } detach{writer_};

    if (Pixels != nullptr && Width > 0 && Height > 0) {
        try {
            EncodePixels();
        } catch (...) {
            // What was encoded stays: the complete bytes join the partial sub-block that the
            // writer writes on its way out. A failure here must not replace the first one.
            try {
                FlushWholeBytes();
            } catch (...) {
            }
            throw;
        }
    }
    EmitCode(endCode_);
    FlushBits();
    writer.Finish();

    const uint8_t terminator = 0;
    Stream.WriteBuffer(&terminator, 1);
}

void TGIFEncoder::EmitCode(int Code) { PackCode(Code); }

void TGIFEncoder::EmitClear() {
    // Set before the code is sent: EmitLZWCode packs the clear code in the old width and then, on
    // seeing the flag, returns to the initial one.
    justCleared_ = true;
    EmitCode(clearCode_);
}

bool TGIFEncoder::NextRow() {
    if (!interlaced_) return false;
    countdown_ = width_;
    if (!NextInterlacedRow(row_, pass_, height_)) return false;
    cursor_ = pixels_ + row_ * int64_t(width_);
    return true;
}

// ---------------------------------------------------------------------------
// TLZWEncoder

void TLZWEncoder::AdjustCodeWidth() {
    if (justCleared_) {
        codeWidth_ = initialCodeWidth_;
        largestCode_ = LargestCode(codeWidth_);
        justCleared_ = false;
    } else {
        // At 3 bits with first free code 6, codes 6 and 7 are given out; the next code sent finds
        // nextFreeCode_ at 8, above 7, goes out in 3 bits itself and makes those after it 4 bits
        // wide.
        ++codeWidth_;
        largestCode_ = codeWidth_ == LZWMaxCodeBits ? LZWTableSize : LargestCode(codeWidth_);
    }
}

void TLZWEncoder::EmitClear() {
    TGIFEncoder::EmitClear();
    hashTable_->ClearTable();
    nextFreeCode_ = firstFreeCode_;
}

void TLZWEncoder::EncodePixels() {
    auto table = std::make_unique<THashTable>();
    hashTable_ = table.get();
    struct TDetach {
        THashTable*& t;
        ~TDetach() { t = nullptr; }
    } detach{hashTable_};

    nextFreeCode_ = firstFreeCode_;
    EmitClear();
    // EncodeImageData calls in here only when there is at least one pixel, so this read needs no
    // test. The loop checks the colours of the pixels after it.
    int prefix = *cursor_++;
    --countdown_;
    CheckColor(prefix);
    const THashTable& strings = *table;
    const int limit = colorLimit_;
    do {
        const uint8_t* p = cursor_;
        const uint8_t* const end = p + countdown_;
        while (p != end) {
            const int c = *p++;
            if (c >= limit) {
                cursor_ = p;
                RaiseColorNotInTable();
            }
            const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | static_cast<uint32_t>(c);
            int slot;
            const int code = strings.Lookup(key, slot);
            if (code >= 0) {
                prefix = code;
            } else {
                AddString(prefix, key, slot);
                prefix = c;
            }
        }
        cursor_ = p;
        countdown_ = 0;
    } while (NextRow());
    // The last match is still unsent here. Strings run on across rows, so this happens once a
    // picture.
    EmitLZWCode(prefix);
}

void TLZWEncoder::AddString(int Prefix, uint32_t Key, int Slot) {
    // Sent before the new string is numbered, so the width test sees nextFreeCode_ as the decoder,
    // one string behind, knows it.
    EmitLZWCode(Prefix);
    if (nextFreeCode_ < 4095) {
        hashTable_->StoreAt(Slot, Key, nextFreeCode_);
        ++nextFreeCode_;
    } else {
        // Code 4094 was the last one given, so this string is not stored and the table starts
        // afresh; the caller goes on with the pixel as its new prefix.
        EmitClear();
    }
}

// ---------------------------------------------------------------------------

void WriteImageData(TStream& Stream, const uint8_t* Pixels, int Width, int Height, bool Interlaced,
                    int BitsPerPixel, int ColorLimit, TGIFEncoderKind Kind) {
    std::unique_ptr<TGIFEncoder> encoder;
    if (Kind == ekRunLength)
        encoder = std::make_unique<TRLEEncoder>();
    else
        encoder = std::make_unique<TLZWEncoder>();
    encoder->EncodeImageData(Stream, BitsPerPixel, Width, Height, Interlaced, Pixels, ColorLimit);
}

}  // namespace glim
