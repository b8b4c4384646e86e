// Colour lookups: one RGB colour to the index of a target palette, giving back the palette
// colour chosen. Their index layouts match the fixed palettes (palettes.h).
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/gdi.h"

namespace glim {

class TColorLookup {
public:
    // Every lookup takes a palette; only the slow lookup reads it.
    explicit TColorLookup(HPALETTE) {}
    virtual ~TColorLookup() = default;
    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    // The index for the colour; R, G, B receive the chosen palette colour.
    virtual uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) = 0;
    // The index of each of Count pixels of a 24-bit row (blue, green, red a pixel), as MapColor
    // gives it, into Indexes.
    virtual void MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count);
    // The number of colours mapped to; 0 when there is nothing to map to.
    int TargetColors() const { return targetColors_; }

protected:
    int targetColors_ = 0;
};

// The nearest of the palette's first 256 entries by squared RGB distance, the lowest index on
// ties (the platform's nearest-entry rule). The entries are copied at construction; the
// palette stays the caller's. Mapping with a palette without entries raises GIFException
// "Color table is empty".
class TSlowColorLookup : public TColorLookup {
public:
    explicit TSlowColorLookup(HPALETTE Palette);
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
    void MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count) override;

    HPALETTE SourcePalette() const { return sourcePalette_; }

private:
    // The colour space is cut into cubes of kCellSize levels a side. A cube's candidates are
    // the entries that can be nearest to some colour in it, ordered by their least distance
    // to the cube; they are found the first time a colour of that cube is mapped.
    static constexpr int kCellBits = 5;
    static constexpr int kCellSize = 256 >> kCellBits;
    static constexpr int kCellColors = kCellSize * kCellSize * kCellSize;
    struct TCandidate {
        int32_t nearest;  // squared distance to the nearest point of the cube
        uint8_t index;
    };
    // The answers for the colours of a cube with more than one candidate, each one found the
    // first time its colour is mapped: index[c] is valid when bit c of known is set. Only the
    // cubes a picture reaches get one (576 bytes; 18 MB if every cube had more than one).
    struct TAnswers {
        uint64_t known[kCellColors / 64];
        uint8_t index[kCellColors];
    };
    // A cube's state: kUnbuilt; 1 + index when it has only one candidate; kAnswered + the
    // place of its answers in answers_ otherwise.
    static constexpr uint32_t kUnbuilt = 0;
    static constexpr uint32_t kAnswered = 0x200;

    static unsigned ColorInCell(uint8_t Red, uint8_t Green, uint8_t Blue) {
        constexpr unsigned mask = kCellSize - 1, bits = 8 - kCellBits;
        return (Red & mask) << (2 * bits) | (Green & mask) << bits | (Blue & mask);
    }
    uint8_t IndexOf(uint8_t Red, uint8_t Green, uint8_t Blue) {
        const size_t cell = (size_t(Red >> (8 - kCellBits)) << (2 * kCellBits)) |
                            (size_t(Green >> (8 - kCellBits)) << kCellBits) | size_t(Blue >> (8 - kCellBits));
        const uint32_t state = cellState_[cell];
        if (state - 1 < 256) return static_cast<uint8_t>(state - 1);
        if (state >= kAnswered) {
            const TAnswers& a = answers_[state - kAnswered];
            const unsigned c = ColorInCell(Red, Green, Blue);
            if (a.known[c / 64] >> (c % 64) & 1) return a.index[c];
        }
        return Answer(cell, Red, Green, Blue);
    }
    // The index in a cube that is not built yet or has more than one candidate.
    uint8_t Answer(size_t Cell, uint8_t Red, uint8_t Green, uint8_t Blue);
    // The cube's candidates: pool_[cellStart_[cell] .. + cellCount_[cell]].
    void BuildCell(size_t Cell, int Red, int Green, int Blue);

    HPALETTE sourcePalette_;
    std::vector<PALETTEENTRY> entryCopy_;
    std::vector<uint32_t> cellState_;
    std::vector<uint32_t> cellStart_;
    std::vector<uint16_t> cellCount_;
    std::vector<TCandidate> pool_;
    std::vector<TAnswers> answers_;
};

// The 6 x 6 x 6 cube: level (component + 3) div 51 per channel, index 36r + 6g + b, colour
// 51 x level.
class TNetscapeColorLookup : public TColorLookup {
public:
    explicit TNetscapeColorLookup(HPALETTE Palette = 0);
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
    void MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count) override;
};

// 256 greys: y = (77 R + 150 G + 29 B) shr 8 is the index and the colour.
class TGrayScaleLookup : public TColorLookup {
public:
    explicit TGrayScaleLookup(HPALETTE Palette = 0);
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
    void MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count) override;
};

// Black (0) or white (1): white when 77 R + 150 G + 29 B is above 32512.
class TMonochromeLookup : public TColorLookup {
public:
    explicit TMonochromeLookup(HPALETTE Palette = 0);
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
    void MapRow(const uint8_t* Pixels, uint8_t* Indexes, int Count) override;
};

}  // namespace glim
