// Effects that break a picture into pieces: blocks, frost, mosaic.
#include "graphics/graphic.h"
#include "routines_fixtures.h"

namespace glim::testing {
namespace {

constexpr TColor W = clWhite;

TColor Origin(int x, int y) { return RGB(uint8_t(x), uint8_t(y), 7); }

// ---- blocks --------------------------------------------------------------------------------

TEST(BlocksImg, TilesLandWhereTheScriptedDrawsSendThem) {
    // Per tile, column by column: the row's direction and offset, then the column's.
    // Tile (0, 0) goes 2 down and 3 left; the others stay.
    ScriptedRandom random({0, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    auto bitmap = MakeBitmap(20, 20, Origin);
    BlocksImg(bitmap.get(), 10, 10, 4, clWhite);
    EXPECT_EQ(random->Reseeds(), 1);
    EXPECT_EQ(random->Ranges(), (std::vector<int>{2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4}));
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            TColor expected = Origin(x, y);  // tile (0, 1) drawn later covers rows 10 and 11
            if (x < 10 && y < 2) expected = W;
            if (x < 10 && y >= 2 && y < 10) expected = x < 7 ? Origin(x + 3, y - 2) : W;
            ASSERT_EQ(PixelOf(*bitmap, x, y), expected) << x << "," << y;
        }
    }
}

TEST(BlocksImg, JitterOneCopiesEveryTileBackAndKeepsThePixelFormat) {
    ScriptedRandom random({1, 0, 1, 1, 0});
    auto bitmap = MakeGreyBitmap8(7, 5, [](int x, int y) { return 30 * x + y; });
    const std::vector<uint8_t> before = RawRows(*bitmap);
    BlocksImg(bitmap.get(), 3, 2, 1, clWhite);
    EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
    EXPECT_EQ(RawRows(*bitmap), before);
    EXPECT_EQ(random->Draws(), 3 * 3 * 4) << "tiles 0..(7 - 1) div 3 by 0..(5 - 1) div 2";
}

TEST(BlocksImg, OnAPaletteBitmapTheFillIsTheNearestEntry) {
    // Tile (0, 0) of a grey 4 x 4 picture moves one row down: row 0 of it keeps the fill,
    // red, whose nearest grey is 85.
    ScriptedRandom random({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    auto bitmap = MakeGreyBitmap8(4, 4, [](int x, int y) { return 10 * x + 50 * y; });
    BlocksImg(bitmap.get(), 2, 2, 2, clRed);
    ASSERT_EQ(bitmap->PixelFormat(), pf8bit);
    const uint8_t* row0 = bitmap->ScanLine(0);
    const uint8_t* row1 = bitmap->ScanLine(1);
    EXPECT_EQ(row0[0], 85);
    EXPECT_EQ(row0[1], 85);
    EXPECT_EQ(row1[0], 0);
    EXPECT_EQ(row1[1], 10);
    EXPECT_EQ(row0[2], 20) << "tile (1, 0) stays";
}

TEST(BlocksImg, BlockSizeBelowOneIsRefusedBeforeAnyChange) {
    // The blocks command passes a tenth of the size: 0 for pictures under 10 pixels.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {0, 0}, {-2, 3}};
    for (auto [width, height] : cases) {
        ScriptedRandom random({0});
        auto bitmap = MakeGreyBitmap8(5, 9, [](int x, int y) { return x + 10 * y; });
        const std::vector<uint8_t> before = RawRows(*bitmap);
        EXPECT_THROW(BlocksImg(bitmap.get(), width, height, 4, clWhite), EInvalidGraphicOperation);
        EXPECT_EQ(RawRows(*bitmap), before);
        EXPECT_EQ(random->Reseeds(), 0);
    }
}

TEST(BlockJitter, DirectionFirstThenTheOffset) {
    ScriptedRandom random({0, 3, 1, 3, 1, 0});
    EXPECT_EQ(BlockJitter(10, 4), 13);
    EXPECT_EQ(FrostJitter(10, 4), 7);
    EXPECT_EQ(BlockJitter(10, 4), 10);
    EXPECT_EQ(random->Ranges(), (std::vector<int>{2, 4, 2, 4, 2, 4}));
}

// ---- frost ---------------------------------------------------------------------------------

TEST(FrostImg, ReachZeroMakesEveryPixelItsOwnPartner) {
    ScriptedRandom random({1, 0, 1, 1});
    auto bitmap = MakeGreyBitmap8(6, 4, [](int x, int y) { return 40 * x + y; });
    FrostImg(bitmap.get(), 0, 0, clWhite);
    EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
    EXPECT_EQ(PixelsOf(*bitmap), PixelsOf(*MakeBitmap(6, 4, [](int x, int y) { return Grey(40 * x + y); })));
    EXPECT_EQ(random->Reseeds(), 1);
    EXPECT_EQ(random->Draws(), 6 * 4 * 4);
}

TEST(FrostImg, ScriptedSwaps) {
    const TColor p = RGB(1, 2, 3), q = RGB(4, 5, 6);
    struct Case {
        const char* what;
        int width, height;
        std::vector<int> script;  // the draws of range above 0 only
        Picture expected;
    };
    const Case cases[] = {
        {"1 x 1, both offsets 0", 1, 1, {0, 0, 1, 0}, {{p}}},
        {"1 x 1, partner one right", 1, 1, {0, 1, 0, 0}, {{W}}},
        {"1 x 1, partner one up", 1, 1, {0, 0, 1, 1}, {{W}}},
        // Pixel 0 swaps with pixel 1, then pixel 1 is its own partner: q twice.
        {"swap, then self", 2, 1, {0, 1, 0, 1, 0, 0}, {{q, q}}},
        // Pixel 0 swaps with pixel 1, then pixel 1's partner is outside: the swap stands.
        {"swap, then outside", 2, 1, {0, 1, 0, 0, 1, 0}, {{q, p}}},
        // Pixel 0's partner is outside, pixel 1 swaps with pixel 0.
        {"outside, then swap", 2, 1, {1, 1, 0, 1, 1, 0}, {{q, p}}},
        {"both outside", 2, 1, {1, 1, 0, 0, 1, 0}, {{W, W}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRandom random(c.script);
        auto bitmap = MakeBitmap(c.width, c.height, [&](int x, int) { return x == 0 ? p : q; });
        FrostImg(bitmap.get(), c.width == 1 ? 5 : 2, c.width == 1 ? 5 : 0, clWhite);
        EXPECT_EQ(PixelsOf(*bitmap), c.expected);
    }
}

// Frost as plainly written: a whole copy of the picture, the fill, then every pixel
// swapped with its partner in the order of the draws.
Picture PlainFrost(TBitmap& bitmap, int horizontalReach, int verticalReach, TColor fill) {
    const Picture original = PixelsOf(bitmap);
    const int width = bitmap.Width(), height = bitmap.Height();
    Picture result(size_t(height), std::vector<TColor>(size_t(width), fill));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int nx = FrostJitter(x, horizontalReach);
            const int ny = FrostJitter(y, verticalReach);
            if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
            result[y][x] = original[ny][nx];
            result[ny][nx] = original[y][x];
        }
    return result;
}

TEST(FrostImg, PartnersRowsAwayMatchTheWholePictureSwap) {
    // Only the rows within reach are kept aside while the picture is frosted; partners up
    // to the reach away, also where it exceeds the picture, land as on a whole copy.
    std::vector<int> script;
    uint32_t seed = 7;
    for (int i = 0; i < 211; ++i) script.push_back(int((seed = seed * 1103515245u + 12345u) >> 16));
    const std::pair<int, int> reaches[] = {{3, 3}, {2, 1}, {1, 2}, {4, 12}, {2, 40}, {0, 5}};
    for (auto [horizontal, vertical] : reaches) {
        SCOPED_TRACE(::testing::Message() << horizontal << ", " << vertical);
        auto bitmap = MakeBitmap(7, 12, [](int x, int y) { return RGB(uint8_t(x), uint8_t(y), 99); });
        Picture expected;
        {
            ScriptedRandom random(script);
            expected = PlainFrost(*bitmap, horizontal, vertical, clYellow);
        }
        ScriptedRandom random(script);
        FrostImg(bitmap.get(), horizontal, vertical, clYellow);
        EXPECT_EQ(PixelsOf(*bitmap), expected);
        EXPECT_EQ(random->Draws(), 7 * 12 * 4);
    }
}

TEST(FrostImg, TheGeneratorsDrawsLandAsOneDrawAtATime) {
    // The run time's generator, restarted from the same seed for both: the frost takes its
    // draws in batches, the plain swap one call at a time.
    struct Seeded : TLinearRandom {
        uint32_t start = 0;
        void Randomize() override { SetSeed(start); }
    } random;
    SetRandomSource(&random);
    struct Case {
        int width, height, horizontal, vertical;
    };
    const Case cases[] = {
        {1, 1, 5, 5},     {7, 12, 0, 0},   {7, 12, 1, 1},   {13, 5, 2, 2},      {13, 9, 5, 5},
        {9, 6, 40, 3},    {6, 9, 3, 40},   {11, 7, -3, 2},  {11, 7, 2, -3},     {5, 4, INT32_MAX, INT32_MAX},
        {1, 17, 4, 6},    {1031, 3, 6, 2}, {517, 4, 3, 3},
    };
    for (const Case& c : cases) {
        for (uint32_t seed : {0u, 0x9E3779B9u}) {
            SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", reach " << c.horizontal << ", "
                                              << c.vertical << ", seed " << seed);
            random.start = seed;
            auto bitmap = MakeBitmap(c.width, c.height, [](int x, int y) { return RGB(uint8_t(x), uint8_t(y), uint8_t(x >> 8)); });
            Randomize();
            const Picture expected = PlainFrost(*bitmap, c.horizontal, c.vertical, clYellow);
            FrostImg(bitmap.get(), c.horizontal, c.vertical, clYellow);
            EXPECT_EQ(PixelsOf(*bitmap), expected);
        }
    }
    SetRandomSource(nullptr);
}

TEST(FrostImg, ASourceDrawingBeyondTheReachIsHarmless) {
    // Every draw 3, whatever the range: partners three rows away under a reach of 2 are
    // treated as outside the picture.
    struct Threes : TRandomSource {
        int Random(int) override { return 3; }
        void Randomize() override {}
    } threes;
    SetRandomSource(&threes);
    auto bitmap = MakeBitmap(5, 9, [](int x, int y) { return RGB(uint8_t(x), uint8_t(y), 1); });
    FrostImg(bitmap.get(), 4, 2, clWhite);
    SetRandomSource(nullptr);
    EXPECT_EQ(PixelsOf(*bitmap), PixelsOf(*Solid(5, 9, clWhite)));
}

// ---- mosaic --------------------------------------------------------------------------------

TEST(MosaicImg, BlocksTakeTheirAverageColour) {
    // Red and green ten times the column and the row: block averages of 0..70 are 35,
    // of 80..150 are 115; a one-pixel edge block keeps its own 160.
    for (int size : {17, 16}) {
        SCOPED_TRACE(size);
        auto bitmap = MakeBitmap(size, size, [](int x, int y) { return RGB(uint8_t(10 * x), uint8_t(10 * y), 9); });
        MosaicImg(bitmap.get(), 8, 8);
        const int means[] = {35, 35, 35, 35, 35, 35, 35, 35, 115, 115, 115, 115, 115, 115, 115, 115, 160};
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(PixelOf(*bitmap, x, y), RGB(uint8_t(means[x]), uint8_t(means[y]), 9)) << x << "," << y;
    }
}

TEST(MosaicImg, AveragesAreTruncated) {
    auto bitmap = MakeBitmap(Picture{{RGB(10, 0, 0), RGB(11, 0, 0)}, {RGB(11, 0, 0), RGB(11, 0, 0)}});
    MosaicImg(bitmap.get(), 8, 8);
    EXPECT_EQ(PixelsOf(*bitmap), (Picture{{RGB(10, 0, 0), RGB(10, 0, 0)}, {RGB(10, 0, 0), RGB(10, 0, 0)}}));
}

TEST(MosaicImg, OneByTwoPaintsVerticalPairsAndOneByOneOnlyConverts) {
    auto pairs = MakeBitmap(Picture{{Grey(0), Grey(9)}, {Grey(4), Grey(20)}, {Grey(77), Grey(1)}});
    MosaicImg(pairs.get(), 1, 2);
    EXPECT_EQ(PixelsOf(*pairs), (Picture{{Grey(2), Grey(14)}, {Grey(2), Grey(14)}, {Grey(77), Grey(1)}}));

    auto grey = MakeGreyBitmap8(3, 2, [](int x, int y) { return 50 * x + y; });
    MosaicImg(grey.get(), 1, 1);
    EXPECT_EQ(grey->PixelFormat(), pf24bit);
    EXPECT_EQ(PixelsOf(*grey), PixelsOf(*MakeBitmap(3, 2, [](int x, int y) { return Grey(50 * x + y); })));
}

TEST(MosaicImg, BlockSizeZeroOrAnEmptyBitmapIsRefusedBeforeAnyChange) {
    const std::pair<uint16_t, uint16_t> sizes[] = {{0, 8}, {8, 0}, {0, 0}, {0, 1}};
    for (auto [width, height] : sizes) {
        auto bitmap = MakeGreyBitmap8(5, 5, [](int x, int y) { return x + 10 * y; });
        const std::vector<uint8_t> before = RawRows(*bitmap);
        EXPECT_THROW(MosaicImg(bitmap.get(), width, height), EInvalidGraphicOperation);
        EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
        EXPECT_EQ(RawRows(*bitmap), before);
    }
    TBitmap empty;
    empty.SetPixelFormat(pf8bit);
    EXPECT_THROW(MosaicImg(&empty, 8, 8), EInvalidGraphicOperation);
    EXPECT_EQ(empty.PixelFormat(), pf8bit);
}

TEST(MosaicImg, LargestBlocksDoNotOverflowTheirSums) {
    // 4200 x 4100 white pixels sum to 4 390 965 000 per channel, past 32 bits.
    auto bitmap = Solid(4200, 4100, RGB(255, 254, 253));
    MosaicImg(bitmap.get(), 4200, 4100);
    EXPECT_EQ(PixelOf(*bitmap, 0, 0), RGB(255, 254, 253));
    EXPECT_EQ(PixelOf(*bitmap, 4199, 4099), RGB(255, 254, 253));
}

}  // namespace
}  // namespace glim::testing
