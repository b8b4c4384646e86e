// Geometric transforms: waves, skew, rotation, resizing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "viewer/image_routines.h"
#include "viewer/routine_rows.h"

namespace glim {

using routines::BytesPerPixel;
using routines::ConvertTo24;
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
    PaintWithFill(bitmap, fillColor);
    if (sourceWidth <= 0 || sourceHeight <= 0) return;

    // Inverse mapping from each new pixel's corner coordinates to the nearest source pixel.
    // Along a row both source coordinates are monotonic in x (every step of their arithmetic
    // rounds monotonically), so the pixels that find a source form one run, found by halving
    // with the very same arithmetic; the rest keep the fill colour.
    const std::vector<uint8_t*> in = RowTable(copy);
    const std::vector<uint8_t*> out = RowTable(bitmap);
    const int newWidth = bitmap->Width();
    for (int y = 0; y < int(out.size()); ++y) {
        const Extended yy = Extended(bounds.Top) + y;
        const Extended yySine = yy * sine, yyCosine = yy * cosine;  // the row's own products
        const auto sourceX = [&](int x) { return RoundCoordinate((Extended(bounds.Left) + x) * cosine - yySine); };
        const auto sourceY = [&](int x) { return RoundCoordinate((Extended(bounds.Left) + x) * sine + yyCosine); };
        const InsideRun across = FindInsideRun(sourceX, newWidth, sourceWidth, cosine >= 0);
        const InsideRun down = FindInsideRun(sourceY, newWidth, sourceHeight, sine >= 0);
        const int first = std::max(across.first, down.first), last = std::min(across.last, down.last);
        uint8_t* dest = PixelAt(out[y], first);
        for (int x = first; x < last; ++x, dest += BytesPerPixel) {
            const int64_t sx = sourceX(x);
            const int64_t sy = sourceY(x);
            if (sx >= 0 && sx < sourceWidth && sy >= 0 && sy < sourceHeight) CopyPixel(dest, PixelAt(in[sy], sx));
        }
    }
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
