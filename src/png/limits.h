// The named limits every reader of a PNG file keeps to.
#pragma once

#include <cstdint>

namespace glim {

// A chunk's length and a picture's width and height are 31-bit values in a PNG file;
// everything derived from them is computed in 64 bits, and the picture itself goes through
// the checked picture allocation.
inline constexpr uint32_t MaxChunkLength = 0x7FFFFFFFu;
inline constexpr uint32_t MaxImageDimension = 0x7FFFFFFFu;
// A logical palette holds at most this many entries.
inline constexpr int MaxPaletteEntries = 256;

}  // namespace glim
