#include "png/crc.h"

#include <gtest/gtest.h>

#include <string>

namespace glim {
namespace {

uint32_t CRCOf(const std::string& text) { return UpdateCRC(0, text.data(), text.size()); }

// Published CRC-32 values: the check value of the algorithm and the CRCs that stand in
// every PNG file (an empty IEND, the IHDR of a 1 x 1 RGBA picture).
TEST(ChunkCRC, KnownValues) {
    EXPECT_EQ(CRCOf(""), 0u);
    EXPECT_EQ(CRCOf("123456789"), 0xCBF43926u);
    EXPECT_EQ(CRCOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);

    const uint8_t iend[4] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(ChunkCRC(iend, nullptr, 0), 0xAE426082u);
    const uint8_t ihdr[4] = {'I', 'H', 'D', 'R'};
    const uint8_t header[13] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0};
    EXPECT_EQ(ChunkCRC(ihdr, header, sizeof header), 0x1F15C489u);
}

// A CRC continued over the pieces of a text, cut anywhere (empty pieces, null pointers for
// them included), is the CRC of the whole.
TEST(ChunkCRC, ContinuesAcrossSplits) {
    const std::string text = "123456789";
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        const std::string head = text.substr(0, cut), tail = text.substr(cut);
        uint32_t c = UpdateCRC(0, head.empty() ? nullptr : head.data(), head.size());
        c = UpdateCRC(c, nullptr, 0);
        c = UpdateCRC(c, tail.empty() ? nullptr : tail.data(), tail.size());
        EXPECT_EQ(c, 0xCBF43926u) << "cut at " << cut;
    }
    const uint8_t type[4] = {'1', '2', '3', '4'};
    EXPECT_EQ(ChunkCRC(type, "56789", 5), 0xCBF43926u);
}

}  // namespace
}  // namespace glim
