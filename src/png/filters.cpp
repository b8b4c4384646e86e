#include "png/filters.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glim {

uint8_t PaethPredict(uint8_t a, uint8_t b, uint8_t c) {
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a));
    const int pb = std::abs(p - int(b));
    const int pc = std::abs(p - int(c));
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

namespace {

// The same choice without branches on the data: pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|.
inline uint8_t PaethFast(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - c - c);
    const int bc = pb <= pc ? b : c;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// Kernels take the distance as a template argument for the common pixel sizes, so
// the inner loops unroll; D == 0 stands for any other distance, given at run time.
template <size_t D>
void UnSub(uint8_t* x, size_t n, size_t d) {
    const size_t dist = D ? D : d;
    for (size_t i = dist; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - dist]);
}

template <size_t D>
void UnAverage(uint8_t* x, size_t n, size_t d, const uint8_t* b) {
    const size_t dist = D ? D : d;
    const size_t head = n < dist ? n : dist;
    for (size_t i = 0; i < head; ++i) x[i] = static_cast<uint8_t>(x[i] + (b[i] >> 1));
    for (size_t i = dist; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + ((unsigned(x[i - dist]) + b[i]) >> 1));
}

template <size_t D>
void UnPaeth(uint8_t* x, size_t n, size_t d, const uint8_t* b) {
    const size_t dist = D ? D : d;
    const size_t head = n < dist ? n : dist;
    for (size_t i = 0; i < head; ++i) x[i] = static_cast<uint8_t>(x[i] + b[i]);
    if constexpr (D == 0) {
        for (size_t i = dist; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + PaethFast(x[i - dist], b[i], b[i - dist]));
    } else {
        if (n <= D) return;
        // Keep the left and upper-left pixels in registers, one lane per byte of the pixel.
        int a[D];
        int c[D];
        for (size_t k = 0; k < D; ++k) {
            a[k] = x[k];
            c[k] = b[k];
        }
        size_t i = D;
        for (; i + D <= n; i += D) {
            for (size_t k = 0; k < D; ++k) {
                const int up = b[i + k];
                const int v = static_cast<uint8_t>(x[i + k] + PaethFast(a[k], up, c[k]));
                x[i + k] = static_cast<uint8_t>(v);
                a[k] = v;
                c[k] = up;
            }
        }
        for (; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + PaethFast(x[i - D], b[i], b[i - D]));
    }
}

#if defined(__SSE2__)
// Paeth for pixels of D = 3 or 4 bytes, one pixel a step with its bytes side by side in 16-bit
// lanes: the same choice as PaethFast, made for all of a pixel's bytes at once.
template <size_t D>
void UnPaethSSE2(uint8_t* x, size_t n, const uint8_t* b) {
    static_assert(D == 3 || D == 4);
    const size_t head = n < D ? n : D;
    for (size_t i = 0; i < head; ++i) x[i] = static_cast<uint8_t>(x[i] + b[i]);
    if (n < 2 * D) {
        for (size_t i = D; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + PaethFast(x[i - D], b[i], b[i - D]));
        return;
    }
    // A pixel's bytes into the low lanes. Four bytes are loaded at once wherever the row has
    // them (for D = 3 the fourth is the next pixel's and only fills a lane that is never
    // stored); the last 3-byte pixel is put together byte by byte, not through memory, which
    // would stall the load behind the bytes' stores.
    auto load = [n](const uint8_t* row, size_t at) {
        uint32_t v;
        if (D == 4 || at + 4 <= n)
            std::memcpy(&v, row + at, 4);
        else
            v = uint32_t(row[at]) | uint32_t(row[at + 1]) << 8 | uint32_t(row[at + 2]) << 16;
        return _mm_cvtsi32_si128(static_cast<int>(v));
    };
    const __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_unpacklo_epi8(load(x, 0), zero);  // the reconstructed pixel to the left
    __m128i c = _mm_unpacklo_epi8(load(b, 0), zero);  // the one above it
    size_t i = D;
    for (; i + D <= n; i += D) {
        const __m128i up = _mm_unpacklo_epi8(load(b, i), zero);
        const __m128i dbc = _mm_sub_epi16(up, c);  // b - c: its size is pa
        const __m128i dac = _mm_sub_epi16(a, c);   // a - c: pb
        const __m128i sum = _mm_add_epi16(dbc, dac);
        const __m128i pa = _mm_max_epi16(dbc, _mm_sub_epi16(zero, dbc));
        const __m128i pb = _mm_max_epi16(dac, _mm_sub_epi16(zero, dac));
        const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
        // b unless pc < pb; a unless pb or pc is below pa.
        const __m128i useC = _mm_cmpgt_epi16(pb, pc);
        const __m128i bc = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, up));
        const __m128i useBC = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i pred = _mm_or_si128(_mm_and_si128(useBC, bc), _mm_andnot_si128(useBC, a));
        const __m128i pixel = _mm_add_epi8(load(x, i), _mm_packus_epi16(pred, zero));
        const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(pixel));
        std::memcpy(x + i, &out, D);
        a = _mm_unpacklo_epi8(pixel, zero);
        c = up;
    }
    for (; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + PaethFast(x[i - D], b[i], b[i - D]));
}
#endif

