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

}  // namespace

TLZWDecoder::TLZWDecoder(int CodeSize, const uint8_t* Data, size_t Size)
    : data_(Data), size_(Size), codeSize_(std::clamp(CodeSize, 0, LZWMaxCodeSize)) {
    clearCode_ = 1 << codeSize_;
    endCode_ = clearCode_ + 1;
    // Root codes stand for themselves; every other entry starts as (0, 0) and is reset to that
    // by each clear code.
    for (int i = 0; i < LZWTableSize; ++i) {
        prefix_[i] = 0;
        suffix_[i] = i < clearCode_ ? static_cast<uint8_t>(i) : 0;
        length_[i] = i < clearCode_ ? 1 : 2;
    }
    nextFree_ = clearCode_ + 2;
    pending_ = stack_ + sizeof stack_;
}

void TLZWDecoder::Refill() {
    if (size_ - pos_ >= 8) {
        // Bits above bitCount_ are the bytes that follow, in place; the next refill ORs the
        // same values into the same places.
        bits_ |= LoadLE64(data_ + pos_) << bitCount_;
        const int take = (63 - bitCount_) >> 3;
        pos_ += static_cast<size_t>(take);
        bitCount_ += take * 8;
        return;
    }
    while (bitCount_ <= 56 && pos_ < size_) {
        bits_ |= static_cast<uint64_t>(data_[pos_++]) << bitCount_;
        bitCount_ += 8;
    }
}

// The next code of the current width, least significant bit first, taken across sub-block
// boundaries; -1 when fewer bits remain than the code needs.
inline int TLZWDecoder::FetchCode() {
    const int n = codeWidth_;
    if (bitCount_ < n) {
        Refill();
        if (bitCount_ < n) return -1;
    }
    const int code = static_cast<int>(bits_ & ((uint64_t(1) << n) - 1));
    bits_ >>= n;
    bitCount_ -= n;
    return code;
}

void TLZWDecoder::ResetTable() {
    // Only entries made since the last reset differ from (0, 0).
    for (int i = clearCode_; i < nextFree_; ++i) {
        prefix_[i] = 0;
        suffix_[i] = 0;
        length_[i] = 2;
    }
    codeWidth_ = codeSize_ + 1;
    widthLimit_ = 2 * clearCode_;
    nextFree_ = clearCode_ + 2;
    pending_ = stack_ + sizeof stack_;
}

size_t TLZWDecoder::Read(uint8_t* Out, size_t Count) {
    uint8_t* const stackEnd = stack_ + sizeof stack_;
    size_t n = 0;
    if (pending_ < stackEnd) {
        const size_t k = std::min(static_cast<size_t>(stackEnd - pending_), Count);
        std::memcpy(Out, pending_, k);
        pending_ += k;
        n = k;
    }
    while (n < Count && status_ == TLZWStatus::Running) {
        int code;
        if (!started_) {
            // The data starts as if after a clear code.
            started_ = true;
            code = clearCode_;
        } else {
            code = FetchCode();
        }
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
            prevCode_ = code;
            firstValue_ = static_cast<uint8_t>(code);
            Out[n++] = firstValue_;
            continue;
        }
        if (code == endCode_) {
            status_ = TLZWStatus::EndCode;
            break;
        }

        const int incoming = code;
        uint8_t* p = stackEnd;
        if (code < clearCode_) {
            firstValue_ = static_cast<uint8_t>(code);
            Out[n++] = firstValue_;
        } else {
            const bool beyond = code >= nextFree_;
            const size_t length = beyond ? size_t(length_[prevCode_]) + 1 : length_[code];
            if (length <= Count - n) {
                // Straight into the output, last index first. A table that damaged data left
                // inconsistent (a chain longer or shorter than its length) takes the checked walk.
                uint8_t* const start = Out + n;
                uint8_t* q = start + length;
                int c = code;
                if (beyond) {
                    *--q = firstValue_;
                    c = prevCode_;
                }
                while (c >= clearCode_ && q > start + 1) {
                    *--q = suffix_[c];
                    c = prefix_[c];
                }
                if (c < clearCode_ && q == start + 1) {
                    firstValue_ = suffix_[c];
                    *start = firstValue_;
                    n += length;
                    goto add_entry;
                }
            }
            if (beyond) {
                // Not in the table yet: the previous string followed by its own first index.
                *--p = firstValue_;
                code = prevCode_;
            }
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

    add_entry:
        if (nextFree_ < LZWTableSize) {
            prefix_[nextFree_] = static_cast<uint16_t>(prevCode_);
            suffix_[nextFree_] = firstValue_;
            length_[nextFree_] = static_cast<uint16_t>(std::min(length_[prevCode_] + 1, LZWTableSize));
            ++nextFree_;
            if (nextFree_ >= widthLimit_ && widthLimit_ < LZWTableSize) {
                widthLimit_ *= 2;
                ++codeWidth_;
            }
        }
        prevCode_ = incoming;

        if (p < stackEnd) {
            const size_t len = static_cast<size_t>(stackEnd - p);
            const size_t k = std::min(len, Count - n);
            std::memcpy(Out + n, p, k);
            n += k;
            pending_ = p + k;
        }
    }
    return n;
}

}  // namespace glim
