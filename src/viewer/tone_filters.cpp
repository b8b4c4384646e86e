// Tone and colour filters: sharpen, colour channel, emboss, gamma, invert, contrast.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/exceptions.h"
#include "viewer/image_routines.h"
#include "viewer/routine_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glim {

using routines::BytesPerPixel;
using routines::ConvertTo24;
using routines::RowTable;

namespace {

// The unit the sharpener's assertion texts name after the message.
constexpr const char* SharpenSourceFile = "Unit1.pas";

using ByteTable = std::array<uint8_t, 256>;

// The rows in the order they lie in memory, lowest address first (bottom to top in a bitmap
// stored bottom up), for work on each byte by itself: the processor fetches ahead along rising
// or falling addresses, and much less well along rows that rise while the rows fall.
std::vector<uint8_t*> RowsByAddress(TBitmap* bitmap) {
    std::vector<uint8_t*> rows = RowTable(bitmap);
    if (rows.size() > 1 && rows.front() > rows.back()) std::reverse(rows.begin(), rows.end());
    return rows;
}

// Two neighbouring bytes mapped at once: entry (second << 8 | first) holds first's table entry
// in its low byte and second's in its high byte.
using PairTable = std::vector<uint16_t>;

PairTable MakePairs(const ByteTable& first, const ByteTable& second) {
    PairTable pairs(size_t(1) << 16);
    for (size_t hi = 0; hi < 256; ++hi)
        for (size_t lo = 0; lo < 256; ++lo) pairs[hi << 8 | lo] = uint16_t(first[lo] | second[hi] << 8);
    return pairs;
}

// Below this many pixels the pair tables cost more to make than they save.
constexpr int64_t PairedMapping = 1 << 16;

// Maps blue, green and red through their own tables. Large pictures go 24 bytes (eight pixels)
// at a time through tables of byte pairs: the pair at byte 2k starts with channel 2k mod 3.
void MapRows(TBitmap* bitmap, const ByteTable& blue, const ByteTable& green, const ByteTable& red) {
    const int width = bitmap->Width();
    const size_t rowBytes = size_t(width) * BytesPerPixel;
    const std::array<const ByteTable*, BytesPerPixel> tables{&blue, &green, &red};
    const bool paired = std::endian::native == std::endian::little &&
                        int64_t(width) * bitmap->Height() >= PairedMapping && rowBytes >= 24;
    if (!paired) {
        for (uint8_t* row : RowsByAddress(bitmap)) {
            for (int x = 0; x < width; ++x, row += BytesPerPixel) {
                row[0] = blue[row[0]];
                row[1] = green[row[1]];
                row[2] = red[row[2]];
            }
        }
        return;
    }
    const bool same = &blue == &green && &green == &red;
    const PairTable blueGreen = MakePairs(blue, green);
    const PairTable redBlue = same ? PairTable() : MakePairs(red, blue);
    const PairTable greenRed = same ? PairTable() : MakePairs(green, red);
    const uint16_t* const pairs[BytesPerPixel] = {blueGreen.data(), same ? blueGreen.data() : redBlue.data(),
                                                  same ? blueGreen.data() : greenRed.data()};
    for (uint8_t* row : RowsByAddress(bitmap)) {
        size_t i = 0;
        for (; i + 24 <= rowBytes; i += 24) {
            uint64_t a, b, c;
            std::memcpy(&a, row + i, 8);
            std::memcpy(&b, row + i + 8, 8);
            std::memcpy(&c, row + i + 16, 8);
            // Pairs 0 to 11 start with channels 0 2 1, 0 2 1, ...
            auto map4 = [](uint64_t v, const uint16_t* p0, const uint16_t* p1, const uint16_t* p2,
                           const uint16_t* p3) {
                return uint64_t(p0[v & 0xFFFF]) | uint64_t(p1[(v >> 16) & 0xFFFF]) << 16 |
                       uint64_t(p2[(v >> 32) & 0xFFFF]) << 32 | uint64_t(p3[v >> 48]) << 48;
            };
            a = map4(a, pairs[0], pairs[1], pairs[2], pairs[0]);
            b = map4(b, pairs[1], pairs[2], pairs[0], pairs[1]);
            c = map4(c, pairs[2], pairs[0], pairs[1], pairs[2]);
            std::memcpy(row + i, &a, 8);
            std::memcpy(row + i + 8, &b, 8);
            std::memcpy(row + i + 16, &c, 8);
        }
        for (; i < rowBytes; ++i) row[i] = (*tables[i % BytesPerPixel])[row[i]];
    }
}

// Maps every byte of the first width pixels of each row through the table.
void MapRows(TBitmap* bitmap, const ByteTable& table) { MapRows(bitmap, table, table, table); }

// The sharpening filter in fixed point: a byte m whose five pixels (above, left, itself, right,
// below) sum to s becomes centre(m) - sum(s), clamped, where
//   centre(m) = (alpha16 * m + 32767) >> 16  and  sum(s) = (beta16 * s + 32767) >> 16.
// The difference is one floor division,
//   centre(m) - sum(s) = (centre(m) * 65536 + 32768 - beta16 * s) >> 16,
// so a byte's base, (centre(m) + Offset) * 65536 + 32768 - beta16 * (s without some neighbour
// n), leaves the result plus Offset as (base - beta16 * n) >> 16. Offset keeps that positive:
// the results lie in -1275 .. 1530 (beta16 <= 65536, s <= 1275, alpha16 <= 6 * 65536), and
// everything fits in 32 bits.
struct SharpenFactors {
    static constexpr int32_t Offset = 1280;
    static constexpr int32_t Results = Offset + 1531;  // results plus Offset lie below this
    uint32_t alpha16, beta16;

