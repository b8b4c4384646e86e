// Wuffs' GIF decoder as a peer of the GIF benchmark, behind a plain C interface.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Called after each frame with its rectangle on the screen and the screen's indices (one byte
// a pixel, Stride bytes a row), where the frame's indices now stand.
typedef void (*PeerGifFrameFn)(void* Context, int X, int Y, int W, int H, const uint8_t* Screen, size_t Stride);

// Decodes every frame of a GIF in memory onto an indexed screen; Frame may be null. Gives the
// number of frames, -1 on failure.
int PeerWuffsGifDecode(const uint8_t* Data, size_t Size, PeerGifFrameFn Frame, void* Context);

#ifdef __cplusplus
}
#endif
