// The variable-length-code LZW decoder of GIF image data. It knows nothing of
// blocks, frames or streams: it takes the bytes of the data sub-blocks, either
// all at once or piece by piece from a source, and hands out colour indices, as
// many as the caller asks for, resuming where the last call stopped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif/limits.h"

namespace glim {

// Reads of at least this many indices copy strings from where they were written before.
inline constexpr size_t LZWCopyingRead = 256;
// Reads of fewer indices than this write short strings from the table's copy of their first
// indices (see head_); longer reads copy them from the output.
inline constexpr size_t LZWHeadsRead = 4096;
// A Read writes no scratch bytes further than this past the count it gives: one string of the
// table and a chunk.
inline constexpr size_t LZWScratchReach = LZWTableSize + 16;

enum class TLZWStatus {
    Running,        // more indices may follow
    EndCode,        // the end code was met; nothing follows
    OutOfData,      // the data ran out before the end code
    CircularEntry,  // damaged data linked the table into a cycle
};

// Hands the decoder the next piece of code bytes when it has used up the last one.
class TLZWSource {
public:
    virtual ~TLZWSource() = default;
    // Points Data at the next bytes and gives how many there are; 0 when the data has ended.
    // The bytes stay valid until the next call.
    virtual size_t NextBytes(const uint8_t*& Data) = 0;
};

class TLZWDecoder {
public:
    // CodeSize: the minimum code size byte of the image data (values above 11 are taken as 8).
    // Data/Size: the bytes of the data sub-blocks, back to back; they must outlive the decoder.
    TLZWDecoder(int CodeSize, const uint8_t* Data, size_t Size);
    // The code bytes come from Source, which must outlive the decoder. It is asked for more
    // only when the bits still held are fewer than the next code needs.
    TLZWDecoder(int CodeSize, TLZWSource& Source);
    TLZWDecoder(const TLZWDecoder&) = delete;
    TLZWDecoder& operator=(const TLZWDecoder&) = delete;

    // Writes up to Count indices to Out and gives how many it wrote. Fewer than Count means the
    // decoder stopped: see Status(); the bytes of Out past the count given may then have been
    // used as scratch. Indices of a code that did not fit are kept for the next call.
    size_t Read(uint8_t* Out, size_t Count);

    TLZWStatus Status() const { return status_; }
    int CodeSize() const { return codeSize_; }

private:
    void Init();
    int FetchCode();
    bool Refill(int Need);
    void ResetTable();
    void Prepare(int Code);
    void ForgetPlaces();
    void AddEntry();
    template <bool Heads>
    size_t CopyStrings(uint8_t* Out, size_t N, size_t Count);
    // Writes the string of Code, Length indices from Start, by a walk of the table; false when
    // the walk does not come out at Length (a damaged table).
    bool WalkInto(int Code, uint8_t* Start, size_t Length);

    // bit reader: bits_ holds bitCount_ unread bits, lowest first; cur_..end_ the bytes after them
    TLZWSource* source_ = nullptr;
    const uint8_t* cur_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t bits_ = 0;
    int bitCount_ = 0;

    // code state
    int codeSize_;
    int clearCode_ = 0;
    int endCode_ = 0;
    int codeWidth_ = 0;
    int nextFree_ = 0;
    // Entries below it are made since the last clear or read as (0, 0).
    int ready_ = 0;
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
    // The first min(length, 8) indices of each entry's string, the first in the lowest byte;
    // what follows them is zero. True of every entry that has a place (see place_); in reads of
    // fewer than LZWHeadsRead indices the strings are written from here, and only indices past
    // the eighth copied.
    uint64_t head_[LZWTableSize];
    // Where the string of a code can be copied from instead of walking the table: for a root
    // code its own index (or, in a read of LZWHeadsRead indices or more, where it was last
    // written; see rootsMoved_), for an entry a place in the output of the current Read call
    // where its string was written whole. Only entries made from a root code or from such an
    // entry get a place, so the string there is always what the table spells out. Null: walk
    // the table; always null for the clear and end codes. Reads of fewer than LZWCopyingRead
    // indices neither use nor make places.
    const uint8_t* place_[LZWTableSize];
    // Whether a read of LZWHeadsRead indices or more gave root codes places in its output (see
    // ForgetPlaces).
    bool rootsMoved_ = false;
    // The place of the previous code's string, on the same terms.
    const uint8_t* prevPlace_ = nullptr;
    // The string of a code that does not fit is built backwards from the end of the stack;
    // [pending_, stack_ + sizeof stack_) are the indices not yet handed out.
    uint8_t stack_[LZWTableSize + 2];
    uint8_t* pending_;
};

}  // namespace glim
