// CRC-32 of PNG chunks (reflected polynomial EDB88320, register started at all
// ones, complemented at the end): zlib's crc32, which computes this very CRC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glim {

// Continues a CRC over Count bytes. Start with crc = 0; the result is final
// (already complemented) and can be fed back in to continue.
uint32_t UpdateCRC(uint32_t crc, const void* Data, size_t Count);

// CRC of a chunk: its four type bytes followed by Count data bytes.
uint32_t ChunkCRC(const uint8_t ChunkType[4], const void* Data, size_t Count);

}  // namespace glim
