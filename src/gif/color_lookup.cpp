/*
 * Maps RGB colours to palette indexes, either by searching a real palette or by arithmetic on a
 * fixed one. The searching lookup splits the colour space into small cubes: IndexOf reads a
 * finished answer, and Answer fills in what is missing, calling BuildCell on the first visit to a
 * cube to keep only the entries that can win there. These tables grow with use, so mapping changes
 * the object, and threads that share one lookup need a lock. In the arithmetic lookups MapColor
 * and MapRow apply the same formula, so a change to one belongs in both.
 */
#include "gif/color_lookup.h"

#include <algorithm>
#include <array>

#include "gif/gif_items.h"

namespace glim {

namespace {

// Channel level of the cube for every component value.
struct CubeLevels {
    uint8_t level[256];
    constexpr CubeLevels() : level() {
        // Levels change three below each multiple of 51: 47 gives 0, 48 gives 1, 251 gives 4 and
        // 252 gives 5.
        for (int c = 0; c < 256; ++c) level[c] = static_cast<uint8_t>((c + 3) / 51);
    }
};
constexpr CubeLevels kCube;

// Squared distances along one axis from value v to the span lo .. hi: the nearest and the
// farthest point.
inline int NearSquare(int v, int lo, int hi) {
    // Inside the span the distance is 0; for the span 16 .. 23, v = 10 gives 6 * 6 = 36.
    const int d = v < lo ? lo - v : v > hi ? v - hi : 0;
    return d * d;
}
inline int FarSquare(int v, int lo, int hi) {
    // The farther end decides: for the span 16 .. 23, v = 10 gives 13 * 13 = 169.
    const int d = std::max(v - lo, hi - v);
    return d * d;
}

}  // namespace

void TColorLookup::MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count) {
    uint8_t r, g, b;
    // Pixels hold blue first, so the components are passed in reverse; the colours given back are
    // dropped.
    for (int x = 0; x < Count; ++x, Pixels += 3) Indexes[x] = MapColor(Pixels[2], Pixels[1], Pixels[0], r, g, b);
}

// ---- slow lookup -------------------------------------------------------------------------------

TSlowColorLookup::TSlowColorLookup(HPALETTE Palette) : TColorLookup(Palette), sourcePalette_(Palette) {
    // Without a buffer the call only tells the number of entries. A palette with none leaves
    // targetColors_ at 0 and the cube tables empty, so mapping must test targetColors_ before it
    // calls IndexOf.
    const unsigned count = GetPaletteEntries(Palette, 0, 256, nullptr);
    if (count == 0) return;
    // Only the first 256 entries can be named by an index byte.
    entryCopy_.resize(std::min(count, 256u));
    targetColors_ = static_cast<int>(
        GetPaletteEntries(Palette, 0, static_cast<unsigned>(entryCopy_.size()), entryCopy_.data()));
    entryCopy_.resize(static_cast<size_t>(targetColors_));
    const size_t cells = size_t(1) << (3 * kCellBits);
    cellState_.assign(cells, kUnbuilt);
    cellStart_.assign(cells, 0);
    cellCount_.assign(cells, 0);
}