    uint32_t Base(uint32_t m, uint32_t sum) const {
        const uint32_t centre = (alpha16 * m + 32767) >> 16;
        return ((centre + Offset) << 16) + 32768 - beta16 * sum;
    }
    static uint8_t Result(uint32_t base) { return uint8_t(std::clamp(int32_t(base >> 16) - Offset, 0, 255)); }
};

// The base of byte i of an inner row; with Left the left neighbour's byte is in its sum.
template <bool Left>
uint32_t SharpenBase(const SharpenFactors& f, const uint8_t* up, const uint8_t* centre, const uint8_t* down,
                     size_t i) {
    const uint32_t m = centre[i];
    return f.Base(m, up[i] + (Left ? centre[i - BytesPerPixel] : 0) + m + centre[i + BytesPerPixel] + down[i]);
}

#if defined(__SSE2__)
// SharpenBase for bytes i .. i+7 in two vectors of four: 16-bit lanes for the sums and the
// centre term, the products put together from their low and high halves.
template <bool Left>
struct SharpenBases8 {
    __m128i low, high;

    SharpenBases8(const SharpenFactors& f, const uint8_t* up, const uint8_t* centre, const uint8_t* down,
                  size_t i) {
        const __m128i zero = _mm_setzero_si128();
        const auto load = [&](const uint8_t* p) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        };
        const __m128i m = load(centre + i);
        __m128i sum = _mm_add_epi16(_mm_add_epi16(load(up + i), m),
                                    _mm_add_epi16(load(centre + i + BytesPerPixel), load(down + i)));
        if (Left) sum = _mm_add_epi16(sum, load(centre + i - BytesPerPixel));
        // centre(m) = (alpha16 >> 16) * m + ((alpha16 & 0xFFFF) * m + 32767) >> 16; the rounding
        // carries where the low half of the product is above 32768.
        const __m128i alphaLow = _mm_set1_epi16(int16_t(f.alpha16 & 0xFFFF));
        const __m128i productLow = _mm_mullo_epi16(m, alphaLow);
        const __m128i carry = _mm_cmpgt_epi16(_mm_xor_si128(productLow, _mm_set1_epi16(int16_t(0x8000))), zero);
        __m128i upper = _mm_add_epi16(_mm_mullo_epi16(m, _mm_set1_epi16(int16_t(f.alpha16 >> 16))),
                                      _mm_sub_epi16(_mm_mulhi_epu16(m, alphaLow), carry));
        // The upper halves: centre(m) + Offset less the part of beta16 * sum from bit 16 up.
        upper = _mm_add_epi16(upper, _mm_set1_epi16(int16_t(SharpenFactors::Offset)));
        upper = _mm_sub_epi16(upper, _mm_mullo_epi16(sum, _mm_set1_epi16(int16_t(f.beta16 >> 16))));
        const __m128i betaLow = _mm_set1_epi16(int16_t(f.beta16 & 0xFFFF));
        const __m128i sumLow = _mm_mullo_epi16(sum, betaLow), sumHigh = _mm_mulhi_epu16(sum, betaLow);
        const __m128i half = _mm_set1_epi16(int16_t(0x8000));
        low = _mm_sub_epi32(_mm_unpacklo_epi16(half, upper), _mm_unpacklo_epi16(sumLow, sumHigh));
        high = _mm_sub_epi32(_mm_unpackhi_epi16(half, upper), _mm_unpackhi_epi16(sumLow, sumHigh));
    }
};
#endif

