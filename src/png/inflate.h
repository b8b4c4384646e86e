// Inflating a whole zlib stream held in memory at once, for image data whose decoded size
// is known in advance.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glim {

// Inflates the zlib stream Source (SourceSize bytes) into Dest. True only when the stream is
// sound to its end (checksum included) and gives exactly DestSize bytes; on false Dest holds
// nothing of use and the caller reads the stream step by step instead, which says where and
// how it fails.
bool InflateWhole(const uint8_t* Source, size_t SourceSize, uint8_t* Dest, size_t DestSize);

}  // namespace glim
