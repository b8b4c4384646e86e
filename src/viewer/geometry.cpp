// Geometric transforms: waves, skew, rotation, resizing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "viewer/image_routines.h"
#include "viewer/routine_rows.h"

namespace glim {

using routines::BytesPerPixel;
using routines::ConvertTo24;
using routines::FillRow;
using routines::PaintWithFill;
using routines::Reshape;
using routines::RowTable;
using routines::WorkingCopy;

namespace {

constexpr Extended Pi = std::numbers::pi_v<Extended>;
constexpr Extended PiDiv180 = Pi / 180;

void CopyPixel(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, BytesPerPixel); }

uint8_t* PixelAt(uint8_t* row, int64_t x) { return row + size_t(x) * BytesPerPixel; }

// The rounded size a shear adds to a side of the given length; raises, before anything
// is changed, when the new side would leave the 32-bit range.
int32_t ShearGrowth(int32_t side, int32_t length, double tangent) {
    const Extended growth = std::fabs(Extended(length) * tangent);
    if (!(growth < Extended(std::numeric_limits<int32_t>::max()) - side))
        routines::RaiseRoutineError("The skew angle is too steep for the picture size");
    return int32_t(std::llabs(Round(Extended(length) * tangent)));
}

// The shift of line i (of count lines) under a shear with the given tangent.
int64_t ShearShift(int64_t i, int64_t count, double tangent) {
    return tangent > 0 ? Round(Extended(count - i) * tangent) : -Round(Extended(i) * tangent);
}

// Quarter turns: new row y, new column i takes pixel column(y) of old row i, counted from
// the bottom for a clockwise turn. Walked in tiles so that both pictures are read and
// written close together.
void QuarterTurn(TBitmap* bitmap, bool clockwise) {
    const int oldWidth = bitmap->Width();
    const int oldHeight = bitmap->Height();
    TBitmap copy;
    WorkingCopy(bitmap, copy, oldHeight, oldWidth);
    if (oldWidth <= 0 || oldHeight <= 0) return;
    std::vector<uint8_t*> table = RowTable(&copy);
    if (clockwise) std::reverse(table.begin(), table.end());
    const std::vector<uint8_t*> out = RowTable(bitmap);
    const int newWidth = oldHeight;
    const size_t lastColumn = size_t(oldWidth - 1) * BytesPerPixel;
    constexpr int NewRowsPerTile = 256, OldRowsPerTile = 128;  // measured best for 24-bit rows
    for (int y0 = 0; y0 < oldWidth; y0 += NewRowsPerTile) {
        const int y1 = std::min(y0 + NewRowsPerTile, oldWidth);
        for (int i0 = 0; i0 < newWidth; i0 += OldRowsPerTile) {
            const int i1 = std::min(i0 + OldRowsPerTile, newWidth);
            for (int y = y0; y < y1; ++y) {
                const size_t column = size_t(clockwise ? y : oldWidth - 1 - y) * BytesPerPixel;
                uint8_t* dest = PixelAt(out[y], i0);
                int i = i0;
                // Four bytes read and written at a time, the fourth overwritten by the next
                // pixel; the last pixel of the run, and the last column, which may end the
                // buffer, go by three.
                if (column != lastColumn)
                    for (; i + 1 < i1; ++i, dest += BytesPerPixel) {
                        uint32_t pixel;
                        std::memcpy(&pixel, table[i] + column, sizeof pixel);
                        std::memcpy(dest, &pixel, sizeof pixel);
                    }
                for (; i < i1; ++i, dest += BytesPerPixel) CopyPixel(dest, table[i] + column);
            }
        }
    }
}

// The half turn in place: pixel (x, y) changes places with (width-1-x, height-1-y).
void HalfTurn(TBitmap* bitmap) {
    const std::vector<uint8_t*> rows = RowTable(bitmap);
    const size_t width = size_t(bitmap->Width());
    for (size_t top = 0, bottom = rows.size(); top < bottom--; ++top) {
        uint8_t* a = rows[top];
        uint8_t* b = PixelAt(rows[bottom], int64_t(width));
        const size_t count = top == bottom ? width / 2 : width;  // the middle row meets itself halfway
        for (size_t x = 0; x < count; ++x, a += BytesPerPixel) {
            b -= BytesPerPixel;
            uint8_t keep[BytesPerPixel];
            CopyPixel(keep, a);
            CopyPixel(a, b);
            CopyPixel(b, keep);
        }
    }
}

// Round for the coordinates of the free rotation, without a call: adding and taking away
// 1.5 * 2^63 leaves the nearest integer, halves to even, exactly as Round rounds, for any
// value below 2^52 in size (a coordinate of a 32-bit picture is far below).
inline int64_t RoundCoordinate(Extended value) {
    constexpr Extended Shift = 0x1.8p63L;
    return int64_t(double((value + Shift) - Shift));
}

// The run [first, last) of the columns 0 .. count-1 at which a monotonic coordinate (rising
// or not) lies in 0 .. limit-1.
struct InsideRun {
    int first, last;
};

template <class Coordinate>
InsideRun FindInsideRun(const Coordinate& coordinate, int count, int64_t limit, bool rising) {
    // The first column at which a condition that turns true once and stays so holds.
    const auto firstWhere = [count](const auto& condition) {
        int low = 0, high = count;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (condition(middle)) high = middle;
            else low = middle + 1;
        }
        return low;
    };
    if (rising)
        return {firstWhere([&](int x) { return coordinate(x) >= 0; }),
                firstWhere([&](int x) { return coordinate(x) >= limit; })};
    return {firstWhere([&](int x) { return coordinate(x) < limit; }),
            firstWhere([&](int x) { return coordinate(x) < 0; })};
}