// Bytes 3 .. last-1 of an inner row into a separate target: every neighbour is the original.
void SharpenRowInto(const SharpenFactors& f, const uint8_t* up, const uint8_t* centre, const uint8_t* down,
                    uint8_t* dest, size_t last) {
    size_t i = BytesPerPixel;
#if defined(__SSE2__)
    // Eight bytes a step wherever the right neighbours of all eight are in the row.
    for (; i + 8 <= last; i += 8) {
        const SharpenBases8<true> bases(f, up, centre, down, i);
        const __m128i words = _mm_packs_epi32(_mm_srli_epi32(bases.low, 16), _mm_srli_epi32(bases.high, 16));
        const __m128i results = _mm_sub_epi16(words, _mm_set1_epi16(int16_t(SharpenFactors::Offset)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + i), _mm_packus_epi16(results, results));
    }
#endif
    for (; i < last; ++i) dest[i] = SharpenFactors::Result(SharpenBase<true>(f, up, centre, down, i));
}

// For the in-place chain, by a byte's result plus Offset: the byte itself, and beta16 times it,
// which the next byte of its channel takes from its base. A step of the chain is then a table
// entry, a subtraction and a shift.
struct SharpenChain {
    std::array<uint32_t, SharpenFactors::Results> leftTerm;
    std::array<uint8_t, SharpenFactors::Results> byte;

    explicit SharpenChain(const SharpenFactors& f) {
        for (int32_t v = 0; v < SharpenFactors::Results; ++v) {
            byte[v] = uint8_t(std::clamp(v - SharpenFactors::Offset, 0, 255));
            leftTerm[v] = f.beta16 * byte[v];
        }
    }
};

// The same row in place, so the left neighbour is the byte just sharpened (the row above has
// been sharpened already, the right and lower neighbours not yet). A stretch of the row at a
// time: its bases first, then the three channels' chains side by side.
void SharpenRowInPlace(const SharpenFactors& f, const SharpenChain& chain, const uint8_t* up, uint8_t* row,
                       const uint8_t* down, size_t last) {
    constexpr size_t Stretch = 384 * BytesPerPixel;
    std::array<uint32_t, Stretch> bases;
    // The results so far plus Offset, one per channel.
    uint32_t left0 = row[0] + SharpenFactors::Offset, left1 = row[1] + SharpenFactors::Offset,
             left2 = row[2] + SharpenFactors::Offset;
    for (size_t from = BytesPerPixel; from < last; from += Stretch) {
        const size_t to = std::min(last, from + Stretch);
        size_t i = from;
#if defined(__SSE2__)
        for (; i + 8 <= to; i += 8) {
            const SharpenBases8<false> eight(f, up, row, down, i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&bases[i - from]), eight.low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&bases[i - from + 4]), eight.high);
        }
