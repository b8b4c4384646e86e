// Small helpers for the graphics tests: bitmaps of a given format filled from colour grids.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/gdi.h"

namespace glim::test {

using Grid = std::vector<std::vector<COLORREF>>;  // rows of colours, top row first

// A bitmap of the format whose pixels are the grid's colours (nearest entries on palettes).
inline void FillBitmap(TBitmap& b, TPixelFormat format, const Grid& grid) {
    b.SetPixelFormat(format);
    b.SetSize(static_cast<int>(grid[0].size()), static_cast<int>(grid.size()));
    for (size_t y = 0; y < grid.size(); ++y)
        for (size_t x = 0; x < grid[y].size(); ++x)
            b.Canvas()->SetPixels(static_cast<int>(x), static_cast<int>(y), static_cast<TColor>(grid[y][x]));
}

inline Grid ReadGrid(TBitmap& b) {
    Grid g(static_cast<size_t>(b.Height()), std::vector<COLORREF>(static_cast<size_t>(b.Width())));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) g[y][x] = static_cast<COLORREF>(b.Canvas()->Pixels(x, y));
    return g;
}

inline Grid Solid(int w, int h, COLORREF c) {
    return Grid(static_cast<size_t>(h), std::vector<COLORREF>(static_cast<size_t>(w), c));
}

// A palette handle holding the entries (at most 256).
inline HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
    TMaxLogPalette lp;
    lp.palNumEntries = static_cast<uint16_t>(entries.size());
    std::copy(entries.begin(), entries.end(), lp.palPalEntry);
    return CreatePalette(&lp);
}

// A monochrome bitmap handle from rows of '0'/'1'.
inline HBITMAP MonoFromText(const std::vector<std::string>& rows) {
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    const int stride = ((w + 15) / 16) * 2;
    std::vector<uint8_t> bits(static_cast<size_t>(stride * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rows[y][x] == '1') bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return CreateBitmap(w, h, 1, 1, bits.data());
}

// A memory DC with a bitmap selected; restores and deletes both.
class SelectedDC {
public:
    explicit SelectedDC(HBITMAP bitmap, bool own = true) : bitmap_(bitmap), own_(own) {
        dc_ = CreateCompatibleDC(0);
        old_ = SelectObject(dc_, bitmap);
    }
    ~SelectedDC() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        if (own_) DeleteObject(bitmap_);
    }
    SelectedDC(const SelectedDC&) = delete;
    SelectedDC& operator=(const SelectedDC&) = delete;
    HDC dc() const { return dc_; }

    std::vector<std::string> MonoText(int w, int h) const {
        std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '?'));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) rows[y][x] = GetPixel(dc_, x, y) == 0 ? '0' : '1';
        return rows;
    }

private:
    HBITMAP bitmap_;
    bool own_;
    HDC dc_ = 0;
    HGDIOBJ old_ = 0;
};

}  // namespace glim::test