// The free rotation, pixel by pixel: the new pixel whose corner lies at (xx, yy) in the
// turned picture's coordinates takes the source pixel at column
// RoundCoordinate(xx * cosine - yy * sine) and row RoundCoordinate(xx * sine + yy * cosine),
// every product and difference in extended precision, or keeps the fill colour where that
// lies outside the source.
//
// Along a row both source coordinates are monotonic in x (every step of their arithmetic
// rounds monotonically), so the pixels that find a source form one run, found by halving
// with the very same arithmetic; inside it the copy needs no test. There the coordinates come
// from double arithmetic whose error is bounded (below); wherever a value lies so close to a
// half that the two might round apart, the extended formula decides.
class FreeTurn {
public:
    FreeTurn(TBitmap* source, double sine, double cosine, const TRect& bounds, const std::vector<uint8_t>& fill);
    FreeTurn(const FreeTurn&) = delete;
    FreeTurn& operator=(const FreeTurn&) = delete;
    // Paints every pixel of the new rows, top to bottom in out, with its source pixel or the
    // fill row's colour.
    void Draw(const std::vector<uint8_t*>& out) const;

private:
    struct Row {
        Extended yySine, yyCosine;  // the row's own products, as the extended formula takes them
        double yySineFast, yyCosineFast;
        int first, last;  // the run of columns that find a source
        // Whether the row may take the source's top right pixel, the last in its memory.
        bool lastPixelNear;
    };
    Row MakeRow(int y) const;
    int64_t SourceX(const Row& row, int x) const { return RoundCoordinate((Extended(left_) + x) * cosine_ - row.yySine); }
    int64_t SourceY(const Row& row, int x) const { return RoundCoordinate((Extended(left_) + x) * sine_ + row.yyCosine); }
    // The source of column x by the extended formula; the fill's own row (sourceHeight)
    // where it lies outside the source.
    void MapExactly(const Row& row, int x, int32_t& sx, int32_t& sy) const;
    // The sources of the columns first .. last-1 of the row into sx, sy (with room for three
    // more entries).
    void Map(const Row& row, int first, int last, int32_t* sx, int32_t* sy) const;
    // Copies the count sources into the new row from dest on, and asks for the sources of
    // the row RowsAhead further down to be brought into the cache.
    template <bool LastPixelNear>
    void Copy(uint8_t* dest, const int32_t* sx, const int32_t* sy, int count) const;

    double sine_, cosine_;
    int left_, top_;
    int sourceWidth_, sourceHeight_, width_;
    const std::vector<uint8_t>& fill_;  // a new row of the fill colour
    // Source rows, top to bottom, and after them the fill colour as a row of its own, one
    // pixel with room to be read as four bytes.
    std::vector<const uint8_t*> in_;
    uint8_t fillPixel_[4] = {};
    // Half less this margin is the distance to the nearest integer below which the double
    // coordinates round as the extended ones do; 0 where the pictures are too large for it.
    double fastLimit_ = 0;
    // The walk goes through bands of BandRows new rows, each in blocks of BlockColumns
    // columns, row by row. A new row crosses the source's rows at a slant, and the row below
    // reads much the same memory shifted a little: within a block that memory stays in the
    // first-level cache from row to row. The new memory of the row RowsAhead further down
    // lies about ahead_ bytes from each source of this one, and is asked for ahead of time.
    static constexpr int BandRows = 128, BlockColumns = 512, RowsAhead = 12;
    intptr_t ahead_ = 0;
};