#endif
        for (; i < to; ++i) bases[i - from] = SharpenBase<false>(f, up, row, down, i);
        for (i = from; i < to; i += BytesPerPixel) {
            const uint32_t* base = &bases[i - from];
            left0 = (base[0] - chain.leftTerm[left0]) >> 16;
            left1 = (base[1] - chain.leftTerm[left1]) >> 16;
            left2 = (base[2] - chain.leftTerm[left2]) >> 16;
            row[i] = chain.byte[left0];
            row[i + 1] = chain.byte[left1];
            row[i + 2] = chain.byte[left2];
        }
    }
}

// The sum of each channel's bytes over the first width pixels of every row. The bytes are read
// from the highest address down: the mapping that follows starts at the lowest, where the rows
// read last may still be in the cache.
std::array<uint64_t, BytesPerPixel> ChannelSums(TBitmap* bitmap) {
    const size_t rowBytes = size_t(bitmap->Width()) * BytesPerPixel;
    const std::vector<uint8_t*> rows = RowsByAddress(bitmap);
    std::array<uint64_t, BytesPerPixel> sums{0, 0, 0};
#if defined(__SSE2__)
    // 48 bytes (16 pixels) a step into 16-bit lanes, one for each byte of the 48, so every lane
    // keeps to one channel; the lanes go into 64-bit totals before they can overflow.
    constexpr size_t Step = 48;
    constexpr size_t StepsBeforeOverflow = 65535 / 255;
    const size_t stepped = rowBytes / Step * Step;
    std::array<uint64_t, Step> totals{};
    const __m128i zero = _mm_setzero_si128();
    __m128i l0 = zero, l1 = zero, l2 = zero, l3 = zero, l4 = zero, l5 = zero;
    size_t steps = 0;  // since the lanes were last emptied
    const auto empty = [&] {
        alignas(16) uint16_t words[Step];
        const __m128i lanes[] = {l0, l1, l2, l3, l4, l5};
        for (size_t k = 0; k < Step / 8; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(words + 8 * k), lanes[k]);
        for (size_t k = 0; k < Step; ++k) totals[k] += words[k];
        l0 = l1 = l2 = l3 = l4 = l5 = zero;
        steps = 0;
    };
#else
    const size_t stepped = 0;
#endif
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        const uint8_t* const row = *r;
        for (size_t i = rowBytes; i-- > stepped;) sums[i % BytesPerPixel] += row[i];
#if defined(__SSE2__)
        for (const uint8_t* p = row + stepped; p != row;) {
            if (steps == StepsBeforeOverflow) empty();
            const size_t n = std::min(StepsBeforeOverflow - steps, size_t(p - row) / Step);
            steps += n;
            for (const uint8_t* const stop = p - n * Step; p != stop;) {
                p -= Step;
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
                l0 = _mm_add_epi16(l0, _mm_unpacklo_epi8(a, zero));
                l1 = _mm_add_epi16(l1, _mm_unpackhi_epi8(a, zero));
                l2 = _mm_add_epi16(l2, _mm_unpacklo_epi8(b, zero));
                l3 = _mm_add_epi16(l3, _mm_unpackhi_epi8(b, zero));
                l4 = _mm_add_epi16(l4, _mm_unpacklo_epi8(c, zero));
                l5 = _mm_add_epi16(l5, _mm_unpackhi_epi8(c, zero));
            }
        }
#endif
    }
#if defined(__SSE2__)
    empty();
    for (size_t k = 0; k < Step; ++k) sums[k % BytesPerPixel] += totals[k];
#endif
    return sums;
}

