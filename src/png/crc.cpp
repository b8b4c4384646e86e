#include "png/crc.h"

#include <bit>
#include <cstring>
#include <mutex>

namespace glim {

namespace {

constexpr uint32_t Polynomial = 0xEDB88320u;

// Entry [0] is the byte-at-a-time table; [1..7] let the loop take eight bytes a step.
struct Tables {
    uint32_t t[8][256];
};

Tables g_tables;
bool g_ready = false;
std::once_flag g_once;

void BuildTables() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? Polynomial ^ (c >> 1) : c >> 1;
        g_tables.t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = g_tables.t[0][n];
        for (int k = 1; k < 8; ++k) {
            c = g_tables.t[0][c & 0xFF] ^ (c >> 8);
            g_tables.t[k][n] = c;
        }
    }
    g_ready = true;
}

const Tables& ReadyTables() {
    std::call_once(g_once, BuildTables);
    return g_tables;
}

}  // namespace

const uint32_t* CRCTable() { return ReadyTables().t[0]; }

bool CRCTableReady() { return g_ready; }

uint32_t UpdateCRC(uint32_t crc, const void* Data, size_t Count) {
    const Tables& tb = ReadyTables();
    const auto* p = static_cast<const uint8_t*>(Data);
    uint32_t c = ~crc;
    while (Count >= 8) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= c;
        c = tb.t[7][lo & 0xFF] ^ tb.t[6][(lo >> 8) & 0xFF] ^ tb.t[5][(lo >> 16) & 0xFF] ^ tb.t[4][lo >> 24] ^
            tb.t[3][hi & 0xFF] ^ tb.t[2][(hi >> 8) & 0xFF] ^ tb.t[1][(hi >> 16) & 0xFF] ^ tb.t[0][hi >> 24];
        p += 8;
        Count -= 8;
    }
    while (Count--) c = tb.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t ChunkCRC(const uint8_t ChunkType[4], const void* Data, size_t Count) {
    return UpdateCRC(UpdateCRC(0, ChunkType, 4), Data, Count);
}

}  // namespace glim