void TSlowColorLookup::BuildCell(size_t Cell, int Red, int Green, int Blue) {
    // The cube around the colour, with both ends included: red 100 gives 96 .. 103.
    const int lo[3] = {Red / kCellSize * kCellSize, Green / kCellSize * kCellSize, Blue / kCellSize * kCellSize};
    const int hi[3] = {lo[0] + kCellSize - 1, lo[1] + kCellSize - 1, lo[2] + kCellSize - 1};
    auto components = [&](size_t i) {
        const PALETTEENTRY& e = entryCopy_[i];
        return std::array<int, 3>{e.peRed, e.peGreen, e.peBlue};
    };
    auto distance = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
        return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    };
    // The entry nearest to the cube's middle.
    const std::array<int, 3> middle{lo[0] + kCellSize / 2, lo[1] + kCellSize / 2, lo[2] + kCellSize / 2};
    size_t f = 0;
    for (size_t i = 1; i < entryCopy_.size(); ++i)
        if (distance(components(i), middle) < distance(components(f), middle)) f = i;
    const std::array<int, 3> fc = components(f);
    // Every colour of the cube lies within `reach` of f.
    int reach = 0;
    for (int k = 0; k < 3; ++k) reach += FarSquare(fc[k], lo[k], hi[k]);
    // All cubes share pool_. This cube's run begins at the present end, kept as an offset because
    // growth can move the storage.
    const size_t start = pool_.size();
    for (size_t i = 0; i < entryCopy_.size(); ++i) {
        const std::array<int, 3> ec = components(i);
        int nearest = 0;
        for (int k = 0; k < 3; ++k) nearest += NearSquare(ec[k], lo[k], hi[k]);
        // f itself is kept without a test, so a cube has at least one candidate.
        if (i != f) {
            // Farther than f from the whole cube: never the answer. Equal distances count
            // as farther only when f wins the tie by its lower index.
            if (nearest > reach) continue;
            // The difference of the squared distances to i and to f is linear over the
            // cube, least at the corner on f's side along each axis.
            std::array<int, 3> corner;
            for (int k = 0; k < 3; ++k) corner[k] = fc[k] > ec[k] ? lo[k] : hi[k];
            // On one axis with the cube at 96 .. 103, f at 100 and the entry at 120, the corner is
            // 103 and the margin is 17 * 17 - 3 * 3 = 280: f is nearer everywhere, so the entry is
            // dropped.
            const int margin = distance(corner, ec) - distance(corner, fc);
            if (margin > 0 || (margin == 0 && f < i)) continue;
        }
        pool_.push_back(TCandidate{nearest, static_cast<uint8_t>(i)});
    }
    // Only the new run is sorted; the runs of other cubes must stay where cellStart_ says. The run
    // was filled in index order, and the stable sort keeps that order among equal distances.
    std::stable_sort(pool_.begin() + static_cast<ptrdiff_t>(start), pool_.end(),
                     [](const TCandidate& a, const TCandidate& b) { return a.nearest < b.nearest; });
    cellStart_[Cell] = static_cast<uint32_t>(start);
    cellCount_[Cell] = static_cast<uint16_t>(pool_.size() - start);
    if (cellCount_[Cell] == 1) {
        // One candidate needs no distances later. The values 1 .. 256 stay apart from kUnbuilt and
        // below kAnswered.
        cellState_[Cell] = 1 + uint32_t(pool_[start].index);
    } else {
        // The place is worked out before the append, so it names the new block, whose known bits
        // start at zero.
        cellState_[Cell] = kAnswered + static_cast<uint32_t>(answers_.size());
        answers_.emplace_back();
    }
}

// Reached from IndexOf when the cube is unbuilt or this colour has no answer yet. A fresh cube
// with one candidate answers from its state; otherwise the candidates are searched and the result
// is stored, so IndexOf finds it the next time.
uint8_t TSlowColorLookup::Answer(size_t Cell, uint8_t Red, uint8_t Green, uint8_t Blue) {
    if (cellState_[Cell] == kUnbuilt) {
        BuildCell(Cell, Red, Green, Blue);
        if (cellState_[Cell] < kAnswered) return static_cast<uint8_t>(cellState_[Cell] - 1);
    }
    const TCandidate* c = pool_.data() + cellStart_[Cell];
    const TCandidate* end = c + cellCount_[Cell];
    int best = c->index;
    int bestDistance = 0x7FFFFFFF;
    // Candidates come nearest first: once one cannot come closer than the best, none can.
    for (; c != end && c->nearest <= bestDistance; ++c) {
        const PALETTEENTRY& e = entryCopy_[c->index];
        const int dr = e.peRed - Red, dg = e.peGreen - Green, db = e.peBlue - Blue;
        const int d = dr * dr + dg * dg + db * db;
        // The loop goes on at equality because a later candidate at the same distance can still
        // win by its lower index.
        if (d < bestDistance || (d == bestDistance && c->index < best)) {
            bestDistance = d;
            best = c->index;
        }
    }
    TAnswers& a = answers_[cellState_[Cell] - kAnswered];
    // Colour (100, 50, 200) has the low bits 4, 2 and 0, so k is 4 * 64 + 2 * 8 + 0 = 272: bit 16
    // of word 4.
    const unsigned k = ColorInCell(Red, Green, Blue);
    a.known[k / 64] |= uint64_t(1) << (k % 64);
    a.index[k] = static_cast<uint8_t>(best);
    return static_cast<uint8_t>(best);
}

