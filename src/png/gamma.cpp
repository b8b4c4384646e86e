/*
 * Turns a stored gamma value into two 256-entry lookup tables, one for each direction. The forward
 * table is computed first, and the backward one is its inverse with the gaps filled by search.
 */
#include "png/gamma.h"

#include <cmath>
#include <cstdlib>

#include "base/exceptions.h"
#include "base/sysutils.h"

namespace glim {

void CheckGamma(uint32_t RawGamma) {
    if (RawGamma == 0) throw EZeroDivide(SZeroDivide);
}

void BuildGammaTables(uint32_t RawGamma, TGammaTables& Tables) {
    CheckGamma(RawGamma);
    const Extended g = Extended(RawGamma) / 100000;
    // For RawGamma 100000 the exponent is about 0.4545, so sample 128 reads as 186.
    const Extended e = 1 / (g * Extended(2.2L));
    bool reached[256] = {};
    for (int i = 0; i < 256; ++i) {
        const Extended v = powl(Extended(i) / 255, e) * 255;
        const int r = static_cast<int>(Round(v));
        const uint8_t value = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
        Tables.Read[i] = value;
        // Because i rises, a later sample overwrites an earlier one with the same value.
        Tables.Write[value] = static_cast<uint8_t>(i);
        reached[value] = true;
    }
    // Values no sample reaches get the sample whose value is nearest (the lower on a tie).
    for (int v = 0; v < 256; ++v) {
        if (reached[v]) continue;
        int best = 0;
        for (int i = 1; i < 256; ++i)
            if (std::abs(Tables.Read[i] - v) < std::abs(Tables.Read[best] - v)) best = i;
        Tables.Write[v] = static_cast<uint8_t>(best);
    }
}

}  // namespace glim