#if defined(__SSE2__)
// Contrast by arithmetic rather than tables, 16 bytes at a time. A byte v of a channel with
// centre c moves m = trunc(|v - c| * |factor|) away from c (towards c for a negative factor),
// clamped. With |factor| = whole + f (0 <= f < 1) and K = high * 65536 + low, f * 2^24 rounded
// up or down,
//   m = d * whole + (d * high + (d * low >> 16)) >> 8  for d = |v - c|,
// in 16-bit lanes; m above 255 only ever clamps, so whole is capped at 256. K is a hair off f,
// so the rule is checked against the tables for every byte of every channel before it is used.
// (One of the two roundings has held for every amount from -20000 to 20000 and for the
// extremes; where neither does the tables serve.)
class ContrastLanes {
public:
    ContrastLanes(const std::array<int64_t, BytesPerPixel>& centre, double factor, bool roundUp)
        : towards_(factor < 0) {
        const double size = std::fabs(factor);
        const double whole = std::floor(size);
        whole_ = uint16_t(std::min(whole, 256.0));
        const double k = roundUp ? std::ceil((size - whole) * (1 << 24)) : std::floor((size - whole) * (1 << 24));
        usable_ = k < (1 << 24);
        const uint32_t scaled = usable_ ? uint32_t(k) : 0;
        high_ = uint16_t(scaled >> 16);
        low_ = uint16_t(scaled & 0xFFFF);
        for (int c = 0; c < BytesPerPixel; ++c) centre_[c] = uint8_t(centre[c]);
    }

    // Whether the rule gives the table's byte for every byte of every channel.
    bool Matches(const std::array<ByteTable, BytesPerPixel>& tables) const {
        if (!usable_) return false;
        for (int c = 0; c < BytesPerPixel; ++c)
            for (int v = 0; v < 256; ++v) {
                const int d = std::abs(v - centre_[c]);
                const uint32_t m = std::min<uint32_t>(
                    255, uint32_t(d) * whole_ + ((uint32_t(d) * high_ + ((uint32_t(d) * low_) >> 16)) >> 8));
                const bool up = towards_ ? v <= centre_[c] : v >= centre_[c];
                const int result = up ? std::min<int>(255, centre_[c] + int(m)) : std::max<int>(0, centre_[c] - int(m));
                if (result != tables[c][v]) return false;
            }
        return true;
    }

    // The rule on the first width pixels of every row.
    void Map(TBitmap* bitmap, const std::array<ByteTable, BytesPerPixel>& tables) const {
        if (whole_ == 0)
            towards_ ? Map<false, true>(bitmap, tables) : Map<false, false>(bitmap, tables);
        else
            towards_ ? Map<true, true>(bitmap, tables) : Map<true, false>(bitmap, tables);
    }

private:
    // Whole: whether |factor| is 1 or more; Towards: whether the factor is negative.
    template <bool Whole, bool Towards>
    void Map(TBitmap* bitmap, const std::array<ByteTable, BytesPerPixel>& tables) const {
        constexpr size_t Step = 48;  // three vectors, each starting with its own channel
        const size_t rowBytes = size_t(bitmap->Width()) * BytesPerPixel;
        const size_t stepped = rowBytes / Step * Step;
        const __m128i zero = _mm_setzero_si128();
        const __m128i whole = _mm_set1_epi16(int16_t(whole_)), high = _mm_set1_epi16(int16_t(high_)),
                      low = _mm_set1_epi16(int16_t(low_)), most = _mm_set1_epi16(255);
        __m128i centres[3];
        for (int k = 0; k < 3; ++k) {
            alignas(16) uint8_t bytes[16];
            for (int j = 0; j < 16; ++j) bytes[j] = centre_[(16 * k + j) % BytesPerPixel];
            centres[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        }
        const auto moves = [&](__m128i d) {
            __m128i m = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, high), _mm_mulhi_epu16(d, low)), 8);
            if (!Whole) return m;
            m = _mm_add_epi16(m, _mm_mullo_epi16(d, whole));
            return _mm_sub_epi16(m, _mm_subs_epu16(m, most));  // at most 255
        };
        for (uint8_t* row : RowsByAddress(bitmap)) {
            for (size_t i = 0; i < stepped; i += Step) {
                for (int k = 0; k < 3; ++k) {
                    uint8_t* p = row + i + 16 * k;
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    const __m128i c = centres[k];
                    const __m128i above = _mm_subs_epu8(v, c), below = _mm_subs_epu8(c, v);
                    const __m128i d = _mm_or_si128(above, below);
                    const __m128i m =
                        _mm_packus_epi16(moves(_mm_unpacklo_epi8(d, zero)), moves(_mm_unpackhi_epi8(d, zero)));
                    // Up by m where the byte moves up, else down, saturating at 255 and 0.
                    const __m128i up = _mm_cmpeq_epi8(Towards ? above : below, zero);
                    const __m128i result =
                        _mm_subs_epu8(_mm_adds_epu8(c, _mm_and_si128(up, m)), _mm_andnot_si128(up, m));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), result);
                }
            }
            for (size_t i = stepped; i < rowBytes; ++i) row[i] = tables[i % BytesPerPixel][row[i]];
        }
    }

    bool towards_, usable_;
    uint16_t whole_, high_ = 0, low_ = 0;
    uint8_t centre_[BytesPerPixel];
};
#endif

