// The variable-length-code LZW decoder of GIF image data. It knows nothing of
// blocks, frames or streams: it takes the concatenated bytes of the data
// sub-blocks and hands out colour indices, as many as the caller asks for,
// resuming where the last call stopped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glim {

inline constexpr int LZWMaxCodeBits = 12;
inline constexpr int LZWTableSize = 1 << LZWMaxCodeBits;  // 4096 codes
inline constexpr int LZWMaxCodeSize = 8;                  // larger minimum code sizes are taken as 8

enum class TLZWStatus {
    Running,        // more indices may follow
    EndCode,        // the end code was met; nothing follows
    OutOfData,      // the data ran out before the end code
    CircularEntry,  // damaged data linked the table into a cycle
};

class TLZWDecoder {
public:
    // CodeSize: the minimum code size byte of the image data (values above 8 are taken as 8).
    // Data/Size: the bytes of the data sub-blocks, back to back; they must outlive the decoder.
    TLZWDecoder(int CodeSize, const uint8_t* Data, size_t Size);
    TLZWDecoder(const TLZWDecoder&) = delete;
    TLZWDecoder& operator=(const TLZWDecoder&) = delete;

    // Writes up to Count indices to Out and gives how many it wrote. Fewer than Count means the
    // decoder stopped: see Status(); the bytes of Out past the count given may then have been
    // used as scratch. Indices of a code that did not fit are kept for the next call.
    size_t Read(uint8_t* Out, size_t Count);

    TLZWStatus Status() const { return status_; }
    int CodeSize() const { return codeSize_; }

private:
    int FetchCode();
    void ResetTable();
    void Refill();

    // bit reader
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint64_t bits_ = 0;
    int bitCount_ = 0;

    // code state
    int codeSize_;
    int clearCode_;
    int endCode_;
    int codeWidth_ = 0;
    int nextFree_ = 0;
    int widthLimit_ = 0;
    int prevCode_ = 0;
    uint8_t firstValue_ = 0;
    bool started_ = false;
    TLZWStatus status_ = TLZWStatus::Running;

    uint16_t prefix_[LZWTableSize];
    uint8_t suffix_[LZWTableSize];
    // The string length of each entry as it was made (1 for root codes). It only steers the
    // direct write into the output; the walk itself stays bounded and checked.
    uint16_t length_[LZWTableSize];
    // The string of the current code is built backwards from the end of the stack;
    // [pending_, stack_ + sizeof stack_) are the indices not yet handed out.
    uint8_t stack_[LZWTableSize + 2];
    uint8_t* pending_;
};

}  // namespace glim
