/*
 * Converts unfiltered PNG rows into bitmap rows, for whole rows and for the passes of an
 * interlaced picture. Samples below 8 bits are handled as packed bits, and 2-bit ones are widened
 * to 4. Samples of 8 or 16 bits are placed byte by byte, with colour turned to blue, green, red
 * order. Both entry points write nothing for an invalid pair of depth and colour type, and the
 * caller must supply a Dest row wide enough for the decoded format.
 */
#include "png/rows.h"

#include <cstring>

#include "png/adam7.h"

namespace glim {

// Gives 0 for an invalid pair. A 2-bit grey row needs 4 bits a pixel and a 16-bit one 8, because
// only the high byte is kept.
int DecodedBitsPerPixel(uint8_t ColorType, uint8_t BitDepth) {
    if (!ValidDepthForColorType(BitDepth, ColorType)) return 0;
    if (ColorType == 2 || ColorType == 6) return 24;
    switch (BitDepth) {
        case 1:
            return 1;
        case 2:
        case 4:
            return 4;
        default:
            return 8;
    }
}

namespace {

// Count pixels of SrcStep bytes each into Dest, starting at column First and stepping by Step.
// Grey: one byte (the high byte of a 16-bit sample); colour: three, stored blue, green, red.
template <bool Colour, bool Mapped>
void PlaceSamples(uint8_t* Dest, const uint8_t* Src, uint64_t Count, uint64_t First, uint64_t Step, unsigned SrcStep,
                  unsigned SampleBytes, const uint8_t* Table) {
    auto map = [Table](uint8_t v) -> uint8_t {
        // Decided at compile time, so the unmapped forms never touch Table and may be given null.
        if constexpr (Mapped) return Table[v];
        return v;
    };
    if constexpr (Colour) {
        uint8_t* t = Dest + 3 * First;
        const uint64_t tStep = 3 * Step;
        // Offsets of green and blue within a pixel: 2 and 4 for 16-bit samples, 1 and 2 for 8-bit
        // ones. An alpha sample is not read; SrcStep passes over it.
        const unsigned g = SampleBytes;
        const unsigned b = 2 * SampleBytes;
        for (uint64_t k = 0; k < Count; ++k, Src += SrcStep, t += tStep) {
            const uint8_t red = Src[0];
            const uint8_t green = Src[g];
            const uint8_t blue = Src[b];
            t[0] = map(blue);
            t[1] = map(green);
            t[2] = map(red);
        }
    } else {
        // Only when both sides are contiguous is the row one block; a 16-bit or alpha source, or
        // an interlace pass, needs the loop.
        if (Step == 1 && SrcStep == 1) {
            std::memcpy(Dest + First, Src, Count);
            return;
        }
        uint8_t* t = Dest + First;
        for (uint64_t k = 0; k < Count; ++k, Src += SrcStep, t += Step) *t = *Src;
    }
}

void PlaceByteSamples(uint8_t* Dest, const uint8_t* Src, uint8_t ColorType, uint8_t BitDepth, uint64_t Count,
                      uint64_t First, uint64_t Step, const uint8_t* Table) {
    const unsigned sampleBytes = BitDepth / 8;
    const unsigned srcStep = SamplesPerPixel(ColorType) * sampleBytes;
    if (ColorType == 2 || ColorType == 6) {
        if (Table)
            PlaceSamples<true, true>(Dest, Src, Count, First, Step, srcStep, sampleBytes, Table);
        else
            PlaceSamples<true, false>(Dest, Src, Count, First, Step, srcStep, sampleBytes, nullptr);
    } else {
        // Single-byte pixels are stored as they are, even when the caller gave a table.
        PlaceSamples<false, false>(Dest, Src, Count, First, Step, srcStep, sampleBytes, nullptr);
    }
}

// Two 4-bit pixels 5v for each pair of 2-bit samples v, four samples a byte.
struct Widen2To4 {
    uint16_t pairs[256];
    Widen2To4() {
        for (int b = 0; b < 256; ++b) {
            const int v0 = (b >> 6) & 3, v1 = (b >> 4) & 3, v2 = (b >> 2) & 3, v3 = b & 3;
            const uint8_t hi = static_cast<uint8_t>((5 * v0) << 4 | (5 * v1));
            const uint8_t lo = static_cast<uint8_t>((5 * v2) << 4 | (5 * v3));
            // The left pair goes in the low byte, which a little-endian machine stores first.
            // Source byte 0x1B holds samples 0, 1, 2, 3 and yields the bytes 0x05, 0xAF.
            pairs[b] = static_cast<uint16_t>(hi | lo << 8);
        }
    }
};

void WidenFullRow2To4(const uint8_t* Src, uint8_t* Dest, uint32_t Width) {
    static const Widen2To4 table;
    const uint32_t whole = Width / 4;
    for (uint32_t i = 0; i < whole; ++i) std::memcpy(Dest + 2 * i, &table.pairs[Src[i]], 2);
    // The last one to three pixels are placed singly, so nothing is written past the row's last
    // pixel.
    if (Width % 4) PlacePackedPixels(Src + whole, Dest + 2 * whole, 2, 4, 0xFF, Width % 4);
}

}  // namespace

// Source samples are packed without gaps, while Mask picks the columns they go to, repeating every
// eight. With Mask 0x88, samples 0, 1, 2 go to columns 0, 4, 8. Scaling 2-bit sample 2 to 4 bits
// gives (2 * 15 * 2 + 3) / 6 = 10.
void PlacePackedPixels(const uint8_t* Src, uint8_t* Dest, int SrcBits, int DestBits, uint8_t Mask, uint32_t Width) {
    const unsigned srcMax = (1u << SrcBits) - 1;
    const unsigned destMax = (1u << DestBits) - 1;
    const unsigned perDest = 8 / DestBits;
    unsigned sample = 0;  // index of the next sample in Src
    for (uint32_t x = 0; x < Width; ++x) {
        if (!(Mask & (0x80 >> (x % 8)))) continue;
        const unsigned bit = sample * SrcBits;
        // The leftmost sample sits in the highest bits: 2-bit sample 5 starts at bit 10, so byte 1
        // is shifted right by 4.
        const unsigned v = (Src[bit / 8] >> (8 - SrcBits - bit % 8)) & srcMax;
        ++sample;
        // MulDiv rounding, halves away from zero; exact for the scalings used here.
        const unsigned scaled = (v * destMax * 2 + srcMax) / (2 * srcMax);
        const unsigned shift = 8 - DestBits * (1 + x % perDest);
        uint8_t& t = Dest[x / perDest];
        // Only this pixel's bits are replaced, which keeps the neighbours that earlier passes put
        // in the same byte.
        t = static_cast<uint8_t>((t & ~(destMax << shift)) | (scaled << shift));
    }
}

void CopyRow(uint8_t* Dest, const uint8_t* Src, uint8_t ColorType, uint8_t BitDepth, uint32_t Width,
             const uint8_t* Table) {
    if (!ValidDepthForColorType(BitDepth, ColorType)) return;
    if (BitDepth < 8) {
        if (BitDepth == 2)
            WidenFullRow2To4(Src, Dest, Width);
        else
            std::memcpy(Dest, Src, PNGRowBytes(Width, BitDepth, ColorType));
        return;
    }
    PlaceByteSamples(Dest, Src, ColorType, BitDepth, Width, 0, 1, Table);
}

void CopyPassRow(uint8_t* Dest, const uint8_t* Src, uint8_t ColorType, uint8_t BitDepth, int Pass, uint32_t Width,
                 const uint8_t* Table) {
    if (!ValidDepthForColorType(BitDepth, ColorType) || Pass < 1 || Pass > Adam7Passes) return;
    if (BitDepth < 8) {
        PlacePackedPixels(Src, Dest, BitDepth, BitDepth == 2 ? 4 : BitDepth, Adam7ColumnMask[Pass], Width);
        return;
    }
    // In pass 2, which starts at column 4 and steps by 8, colour pixels go to byte offsets 12, 36
    // and so on.
    PlaceByteSamples(Dest, Src, ColorType, BitDepth, Adam7PassWidth(Pass, Width), Adam7ColumnStart[Pass],
                     Adam7ColumnIncrement[Pass], Table);
}

}  // namespace glim
