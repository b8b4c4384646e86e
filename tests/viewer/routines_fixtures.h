// Small pictures for the image routine tests: built and read through 24-bit rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/threads.h"
#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "graphics/gdi.h"
#include "viewer/image_routines.h"

namespace glim::testing {

using Picture = std::vector<std::vector<TColor>>;  // rows of colours, top to bottom

inline TColor Grey(int v) { return RGB(uint8_t(v), uint8_t(v), uint8_t(v)); }

// A 24-bit bitmap whose pixel (x, y) is colour(x, y).
inline std::unique_ptr<TBitmap> MakeBitmap(int width, int height, const std::function<TColor(int, int)>& colour) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const TColor c = colour(x, y);
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    return bitmap;
}

inline std::unique_ptr<TBitmap> MakeBitmap(const Picture& rows) {
    return MakeBitmap(rows.empty() ? 0 : int(rows[0].size()), int(rows.size()),
                      [&](int x, int y) { return rows[y][x]; });
}

inline std::unique_ptr<TBitmap> Solid(int width, int height, TColor colour) {
    return MakeBitmap(width, height, [=](int, int) { return colour; });
}

// An 8-bit bitmap with a grey colour table (index i is grey i) whose pixel (x, y) is
// index(x, y).
inline std::unique_ptr<TBitmap> MakeGreyBitmap8(int width, int height, const std::function<int(int, int)>& index) {
    TMaxLogPalette log;
    log.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) log.palPalEntry[i] = PALETTEENTRY{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    const HPALETTE palette = CreatePalette(&log);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf8bit);
    bitmap->SetSize(width, height);
    bitmap->SetPalette(palette);
    DeleteObject(palette);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) row[x] = uint8_t(index(x, y));
    }
    return bitmap;
}

// The colour of (x, y) of a 24-bit bitmap.
inline TColor PixelOf(TBitmap& bitmap, int x, int y) {
    const uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return RGB(p[2], p[1], p[0]);
}

inline Picture PixelsOf(TBitmap& bitmap) {
    Picture rows(size_t(bitmap.Height()), std::vector<TColor>(size_t(bitmap.Width())));
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) rows[y][x] = PixelOf(bitmap, x, y);
    return rows;
}

// The bytes of every row of any pixel format, padding excluded.
inline std::vector<uint8_t> RawRows(TBitmap& bitmap) {
    const int bits = PixelFormatBits(bitmap.PixelFormat());
    const size_t rowBytes = (size_t(bitmap.Width()) * bits + 7) / 8;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    return bytes;
}

// Installs a scripted random source for the life of the object.
class ScriptedRandom {
public:
    explicit ScriptedRandom(std::vector<int> values) : source_(std::move(values)) { SetRandomSource(&source_); }
    ~ScriptedRandom() { SetRandomSource(nullptr); }
    TScriptedRandom& operator*() { return source_; }
    TScriptedRandom* operator->() { return &source_; }

private:
    TScriptedRandom source_;
};

}  // namespace glim::testing
