// Gamma tables: what a gAMA value does to 8-bit samples on reading and writing.
#pragma once

#include <cstdint>

namespace glim {

struct TGammaTables {
    uint8_t Read[256];   // file sample -> bitmap value
    uint8_t Write[256];  // bitmap value -> file sample
};

// Builds both tables from the gamma value times 100000, for a display gamma of 2.2:
// Read[i] = round(255 * (i / 255) ^ (1 / (gamma * 2.2))), halves to even; Write[v] is the
// largest i with Read[i] = v, or for a value no i reaches the i whose Read value is
// nearest. A gamma of 0 raises EZeroDivide (as CheckGamma does).
void BuildGammaTables(uint32_t RawGamma, TGammaTables& Tables);

// Raises EZeroDivide for a gamma of 0, the one value no tables can be built from.
void CheckGamma(uint32_t RawGamma);

}  // namespace glim