uint8_t TSlowColorLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
    if (targetColors_ == 0) RaiseGIFError(SGIFEmptyColorTable);
    const uint8_t index = IndexOf(Red, Green, Blue);
    const PALETTEENTRY& e = entryCopy_[index];
    R = e.peRed;
    G = e.peGreen;
    B = e.peBlue;
    return index;
}

void TSlowColorLookup::MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count) {
    // Tested once for the whole row; a row without pixels passes even when there are no colours.
    if (Count > 0 && targetColors_ == 0) RaiseGIFError(SGIFEmptyColorTable);
    for (int x = 0; x < Count; ++x, Pixels += 3) Indexes[x] = IndexOf(Pixels[2], Pixels[1], Pixels[0]);
}

// ---- arithmetic lookups ----------------------------------------------------------------------

namespace {

inline uint8_t Luma(uint8_t Red, uint8_t Green, uint8_t Blue) {
    // The weights add up to 256, so white stays 255 and the result fits a byte; pure red gives
    // 19635 >> 8 = 76.
    return static_cast<uint8_t>((77 * Red + 150 * Green + 29 * Blue) >> 8);
}
// The limit is 127 * 256, compared without a shift: grey 127 gives exactly 32512 and is black,
// grey 128 gives 32768 and is white.
inline bool IsWhite(uint8_t Red, uint8_t Green, uint8_t Blue) { return 77 * Red + 150 * Green + 29 * Blue > 32512; }

}  // namespace

TNetscapeColorLookup::TNetscapeColorLookup(HPALETTE Palette) : TColorLookup(Palette) { targetColors_ = 216; }

uint8_t TNetscapeColorLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                       uint8_t& B) {
    // (100, 200, 255) gives levels 2, 3 and 5, so the colour is (102, 153, 255) and the index 72 +
    // 18 + 5 = 95. The highest index is 215.
    const uint8_t r = kCube.level[Red], g = kCube.level[Green], b = kCube.level[Blue];
    R = static_cast<uint8_t>(51 * r);
    G = static_cast<uint8_t>(51 * g);
    B = static_cast<uint8_t>(51 * b);
    return static_cast<uint8_t>(36 * r + 6 * g + b);
}

void TNetscapeColorLookup::MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count) {
    for (int x = 0; x < Count; ++x, Pixels += 3)
        Indexes[x] = static_cast<uint8_t>(36 * kCube.level[Pixels[2]] + 6 * kCube.level[Pixels[1]] + kCube.level[Pixels[0]]);
}

TGrayScaleLookup::TGrayScaleLookup(HPALETTE Palette) : TColorLookup(Palette) { targetColors_ = 256; }

uint8_t TGrayScaleLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
    R = G = B = Luma(Red, Green, Blue);
    return R;
}

void TGrayScaleLookup::MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count) {
    for (int x = 0; x < Count; ++x, Pixels += 3) Indexes[x] = Luma(Pixels[2], Pixels[1], Pixels[0]);
}

TMonochromeLookup::TMonochromeLookup(HPALETTE Palette) : TColorLookup(Palette) { targetColors_ = 2; }

uint8_t TMonochromeLookup::MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                    uint8_t& B) {
    const bool white = IsWhite(Red, Green, Blue);
    R = G = B = white ? 255 : 0;
    return white ? 1 : 0;
}

void TMonochromeLookup::MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count) {
    for (int x = 0; x < Count; ++x, Pixels += 3) Indexes[x] = IsWhite(Pixels[2], Pixels[1], Pixels[0]) ? 1 : 0;
}

}  // namespace glim
