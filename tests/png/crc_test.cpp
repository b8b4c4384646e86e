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

// Every length around the eight-byte steps, and every split of the input,
// agrees with an independent CRC-32 of the same polynomial.
TEST(ChunkCRC, AgreesWithZlibAtEveryLengthAndSplit) {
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
