// The transfer engine: one loop of ternary raster operations over rows, with nearest-neighbour
// sampling, clipping to both surfaces, colour conversion and masks.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "graphics/gdi_internal.h"

namespace glim::gdi {

namespace {

// Computes pixel transfers between surfaces of differing depth, along with the colour matching
// that they need. Execute first maps both axes to lists of source coordinates, which settles
// stretching, mirroring and clipping before a pixel is touched. It then works row by row: source
// values are read, PixelConverter turns them into destination values, RopRow combines them with
// the pattern and the destination, and a mask picks between two results. Shortcuts for plain and
// masked copies skip the steps that they do not need. PixelColor and ColorPixel translate between
// stored values and colours.
inline uint32_t Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
    const int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

// Repeats the top bits in the free low bits so that the full range is reached: 31 gives 248 | 7 =
// 255, and 16 gives 128 | 4 = 132. A plain shift would turn white into 248.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
// The same for six bits: 63 gives 252 | 3 = 255.
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }

}  // namespace

namespace {

// The accessors let one search serve both entry types, whose fields have different names. An empty
// list gives -1.
template <class Entry, class Red, class Green, class Blue>
int Nearest(const Entry* entries, size_t count, COLORREF color, Red red, Green green, Blue blue) {
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    int best = -1;
    uint32_t bestDistance = UINT32_MAX;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t d = Distance(red(entries[i]), green(entries[i]), blue(entries[i]), r, g, b);
        if (d < bestDistance) {  // strictly nearer: the lowest index wins a tie
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return best;
}

}  // namespace

int NearestColor(const RGBQUAD* colors, size_t count, COLORREF color) {
    return Nearest(
        colors, count, color, [](const RGBQUAD& q) { return q.rgbRed; }, [](const RGBQUAD& q) { return q.rgbGreen; },
        [](const RGBQUAD& q) { return q.rgbBlue; });
}

int NearestEntry(const PALETTEENTRY* entries, size_t count, COLORREF color) {
    return Nearest(
        entries, count, color, [](const PALETTEENTRY& e) { return e.peRed; },
        [](const PALETTEENTRY& e) { return e.peGreen; }, [](const PALETTEENTRY& e) { return e.peBlue; });
}

COLORREF PixelColor(const Surface& s, uint32_t v) {
    switch (s.bpp) {
        case 1: case 4: case 8:
            // An index past a short colour table counts as black, so callers may pass every value
            // that the depth can hold.
            if (v >= s.colors.size()) return 0;
            return static_cast<COLORREF>(RGB(s.colors[v].rgbRed, s.colors[v].rgbGreen, s.colors[v].rgbBlue));
        case 16:
            if (s.rgb565)
                return static_cast<COLORREF>(
                    RGB(static_cast<uint8_t>(Expand5((v >> 11) & 31)), static_cast<uint8_t>(Expand6((v >> 5) & 63)),
                        static_cast<uint8_t>(Expand5(v & 31))));
            return static_cast<COLORREF>(RGB(static_cast<uint8_t>(Expand5((v >> 10) & 31)),
                                             static_cast<uint8_t>(Expand5((v >> 5) & 31)),
                                             static_cast<uint8_t>(Expand5(v & 31))));
        // Swaps red and blue, because a COLORREF has red in its low byte: the pixel 0x00FF8000
        // becomes 0x000080FF.
        default:  // b | g << 8 | r << 16
            return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
    }
}

// The reverse of PixelColor. The low bits are cut at 16 bits, yet a value expanded there comes
// back unchanged: 16 became 132, and 132 >> 3 is 16 again.
uint32_t ColorPixel(const Surface& s, COLORREF c) {
    const uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    switch (s.bpp) {
        case 1: case 4: case 8: {
            const int i = NearestColor(s.colors.data(), s.colors.size(), c);
            // A surface without colours has no nearest entry, so index 0 stands in.
            return i < 0 ? 0 : static_cast<uint32_t>(i);
        }
        case 16:
            // Green has six bits in 565, hence the shift by 2 here and by 3 in the 555 form below.
            if (s.rgb565) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        default: return b | (g << 8) | (r << 16);
    }
}

namespace {

// ---- conversion of source pixel values into destination pixel values -----------------------------

// Values of a true-colour destination are fixed by the colour; for palette destinations a
// small direct-mapped cache keeps the nearest-entry search off the common path.
class PixelConverter {
public:
    // Picks the cheapest way that gives the right values, testing from special to general; the
    // order matters, since a monochrome surface is also an indexed one. Without a context, text is
    // black and background white. The surfaces are held by reference and must outlive the
    // converter.
    PixelConverter(const Surface& src, const DCObject* srcDC, const Surface& dst, const DCObject* dstDC)
        : src_(src), dst_(dst) {
        const COLORREF text = dstDC ? dstDC->textColor : 0x000000;
        const COLORREF bk = dstDC ? dstDC->bkColor : 0xFFFFFF;
        const COLORREF srcBk = srcDC ? srcDC->bkColor : 0xFFFFFF;
        if (src.mono && dst.mono) {
            kind_ = kIdentity;
        } else if (src.mono) {
            // 0 bits take the destination's text colour, 1 bits its background colour.
            kind_ = kTable;
            table_.assign(2, 0);
            table_[0] = ColorPixel(dst, text);
            table_[1] = ColorPixel(dst, bk);
        } else if (dst.mono) {
            // Pixels of the source's background colour become 1, all others 0.
            if (src.Indexed()) {
                kind_ = kTable;
                table_.assign(size_t(1) << src.bpp, 0);
                for (size_t i = 0; i < table_.size(); ++i)
                    table_[i] = PixelColor(src, static_cast<uint32_t>(i)) == (srcBk & 0xFFFFFF) ? 1 : 0;
            } else {
                kind_ = kMatch;
                // Translating the background once into the source's format lets each pixel be
                // compared without decoding it. At 16 bits the background is thereby reduced to
                // the precision of the pixels.
                match_ = ColorPixel(src, srcBk & 0xFFFFFF);
            }
        } else if (src.Indexed() && dst.Indexed()) {
            const bool prefix = ColorsStart(dst.colors, src.colors);
            const size_t n = size_t(1) << src.bpp;
            // Indices can stay as they are only if the destination's table starts with all of the
            // source's colours and the source table is full. With a short one, indices past its
            // end still have to be mapped to black.
            if (prefix && src.colors.size() == n && src.bpp <= dst.bpp) {
                kind_ = kIdentity;
            } else {
                kind_ = kTable;
                table_.resize(n);
                for (size_t i = 0; i < n; ++i)
                    table_[i] = (prefix && i < src.colors.size())
                                    ? static_cast<uint32_t>(i)
                                    : ColorPixel(dst, PixelColor(src, static_cast<uint32_t>(i)));
            }
        } else if (src.Indexed()) {
            kind_ = kTable;
            table_.resize(size_t(1) << src.bpp);
            for (size_t i = 0; i < table_.size(); ++i)
                table_[i] = ColorPixel(dst, PixelColor(src, static_cast<uint32_t>(i)));
        } else if (src.bpp == dst.bpp && (src.bpp != 16 || src.rgb565 == dst.rgb565)) {
            kind_ = kIdentity;
        } else if (src.bpp >= 24 && dst.bpp >= 24) {
            kind_ = kIdentity;  // both b | g << 8 | r << 16
        } else if (src.bpp == 16 && !dst.Indexed()) {
            kind_ = kTable;  // every 16-bit value once
            table_.resize(65536);
            for (uint32_t v = 0; v < 65536; ++v) table_[v] = ConvertSlow(v);
        } else if (dst.Indexed()) {
            kind_ = kCached;
            // With keys left at 0, a black pixel (value 0) would match slot 0 before anything was
            // stored there and get index 0, whatever colour that entry has.
            cacheKey_.fill(0xFFFFFFFFu);
        } else {
            // What remains is 24 or 32 bits going to 16, which takes just a few shifts per pixel.
            kind_ = kSlow;
        }
    }

