#include "png/crc.h"

#include <zlib.h>

#include <mutex>

namespace glim {

namespace {

constexpr uint32_t Polynomial = 0xEDB88320u;

uint32_t g_table[256];
bool g_ready = false;
std::once_flag g_once;

void BuildTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? Polynomial ^ (c >> 1) : c >> 1;
        g_table[n] = c;
    }
    g_ready = true;
}

}  // namespace

const uint32_t* CRCTable() {
    std::call_once(g_once, BuildTable);
    return g_table;
}

bool CRCTableReady() { return g_ready; }

uint32_t UpdateCRC(uint32_t crc, const void* Data, size_t Count) {
    // zlib computes this very CRC (same polynomial, start and final complement) many bytes
    // a step; the table stays the definition, and the tests hold the two together.
    CRCTable();
    const auto* p = static_cast<const Bytef*>(Data);
    uLong c = crc;
    while (Count > 0) {
        const uInt slice = static_cast<uInt>(Count < (size_t(1) << 30) ? Count : (size_t(1) << 30));
        c = crc32(c, p, slice);
        p += slice;
        Count -= slice;
    }
    return static_cast<uint32_t>(c);
}

uint32_t ChunkCRC(const uint8_t ChunkType[4], const void* Data, size_t Count) {
    return UpdateCRC(UpdateCRC(0, ChunkType, 4), Data, Count);
}

}  // namespace glim
