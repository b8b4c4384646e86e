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

    HPALETTE SourcePalette() const { return sourcePalette_; }

private:
    // The colour space is cut into cubes of kCellSize levels a side. A cube's candidates are
    // the entries that can be nearest to some colour in it, ordered by their least distance
    // to the cube; they are found the first time a colour of that cube is mapped.
    static constexpr int kCellBits = 5;
    static constexpr int kCellSize = 256 >> kCellBits;
    struct TCandidate {
        int32_t nearest;  // squared distance to the nearest point of the cube
        uint8_t index;
    };
    // The cube's candidates: pool_[cellStart_[cell] .. + cellCount_[cell]].
    void BuildCell(size_t Cell, int Red, int Green, int Blue);

    HPALETTE sourcePalette_;
    std::vector<PALETTEENTRY> entryCopy_;
    std::vector<uint32_t> cellStart_;
    std::vector<uint16_t> cellCount_;  // 0xFFFF: not built yet
    std::vector<TCandidate> pool_;
    // Answers found before, by colour: key + 1 (0: empty) and index. Neighbouring pixels of a
    // picture repeat their colours often.
    static constexpr int kCacheBits = 16;
    std::vector<uint32_t> cacheKeys_;
    std::vector<uint8_t> cacheIndexes_;
};

// The 6 x 6 x 6 cube: level (component + 3) div 51 per channel, index 36r + 6g + b, colour
// 51 x level.
class TNetscapeColorLookup : public TColorLookup {
public:
    explicit TNetscapeColorLookup(HPALETTE Palette = 0);
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

// 256 greys: y = (77 R + 150 G + 29 B) shr 8 is the index and the colour.
class TGrayScaleLookup : public TColorLookup {
public:
    explicit TGrayScaleLookup(HPALETTE Palette = 0);
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

// Black (0) or white (1): white when 77 R + 150 G + 29 B is above 32512.
class TMonochromeLookup : public TColorLookup {
public:
    explicit TMonochromeLookup(HPALETTE Palette = 0);
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

}  // namespace glim
