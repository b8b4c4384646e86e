#include "png/crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace glim {
namespace {

TEST(ChunkCRC, IENDWithoutDataIsAE426082) {
    const uint8_t type[4] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(ChunkCRC(type, nullptr, 0), 0xAE426082u);
}

TEST(ChunkCRC, TableIsBuiltOnFirstUseFromThePolynomial) {
    const uint32_t* table = CRCTable();
    EXPECT_TRUE(CRCTableReady());
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
}

// The CRC computed a byte at a time through the table is the one every chunk gets.
TEST(ChunkCRC, EqualsTheByteAtATimeTableCRC) {
    const uint32_t* table = CRCTable();
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    const uint8_t type[4] = {'t', 'I', 'M', 'E'};
    for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(1000)}) {
        uint32_t c = 0xFFFFFFFFu;
        for (uint8_t b : type) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
        for (size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
        EXPECT_EQ(ChunkCRC(type, data.data(), n), ~c) << n;
    }
}

// Every split of the input gives the same CRC as the whole.
TEST(ChunkCRC, ContinuesAcrossSplits) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(300);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const uint8_t type[4] = {'I', 'D', 'A', 'T'};
    for (size_t n = 0; n <= data.size(); n += (n < 40 ? 1 : 37)) {
        std::vector<uint8_t> whole(type, type + 4);
        whole.insert(whole.end(), data.begin(), data.begin() + n);
        const uint32_t expected = static_cast<uint32_t>(crc32(0, whole.data(), static_cast<uInt>(whole.size())));
        EXPECT_EQ(ChunkCRC(type, data.data(), n), expected) << n;
        for (size_t cut : {size_t(0), n / 3, n}) {
            uint32_t c = UpdateCRC(UpdateCRC(0, whole.data(), 4 + cut), whole.data() + 4 + cut, n - cut);
            EXPECT_EQ(c, expected) << n << " split at " << cut;
        }
    }
}

}  // namespace
}  // namespace glim