FreeTurn::FreeTurn(TBitmap* source, double sine, double cosine, const TRect& bounds, const std::vector<uint8_t>& fill)
    : sine_(sine),
      cosine_(cosine),
      left_(bounds.Left),
      top_(bounds.Top),
      sourceWidth_(source->Width()),
      sourceHeight_(source->Height()),
      width_(int(fill.size() / BytesPerPixel)),
      fill_(fill) {
    for (uint8_t* row : RowTable(source)) in_.push_back(row);
    std::memcpy(fillPixel_, fill.data(), BytesPerPixel);
    in_.push_back(fillPixel_);
    // Error bounds, with u = 2^-53 and S at least |xx| + |yy| for every pixel (so at least
    // |xx * cosine| + |yy * sine|): the double value fl(fl(xx * cosine) - fl(yy * sine)) lies
    // within 2u(1 + u)S of the exact one, the extended value (three roundings at 2^-64)
    // within 2^-62.9 S. When the double value lies within half less 2^-50 S of an integer,
    // both round to it whichever way halves go, since 2^-50 S exceeds the sum of the two.
    // Coordinates of 2^30 and more are left to the extended formula, so that the doubles
    // stay far inside the range of the rounding below and the integers inside 32 bits.
    const double xMost = std::max(std::fabs(double(bounds.Left)), std::fabs(double(bounds.Right) - 1));
    const double yMost = std::max(std::fabs(double(bounds.Top)), std::fabs(double(bounds.Bottom) - 1));
    const double most = xMost + yMost;
    if (most < 0x1p30) fastLimit_ = 0.5 - most * 0x1p-50;
    // Going down one new row moves the source by (-sine, cosine).
    if (sourceHeight_ > 1)
        ahead_ = intptr_t(std::lround(-sine * RowsAhead)) * BytesPerPixel +
                 intptr_t(std::lround(cosine * RowsAhead)) * (in_[1] - in_[0]);
}

FreeTurn::Row FreeTurn::MakeRow(int y) const {
    Row row;
    const Extended yy = Extended(top_) + y;
    row.yySine = yy * sine_;
    row.yyCosine = yy * cosine_;
    row.yySineFast = double(yy) * sine_;
    row.yyCosineFast = double(yy) * cosine_;
    const InsideRun across = FindInsideRun([&](int x) { return SourceX(row, x); }, width_, sourceWidth_, cosine_ >= 0);
    const InsideRun down = FindInsideRun([&](int x) { return SourceY(row, x); }, width_, sourceHeight_, sine_ >= 0);
    row.first = std::max(across.first, down.first);
    row.last = std::min(across.last, down.last);
    if (row.first >= row.last) row.first = row.last = 0;
    // The source pixel (sourceWidth - 1, 0) turns forward to the row -(sourceWidth - 1) * sine;
    // the rows that take it lie within a pixel of there (three are allowed).
    row.lastPixelNear = std::fabs(double(yy) + double(sourceWidth_ - 1) * sine_) <= 3;
    return row;
}

void FreeTurn::MapExactly(const Row& row, int x, int32_t& sx, int32_t& sy) const {
    const int64_t column = SourceX(row, x), line = SourceY(row, x);
    const bool inside = column >= 0 && column < sourceWidth_ && line >= 0 && line < sourceHeight_;
    sx = inside ? int32_t(column) : 0;
    sy = inside ? int32_t(line) : sourceHeight_;
}