    bool Identity() const { return kind_ == kIdentity; }

    // Converts n values in place.
    void Apply(uint32_t* v, int n) {
        switch (kind_) {
            case kIdentity: return;
            case kTable: {
                const uint32_t* table = table_.data();
                const uint32_t size = static_cast<uint32_t>(table_.size());
                // The size check turns values outside the table into 0.
                for (int i = 0; i < n; ++i) v[i] = v[i] < size ? table[v[i]] : 0;
                return;
            }
            default:
                for (int i = 0; i < n; ++i) v[i] = (*this)(v[i]);
                return;
        }
    }

    uint32_t operator()(uint32_t v) {
        switch (kind_) {
            case kIdentity: return v;
            case kTable: return v < table_.size() ? table_[v] : 0;
            case kMatch: return v == match_ ? 1 : 0;
            case kCached: {
                // Folds the high bits into the 12 that select a slot, so colours differing only in
                // red or green spread out: 0xFF0000 gives 0 ^ 0x1FE0 ^ 0x1F, whose low 12 bits are
                // 4095. Colliding values overwrite each other, which costs time but not
                // correctness, as the whole key is compared.
                const uint32_t slot = (v ^ (v >> 11) ^ (v >> 19)) & (kCacheSize - 1);
                if (cacheKey_[slot] != v) {
                    cacheKey_[slot] = v;
                    cacheValue_[slot] = ConvertSlow(v);
                }
                return cacheValue_[slot];
            }
            default: return ConvertSlow(v);
        }
    }

private:
    uint32_t ConvertSlow(uint32_t v) const { return ColorPixel(dst_, PixelColor(src_, v)); }

