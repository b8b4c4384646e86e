/*
 * Encodes pixels as LZW codes by looking only for runs of one colour. EncodePixels gathers runs,
 * across row ends too, and FlushRun picks the way to write each. After a clear, codes for runs of
 * 1, 2, 3 and so on make the decoder build matching entries, so k codes cover k(k + 1) / 2 pixels.
 * A run of n has the code firstFreeCode_ + n - 2; runTableSize_ and runTablePixel_ say which runs
 * have one, until the next clear.
 */
#include "gif/rle_encoder.h"

#include <array>
#include <cmath>
#include <cstring>

#include "gif/lzw_decoder.h"

namespace glim {

namespace {

// How many of the first Limit bytes at P equal Value, counted up to the first that differs.
int64_t CountEqual(const uint8_t* P, int64_t Limit, uint8_t Value) {
    // The multiplication repeats Value in all eight bytes, so the XOR below leaves zero bytes
    // where pixels match.
    const uint64_t pattern = 0x0101010101010101ull * Value;
    int64_t n = 0;
    while (n + 8 <= Limit) {
        uint64_t word;
        std::memcpy(&word, P + n, 8);
        const uint64_t diff = word ^ pattern;
        if (diff != 0) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // The first byte in memory is the lowest here: 19 trailing zero bits mean 19 >> 3 = 2
            // equal bytes.
            return n + (__builtin_ctzll(diff) >> 3);
#else
            return n + (__builtin_clzll(diff) >> 3);
#endif
        }
        n += 8;
    }
    while (n < Limit && P[n] == Value) ++n;
    return n;
}

}  // namespace

int64_t TRLEEncoder::IntSqrt(int64_t X) {
    if (X < 2) return X;
    // The floating-point root is within one of the answer; correct it exactly.
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(X)));
    while (r * r > X) --r;
    while ((r + 1) * (r + 1) <= X) ++r;
    return r;
}

namespace {

// The smallest k with k(k + 1) / 2 >= Count.
int64_t TriangleSide(int64_t Count) {
    // Most runs are short: a table for them.
    static constexpr int TableSize = 4096;
    static constexpr auto table = [] {
        std::array<uint8_t, TableSize> t{};
        int k = 0;
        for (int c = 1; c < TableSize; ++c) {
            while (k * (k + 1) / 2 < c) ++k;
            // A byte is enough: the largest count, 4095, is 90 * 91 / 2 and gives 90.
            t[c] = static_cast<uint8_t>(k);
        }
        return t;
    }();
    if (Count < TableSize) return table[static_cast<size_t>(Count)];
    // The root of 2 Count is at most one off.
    int64_t k = TRLEEncoder::IntSqrt(2 * Count);
    while (k > 0 && k * (k + 1) >= 2 * Count) --k;
    while (k * (k + 1) < 2 * Count) ++k;
    return k;
}

}  // namespace

// Codes needed to build up a run from an empty table, at most Budget codes per table. With Budget
// 4 a table covers 10 pixels, so Count 27 costs 2 * 4 for 20 pixels and 4 for the other 7: 12.
int64_t TRLEEncoder::TriangleCost(int64_t Count, int64_t Budget) {
    const int64_t per = Budget * (Budget + 1) / 2;
    int64_t cost = 0;
    if (per > 0 && Count >= per) {
        cost = (Count / per) * Budget;
        Count %= per;
    }
    if (Count > 0) cost += TriangleSide(Count);
    return cost;
}

void TRLEEncoder::EmitClear() {
    bumpPoint_ = bumpStart_;
    autoClearPoint_ = autoClearStart_;
    codesSinceClear_ = 0;
    runTableSize_ = 0;
    TGIFEncoder::EmitClear();
    // Reset last, because the clear code itself still goes out in the old width.
    codeWidth_ = initialCodeWidth_;
}

void TRLEEncoder::RestoreAutoClear() {
    autoClearPoint_ = autoClearStart_;
    // The count may have passed the restored limit while automatic clearing was suspended.
    if (codesSinceClear_ >= autoClearPoint_) EmitClear();
}