void FreeTurn::Map(const Row& row, int first, int last, int32_t* sx, int32_t* sy) const {
#if defined(__SSE2__)
    if (fastLimit_ > 0) {
        // Four columns at a time. Adding and taking away 1.5 * 2^52 rounds a double below 2^51
        // in size to an integer, whose low 32 bits the sum holds as they are; the distance to
        // that integer is exact.
        const __m128d shift = _mm_set1_pd(0x1.8p52);
        const __m128d signBit = _mm_set1_pd(-0.0);
        const __m128d limit = _mm_set1_pd(fastLimit_);
        const __m128d cosine = _mm_set1_pd(cosine_), sine = _mm_set1_pd(sine_);
        const __m128d yySine = _mm_set1_pd(row.yySineFast), yyCosine = _mm_set1_pd(row.yyCosineFast);
        const __m128d two = _mm_set1_pd(2), four = _mm_set1_pd(4);
        // The distance of each value to the integer it rounds to.
        const auto distance = [&](__m128d value, __m128d shifted) {
            return _mm_andnot_pd(signBit, _mm_sub_pd(value, _mm_sub_pd(shifted, shift)));
        };
        // The low 32 bits of the four shifted sums.
        const auto low32 = [](__m128d a, __m128d b) {
            return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(a), _mm_castpd_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
        };
        __m128d xx = _mm_set_pd(double(left_) + first + 1, double(left_) + first);
        for (int x = first; x < last; x += 4, sx += 4, sy += 4) {
            const __m128d xxLow = xx, xxHigh = _mm_add_pd(xx, two);
            xx = _mm_add_pd(xx, four);
            const __m128d columnLow = _mm_sub_pd(_mm_mul_pd(xxLow, cosine), yySine);
            const __m128d columnHigh = _mm_sub_pd(_mm_mul_pd(xxHigh, cosine), yySine);
            const __m128d lineLow = _mm_add_pd(_mm_mul_pd(xxLow, sine), yyCosine);
            const __m128d lineHigh = _mm_add_pd(_mm_mul_pd(xxHigh, sine), yyCosine);
            const __m128d columnLowShifted = _mm_add_pd(columnLow, shift);
            const __m128d columnHighShifted = _mm_add_pd(columnHigh, shift);
            const __m128d lineLowShifted = _mm_add_pd(lineLow, shift);
            const __m128d lineHighShifted = _mm_add_pd(lineHigh, shift);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sx), low32(columnLowShifted, columnHighShifted));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sy), low32(lineLowShifted, lineHighShifted));
            const __m128d low = _mm_max_pd(distance(columnLow, columnLowShifted), distance(lineLow, lineLowShifted));
            const __m128d high = _mm_max_pd(distance(columnHigh, columnHighShifted), distance(lineHigh, lineHighShifted));
            int doubtful = _mm_movemask_pd(_mm_cmpge_pd(low, limit)) | _mm_movemask_pd(_mm_cmpge_pd(high, limit)) << 2;
            if (doubtful == 0) continue;
            doubtful &= (1 << std::min(last - x, 4)) - 1;
            for (int lane = 0; doubtful; ++lane, doubtful >>= 1)
                if (doubtful & 1) MapExactly(row, x + lane, sx[lane], sy[lane]);
        }
        return;
    }
#endif
    for (int x = first; x < last; ++x, ++sx, ++sy) MapExactly(row, x, *sx, *sy);
}

template <bool LastPixelNear>
void FreeTurn::Copy(uint8_t* dest, const int32_t* sx, const int32_t* sy, int count) const {
    // Every pixel but the last written as four bytes, the fourth overwritten by the next one.
    // The source is read as four bytes too, or, in the rows that may take the last pixel of
    // the source's memory, as two and one.
    const uint8_t* const* in = in_.data();
    for (int i = 0; i + 1 < count; ++i, dest += BytesPerPixel) {
        const uint8_t* source = in[sy[i]] + size_t(sx[i]) * BytesPerPixel;
        uint32_t pixel;
        if constexpr (LastPixelNear) {
            uint16_t low;
            std::memcpy(&low, source, sizeof low);
            pixel = low | uint32_t(source[2]) << 16;
        } else {
            std::memcpy(&pixel, source, sizeof pixel);
        }
#if defined(__SSE2__)
        // Only a hint: an address outside the source is never read.
        _mm_prefetch(reinterpret_cast<const char*>(uintptr_t(source) + uintptr_t(ahead_)), _MM_HINT_T0);
#endif
        std::memcpy(dest, &pixel, sizeof pixel);
    }
    CopyPixel(dest, in[sy[count - 1]] + size_t(sx[count - 1]) * BytesPerPixel);
}

