#include "gif/color_lookup.h"

#include <algorithm>
#include <numeric>

#include "gif/gif_items.h"

namespace glim {

namespace {

constexpr int kCacheBits = 15;

inline uint32_t CacheSlot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kCacheBits); }

// Channel level of the cube for every component value.
struct CubeLevels {
    uint8_t level[256];
    constexpr CubeLevels() : level() {
        for (int c = 0; c < 256; ++c) level[c] = static_cast<uint8_t>((c + 3) / 51);
    }
};
constexpr CubeLevels kCube;

}  // namespace

// ---- slow lookup -------------------------------------------------------------------------------

TSlowColorLookup::TSlowColorLookup(HPALETTE Palette) : TColorLookup(Palette), sourcePalette_(Palette) {
    const unsigned count = GetPaletteEntries(Palette, 0, 256, nullptr);
    if (count == 0) return;
    // Only the first 256 entries can be named by an index byte.
    entryCopy_.resize(std::min(count, 256u));
    targetColors_ = static_cast<int>(
        GetPaletteEntries(Palette, 0, static_cast<unsigned>(entryCopy_.size()), entryCopy_.data()));
    entryCopy_.resize(static_cast<size_t>(targetColors_));
    if (targetColors_ == 0) return;

    byGreen_.resize(entryCopy_.size());
    std::iota(byGreen_.begin(), byGreen_.end(), uint8_t(0));
    std::stable_sort(byGreen_.begin(), byGreen_.end(),
                     [&](uint8_t a, uint8_t b) { return entryCopy_[a].peGreen < entryCopy_[b].peGreen; });
    greens_.resize(byGreen_.size());
    for (size_t k = 0; k < byGreen_.size(); ++k) greens_[k] = entryCopy_[byGreen_[k]].peGreen;
    cacheKeys_.assign(size_t(1) << kCacheBits, 0);
    cacheIndexes_.assign(size_t(1) << kCacheBits, 0);
}

int TSlowColorLookup::Search(int Red, int Green, int Blue) const {
    int best = -1;
    int bestDistance = 0x7FFFFFFF;
    auto consider = [&](int index) {
        const PALETTEENTRY& e = entryCopy_[static_cast<size_t>(index)];
        const int dr = e.peRed - Red, dg = e.peGreen - Green, db = e.peBlue - Blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance || (d == bestDistance && index < best)) {
            bestDistance = d;
            best = index;
        }
    };
    const int n = static_cast<int>(greens_.size());
    const int start = static_cast<int>(std::lower_bound(greens_.begin(), greens_.end(), Green) - greens_.begin());
    // Entries whose green alone is farther than the best distance cannot win; at the same
    // distance they may still win by a lower index, so the walk stops only past it.
    for (int k = start; k < n; ++k) {
        const int dg = greens_[static_cast<size_t>(k)] - Green;
        if (dg * dg > bestDistance) break;
        consider(byGreen_[static_cast<size_t>(k)]);
    }
    for (int k = start - 1; k >= 0; --k) {
        const int dg = Green - greens_[static_cast<size_t>(k)];
        if (dg * dg > bestDistance) break;
        consider(byGreen_[static_cast<size_t>(k)]);
    }
    return best;
}

uint8_t TSlowColorLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
    if (targetColors_ == 0) RaiseGIFError("Color table is empty");
    const uint32_t key = (uint32_t(Red) << 16) | (uint32_t(Green) << 8) | Blue;
    const uint32_t slot = CacheSlot(key);
    uint8_t index;
    if (cacheKeys_[slot] == key + 1) {
        index = cacheIndexes_[slot];
    } else {
        index = static_cast<uint8_t>(Search(Red, Green, Blue));
        cacheKeys_[slot] = key + 1;
        cacheIndexes_[slot] = index;
    }
    const PALETTEENTRY& e = entryCopy_[index];
    R = e.peRed;
    G = e.peGreen;
    B = e.peBlue;
    return index;
}

// ---- arithmetic lookups ----------------------------------------------------------------------

TNetscapeColorLookup::TNetscapeColorLookup(HPALETTE Palette) : TColorLookup(Palette) { targetColors_ = 216; }

uint8_t TNetscapeColorLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                       uint8_t& B) {
    const uint8_t r = kCube.level[Red], g = kCube.level[Green], b = kCube.level[Blue];
    R = static_cast<uint8_t>(51 * r);
    G = static_cast<uint8_t>(51 * g);
    B = static_cast<uint8_t>(51 * b);
    return static_cast<uint8_t>(36 * r + 6 * g + b);
}

TGrayScaleLookup::TGrayScaleLookup(HPALETTE Palette) : TColorLookup(Palette) { targetColors_ = 256; }

uint8_t TGrayScaleLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
    const uint8_t y = static_cast<uint8_t>((77 * Red + 150 * Green + 29 * Blue) >> 8);
    R = G = B = y;
    return y;
}

TMonochromeLookup::TMonochromeLookup(HPALETTE Palette) : TColorLookup(Palette) { targetColors_ = 2; }

uint8_t TMonochromeLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                    uint8_t& B) {
    const bool white = 77 * Red + 150 * Green + 29 * Blue > 32512;
    R = G = B = white ? 255 : 0;
    return white ? 1 : 0;
}

}  // namespace glim
