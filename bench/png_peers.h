// The peer decoders built from single-file sources beside the project, behind a small C face.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Wuffs: decodes a PNG file in memory into pixels of the given Wuffs pixel format (a
// WUFFS_BASE__PIXEL_FORMAT__ value), bytes_per_pixel each, rows packed. The pixels are
// malloc'd (free them); null on failure.
uint8_t* PeerWuffsDecode(const uint8_t* data, size_t size, uint32_t format, int bytes_per_pixel, uint32_t* width,
                         uint32_t* height);

// The Wuffs pixel formats the benchmark asks for.
uint32_t PeerWuffsFormatBGR(void);
uint32_t PeerWuffsFormatBGRA(void);  // non-premultiplied
uint32_t PeerWuffsFormatY(void);

#ifdef __cplusplus
}
#endif