void TRLEEncoder::EncodePixels() {
    bumpStart_ = clearCode_ - 1;
    // Above 3 bits the clear falls due one code before the bump point: 254 against 255 for
    // clearCode_ 256.
    autoClearStart_ = bitsPerPixel_ <= 3 ? 9 : clearCode_ - 2;
    codeBudget_ = LargestCode(LZWMaxCodeBits) - firstFreeCode_;
    EmitClear();

    int64_t runLength = 0;
    // No pixel equals -1, so the first one starts a run, and the runLength of 0 flushes nothing.
    currentPixel_ = -1;
    do {
        const uint8_t* p = cursor_;
        const uint8_t* const end = p + countdown_;
        while (p != end) {
            const int c = *p++;
            if (c == currentPixel_) {
                ++runLength;
            } else {
                // Pixels equal to the current one have passed the check already.
                if (c >= colorLimit_) {
                    cursor_ = p;
                    RaiseColorNotInTable();
                }
                if (runLength == 1)
                    EmitTracked(currentPixel_);
                else if (runLength > 1)
                    FlushRun(runLength);
                currentPixel_ = c;
                runLength = 1;
            }
            if (p != end && *p == c) {
                // The rest of the run inside this segment in one step.
                const int64_t same = CountEqual(p, end - p, static_cast<uint8_t>(c));
                p += same;
                runLength += same;
            }
        }
        cursor_ = p;
        countdown_ = 0;
    } while (NextRow());
    FlushRun(runLength);
}

void TRLEEncoder::FlushRun(int64_t Count) {
    if (Count == 1)
        EmitTracked(currentPixel_);
    else if (justCleared_)
        FlushRunFresh(Count);
    else if (runTableSize_ >= 2 && runTablePixel_ == currentPixel_)
        FlushRunFromTable(Count);
    else
        FlushRunPlainOrFresh(Count);
}

// Expects an empty table. A run of 7 goes out as 1 + 2 + 3 pixels and a last single one: four
// codes, leaving runTableSize_ at 4.
void TRLEEncoder::FlushRunFresh(int64_t Count) {
    SuspendAutoClear();
    runTablePixel_ = currentPixel_;
    int64_t n = 1;
    while (Count > 0) {
        if (n == 1) {
            runTableSize_ = 1;
            EmitTracked(currentPixel_);
            Count -= 1;
        } else if (Count >= n) {
            // Set before the emit, since a clear during it must leave the size at 0.
            runTableSize_ = n;
            EmitTracked(firstFreeCode_ + static_cast<int>(n) - 2);
            Count -= n;
        } else {
            // The code stands for a shorter run, but the decoder still makes
            // the entry for a run of n.
            ++runTableSize_;
            if (Count == 1)
                EmitTracked(currentPixel_);
            else
                EmitTracked(firstFreeCode_ + static_cast<int>(Count) - 2);
            break;
        }
        // A count of 0 means the emit ended in a clear: the entries are gone and the build-up
        // restarts.
        n = codesSinceClear_ == 0 ? 1 : n + 1;
    }
    RestoreAutoClear();
}

void TRLEEncoder::FlushRunPlainOrFresh(int64_t Count) {
    // The 1 is the clear code. With a large budget, 4 pixels stay plain (1 + 3 is no gain), while
    // 5 are worth a clear (1 + 3 < 5).
    if (1 + TriangleCost(Count, codeBudget_) < Count) {
        EmitClear();
        FlushRunFresh(Count);
        return;
    }
    for (int64_t i = 0; i < Count; ++i) EmitTracked(currentPixel_);
}

void TRLEEncoder::FlushRunFromTable(int64_t Count) {
    const int64_t m = runTableSize_;
    int64_t repeats, rest;
    if (Count <= UINT32_MAX) {
        // The common case, in the quicker 32-bit division.
        repeats = static_cast<uint32_t>(Count) / static_cast<uint32_t>(m);
        rest = static_cast<uint32_t>(Count) % static_cast<uint32_t>(m);
    } else {
        repeats = Count / m;
        rest = Count % m;
    }
    int64_t extra = rest != 0 ? 1 : 0;
    // Too many codes for this table: use up what is left of it, then price a clear and a new
    // build-up for the rest.
    if (codesSinceClear_ + repeats + extra > codeBudget_) {
        repeats = codeBudget_ - codesSinceClear_;
        rest = Count - repeats * m;
        extra = 1 + TriangleCost(rest, codeBudget_);
    }
    // With m = 5, a run of 17 takes three full codes and one for 2 pixels; starting fresh would
    // take 1 + 6, so the table is kept.
    if (1 + TriangleCost(Count, codeBudget_) < repeats + extra) {
        EmitClear();
        FlushRunFresh(Count);
        return;
    }
    SuspendAutoClear();
    const int runCode = firstFreeCode_ + static_cast<int>(m) - 2;
    for (int64_t i = 0; i < repeats; ++i) EmitTracked(runCode);
    if (rest > 0) {
        // The repeats may have filled the table and brought a clear, after which the code for rest
        // no longer exists.
        if (justCleared_)
            FlushRunFresh(rest);
        else if (rest == 1)
            EmitTracked(currentPixel_);
        else
            EmitTracked(firstFreeCode_ + static_cast<int>(rest) - 2);
    }
    RestoreAutoClear();
}

}  // namespace glim
