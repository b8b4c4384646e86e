#include "gif/lzw_decoder.h"

#include <algorithm>
#include <cstring>

namespace glim {

namespace {

inline uint64_t LoadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void Copy16(uint8_t* dst, const uint8_t* src) {
    uint8_t chunk[16];
    std::memcpy(chunk, src, sizeof chunk);
    std::memcpy(dst, chunk, sizeof chunk);
}

// Copies Length bytes from Src to Dst, where Src + Length <= Dst: an earlier string of the
// output. With room before Limit, whole chunks are copied; bytes past Length are scratch.
inline void CopyEarlier(uint8_t* Dst, const uint8_t* Src, size_t Length, const uint8_t* Limit) {
    if (static_cast<size_t>(Limit - Dst) >= Length + 15) {
        // A chunk may read past Src + Length into bytes this copy writes; those land past
        // Length, so every byte below Length comes from the untouched source.
        for (size_t i = 0; i < Length; i += 16) Copy16(Dst + i, Src + i);
    } else {
        std::memcpy(Dst, Src, Length);
    }
}

}  // namespace

namespace {

int UsableCodeSize(int CodeSize) {
    if (CodeSize > LZWMaxCodeSize) return LZWFallbackCodeSize;
    return std::max(CodeSize, 0);
}

}  // namespace

TLZWDecoder::TLZWDecoder(int CodeSize, const uint8_t* Data, size_t Size)
    : cur_(Data), end_(Data + Size), codeSize_(UsableCodeSize(CodeSize)) {
    Init();
}

TLZWDecoder::TLZWDecoder(int CodeSize, TLZWSource& Source)
    : source_(&Source), codeSize_(UsableCodeSize(CodeSize)) {
    Init();
}

// Each root code's index, with room for a whole-chunk copy after any of them.
struct TRootIndices {
    uint8_t Index[(1 << LZWMaxCodeSize) + 16];
    constexpr TRootIndices() : Index() {
        for (size_t i = 0; i < sizeof Index; ++i) Index[i] = static_cast<uint8_t>(i);
    }
};
constexpr TRootIndices RootIndices;

void TLZWDecoder::Init() {
    clearCode_ = 1 << codeSize_;
    endCode_ = clearCode_ + 1;
    // Root codes stand for themselves; the entries above them are made ready as they come into
    // use (see Prepare).
    for (int i = 0; i < clearCode_; ++i) {
        prefix_[i] = 0;
        suffix_[i] = static_cast<uint8_t>(i);
        length_[i] = 1;
    }
    ready_ = clearCode_;
    Prepare(endCode_);
    nextFree_ = clearCode_ + 2;
    pending_ = stack_ + sizeof stack_;
}

// Every entry up to Code that nothing has made since the last clear reads as (0, 0): damaged
// data may name an entry before it is made, as a prefix or as the previous code.
inline void TLZWDecoder::Prepare(int Code) {
    if (Code < ready_) return;
    for (int i = ready_; i <= Code; ++i) {
        prefix_[i] = 0;
        suffix_[i] = 0;
        length_[i] = 2;
        place_[i] = nullptr;
    }
    ready_ = Code + 1;
}

// Tops the bit buffer up to at least Need bits, asking the source for more bytes only when the
// current ones are used up; false when the data ends first.
bool TLZWDecoder::Refill(int Need) {
    for (;;) {
        if (end_ - cur_ >= 8) {
            // Bits above bitCount_ are the bytes that follow, in place; the next refill ORs the
            // same values into the same places.
            bits_ |= LoadLE64(cur_) << bitCount_;
            const int take = (63 - bitCount_) >> 3;
            cur_ += take;
            bitCount_ += take * 8;
            return true;
        }
        while (bitCount_ <= 56 && cur_ < end_) {
            bits_ |= static_cast<uint64_t>(*cur_++) << bitCount_;
            bitCount_ += 8;
        }
        if (bitCount_ >= Need) return true;
        if (!source_) return false;
        const uint8_t* data = nullptr;
        const size_t size = source_->NextBytes(data);
        if (size == 0) {
            source_ = nullptr;
            cur_ = end_ = nullptr;
            return false;
        }
        cur_ = data;
        end_ = data + size;
    }
}

// The next code of the current width, least significant bit first, taken across any number of
// sub-blocks; -1 when fewer bits remain than the code needs.
inline int TLZWDecoder::FetchCode() {
    const int n = codeWidth_;
    if (bitCount_ < n && !Refill(n)) return -1;
    const int code = static_cast<int>(bits_ & ((uint64_t(1) << n) - 1));
    bits_ >>= n;
    bitCount_ -= n;
    return code;
}

// The output of an earlier Read call may be gone: only the root codes keep a place.
void TLZWDecoder::ForgetPlaces() {
    for (int i = 0; i < clearCode_; ++i) place_[i] = RootIndices.Index + i;
    for (int i = clearCode_; i < nextFree_; ++i) place_[i] = nullptr;
}

// The entry of the previous string followed by the first index of the current one.
inline void TLZWDecoder::AddEntry() {
    if (nextFree_ < LZWTableSize) {
        prefix_[nextFree_] = static_cast<uint16_t>(prevCode_);
        suffix_[nextFree_] = firstValue_;
        length_[nextFree_] = static_cast<uint16_t>(std::min(length_[prevCode_] + 1, LZWTableSize));
        // The previous string and the first index of the current one lie there back to back.
        place_[nextFree_] = prevPlace_;
        ++nextFree_;
        ready_ = std::max(ready_, nextFree_);
        if (nextFree_ >= widthLimit_ && widthLimit_ < LZWTableSize) {
            widthLimit_ *= 2;
            ++codeWidth_;
        }
    }
}

void TLZWDecoder::ResetTable() {
    // The entries made since the last clear are made ready again only when used.
    ready_ = clearCode_ + 2;
    codeWidth_ = codeSize_ + 1;
    widthLimit_ = 2 * clearCode_;
    nextFree_ = clearCode_ + 2;
    pending_ = stack_ + sizeof stack_;
}

// Straight into the output, last index first. A table that damaged data left inconsistent
// (a chain longer or shorter than its length) answers false and takes the checked walk.
inline bool TLZWDecoder::WalkInto(int Code, uint8_t* Start, size_t Length) {
    uint8_t* q = Start + Length;
    int c = Code;
    while (c >= clearCode_ && q > Start + 1) {
        *--q = suffix_[c];
        c = prefix_[c];
    }
    if (c >= clearCode_ || q != Start + 1) return false;
    firstValue_ = suffix_[c];
    *Start = firstValue_;
    return true;
}

// The common run of codes: root codes and entries with a place, each copied whole in chunks,
// with the decoder's state held in registers. Stops before any other code (clear, end, one not
// yet in the table, one without a place or without room to copy it whole, or the end of the
// bytes at hand) and leaves it for the checked path. Gives the new count of Out.
size_t TLZWDecoder::CopyStrings(uint8_t* Out, size_t N, size_t Count) {
    uint64_t bits = bits_;
    int bitCount = bitCount_;
    const uint8_t* cur = cur_;
    const uint8_t* const end = end_;
    int nextFree = nextFree_, width = codeWidth_, widthLimit = widthLimit_;
    int prev = prevCode_;
    size_t prevLength = length_[prev];
    const uint8_t* prevPlace = prevPlace_;
    uint8_t firstValue = firstValue_;
    const unsigned clear = static_cast<unsigned>(clearCode_);
    size_t n = N;
    while (n < Count) {
        if (bitCount < width) {
            if (end - cur < 8) break;
            bits |= LoadLE64(cur) << bitCount;
            const int take = (63 - bitCount) >> 3;
            cur += take;
            bitCount += take * 8;
        }
        const unsigned code = static_cast<unsigned>(bits & ((uint64_t(1) << width) - 1));
        if (code >= static_cast<unsigned>(nextFree) || code - clear < 2u) break;
        const uint8_t* const from = place_[code];
        const size_t length = length_[code];
        if (!from || length + 15 > Count - n) break;
        bits >>= width;
        bitCount -= width;
        uint8_t* const start = Out + n;
        firstValue = *from;
        Copy16(start, from);
        for (size_t i = 16; i < length; i += 16) Copy16(start + i, from + i);
        n += length;
        place_[code] = start;
        if (nextFree < LZWTableSize) {
            prefix_[nextFree] = static_cast<uint16_t>(prev);
            suffix_[nextFree] = firstValue;
            length_[nextFree] = static_cast<uint16_t>(std::min<size_t>(prevLength + 1, LZWTableSize));
            place_[nextFree] = prevPlace;
            ++nextFree;
            if (nextFree >= widthLimit && widthLimit < LZWTableSize) {
                widthLimit *= 2;
                ++width;
            }
        }
        prev = static_cast<int>(code);
        prevLength = length;
        prevPlace = start;
    }
    bits_ = bits;
    bitCount_ = bitCount;
    cur_ = cur;
    nextFree_ = nextFree;
    ready_ = std::max(ready_, nextFree);
    codeWidth_ = width;
    widthLimit_ = widthLimit;
    prevCode_ = prev;
    prevPlace_ = prevPlace;
    firstValue_ = firstValue;
    return n;
}

size_t TLZWDecoder::Read(uint8_t* Out, size_t Count) {
    uint8_t* const stackEnd = stack_ + sizeof stack_;
    const uint8_t* const limit = Out + Count;
    // Copying strings from where they were written pays for forgetting the old places only when
    // many indices are asked for; short reads walk the table and leave no places.
    const bool copying = Count >= LZWCopyingRead;
    if (copying) ForgetPlaces();
    prevPlace_ = nullptr;
    size_t n = 0;
    if (pending_ < stackEnd) {
        const size_t k = std::min(static_cast<size_t>(stackEnd - pending_), Count);
        std::memcpy(Out, pending_, k);
        pending_ += k;
        n = k;
    }
    while (n < Count && status_ == TLZWStatus::Running) {
        if (started_ && copying) {
            n = CopyStrings(Out, n, Count);
            if (n == Count) break;
        }
        int code;
        if (!started_) {
            // The data starts as if after a clear code.
            started_ = true;
            code = clearCode_;
        } else {
            code = FetchCode();
        }
        uint8_t* const start = Out + n;

        if (code < 0) {
            status_ = TLZWStatus::OutOfData;
            break;
        }
        if (code == clearCode_) {
            ResetTable();
            do {
                code = FetchCode();
            } while (code == clearCode_);
            if (code < 0) {
                status_ = TLZWStatus::OutOfData;
                break;
            }
            if (code == endCode_) {
                status_ = TLZWStatus::EndCode;
                break;
            }
            // The first code after a clear adds no entry and is taken as it stands.
            Prepare(code);
            prevCode_ = code;
            prevPlace_ = copying && code < clearCode_ ? start : nullptr;
            firstValue_ = static_cast<uint8_t>(code);
            Out[n++] = firstValue_;
            continue;
        }
        if (code == endCode_) {
            status_ = TLZWStatus::EndCode;
            break;
        }

        const int incoming = code;
        // Whether the string written now is what the table spells out for this code.
        bool settled;
        uint8_t* p = stackEnd;
        if (code < clearCode_) {
            firstValue_ = static_cast<uint8_t>(code);
            Out[n++] = firstValue_;
            settled = copying;
        } else {
            // A code not yet in the table stands for the previous string followed by its own
            // first index. Only the next free code gets that entry now, so only it is settled.
            const bool beyond = code >= nextFree_;
            const uint8_t tail = firstValue_;
            const uint8_t* from;
            if (beyond) {
                settled = code == nextFree_ && prevPlace_ != nullptr;
                from = prevPlace_;
                code = prevCode_;
            } else {
                from = copying ? place_[code] : nullptr;
                settled = from != nullptr;
            }
            const size_t length = length_[code];
            const size_t total = length + (beyond ? 1 : 0);
            if (total <= Count - n) {
                bool written = settled;
                if (settled) {
                    CopyEarlier(start, from, length, limit);
                    firstValue_ = *start;
                } else {
                    written = WalkInto(code, start, length);
                }
                if (written) {
                    if (beyond) start[length] = tail;
                    n += total;
                    goto add_entry;
                }
            }
            if (beyond) *--p = tail;
            while (code >= clearCode_) {
                // A valid chain is shorter than the table; a longer walk can only be a cycle.
                if (p <= stack_ + 1) {
                    status_ = TLZWStatus::CircularEntry;
                    return n;
                }
                *--p = suffix_[code];
                code = prefix_[code];
            }
            firstValue_ = suffix_[code];
            *--p = firstValue_;
        }

        if (p < stackEnd) {
            const size_t len = static_cast<size_t>(stackEnd - p);
            const size_t k = std::min(len, Count - n);
            std::memcpy(Out + n, p, k);
            n += k;
            pending_ = p + k;
        }

    add_entry:
        // A string cut short by the end of Out ends the call, and the next call forgets places.
        if (settled) place_[incoming] = start;
        AddEntry();
        Prepare(incoming);
        prevCode_ = incoming;
        prevPlace_ = settled ? start : nullptr;
    }
    return n;
}

}  // namespace glim