// Calls op.template operator()<D>() with the distance fixed where it is a common one.
template <typename Op>
void ByDistance(size_t d, Op&& op) {
    switch (d) {
        case 1: return op.template operator()<1>();
        case 2: return op.template operator()<2>();
        case 3: return op.template operator()<3>();
        case 4: return op.template operator()<4>();
        case 6: return op.template operator()<6>();
        case 8: return op.template operator()<8>();
        default: return op.template operator()<0>();
    }
}

}  // namespace

bool UnfilterRow(uint8_t FilterType, uint8_t* Row, size_t Count, size_t Distance, const uint8_t* Prior) {
    if (Distance == 0) Distance = 1;
    switch (FilterType) {
        case rfNone:
            return true;
        case rfSub:
            ByDistance(Distance, [&]<size_t D>() { UnSub<D>(Row, Count, Distance); });
            return true;
        case rfUp:
            for (size_t i = 0; i < Count; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Prior[i]);
            return true;
        case rfAverage:
            ByDistance(Distance, [&]<size_t D>() { UnAverage<D>(Row, Count, Distance, Prior); });
            return true;
        case rfPaeth:
#if defined(__SSE2__)
            if (Distance == 3) {
                UnPaethSSE2<3>(Row, Count, Prior);
                return true;
            }
            if (Distance == 4) {
                UnPaethSSE2<4>(Row, Count, Prior);
                return true;
            }
#endif
            UnfilterPaethScalar(Row, Count, Distance, Prior);
            return true;
        default:
            return false;
    }
}

void UnfilterPaethScalar(uint8_t* Row, size_t Count, size_t Distance, const uint8_t* Prior) {
    if (Distance == 0) Distance = 1;
    ByDistance(Distance, [&]<size_t D>() { UnPaeth<D>(Row, Count, Distance, Prior); });
}

namespace {

// High bit of each byte of the result set where that byte of v is zero.
inline uint64_t ZeroBytes(uint64_t v) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & low7) + low7) | v | low7);
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

size_t RunScore(const uint8_t* Bytes, size_t Count) {
    size_t score = 0;
    size_t k = 4;
    // Eight end positions a step: position k counts when bytes k-4 .. k are equal, that is
    // when each of the four neighbouring pairs is.
    for (; k + 8 <= Count; k += 8) {
        const uint64_t w0 = Load64(Bytes + k), w1 = Load64(Bytes + k - 1), w2 = Load64(Bytes + k - 2),
                       w3 = Load64(Bytes + k - 3), w4 = Load64(Bytes + k - 4);
        const uint64_t runs = ZeroBytes(w0 ^ w1) & ZeroBytes(w1 ^ w2) & ZeroBytes(w2 ^ w3) & ZeroBytes(w3 ^ w4);
        score += static_cast<size_t>(__builtin_popcountll(runs));
    }
    for (; k < Count; ++k)
        score += (Bytes[k] == Bytes[k - 1]) & (Bytes[k - 1] == Bytes[k - 2]) & (Bytes[k - 2] == Bytes[k - 3]) &
                 (Bytes[k - 3] == Bytes[k - 4]);
    return score;
}

TRowFilter FilterRow(const uint8_t* Row, uint8_t* Prior, uint8_t* const Outputs[5], size_t Distance, size_t Count,
                     TRowFilters Filters) {
    const size_t d = Distance == 0 ? 1 : Distance;
    const uint8_t* x = Row;
    const uint8_t* b = Prior;
    const size_t head = Count < d ? Count : d;
    if (HasFilter(Filters, rfSub)) {
        uint8_t* o = Outputs[rfSub];
        std::memcpy(o, x, head);
        for (size_t i = d; i < Count; ++i) o[i] = static_cast<uint8_t>(x[i] - x[i - d]);
    }
    if (HasFilter(Filters, rfUp)) {
        uint8_t* o = Outputs[rfUp];
        for (size_t i = 0; i < Count; ++i) o[i] = static_cast<uint8_t>(x[i] - b[i]);
    }
    if (HasFilter(Filters, rfAverage)) {
        uint8_t* o = Outputs[rfAverage];
        for (size_t i = 0; i < head; ++i) o[i] = static_cast<uint8_t>(x[i] - (b[i] >> 1));
        for (size_t i = d; i < Count; ++i) o[i] = static_cast<uint8_t>(x[i] - ((unsigned(x[i - d]) + b[i]) >> 1));
    }
    if (HasFilter(Filters, rfPaeth)) {
        uint8_t* o = Outputs[rfPaeth];
        for (size_t i = 0; i < head; ++i) o[i] = static_cast<uint8_t>(x[i] - b[i]);
        for (size_t i = d; i < Count; ++i) o[i] = static_cast<uint8_t>(x[i] - PaethFast(x[i - d], b[i], b[i - d]));
    }
    std::memcpy(Prior, Row, Count);
    if ((Filters & AllRowFilters & ~FilterBit(rfNone)) == 0) return rfNone;
    auto output = [&](int f) { return f == rfNone ? x : Outputs[f]; };
    TRowFilter best = rfNone;
    size_t bestScore = RunScore(x, Count);
    for (int f = rfSub; f <= rfPaeth; ++f) {
        if (!HasFilter(Filters, static_cast<TRowFilter>(f))) continue;
        const size_t score = RunScore(output(f), Count);
        if (score > bestScore) {
            best = static_cast<TRowFilter>(f);
            bestScore = score;
        }
    }
    // A type must score above 0 to be chosen; a row without runs is written unfiltered.
    return best;
}

}  // namespace glim
