#include "png/inflate.h"

#include <libdeflate.h>

namespace glim {

namespace {

// One decompressor for the thread, made on first use (it keeps its tables, about 32 KB).
struct TDecompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~TDecompressor() { libdeflate_free_decompressor(d); }
};

}  // namespace

bool InflateWhole(const uint8_t* Source, size_t SourceSize, uint8_t* Dest, size_t DestSize) {
    thread_local TDecompressor decompressor;
    if (decompressor.d == nullptr) return false;
    // Without a count to give back, anything but exactly DestSize bytes is a failure.
    return libdeflate_zlib_decompress(decompressor.d, Source, SourceSize, Dest, DestSize, nullptr) ==
           LIBDEFLATE_SUCCESS;
}

}  // namespace glim