// Converts source and target to 24 bits and gives the target the source's size.
void PrepareTarget(TBitmap* source, TBitmap* target) {
    ConvertTo24(source);
    ConvertTo24(target);
    if (target == source) return;
    target->SetWidth(source->Width());
    target->SetHeight(source->Height());
}

}  // namespace

Extended PowerOf(Extended base, Extended exponent) { return std::exp(exponent * std::log(base)); }

uint8_t ClampByte(int64_t value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return uint8_t(value);
}

void SharpenImg(TBitmap* source, TBitmap* target, float alpha) {
    if (source->Width() <= 2 || source->Height() <= 2)
        AssertionFailed("Bitmap must be at least 3x3", SharpenSourceFile, __LINE__);
    if (!(alpha > 1 && alpha < 6)) AssertionFailed("Alpha must be >1 and <6", SharpenSourceFile, __LINE__);

    const float beta = float((Extended(alpha) - 1) / 5);
    const SharpenFactors factors{uint32_t(Round(Extended(alpha) * 65536)), uint32_t(Round(Extended(beta) * 65536))};

    PrepareTarget(source, target);
    const int width = source->Width();
    const int height = source->Height();
    const std::vector<uint8_t*> in = RowTable(source);
    const std::vector<uint8_t*> out = target == source ? in : RowTable(target);
    const size_t rowBytes = size_t(width) * BytesPerPixel;
    const size_t last = size_t(width - 1) * BytesPerPixel;
    const std::unique_ptr<const SharpenChain> chain =
        target == source ? std::make_unique<const SharpenChain>(factors) : nullptr;

    // Rows top to bottom, so in place the row above has already been sharpened when a row
    // is computed.
    for (int y = 0; y < height; ++y) {
        const uint8_t* centre = in[y];
        uint8_t* dest = out[y];
        if (y == 0 || y == height - 1) {
            if (dest != centre) std::memcpy(dest, centre, rowBytes);
            continue;
        }
        if (dest == centre) {
            SharpenRowInPlace(factors, *chain, in[y - 1], dest, in[y + 1], last);
            continue;
        }
        std::memcpy(dest, centre, BytesPerPixel);
        std::memcpy(dest + last, centre + last, BytesPerPixel);
        SharpenRowInto(factors, in[y - 1], centre, in[y + 1], dest, last);
    }
}

void ColorChannelImg(TBitmap* source, TBitmap* target, TColor color) {
    const TColor plain = ColorToRGB(color);
    const uint32_t r = GetRValue(plain), g = GetGValue(plain), b = GetBValue(plain);
    ByteTable red, green, blue;
    for (uint32_t v = 0; v < 256; ++v) {
        red[v] = uint8_t(v * r / 255);
        green[v] = uint8_t(v * g / 255);
        blue[v] = uint8_t(v * b / 255);
    }
    PrepareTarget(source, target);
    if (target != source) {
        const std::vector<uint8_t*> in = RowTable(source);
        const std::vector<uint8_t*> out = RowTable(target);
        const size_t rowBytes = size_t(source->Width()) * BytesPerPixel;
        for (size_t y = 0; y < in.size(); ++y) std::memcpy(out[y], in[y], rowBytes);
    }
    MapRows(target, blue, green, red);
}