    enum Kind { kIdentity, kTable, kMatch, kCached, kSlow };
    static constexpr uint32_t kCacheSize = 4096;
    const Surface& src_;
    const Surface& dst_;
    Kind kind_ = kSlow;
    std::vector<uint32_t> table_;
    uint32_t match_ = 0;
    std::array<uint32_t, kCacheSize> cacheKey_{};
    std::array<uint32_t, kCacheSize> cacheValue_{};
};

// ---- raster operations over a row ---------------------------------------------------------------

template <class F>
inline void RopLoop(F f, uint32_t* out, const uint32_t* s, const uint32_t* d, uint32_t p, int n) {
    for (int i = 0; i < n; ++i) out[i] = f(p, s[i], d[i]);
}

// Common codes have a loop of their own, while the rest go through the truth table. The results
// use all 32 bits (~S sets the upper ones), so the caller has to mask them to the destination's
// depth.
void RopRow(uint8_t code, uint32_t* out, const uint32_t* s, const uint32_t* d, uint32_t p, int n) {
    switch (code) {
        case 0x00: RopLoop([](uint32_t, uint32_t, uint32_t) { return 0u; }, out, s, d, p, n); break;
        case 0xFF: RopLoop([](uint32_t, uint32_t, uint32_t) { return ~0u; }, out, s, d, p, n); break;
        case 0xCC: RopLoop([](uint32_t, uint32_t S, uint32_t) { return S; }, out, s, d, p, n); break;
        case 0x33: RopLoop([](uint32_t, uint32_t S, uint32_t) { return ~S; }, out, s, d, p, n); break;
        case 0x88: RopLoop([](uint32_t, uint32_t S, uint32_t D) { return S & D; }, out, s, d, p, n); break;
        case 0xEE: RopLoop([](uint32_t, uint32_t S, uint32_t D) { return S | D; }, out, s, d, p, n); break;
        case 0x66: RopLoop([](uint32_t, uint32_t S, uint32_t D) { return S ^ D; }, out, s, d, p, n); break;
        case 0x44: RopLoop([](uint32_t, uint32_t S, uint32_t D) { return S & ~D; }, out, s, d, p, n); break;
        case 0x11: RopLoop([](uint32_t, uint32_t S, uint32_t D) { return ~(S | D); }, out, s, d, p, n); break;
        case 0xBB: RopLoop([](uint32_t, uint32_t S, uint32_t D) { return ~S | D; }, out, s, d, p, n); break;
        case 0xC0: RopLoop([](uint32_t P, uint32_t S, uint32_t) { return P & S; }, out, s, d, p, n); break;
        case 0xF0: RopLoop([](uint32_t P, uint32_t, uint32_t) { return P; }, out, s, d, p, n); break;
        case 0x5A: RopLoop([](uint32_t P, uint32_t, uint32_t D) { return P ^ D; }, out, s, d, p, n); break;
        case 0x55: RopLoop([](uint32_t, uint32_t, uint32_t D) { return ~D; }, out, s, d, p, n); break;
        case 0xAA: RopLoop([](uint32_t, uint32_t, uint32_t D) { return D; }, out, s, d, p, n); break;
        default:
            // The truth table: bit (P << 2 | S << 1 | D) of the code, bit by bit.
            RopLoop(
                [code](uint32_t P, uint32_t S, uint32_t D) {
                    // For example, 0xB8 has bits 3, 4, 5 and 7 set. Bits 3 and 7 together give S &
                    // D, bits 4 and 5 give P & ~S: the destination where the source is 1, the
                    // pattern where it is 0.
                    uint32_t r = 0;
                    for (int i = 0; i < 8; ++i)
                        if ((code >> i) & 1) r |= ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
                    return r;
                },
                out, s, d, p, n);
            break;
    }
}

// One axis of a transfer: for each destination pixel inside the destination surface whose
// source pixel lies inside the source surface, both coordinates (and the offset into the
// source span, for the mask).
struct Axis {
    int first = 0;               // first destination coordinate drawn
    std::vector<int> source;     // source coordinate of each drawn pixel
    std::vector<int> offset;     // offset into the source span
};

// dst span [d, d + dn) and source span [s, s + sn); negative sizes mirror. The source limit
// is 0 .. srcLimit - 1 (ignored when srcLimit < 0: no source).
bool MapAxis(int d, int dn, int s, int sn, int dstLimit, int srcLimit, Axis& axis) {
    bool mirror = false;
    int64_t d0 = d, s0 = s;
    int64_t n = dn, m = sn;
    // A negative size is turned into a positive span starting at its low end: d = 10 with dn = -4
    // covers 6 to 9. Mirroring in both source and destination cancels out.
    if (n < 0) d0 += n, n = -n, mirror = !mirror;
    if (m < 0) s0 += m, m = -m, mirror = !mirror;
    if (n == 0 || m == 0) return false;
    // Clipping first keeps the loop within the destination's size, however large the requested
    // span is.
    const int64_t lo = std::max<int64_t>(d0, 0), hi = std::min<int64_t>(d0 + n, dstLimit);
    axis.source.clear();
    axis.offset.clear();
    bool started = false;
    for (int64_t dc = lo; dc < hi; ++dc) {
        const int64_t i = dc - d0;
        // Samples the source at the centre of each destination pixel: four source pixels shrunk to
        // two take offsets 1 and 3, and two stretched to four take 0, 0, 1, 1. With equal sizes
        // the offset is simply i.
        int64_t j = static_cast<int64_t>((static_cast<__int128>(2 * i + 1) * m) / (2 * n));  // no overflow at any size
        if (mirror) j = m - 1 - j;
        const int64_t sc = s0 + j;
        if (srcLimit >= 0 && (sc < 0 || sc >= srcLimit)) {
            if (started) break;  // the mapping is monotonic: nothing valid follows
            // Pixels before the first valid one are skipped, and axis.first will show where
            // drawing begins.
            continue;
        }
        if (!started) axis.first = static_cast<int>(dc), started = true;
        axis.source.push_back(static_cast<int>(sc));
        axis.offset.push_back(static_cast<int>(j));
    }
    return started;
}

// The ends suffice, because the steps along one axis differ by at most one: repeats and gaps
// cannot occur together and balance out. A mirrored run of several pixels has a negative
// difference and fails.
inline bool Contiguous(const std::vector<int>& v) {
    return !v.empty() && v.back() - v.front() == static_cast<int>(v.size()) - 1;
}

}  // namespace

// Carries out one transfer. False is returned only for a mask that does not cover the part needed;
// a transfer that is clipped away entirely, or lacks the brush it needs, counts as done.
bool Execute(const Transfer& t) {
    Surface& dst = *t.dst;
    const uint8_t fore = static_cast<uint8_t>((t.rop >> 16) & 0xFF);
    // Where the mask bit is 1 the foreground operation applies, where it is 0 the background one.
    // Without a mask both are the same.
    const uint8_t back = t.mask ? static_cast<uint8_t>((t.rop >> 24) & 0xFF) : fore;
    const Surface* src = t.src;

    Axis ax, ay;
    if (!MapAxis(t.x, t.w, t.sx, t.sw, dst.width, src ? src->width : -1, ax)) return true;
    if (!MapAxis(t.y, t.h, t.sy, t.sh, dst.height, src ? src->height : -1, ay)) return true;
    const int n = static_cast<int>(ax.source.size());

    if (t.mask) {
        // Both ends are needed because offsets run downwards when mirrored. Checking the extremes
        // here allows the row loops to read the mask without a test per pixel.
        const int mx0 = t.mx + *std::min_element(ax.offset.begin(), ax.offset.end());
        const int mx1 = t.mx + *std::max_element(ax.offset.begin(), ax.offset.end());
        const int my0 = t.my + *std::min_element(ay.offset.begin(), ay.offset.end());
        const int my1 = t.my + *std::max_element(ay.offset.begin(), ay.offset.end());
        if (mx0 < 0 || my0 < 0 || mx1 >= t.mask->width || my1 >= t.mask->height) return false;
    }

    // The pattern: the destination's brush as a destination pixel value (no brush: none drawn).
    uint32_t pattern = 0;
    // The pattern is the top bit of the truth table index, so an operation ignores it exactly when
    // both halves of the code are equal: 0xCC does, while 0xF0 does not.
    const bool usesPattern = ((fore >> 4) != (fore & 0x0F)) || ((back >> 4) != (back & 0x0F));
    if (usesPattern) {
        const BrushObject* brush = t.dstDC ? t.dstDC->brushObject.get() : nullptr;
        if (!brush || brush->null) return true;
        pattern = ColorPixel(dst, brush->color);
    }
    // Limits results to the bits that a pixel has: 0xF at 4 bits, 0xFFFF at 16. At 32 bits the
    // unused top byte is written as 0.
    const uint32_t valueMask = dst.bpp >= 32 ? 0x00FFFFFFu : (dst.bpp == 24 ? 0x00FFFFFFu : ((1u << dst.bpp) - 1));

    std::optional<PixelConverter> convert;
    if (src) convert.emplace(*src, t.srcDC, dst, t.dstDC);

    // Plain copies in one format: whole bytes moved, no per-pixel arithmetic.
    if (src && fore == 0xCC && back == 0xCC && convert->Identity() && dst.bpp >= 8 && src->bpp == dst.bpp) {
        const int bytes = dst.bpp / 8;
        // Unscaled and unmirrored rows can be moved as one block.
        const bool straight = Contiguous(ax.source) && ax.source.front() <= ax.source.back();
        for (size_t r = 0; r < ay.source.size(); ++r) {
            uint8_t* out = dst.Row(ay.first + static_cast<int>(r)) + static_cast<size_t>(ax.first) * bytes;
            const uint8_t* in = src->Row(ay.source[r]);
            if (straight) {
                std::memcpy(out, in + static_cast<size_t>(ax.source.front()) * bytes, static_cast<size_t>(n) * bytes);
            } else if (bytes == 3) {
                for (int i = 0; i < n; ++i) {
                    const uint8_t* p = in + 3 * static_cast<size_t>(ax.source[i]);
                    out[3 * i] = p[0], out[3 * i + 1] = p[1], out[3 * i + 2] = p[2];
                }
            } else if (bytes == 4) {
                for (int i = 0; i < n; ++i) std::memcpy(out + 4 * i, in + 4 * static_cast<size_t>(ax.source[i]), 4);
            } else if (bytes == 2) {
                for (int i = 0; i < n; ++i) std::memcpy(out + 2 * i, in + 2 * static_cast<size_t>(ax.source[i]), 2);
            } else {
                for (int i = 0; i < n; ++i) out[i] = in[ax.source[i]];
            }
            // Clears the unused byte that came along from the source, so the result equals that of
            // the general path.
            if (dst.bpp == 32)
                for (int i = 0; i < n; ++i) out[4 * i + 3] = 0;
        }
        return true;
    }

    // Without a source, srow keeps these zeros for the whole transfer.
    std::vector<uint32_t> srow(static_cast<size_t>(n), 0), drow(static_cast<size_t>(n), 0),
        out(static_cast<size_t>(n)), out2;
    if (t.mask) out2.resize(static_cast<size_t>(n));
    // The destination is the lowest bit of the truth table index, so it matters if any even bit of
    // the code differs from the odd bit above it. For 0xCC the pairs agree; for 0x88 bits 2 and 3
    // differ, so the row has to be read.
    const bool readsDest = ((fore >> 1) & 0x55) != (fore & 0x55) || ((back >> 1) & 0x55) != (back & 0x55);
    const bool plainCopy = fore == 0xCC && back == 0xCC;
    // The source where the mask bit is 0, the destination kept where it is 1 (transparent
    // drawing): only the copied pixels are written, none read.
    const bool maskedCopy = src && t.mask && fore == 0xAA && back == 0xCC;
    for (size_t r = 0; r < ay.source.size(); ++r) {
        uint8_t* drowBytes = dst.Row(ay.first + static_cast<int>(r));
        if (src) {
            const uint8_t* in = src->Row(ay.source[r]);
            WithDepth(src->bpp, [&](auto depth) {
                for (int i = 0; i < n; ++i) srow[i] = ReadPixelT<decltype(depth)::value>(in, ax.source[i]);
            });
            // Conversion comes before the raster operation, which therefore works on destination
            // pixel values: at palette depths it combines indices, not colours.
            convert->Apply(srow.data(), n);
        }
        if (maskedCopy) {
            // The mask is addressed by the offset into the source span plus mx and my, not by the
            // source coordinate, so it stretches and mirrors along with the picture.
            const uint8_t* mrow = t.mask->Row(t.my + ay.offset[r]);
            WithDepth(dst.bpp, [&](auto depth) {
                for (int i = 0; i < n; ++i)
                    if (!ReadPixelT<1>(mrow, t.mx + ax.offset[i]))
                        WritePixelT<decltype(depth)::value>(drowBytes, ax.first + i, srow[i] & valueMask);
            });
            continue;
        }
        // A plain copy writes the converted source directly; every other operation redirects this
        // to out.
        uint32_t* result = srow.data();
        if (!plainCopy) {
            if (readsDest)
                WithDepth(dst.bpp, [&](auto depth) {
                    for (int i = 0; i < n; ++i) drow[i] = ReadPixelT<decltype(depth)::value>(drowBytes, ax.first + i);
                });
            RopRow(fore, out.data(), srow.data(), drow.data(), pattern, n);
            if (t.mask) {
                // Both operations are computed for the full row from the same inputs, then the
                // background result replaces the foreground one where the mask bit is 0.
                RopRow(back, out2.data(), srow.data(), drow.data(), pattern, n);
                const uint8_t* mrow = t.mask->Row(t.my + ay.offset[r]);
                for (int i = 0; i < n; ++i)
                    if (!ReadPixelT<1>(mrow, t.mx + ax.offset[i])) out[i] = out2[i];
            }
            result = out.data();
        }
        WithDepth(dst.bpp, [&](auto depth) {
            for (int i = 0; i < n; ++i)
                WritePixelT<decltype(depth)::value>(drowBytes, ax.first + i, result[i] & valueMask);
        });
    }
    return true;
}

// Both spans have dst's size, so pixels map one to one, and anything beyond a smaller src stays as
// it was in dst. No contexts are passed, so monochrome conversions use black and white.
void ConvertSurface(const Surface& src, Surface& dst) {
    Transfer t;
    t.dst = &dst;
    t.src = &src;
    t.w = t.sw = dst.width;
    t.h = t.sh = dst.height;
    t.rop = SRCCOPY;
    Execute(t);
}

}  // namespace glim::gdi
