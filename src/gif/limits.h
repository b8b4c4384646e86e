// The named limits of the GIF format, which every GIF reader and writer checks against. The
// pixels themselves go through the checked picture allocation (base/memory.h).
#pragma once

#include <cstdint>

namespace glim {

// ---- blocks ----------------------------------------------------------------------------------

// The logical screen and every frame edge are unsigned 16-bit quantities in the file.
inline constexpr int64_t GIFMaxScreenSize = 65535;
// A colour table holds at most this many entries.
inline constexpr int GIFMaxColors = 256;
inline constexpr int GIFMaxColorBits = 8;
// Largest data sub-block.
inline constexpr int GIFMaxSubBlock = 255;

// ---- image data ------------------------------------------------------------------------------

inline constexpr int LZWMaxCodeBits = 12;
inline constexpr int LZWTableSize = 1 << LZWMaxCodeBits;  // 4096 codes
// The largest minimum code size whose first codes still fit the 12-bit table; larger ones are
// taken as 8. Root codes past 255 stand for their low 8 bits.
inline constexpr int LZWMaxCodeSize = 11;
inline constexpr int LZWFallbackCodeSize = 8;

}  // namespace glim