void EmbossImg(TBitmap* bitmap, int32_t depth) {
    ConvertTo24(bitmap);
    const int width = bitmap->Width();
    const std::vector<uint8_t*> rows = RowTable(bitmap);
    // The partner three columns to the right is taken from the last column where the
    // row ends earlier; nothing beyond the row is ever read.
    const size_t tailStart = size_t(width > 3 ? width - 3 : 0) * BytesPerPixel;
    const size_t rowBytes = size_t(width) * BytesPerPixel;
    const size_t lastPixel = rowBytes - BytesPerPixel;
    for (int64_t pass = 0; pass <= int64_t(depth); ++pass) {
        for (size_t y = 0; y + 1 < rows.size(); ++y) {
            uint8_t* row = rows[y];
            const uint8_t* next = rows[y + 1];
            constexpr size_t reach = 3 * BytesPerPixel;
            for (size_t i = 0; i < tailStart; ++i) row[i] = uint8_t(((255 - next[i + reach]) + row[i]) >> 1);
            for (size_t i = tailStart; i < rowBytes; ++i)
                row[i] = uint8_t(((255 - next[lastPixel + i % BytesPerPixel]) + row[i]) >> 1);
        }
    }
}

void GammaImg(TBitmap* bitmap, double gamma) {
    ConvertTo24(bitmap);
    if (gamma == 0) gamma = 0.01;
    // Computed wide and clamped: a negative gamma gives values above 255, which end
    // at 255 rather than wrapping.
    ByteTable table;
    table[0] = 0;
    for (int i = 1; i < 256; ++i) {
        const Extended value = PowerOf(Extended(i) / 255, 1 / Extended(gamma)) * 255;
        table[i] = value <= 255 ? ClampByte(Round(value)) : 255;
    }
    MapRows(bitmap, table);
}

void InvertImg(TBitmap* bitmap) {
    ConvertTo24(bitmap);
    ByteTable table;
    for (int v = 0; v < 256; ++v) table[v] = uint8_t(255 - v);
    MapRows(bitmap, table);
}

void ContrastImg(TBitmap* bitmap, int32_t amount, bool centreOnMidGrey) {
    if (amount == 0) return;
    if (!centreOnMidGrey && (bitmap->Width() <= 0 || bitmap->Height() <= 0))
        routines::RaiseRoutineError("Cannot take the mean colour of an empty bitmap");
    ConvertTo24(bitmap);
    const int width = bitmap->Width();
    const int height = bitmap->Height();

    std::array<int64_t, 3> centre{128, 128, 128};
    if (!centreOnMidGrey) {
        const std::array<uint64_t, BytesPerPixel> sum = ChannelSums(bitmap);
        const Extended area = Extended(width) * Extended(height);
        for (int c = 0; c < BytesPerPixel; ++c) centre[c] = Trunc(Extended(sum[c]) / area);
    }

    const double factor = amount > 0 ? double(Extended(amount) / 10 + 1)
                                     : double(1 - std::sqrt(-Extended(amount)) / 10);
    std::array<ByteTable, 3> tables;
    for (int c = 0; c < BytesPerPixel; ++c)
        for (int v = 0; v < 256; ++v)
            tables[c][v] = ClampByte(centre[c] + Trunc(Extended(v - centre[c]) * factor));
#if defined(__SSE2__)
    for (const bool roundUp : {true, false}) {
        const ContrastLanes lanes(centre, factor, roundUp);
        if (lanes.Matches(tables)) return lanes.Map(bitmap, tables);
    }
#endif
    MapRows(bitmap, tables[0], tables[1], tables[2]);
}

}  // namespace glim