void FreeTurn::Draw(const std::vector<uint8_t*>& out) const {
    const uint8_t* fill = fill_.data();
    std::vector<int32_t> sx(size_t(std::min(width_, BlockColumns)) + 3), sy(sx.size());
    std::vector<Row> rows(BandRows);
    const int height = int(out.size());
    for (int y0 = 0; y0 < height; y0 += BandRows) {
        const int y1 = std::min(y0 + BandRows, height);
        for (int y = y0; y < y1; ++y) {
            const Row& row = rows[size_t(y - y0)] = MakeRow(y);
            std::memcpy(out[y], fill, size_t(row.first) * BytesPerPixel);
            std::memcpy(PixelAt(out[y], row.last), fill, size_t(width_ - row.last) * BytesPerPixel);
        }
        for (int x0 = 0; x0 < width_; x0 += BlockColumns) {
            const int x1 = std::min(x0 + BlockColumns, width_);
            for (int y = y0; y < y1; ++y) {
                const Row& row = rows[size_t(y - y0)];
                const int first = std::max(row.first, x0), last = std::min(row.last, x1);
                if (first >= last) continue;
                Map(row, first, last, sx.data(), sy.data());
                if (row.lastPixelNear) Copy<true>(PixelAt(out[y], first), sx.data(), sy.data(), last - first);
                else Copy<false>(PixelAt(out[y], first), sx.data(), sy.data(), last - first);
            }
        }
    }
}

// The bounds of a picture of the size turned freely by angle degrees about its top-left corner.
TRect FreeBounds(int width, int height, double angle) {
    TPoint corners[4];
    RotateRectCorners(Rect(0, 0, width, height), Point(0, 0), corners, angle);
    TRect bounds;
    CornersBounds(corners, bounds);
    return bounds;
}

}  // namespace

int32_t WaveMin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t WaveMax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t RotMin(int32_t a, int32_t b) { return WaveMin(a, b); }
int32_t RotMax(int32_t a, int32_t b) { return WaveMax(a, b); }

Extended TanOf(Extended radians) { return std::tan(radians); }

void SinCosOf(double& sine, double& cosine, double radians) {
    sine = std::sin(radians);
    cosine = std::cos(radians);
}

TPoint RotatePoint(TPoint point, TPoint centre, double sine, double cosine) {
    const Extended dx = Extended(point.X) - centre.X;
    const Extended dy = Extended(point.Y) - centre.Y;
    return Point(int(Round(dx * cosine - dy * sine) + centre.X), int(Round(dx * sine + dy * cosine) + centre.Y));
}

void RotateRectCorners(const TRect& rect, TPoint centre, TPoint (&corners)[4], double angle) {
    double sine, cosine;
    SinCosOf(sine, cosine, double(angle * PiDiv180));
    const TPoint plain[4] = {Point(rect.Left, rect.Top), Point(rect.Right, rect.Top),
                             Point(rect.Right, rect.Bottom), Point(rect.Left, rect.Bottom)};
    for (int i = 0; i < 4; ++i) corners[i] = RotatePoint(plain[i], centre, sine, cosine);
}

void CornersBounds(const TPoint (&corners)[4], TRect& bounds) {
    bounds = Rect(corners[0].X, corners[0].Y, corners[0].X, corners[0].Y);
    for (const TPoint& p : corners) {
        bounds.Left = RotMin(bounds.Left, p.X);
        bounds.Top = RotMin(bounds.Top, p.Y);
        bounds.Right = RotMax(bounds.Right, p.X);
        bounds.Bottom = RotMax(bounds.Bottom, p.Y);
    }
}

void WaveImg(TBitmap* bitmap, int32_t amplitude, int32_t frequency, bool vertical, TColor fillColor) {
    ConvertTo24(bitmap);
    TBitmap copy;
    copy.Assign(bitmap);
    PaintWithFill(bitmap, fillColor);
    const int height = copy.Height();
    const int width = copy.Width();
    if (width <= 0 || height <= 0) return;

    // The displacement depends only on the column (vertical) or the row; a displacement
    // beyond the picture lands on the edge all the same, so it is first cut to the picture.
    const int lines = vertical ? width : height;
    const int limit = vertical ? height : width;
    std::vector<int32_t> offset(size_t(lines), 0);
    for (int i = 0; i < lines; ++i) {
        const int64_t shift = Round(std::sin(Extended(i) * PiDiv180 * frequency) * amplitude);
        offset[i] = int32_t(std::clamp<int64_t>(shift, -limit, limit));
    }

    const std::vector<uint8_t*> in = RowTable(&copy);
    const std::vector<uint8_t*> out = RowTable(bitmap);
    for (int y = 0; y < height; ++y) {
        uint8_t* source = in[y];
        for (int x = 0; x < width; ++x, source += BytesPerPixel) {
            if (vertical) {
                const int target = WaveMin(WaveMax(y + offset[x], 0), height - 1);
                CopyPixel(PixelAt(out[target], x), source);
            } else {
                const int target = WaveMin(WaveMax(x + offset[y], 0), width - 1);
                CopyPixel(PixelAt(out[y], target), source);
            }
        }
    }
}

