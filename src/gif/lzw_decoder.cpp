#include "gif/lzw_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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

inline void Store64(uint8_t* p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, sizeof v);
}

// The head of the string of Length indices with Head as its first ones, followed by Next.
inline uint64_t ExtendHead(uint64_t Head, size_t Length, uint8_t Next) {
    // Without a branch: the lengths of the strings that follow one another are not foreseeable.
    const uint64_t room = uint64_t(0) - uint64_t(Length < 8);
    return Head | ((uint64_t(Next) << (8 * (Length & 7))) & room);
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

// What the table holds for each root code, copied in whole when a decoder starts.
struct TRootEntries {
    uint16_t Length[1 << LZWMaxCodeSize];
    uint64_t Head[1 << LZWMaxCodeSize];
    const uint8_t* Place[1 << LZWMaxCodeSize];
    constexpr TRootEntries() : Length(), Head(), Place() {
        for (size_t i = 0; i < std::size(Length); ++i) {
            Length[i] = 1;
            Head[i] = static_cast<uint8_t>(i);
            Place[i] = RootIndices.Index + i;
        }
    }
};
constexpr TRootEntries RootEntries;

void TLZWDecoder::Init() {
    clearCode_ = 1 << codeSize_;
    endCode_ = clearCode_ + 1;
    // Root codes stand for themselves; the entries above them are made ready as they come into
    // use (see Prepare). A walk of the table ends at a root code, which is its own suffix: the
    // prefix and suffix of a root code are never read.
    const size_t roots = static_cast<size_t>(clearCode_);
    std::memcpy(length_, RootEntries.Length, roots * sizeof length_[0]);
    std::memcpy(head_, RootEntries.Head, roots * sizeof head_[0]);
    std::memcpy(place_, RootEntries.Place, roots * sizeof place_[0]);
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
        head_[i] = 0;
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

// The output of an earlier Read call may be gone: only the root codes keep a place, their own
// index (set in Init, and again after a long read moved them into its output).
void TLZWDecoder::ForgetPlaces() {
    if (rootsMoved_) {
        std::memcpy(place_, RootEntries.Place, static_cast<size_t>(clearCode_) * sizeof place_[0]);
        rootsMoved_ = false;
    }
    for (int i = clearCode_; i < nextFree_; ++i) place_[i] = nullptr;
}

// The entry of the previous string followed by the first index of the current one.
inline void TLZWDecoder::AddEntry() {
    if (nextFree_ < LZWTableSize) {
        prefix_[nextFree_] = static_cast<uint16_t>(prevCode_);
        suffix_[nextFree_] = firstValue_;
        length_[nextFree_] = static_cast<uint16_t>(std::min(length_[prevCode_] + 1, LZWTableSize));
        head_[nextFree_] = ExtendHead(head_[prevCode_], length_[prevCode_], firstValue_);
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
    firstValue_ = static_cast<uint8_t>(c);
    *Start = firstValue_;
    return true;
}

// The common run of codes: root codes, entries with a place and the code just beyond the table
// after a string with a place, each copied whole in chunks, with the decoder's state held in
// registers. Heads: a read of fewer than LZWHeadsRead indices, whose strings start from the
// heads. Stops before any other code (clear, end, one further beyond the table, one without a
// place or without room to copy it whole, or the end of the bytes at hand) and leaves it for
// the checked path. Gives the new count of Out.
template <bool Heads>
size_t TLZWDecoder::CopyStrings(uint8_t* Out, size_t N, size_t Count) {
    uint64_t bits = bits_;
    int bitCount = bitCount_;
    const uint8_t* cur = cur_;
    const uint8_t* const end = end_;
    // The code width grows when the next free entry passes mask, 1 << width - 1.
    int nextFree = nextFree_, width = codeWidth_;
    unsigned mask = static_cast<unsigned>(widthLimit_ - 1);
    // Of the previous string only its code and place are held; its length and head are read
    // from the table when the next entry is made (fewer values to hold through the loop).
    int prev = prevCode_;
    const uint8_t* prevPlace = prevPlace_;
    uint8_t firstValue = firstValue_;
    // A string is copied in whole chunks only while it ends 15 bytes or more before the end of
    // Out (copying reads are far longer than that).
    uint8_t* q = Out + N;
    uint8_t* const chunkLimit = Out + Count - 15;
    while (q < chunkLimit) {
        if (bitCount < width) {
            if (end - cur < 8) break;
            bits |= LoadLE64(cur) << bitCount;
            const int take = (63 - bitCount) >> 3;
            cur += take;
            bitCount += take * 8;
        }
        const unsigned code = static_cast<unsigned>(bits) & mask;
        const size_t prevLength = length_[prev];
        const uint8_t* from;
        size_t length;
        uint64_t head = 0;
        // A code just beyond the table: the previous string followed by its own first index,
        // copied from where the previous string was just written.
        const bool beyond = code >= static_cast<unsigned>(nextFree);
        if (!beyond) {
            // The clear and end codes have no place either.
            from = place_[code];
            length = length_[code];
            if (!from || q + length > chunkLimit) break;
            if constexpr (Heads) head = head_[code];
        } else {
            if (code != static_cast<unsigned>(nextFree) || !prevPlace || q + prevLength + 1 > chunkLimit) break;
            from = prevPlace;
            length = prevLength + 1;
            if constexpr (Heads) head = ExtendHead(head_[prev], prevLength, static_cast<uint8_t>(head_[prev]));
        }
        bits >>= width;
        bitCount -= width;
        uint8_t* const start = q;
        if constexpr (Heads) {
            // The head comes from the table, not from output just written: a load spanning
            // several recent stores waits for them to retire.
            firstValue = static_cast<uint8_t>(head);
            Store64(start, head);
            for (size_t i = 8; i < length; i += 16) Copy16(start + i, from + i);
        } else {
            firstValue = *from;
            Copy16(start, from);
            for (size_t i = 16; i < length; i += 16) Copy16(start + i, from + i);
        }
        // The last index of such a string lies at the start of this one, which its copy read
        // before it was written.
        if (beyond) start[length - 1] = firstValue;
        q += length;
        if (nextFree < LZWTableSize) {
            prefix_[nextFree] = static_cast<uint16_t>(prev);
            suffix_[nextFree] = firstValue;
            // No length passes the table size: each new entry is one longer than a string
            // already in the table, and a clear starts the table again.
            length_[nextFree] = static_cast<uint16_t>(prevLength + 1);
            if constexpr (Heads) head_[nextFree] = ExtendHead(head_[prev], prevLength, firstValue);
            place_[nextFree] = prevPlace;
            if (static_cast<unsigned>(++nextFree) > mask && mask < LZWTableSize - 1) {
                mask = mask * 2 + 1;
                ++width;
            }
        }
        // A long read copies from the latest place of a string, which the cache is more likely to
        // hold (a root code too: a choice here would be a branch no predictor foresees). In a
        // read of fewer than LZWHeadsRead indices every place is near, and the one an entry got
        // when it was made serves; its root codes keep their own index.
        if constexpr (!Heads) place_[code] = start;
        prev = static_cast<int>(code);
        prevPlace = start;
    }
    bits_ = bits;
    bitCount_ = bitCount;
    cur_ = cur;
    nextFree_ = nextFree;
    ready_ = std::max(ready_, nextFree);
    codeWidth_ = width;
    widthLimit_ = static_cast<int>(mask) + 1;
    prevCode_ = prev;
    prevPlace_ = prevPlace;
    firstValue_ = firstValue;
    return static_cast<size_t>(q - Out);
}

size_t TLZWDecoder::Read(uint8_t* Out, size_t Count) {
    uint8_t* const stackEnd = stack_ + sizeof stack_;
    const uint8_t* const limit = Out + Count;
    // Copying strings from where they were written pays for forgetting the old places only when
    // many indices are asked for; short reads walk the table and leave no places.
    const bool copying = Count >= LZWCopyingRead;
    if (copying) ForgetPlaces();
    // A read of many strings keeps its table in the cache better without the heads, and its
    // strings are longer: a read of fewer indices writes them from the heads (see head_).
    const bool heads = Count < LZWHeadsRead;
    if (copying && !heads) rootsMoved_ = true;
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
            n = heads ? CopyStrings<true>(Out, n, Count) : CopyStrings<false>(Out, n, Count);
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
            firstValue_ = static_cast<uint8_t>(code);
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
        // A root code keeps its own index: only a long read's loop moves it, and marks so.
        if (settled && incoming >= clearCode_) place_[incoming] = start;
        AddEntry();
        Prepare(incoming);
        prevCode_ = incoming;
        prevPlace_ = settled ? start : nullptr;
    }
    return n;
}

}  // namespace glim
