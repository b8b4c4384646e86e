// Wuffs' GIF decoder, only the modules it needs.
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__LZW
#define WUFFS_CONFIG__MODULE__GIF
#include "wuffs-v0.3.c"

#include <stdlib.h>

#include "wuffs_gif_peer.h"

// Decodes a GIF frame by frame onto one indexed canvas and hands each result to the caller's
// callback. The image header is read first, because its size fixes the buffers; the loop then
// alternates frame header and frame pixels until the data ends. The canvas is reused and freed
// before returning, so the callback must use or copy the indices during its call.
int PeerWuffsGifDecode(const uint8_t* Data, size_t Size, PeerGifFrameFn Frame, void* Context) {
    wuffs_gif__decoder* dec = (wuffs_gif__decoder*)malloc(sizeof__wuffs_gif__decoder());
    uint8_t* pixels = NULL;
    uint8_t* work = NULL;
    // Stays -1 until the loop reaches the end of the data, so an earlier jump to done reports
    // failure.
    int frames = -1;
    if (!dec) return -1;
    if (wuffs_gif__decoder__initialize(dec, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
                                       WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED)
            .repr)
        goto done;
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)Data, Size, true);
    wuffs_base__image_config ic;
    if (wuffs_gif__decoder__decode_image_config(dec, &ic, &src).repr) goto done;
    const uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg);
    const uint32_t h = wuffs_base__pixel_config__height(&ic.pixcfg);
    wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
    // One byte a pixel plus the 256 x 4 byte palette that Wuffs keeps in the same slice: 320 x 200
    // needs 64000 + 1024 = 65024 bytes.
    const size_t bytes = (size_t)w * h + 1024;
    pixels = (uint8_t*)calloc(bytes, 1);
    const uint64_t workLen = wuffs_gif__decoder__workbuf_len(dec).max_incl;
    work = (uint8_t*)malloc(workLen ? workLen : 1);
    if (!pixels || !work) goto done;
    wuffs_base__pixel_buffer pb;
    if (wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg, wuffs_base__make_slice_u8(pixels, bytes)).repr)
        goto done;
    wuffs_base__table_u8 plane = wuffs_base__pixel_buffer__plane(&pb, 0);
    int count = 0;
    for (;;) {
        wuffs_base__frame_config fc;
        wuffs_base__status s = wuffs_gif__decoder__decode_frame_config(dec, &fc, &src);
        // End of data is a note with a non-null repr, so it must be tested before the error check
        // below.
        if (s.repr == wuffs_base__note__end_of_data) break;
        if (s.repr) goto done;
        if (wuffs_gif__decoder__decode_frame(dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                             wuffs_base__make_slice_u8(work, workLen), NULL)
                .repr)
            goto done;
        if (Frame) {
            const wuffs_base__rect_ie_u32 r = wuffs_base__frame_config__bounds(&fc);
            Frame(Context, (int)r.min_incl_x, (int)r.min_incl_y, (int)(r.max_excl_x - r.min_incl_x),
                  (int)(r.max_excl_y - r.min_incl_y), plane.ptr, plane.stride);
        }
        ++count;
    }
    // An error after three good frames still gives -1, though the callback has already run three
    // times.
    frames = count;
done:
    free(pixels);
    free(work);
    free(dec);
    return frames;
}
