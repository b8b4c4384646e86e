// Global memory blocks: movable blocks of bytes behind handles, as the clipboard passes them.
// A block's bytes stay at one address from its allocation to its release, so a locked pointer
// stays good until GlobalFree. Every call may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/gdi.h"

namespace glim {

using HGLOBAL = THandle;

inline constexpr unsigned GMEM_FIXED = 0x0000;
inline constexpr unsigned GMEM_MOVEABLE = 0x0002;
inline constexpr unsigned GMEM_ZEROINIT = 0x0040;
inline constexpr unsigned GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr unsigned GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A new block of bytes (always zero-filled here, whatever the flags); 0 when the size passes
// the picture-memory ceiling or the system refuses. A block of 0 bytes is a valid handle.
HGLOBAL GlobalAlloc(unsigned flags, size_t bytes);
// The block's first byte, counting one more lock; null for a handle that is no block.
void* GlobalLock(HGLOBAL memory);
// Counts one lock less; true while the block is still locked, false once it is not (or for a
// handle that is no block).
bool GlobalUnlock(HGLOBAL memory);
// Releases the block, locked or not: 0 on success, the handle itself when it is no block.
HGLOBAL GlobalFree(HGLOBAL memory);
// The block's size in bytes; 0 for a handle that is no block.
size_t GlobalSize(HGLOBAL memory);

}  // namespace glim
