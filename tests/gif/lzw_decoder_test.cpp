// The LZW decoder on its own: bytes in, indices out.
#include "gif/lzw_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "lzw_codes.h"

namespace glim {
namespace {

std::vector<uint8_t> DecodeAll(int codeSize, const std::vector<uint8_t>& data, size_t count,
                               TLZWStatus* status = nullptr) {
    TLZWDecoder dec(codeSize, data.data(), data.size());
    std::vector<uint8_t> out(count, 0xEE);
    out.resize(dec.Read(out.data(), count));
    if (status) *status = dec.Status();
    return out;
}

// The well-known 10 x 10 sample picture of three colours, minimum code size 2.
TEST(LZWDecoder, DecodesTheClassicSample) {
    const std::vector<uint8_t> data = {0x8C, 0x2D, 0x99, 0x87, 0x2A, 0x1C, 0xDC, 0x33, 0xA0, 0x02, 0x75,
                                       0xEC, 0x95, 0xFA, 0xA8, 0xDE, 0x60, 0x8C, 0x04, 0x91, 0x4C, 0x01};
    const char* rows[10] = {"1111122222", "1111122222", "1111122222", "1110000222", "1110000222",
                            "2220000111", "2220000111", "2222211111", "2222211111", "2222211111"};
    TLZWStatus status;
    auto out = DecodeAll(2, data, 100, &status);
    ASSERT_EQ(out.size(), 100u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(out[y * 10 + x], rows[y][x] - '0') << x << "," << y;
    // The end code follows the last pixel.
    uint8_t extra;
    TLZWDecoder dec(2, data.data(), data.size());
    std::vector<uint8_t> all(100);
    ASSERT_EQ(dec.Read(all.data(), 100), 100u);
    EXPECT_EQ(dec.Read(&extra, 1), 0u);
    EXPECT_EQ(dec.Status(), TLZWStatus::EndCode);
}

TEST(LZWDecoder, ResumesInsideAString) {
    // 2-bit data: clear, 0, 0 -> entry 6 = "00", 6 -> "000"...
    auto data = PackLZWCodes(2, {4, 1, 6, 6, 5});
    TLZWDecoder dec(2, data.data(), data.size());
    std::vector<uint8_t> out;
    uint8_t one;
    while (dec.Read(&one, 1) == 1) out.push_back(one);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 1, 1, 1}));  // 1, "11", "11"
    EXPECT_EQ(dec.Status(), TLZWStatus::EndCode);
}

TEST(LZWDecoder, CodeEqualToNextFreeEntry) {
    // 1, then 6 (not yet in the table): "1" + first index of "1" = "11"; then 7 = "11"+"1".
    auto data = PackLZWCodes(2, {4, 1, 6, 7, 5});
    EXPECT_EQ(DecodeAll(2, data, 100), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));
}

TEST(LZWDecoder, CodeWidthGrowsAndClearResetsIt) {
    // Code size 2: 3-bit codes until entry 8 is made, then 4-bit codes; a clear goes back to 3.
    std::vector<int> codes = {4, 0, 1, 2, 3, 0, 1, 4, 3, 2, 5};
    auto data = PackLZWCodes(2, codes);
    EXPECT_EQ(DecodeAll(2, data, 100), (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 3, 2}));
    EXPECT_EQ(LZWCodeWidths(2, codes), (std::vector<int>{3, 3, 3, 3, 4, 4, 4, 4, 3, 3, 3}));
}

TEST(LZWDecoder, CodeSizesOneAndAboveEight) {
    // Code size 1 starts with 2-bit codes (clear 2, end 3).
    auto one = PackLZWCodes(1, {2, 1, 0, 1, 3});
    EXPECT_EQ(DecodeAll(1, one, 10), (std::vector<uint8_t>{1, 0, 1}));
    // A code size of 9 or more decodes as 8 (clear code 256).
    auto big = PackLZWCodes(8, {256, 200, 17, 257});
    EXPECT_EQ(DecodeAll(12, big, 10), (std::vector<uint8_t>{200, 17}));
}

TEST(LZWDecoder, FullTableKeepsTwelveBitCodesWithoutNewEntries) {
    // Fill the table up to 4095 with code size 8, then keep sending codes of 12 bits.
    std::vector<int> codes = {256};
    for (int i = 0; i < 4096 - 258 + 1; ++i) codes.push_back(i & 0xFF);
    for (int i = 0; i < 10; ++i) codes.push_back(0x41);
    codes.push_back(257);
    auto data = PackLZWCodes(8, codes);
    auto out = DecodeAll(8, data, 10000);
    ASSERT_EQ(out.size(), codes.size() - 2);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[out.size() - 1 - i], 0x41);
}

TEST(LZWDecoder, EndCodeRightAfterClearIsNoPixel) {
    TLZWStatus status;
    auto data = PackLZWCodes(2, {4, 5});
    EXPECT_TRUE(DecodeAll(2, data, 10, &status).empty());
    EXPECT_EQ(status, TLZWStatus::EndCode);
}

TEST(LZWDecoder, DataThatRunsOutStopsWithoutInventingBits) {
    TLZWStatus status;
    auto data = PackLZWCodes(2, {4, 1});
    // 6 bits in one byte: the two trailing bits are no code.
    auto out = DecodeAll(2, data, 10, &status);
    EXPECT_EQ(out, (std::vector<uint8_t>{1}));
    EXPECT_EQ(status, TLZWStatus::OutOfData);
    EXPECT_TRUE(DecodeAll(2, {}, 10, &status).empty());
    EXPECT_EQ(status, TLZWStatus::OutOfData);
}

TEST(LZWDecoder, PrefixCyclesAreCaughtWithinTheTable) {
    // Clear, 0 (first), then 7 while the next free entry is 6: entry 6 := (0, 0); previous is 7.
    // Then 0: entry 7 := (7, 0) -> a cycle of length one; asking for 7 walks it.
    {
        auto data = PackLZWCodes(2, {4, 0, 7, 0, 7, 5});
        TLZWStatus status;
        DecodeAll(2, data, 100, &status);
        EXPECT_EQ(status, TLZWStatus::CircularEntry);
    }
    // A cycle of two: with 4-bit codes, 10 and 9 arrive before they exist, so entry 9 := (10, .)
    // and entry 10 := (9, 0).
    {
        auto data = PackLZWCodes(2, {4, 0, 1, 2, 10, 9, 0, 9, 5});
        TLZWStatus status;
        DecodeAll(2, data, 1000, &status);
        EXPECT_EQ(status, TLZWStatus::CircularEntry);
    }
}

TEST(LZWDecoder, HostileCodeStreamsNeverOverrun) {
    // Every code of every width, repeated: whatever comes out stays inside the output.
    for (int cs = 0; cs <= 8; ++cs) {
        std::vector<uint8_t> data(3000);
        uint32_t x = 12345u + cs;
        for (auto& b : data) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 23);
        }
        TLZWDecoder dec(cs, data.data(), data.size());
        std::vector<uint8_t> out(50000);
        size_t got = dec.Read(out.data(), out.size());
        EXPECT_LE(got, out.size());
    }
}

}  // namespace
}  // namespace glim
