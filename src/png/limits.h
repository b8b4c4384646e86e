// The named limits every reader of a PNG file keeps to.
#pragma once

#include <cstdint>

#include "base/memory.h"

namespace glim {

// A chunk's length and a picture's width and height are 31-bit values in a PNG file;
// everything derived from them is computed in 64 bits, and the picture itself goes through
// the checked picture allocation.
inline constexpr uint32_t MaxChunkLength = 0x7FFFFFFFu;
inline constexpr uint32_t MaxImageDimension = 0x7FFFFFFFu;
// A logical palette holds at most this many entries.
inline constexpr int MaxPaletteEntries = 256;

// What one file may bring into a chunk list: at most this many chunks (image data joining the
// first image-data chunk adds none), far more than any encoder writes, and at most the picture
// ceiling in chunk data all told. Past either the file is refused before the chunk is read, so
// a file of millions of empty chunks, or of many large ones, cannot grow memory without bound.
inline constexpr int MaxChunkCount = 1 << 18;  // 262144
inline uint64_t MaxChunkDataBytes() { return PictureMemoryLimit(); }

}  // namespace glim
