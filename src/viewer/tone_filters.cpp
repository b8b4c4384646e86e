// Tone and colour filters: sharpen, colour channel, emboss, gamma, invert, contrast.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/exceptions.h"
#include "viewer/image_routines.h"
#include "viewer/routine_rows.h"

namespace glim {

using routines::BytesPerPixel;
using routines::ConvertTo24;
using routines::RowTable;

namespace {

// The unit the sharpener's assertion texts name after the message.
constexpr const char* SharpenSourceFile = "Unit1.pas";

using ByteTable = std::array<uint8_t, 256>;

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
        for (uint8_t* row : RowTable(bitmap)) {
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
    for (uint8_t* row : RowTable(bitmap)) {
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

// The two fixed-point terms of the sharpening filter: by centre value, and by the sum of
// the five pixels.
struct SharpenTerms {
    std::array<int32_t, 256> centre;
    std::array<int32_t, 5 * 255 + 1> sum;
};

// One inner row of the sharpened picture: pixels 1 .. width-2 from the rows above, at and
// below. In place (dest == centre) the left neighbour is the pixel just sharpened; either
// way the right one is the original. The neighbours travel in registers, so no pixel is
// read back from the row being written.
template <bool InPlace>
void SharpenRow(const SharpenTerms& terms, const uint8_t* up, const uint8_t* centre, const uint8_t* down,
                uint8_t* dest, size_t last) {
    int32_t left[BytesPerPixel], middle[BytesPerPixel];
    for (int c = 0; c < BytesPerPixel; ++c) {
        left[c] = centre[c];
        middle[c] = centre[BytesPerPixel + c];
    }
    for (size_t i = BytesPerPixel; i < last; i += BytesPerPixel) {
        for (int c = 0; c < BytesPerPixel; ++c) {
            const int32_t right = centre[i + BytesPerPixel + c];
            const int32_t value =
                terms.centre[middle[c]] - terms.sum[up[i + c] + left[c] + middle[c] + right + down[i + c]];
            // Signed and clamped: a result below 0 becomes black rather than wrapping to white.
            const uint8_t result = ClampByte(value);
            dest[i + c] = result;
            left[c] = InPlace ? result : middle[c];
            middle[c] = right;
        }
    }
}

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
    const uint32_t beta16 = uint32_t(Round(Extended(beta) * 65536));
    const uint32_t alpha16 = uint32_t(Round(Extended(alpha) * 65536));

    SharpenTerms terms;
    for (uint32_t v = 0; v < 256; ++v) terms.centre[v] = int32_t((alpha16 * v + 32767) >> 16);
    for (uint32_t s = 0; s < terms.sum.size(); ++s) terms.sum[s] = int32_t((beta16 * s + 32767) >> 16);

    PrepareTarget(source, target);
    const int width = source->Width();
    const int height = source->Height();
    const std::vector<uint8_t*> in = RowTable(source);
    const std::vector<uint8_t*> out = target == source ? in : RowTable(target);
    const size_t rowBytes = size_t(width) * BytesPerPixel;
    const size_t last = size_t(width - 1) * BytesPerPixel;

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
            SharpenRow<true>(terms, in[y - 1], centre, in[y + 1], dest, last);
            continue;
        }
        std::memcpy(dest, centre, BytesPerPixel);
        std::memcpy(dest + last, centre + last, BytesPerPixel);
        SharpenRow<false>(terms, in[y - 1], centre, in[y + 1], dest, last);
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
        std::array<uint64_t, 3> sum{0, 0, 0};
        for (const uint8_t* row : RowTable(bitmap))
            for (int x = 0; x < width; ++x, row += BytesPerPixel)
                for (int c = 0; c < BytesPerPixel; ++c) sum[c] += row[c];
        const Extended area = Extended(width) * Extended(height);
        for (int c = 0; c < BytesPerPixel; ++c) centre[c] = Trunc(Extended(sum[c]) / area);
    }

    const double factor = amount > 0 ? double(Extended(amount) / 10 + 1)
                                     : double(1 - std::sqrt(-Extended(amount)) / 10);
    std::array<ByteTable, 3> tables;
    for (int c = 0; c < BytesPerPixel; ++c)
        for (int v = 0; v < 256; ++v)
            tables[c][v] = ClampByte(centre[c] + Trunc(Extended(v - centre[c]) * factor));
    MapRows(bitmap, tables[0], tables[1], tables[2]);
}

}  // namespace glim