void SkewImg(TBitmap* bitmap, TColor fillColor, double horizontalAngle, double verticalAngle) {
    const int32_t width = bitmap->Width();
    const int32_t height = bitmap->Height();
    // Both new sizes are known before the bitmap is touched.
    double horizontal = 0, vertical = 0;
    int32_t newWidth = width, newHeight = height;
    if (horizontalAngle != 0) {
        horizontal = double(TanOf(horizontalAngle * PiDiv180));
        newWidth += ShearGrowth(width, height, horizontal);
    }
    if (verticalAngle != 0) {
        vertical = double(TanOf(verticalAngle * PiDiv180));
        newHeight += ShearGrowth(height, newWidth, vertical);
    }

    ConvertTo24(bitmap);
    if (horizontalAngle == 0 && verticalAngle == 0) return;
    TBitmap copy;
    WorkingCopy(bitmap, copy, newWidth, newHeight);
    PaintWithFill(bitmap, fillColor);
    if (width <= 0 || height <= 0) return;

    // Both shears in one pass: row y of the picture moves right by rowShift[y] (the first
    // shear), then each column x of that result moves down by columnShift[x] (the second).
    // Whatever the first shear left to the fill colour lands on fill colour again.
    std::vector<int64_t> rowShift(size_t(height), 0);
    if (horizontalAngle != 0)
        for (int y = 0; y < height; ++y) rowShift[y] = ShearShift(y, height, horizontal);
    std::vector<int64_t> columnShift(size_t(newWidth), 0);
    if (verticalAngle != 0)
        for (int x = 0; x < newWidth; ++x) columnShift[x] = ShearShift(x, newWidth, vertical);

    const std::vector<uint8_t*> in = RowTable(&copy);
    const std::vector<uint8_t*> out = RowTable(bitmap);
    for (int y = 0; y < height; ++y) {
        const int64_t first = rowShift[y];
        if (verticalAngle == 0) {
            std::memcpy(PixelAt(out[y], first), in[y], size_t(width) * BytesPerPixel);
            continue;
        }
        const uint8_t* source = in[y];
        for (int64_t x = first; x < first + width; ++x, source += BytesPerPixel)
            CopyPixel(PixelAt(out[y + columnShift[x]], x), source);
    }
}

void RotateFree(TBitmap* bitmap, TBitmap* copy, TColor fillColor, double angle) {
    const int sourceWidth = copy->Width();
    const int sourceHeight = copy->Height();
    double sine, cosine;
    SinCosOf(sine, cosine, double(-Extended(angle) * Pi / 180));
    const TRect bounds = FreeBounds(sourceWidth, sourceHeight, angle);
    Reshape(bitmap, bounds.Width(), bounds.Height());
    if (sourceWidth <= 0 || sourceHeight <= 0 || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
        PaintWithFill(bitmap, fillColor);
        return;
    }
    const std::vector<uint8_t> fill = FillRow(fillColor, bitmap->Width());
    const std::vector<uint8_t*> out = RowTable(bitmap);
    routines::PrefaultRows(out, fill.size());
    FreeTurn(copy, sine, cosine, bounds, fill).Draw(out);
}

void RotateBmp(TBitmap* bitmap, TColor fillColor, double angle) {
    if (!std::isfinite(angle)) routines::RaiseRoutineError("The rotation angle is not a number");
    ConvertTo24(bitmap);
    const bool whole = angle == std::trunc(angle) && std::fabs(angle) <= std::numeric_limits<int32_t>::max();
    if (whole) {
        switch (int32_t(angle)) {
            case 0:
            case 360:
            case 720:
            case -360:
                return;
            case 90:
            case 270:
                QuarterTurn(bitmap, angle == 90);
                return;
            case 180:
                HalfTurn(bitmap);
                return;
            default:
                break;
        }
    }
    const TRect bounds = FreeBounds(bitmap->Width(), bitmap->Height(), angle);
    TBitmap copy;
    WorkingCopy(bitmap, copy, bounds.Width(), bounds.Height());
    RotateFree(bitmap, &copy, fillColor, angle);
}

bool ResizeBmp(TBitmap* bitmap, int32_t newWidth, int32_t newHeight) {
    if (newWidth <= 0 || newHeight <= 0) return false;
    try {
        TBitmap resized;
        resized.SetWidth(newWidth);
        resized.SetHeight(newHeight);
        resized.Canvas()->StretchDraw(Rect(0, 0, newWidth, newHeight), bitmap);
        bitmap->TakeOver(&resized);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace glim
