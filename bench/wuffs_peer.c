// Wuffs' PNG decoder, only the modules it needs.
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__ADLER32
#define WUFFS_CONFIG__MODULE__CRC32
#define WUFFS_CONFIG__MODULE__DEFLATE
#define WUFFS_CONFIG__MODULE__ZLIB
#define WUFFS_CONFIG__MODULE__PNG
#include "wuffs-v0.3.c"

#include <stdlib.h>

#include "png_peers.h"

// Decodes a PNG in memory into one packed buffer through Wuffs, and hands out the library's pixel
// format constants through small functions. A caller passes one of these values to PeerWuffsDecode
// with the matching byte count per pixel. Width and height are written only on success.
uint32_t PeerWuffsFormatBGR(void) { return WUFFS_BASE__PIXEL_FORMAT__BGR; }
uint32_t PeerWuffsFormatBGRA(void) { return WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL; }
uint32_t PeerWuffsFormatY(void) { return WUFFS_BASE__PIXEL_FORMAT__Y; }

uint8_t* PeerWuffsDecode(const uint8_t* data, size_t size, uint32_t format, int bytes_per_pixel, uint32_t* width,
                         uint32_t* height) {
    wuffs_png__decoder* dec = (wuffs_png__decoder*)malloc(sizeof__wuffs_png__decoder());
    if (!dec) return NULL;
    uint8_t* pixels = NULL;
    uint8_t* work = NULL;
    if (wuffs_png__decoder__initialize(dec, sizeof__wuffs_png__decoder(), WUFFS_VERSION,
                                       WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED)
            .repr)
        goto fail;
    // The true marks the input as complete, so a truncated file is an error instead of a request
    // for more data.
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
    wuffs_base__image_config ic;
    if (wuffs_png__decoder__decode_image_config(dec, &ic, &src).repr) goto fail;
    const uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg);
    const uint32_t h = wuffs_base__pixel_config__height(&ic.pixcfg);
    wuffs_base__pixel_config__set(&ic.pixcfg, format, WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
    // bytes_per_pixel must match format: 100 x 50 in BGR needs 100 * 50 * 3 = 15000 bytes. If it
    // is too small, set_from_slice refuses the buffer.
    const size_t bytes = (size_t)w * h * (size_t)bytes_per_pixel;
    // malloc(0) may return null, which the check below would take for a failure, so at least one
    // byte is requested.
    pixels = (uint8_t*)malloc(bytes ? bytes : 1);
    const uint64_t workLen = wuffs_png__decoder__workbuf_len(dec).max_incl;
    work = (uint8_t*)malloc(workLen ? workLen : 1);
    if (!pixels || !work) goto fail;
    wuffs_base__pixel_buffer pb;
    if (wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg, wuffs_base__make_slice_u8(pixels, bytes)).repr)
        goto fail;
    if (wuffs_png__decoder__decode_frame(dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                         wuffs_base__make_slice_u8(work, workLen), NULL)
            .repr)
        goto fail;
    // Only the scratch memory is freed on success; pixels passes to the caller.
    free(work);
    free(dec);
    *width = w;
    *height = h;
    return pixels;
fail:
    free(pixels);
    free(work);
    free(dec);
    return NULL;
}
