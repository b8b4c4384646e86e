// Frame optimisation of an animation: the stages TGIFImage::OptimizeFrames can run, chosen by
// a set of options, and the byte scan they share. The stages themselves are in optimize.cpp,
// with the frame-level steps of TGIFSubImage (TrimTransparentBorder, MergeWithPrevious).
#pragma once

#include <cstdint>

namespace glim {

// The stages of OptimizeFrames, a set held in one byte.
using FrameOptimizations = uint8_t;
// Crop fully transparent borders off frames; delete frames that become empty.
inline constexpr FrameOptimizations foCropTransparent = 1u << 0;
// Make pixels that repeat what the screen already shows transparent.
inline constexpr FrameOptimizations foMergeFrames = 1u << 1;
// Drop transparency no pixel uses and disposals that make no difference (first), extensions
// that carry nothing and empty frames (last).
inline constexpr FrameOptimizations foCleanup = 1u << 2;
// Sort the global and the local colour tables by use.
inline constexpr FrameOptimizations foSortColorMaps = 1u << 3;
// Colour reduction: no stage reduces colours; with the custom palette mode and without
// foCleanup the option is refused.
inline constexpr FrameOptimizations foReduceColors = 1u << 4;
inline constexpr FrameOptimizations AllFrameOptimizations = 0x1F;

inline constexpr const char* OptimizingProgressText = "Optimizing...";

// Whether Value occurs among the first Count bytes of Buffer (false for Count 0).
bool ContainsByte(const uint8_t* Buffer, uint8_t Value, uint64_t Count);

}  // namespace glim
