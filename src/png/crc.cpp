#include "png/crc.h"

#include <zlib.h>

namespace glim {

uint32_t UpdateCRC(uint32_t crc, const void* Data, size_t Count) {
    // zlib answers a null buffer with the starting value, whatever crc holds.
    if (Count == 0) return crc;
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(Data), Count));
}

uint32_t ChunkCRC(const uint8_t ChunkType[4], const void* Data, size_t Count) {
    return UpdateCRC(UpdateCRC(0, ChunkType, 4), Data, Count);
}

}  // namespace glim
