#include <gtest/gtest.h>

#include <vector>

#include "base/exceptions.h"
#include "png/gamma.h"
#include "png/rows.h"

namespace glim {
namespace {

TEST(GammaTables, TellingValues) {
    TGammaTables t;
    BuildGammaTables(100000, t);  // gamma 1.0 on a 2.2 display brightens mid-tones
    EXPECT_EQ(t.Read[0], 0);
    EXPECT_EQ(t.Read[1], 21);
    EXPECT_EQ(t.Read[128], 186);
    EXPECT_EQ(t.Read[255], 255);
    BuildGammaTables(45455, t);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(t.Read[i], i) << i;
        ASSERT_EQ(t.Write[i], i) << i;
    }
}

// The write table undoes the read table, and values the read table never reaches
// still map back near their source instead of to 0.
TEST(GammaTables, WriteTableIsAnInverseEverywhere) {
    for (uint32_t raw : {100000u, 45455u, 22727u, 1u, 0xFFFFFFFFu}) {
        TGammaTables t;
        BuildGammaTables(raw, t);
        for (int i = 0; i < 256; ++i) {
            // The largest i of each value wins, so the round trip lands on the same value.
            EXPECT_EQ(t.Read[t.Write[t.Read[i]]], t.Read[i]) << raw << " " << i;
        }
        if (raw == 100000) {
            // 1 to 20 are not reached (Read[0] = 0, Read[1] = 21): each goes to the nearer one.
            EXPECT_EQ(t.Write[10], 0);
            EXPECT_EQ(t.Write[11], 1);
            EXPECT_EQ(t.Write[21], 1);
        }
    }
}

TEST(GammaTables, ZeroGammaFails) {
    TGammaTables t;
    EXPECT_THROW(BuildGammaTables(0, t), EZeroDivide);
}

TEST(PlaceRows, FullRowsInTheBitmapsLayout) {
    struct Case {
        const char* what;
        uint8_t colorType, depth;
        uint32_t width;
        std::vector<uint8_t> src, expected;
    };
    const Case cases[] = {
        {"RGB 8 to blue, green, red", 2, 8, 2, {10, 20, 30, 1, 2, 3}, {30, 20, 10, 3, 2, 1}},
        {"RGB 16 high bytes", 2, 16, 1, {10, 0xFF, 20, 0xFF, 30, 0xFF}, {30, 20, 10}},
        {"RGBA 8 drops alpha", 6, 8, 2, {10, 20, 30, 99, 1, 2, 3, 99}, {30, 20, 10, 3, 2, 1}},
        {"RGBA 16", 6, 16, 1, {10, 1, 20, 2, 30, 3, 99, 4}, {30, 20, 10}},
        {"grey 16 high byte", 0, 16, 3, {1, 9, 2, 9, 3, 9}, {1, 2, 3}},
        {"grey alpha 8", 4, 8, 2, {7, 99, 8, 99}, {7, 8}},
        {"grey alpha 16", 4, 16, 1, {7, 1, 99, 2}, {7}},
        {"2-bit grey widened", 0, 2, 6, {0x1B, 0xE0}, {0x05, 0xAF, 0xFA}},  // 0 1 2 3 | 3 2
        {"1-bit copied", 0, 1, 9, {0xA5, 0x80}, {0xA5, 0x80}},
        {"4-bit palette copied", 3, 4, 3, {0x12, 0x30}, {0x12, 0x30}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> dest(c.expected.size(), 0);
        CopyRow(dest.data(), c.src.data(), c.colorType, c.depth, c.width, nullptr);
        EXPECT_EQ(dest, c.expected) << c.what;
    }
    // Colour samples go through the table; grey values and indices never do.
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    std::vector<uint8_t> rgb(3), grey(1);
    const uint8_t px[3] = {10, 20, 30};
    CopyRow(rgb.data(), px, 2, 8, 1, table);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{225, 235, 245}));
    CopyRow(grey.data(), px, 0, 8, 1, table);
    EXPECT_EQ(grey[0], 10);
}

TEST(PlaceRows, PassRowsLeaveTheOtherPassesPixels) {
    // Pass 2 of an 8-bit grey row 12 wide holds column 4 only.
    std::vector<uint8_t> line(12, 0xEE);
    const uint8_t one[1] = {42};
    CopyPassRow(line.data(), one, 0, 8, 2, 12, nullptr);
    std::vector<uint8_t> expected(12, 0xEE);
    expected[4] = 42;
    EXPECT_EQ(line, expected);
    // Pass 6 of an RGB row 4 wide holds columns 1 and 3.
    std::vector<uint8_t> rgb(12, 0);
    const uint8_t two[6] = {1, 2, 3, 4, 5, 6};
    CopyPassRow(rgb.data(), two, 2, 8, 6, 4, nullptr);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{0, 0, 0, 3, 2, 1, 0, 0, 0, 6, 5, 4}));
    // Pass 5 of a 1-bit row 8 wide: columns 0, 2, 4, 6 from the top four bits; odd columns keep their bits.
    uint8_t bits = 0x55;
    const uint8_t src = 0xA0;  // 1 0 1 0
    CopyPassRow(&bits, &src, 0, 1, 5, 8, nullptr);
    EXPECT_EQ(bits, 0xDD);  // 1 1 0 1 1 1 0 1
    // Pass 4 of a 2-bit row 8 wide: columns 2 and 6, values 3 and 1 become 15 and 5.
    uint8_t nibbles[4] = {0, 0, 0, 0};
    const uint8_t two2 = 0xD0;  // 3, 1
    CopyPassRow(nibbles, &two2, 3, 2, 4, 8, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(nibbles, nibbles + 4), (std::vector<uint8_t>{0, 0xF0, 0, 0x50}));
}

}  // namespace
}  // namespace glim
