// Geometric transforms: waves, skew, rotation, resizing.
#include <cmath>
#include <limits>
#include <numbers>

#include "graphics/graphic.h"
#include "routines_fixtures.h"

namespace glim::testing {
namespace {

constexpr TColor W = clWhite;

// A picture in which every pixel tells where it came from.
TColor Origin(int x, int y) { return RGB(uint8_t(x % 256), uint8_t(y % 256), uint8_t((x / 256) * 16 + y / 256)); }

// ---- waves ---------------------------------------------------------------------------------

TEST(WaveImg, VerticalWaveMovesEachColumnAndPilesOnTheEdge) {
    auto bitmap = MakeBitmap(50, 10, Origin);
    WaveImg(bitmap.get(), 2, 2, true, clWhite);
    ASSERT_EQ(bitmap->PixelFormat(), pf24bit);
    // Column 45: sin(90 degrees) * 2 = 2 down; its top two pixels keep the fill and its
    // bottom pixel is the source's bottom pixel, the last one written there.
    EXPECT_EQ(PixelOf(*bitmap, 45, 0), W);
    EXPECT_EQ(PixelOf(*bitmap, 45, 1), W);
    for (int y = 2; y < 9; ++y) EXPECT_EQ(PixelOf(*bitmap, 45, y), Origin(45, y - 2)) << y;
    EXPECT_EQ(PixelOf(*bitmap, 45, 9), Origin(45, 9));
    // Column 0 stays; column 15 (sin 30 degrees) moves down by 1.
    for (int y = 0; y < 10; ++y) EXPECT_EQ(PixelOf(*bitmap, 0, y), Origin(0, y));
    EXPECT_EQ(PixelOf(*bitmap, 15, 0), W);
    EXPECT_EQ(PixelOf(*bitmap, 15, 1), Origin(15, 0));
}

TEST(WaveImg, HorizontalWaveMovesEachRow) {
    auto bitmap = MakeBitmap(10, 50, Origin);
    WaveImg(bitmap.get(), 2, 2, false, clRed);
    EXPECT_EQ(PixelOf(*bitmap, 0, 45), clRed);
    EXPECT_EQ(PixelOf(*bitmap, 1, 45), clRed);
    for (int x = 2; x < 9; ++x) EXPECT_EQ(PixelOf(*bitmap, x, 45), Origin(x - 2, 45)) << x;
    EXPECT_EQ(PixelOf(*bitmap, 9, 45), Origin(9, 45));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(PixelOf(*bitmap, x, 0), Origin(x, 0));
}

TEST(WaveImg, NoAmplitudeOrNoFrequencyKeepsEveryPixel) {
    const std::pair<int, int> cases[] = {{0, 2}, {2, 0}, {0, 0}, {49 / 50, 49 / 40}};
    for (auto [amplitude, frequency] : cases) {
        for (bool vertical : {true, false}) {
            auto bitmap = MakeBitmap(49, 7, Origin);
            WaveImg(bitmap.get(), amplitude, frequency, vertical, clWhite);
            EXPECT_EQ(PixelsOf(*bitmap), PixelsOf(*MakeBitmap(49, 7, Origin)))
                << amplitude << " " << frequency << " " << vertical;
        }
    }
}

TEST(WaveImg, HugeAmplitudesLandOnTheEdges) {
    auto bitmap = MakeBitmap(4, 5, Origin);
    WaveImg(bitmap.get(), std::numeric_limits<int32_t>::max(), 90, true, clWhite);
    // Column 1, sin(90 degrees): every pixel piles on the bottom row; column 3, sin(270
    // degrees): on the top row. Rows are written from the top, so the bottom source pixel stays.
    EXPECT_EQ(PixelOf(*bitmap, 1, 4), Origin(1, 4));
    EXPECT_EQ(PixelOf(*bitmap, 1, 0), W);
    EXPECT_EQ(PixelOf(*bitmap, 3, 0), Origin(3, 4));
    EXPECT_EQ(PixelOf(*bitmap, 3, 4), W);
}

// ---- skew ----------------------------------------------------------------------------------

TEST(SkewImg, SizesOfTheShears) {
    struct Case {
        double horizontal, vertical;
        int width, height;
    };
    const Case cases[] = {
        {3.0, 0.0, 625, 480}, {-3.0, 0.0, 625, 480}, {0.0, 3.0, 600, 511},
        {3.0, -3.0, 625, 513}, {0.0, 0.0, 600, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.horizontal << " " << c.vertical);
        auto bitmap = MakeBitmap(600, 480, Origin);
        SkewImg(bitmap.get(), clWhite, c.horizontal, c.vertical);
        EXPECT_EQ(bitmap->Width(), c.width);
        EXPECT_EQ(bitmap->Height(), c.height);
    }
}

TEST(SkewImg, TheSkewCommandsShears) {
    auto bitmap = MakeBitmap(600, 480, Origin);
    SkewImg(bitmap.get(), clWhite, 3.0, 0.0);
    // The top row moves right by round(480 * 0.0524078) = 25, the bottom row by round(t) = 0.
    EXPECT_EQ(PixelOf(*bitmap, 24, 0), W);
    EXPECT_EQ(PixelOf(*bitmap, 25, 0), Origin(0, 0));
    EXPECT_EQ(PixelOf(*bitmap, 624, 0), Origin(599, 0));
    EXPECT_EQ(PixelOf(*bitmap, 0, 479), Origin(0, 479));
    EXPECT_EQ(PixelOf(*bitmap, 600, 479), W);

    auto both = MakeBitmap(600, 480, Origin);
    SkewImg(both.get(), clWhite, 3.0, -3.0);
    // Then column x moves down by round(x * 0.0524078): 1 for column 25, 33 for column 624.
    EXPECT_EQ(PixelOf(*both, 25, 0), W);
    EXPECT_EQ(PixelOf(*both, 25, 1), Origin(0, 0));
    EXPECT_EQ(PixelOf(*both, 624, 32), W);
    EXPECT_EQ(PixelOf(*both, 624, 33), Origin(599, 0));
    EXPECT_EQ(PixelOf(*both, 0, 479), Origin(0, 479));
    EXPECT_EQ(PixelOf(*both, 0, 480), W);
    EXPECT_EQ(PixelOf(*both, 624, 512), PixelOf(*bitmap, 624, 479));
}

TEST(SkewImg, BothShearsAtOnceAreTheVerticalShearOfTheHorizontalOne) {
    const std::pair<double, double> cases[] = {{3.0, -3.0}, {-3.0, 3.0}, {4.5, 2.0}, {-1.0, -7.0}};
    for (auto [horizontal, vertical] : cases) {
        SCOPED_TRACE(::testing::Message() << horizontal << " " << vertical);
        auto once = MakeBitmap(61, 47, Origin);
        SkewImg(once.get(), clRed, horizontal, vertical);
        auto twice = MakeBitmap(61, 47, Origin);
        SkewImg(twice.get(), clRed, horizontal, 0);
        SkewImg(twice.get(), clRed, 0, vertical);
        EXPECT_EQ(PixelsOf(*once), PixelsOf(*twice));
    }
}

TEST(SkewImg, AnglesOfZeroOnlyConvert) {
    auto bitmap = MakeGreyBitmap8(5, 4, [](int x, int y) { return 30 * x + y; });
    SkewImg(bitmap.get(), clWhite, 0.0, 0.0);
    EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
    EXPECT_EQ(PixelsOf(*bitmap), PixelsOf(*MakeBitmap(5, 4, [](int x, int y) { return Grey(30 * x + y); })));
}

TEST(SkewImg, AngleTooSteepForTheSizeIsRefusedBeforeAnyChange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> cases[] = {{90.0, 0.0}, {0.0, -90.0}, {nan, 0.0}, {0.0, INFINITY}, {89.9999999, 0}};
    for (auto [horizontal, vertical] : cases) {
        SCOPED_TRACE(::testing::Message() << horizontal << " " << vertical);
        auto bitmap = MakeGreyBitmap8(300, 200, [](int x, int y) { return (x + y) % 256; });
        const std::vector<uint8_t> before = RawRows(*bitmap);
        EXPECT_THROW(SkewImg(bitmap.get(), clWhite, horizontal, vertical), EInvalidGraphicOperation);
        EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
        EXPECT_EQ(RawRows(*bitmap), before);
    }
}

// ---- rotation ------------------------------------------------------------------------------

constexpr TColor a = RGB(10, 0, 0), b = RGB(20, 0, 0), c = RGB(30, 0, 0), d = RGB(40, 0, 0), e = RGB(50, 0, 0),
                 f = RGB(60, 0, 0);

TEST(RotateBmp, TurnsOfTheThreeByTwoPicture) {
    const Picture picture = {{a, b, c}, {d, e, f}};
    struct Case {
        double angle;
        Picture expected;
    };
    const Case cases[] = {
        {90, {{d, a}, {e, b}, {f, c}}},
        {270, {{c, f}, {b, e}, {a, d}}},
        {180, {{f, e, d}, {c, b, a}}},
        {0, picture},
        {360, picture},
        {720, picture},
        {-360, picture},
        // Not a quarter-turn case: the free rotation, whose corner coordinates leave the
        // first row to the fill colour and lose the first column.
        {-90, {{W, W}, {c, f}, {b, e}}},
        {1080, picture},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        auto bitmap = MakeBitmap(picture);
        RotateBmp(bitmap.get(), clWhite, k.angle);
        EXPECT_EQ(PixelsOf(*bitmap), k.expected);
    }
}

TEST(RotateBmp, QuarterAndHalfTurnsMapEveryPixel) {
    // Sizes across the tiles of the quarter turn, squares (which keep their picture), single
    // rows and columns, and odd heights, whose middle row the half turn reverses in itself.
    const std::pair<int, int> sizes[] = {{131, 70}, {300, 260}, {257, 129}, {9, 9}, {1, 5}, {5, 1}, {1, 1}, {4, 7}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        auto clockwise = MakeBitmap(width, height, Origin);
        RotateBmp(clockwise.get(), clWhite, 90);
        auto anticlockwise = MakeBitmap(width, height, Origin);
        RotateBmp(anticlockwise.get(), clWhite, 270);
        auto half = MakeBitmap(width, height, Origin);
        RotateBmp(half.get(), clWhite, 180);
        ASSERT_EQ(clockwise->Width(), height);
        ASSERT_EQ(clockwise->Height(), width);
        ASSERT_EQ(anticlockwise->Width(), height);
        ASSERT_EQ(anticlockwise->Height(), width);
        ASSERT_EQ(half->Width(), width);
        ASSERT_EQ(half->Height(), height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(PixelOf(*clockwise, height - 1 - y, x), Origin(x, y)) << x << "," << y;
                ASSERT_EQ(PixelOf(*anticlockwise, y, width - 1 - x), Origin(x, y)) << x << "," << y;
                ASSERT_EQ(PixelOf(*half, width - 1 - x, height - 1 - y), Origin(x, y)) << x << "," << y;
            }
        }
    }
}

TEST(RotateBmp, TurnsKeepTheColourTableAndTheTransparencyOfTheBitmap) {
    // Whether the picture is moved aside (a new size) or copied (a square, a free angle), the
    // bitmap keeps what is its own: the colour table of its 8-bit past, its transparent colour.
    const std::pair<int, int> sizes[] = {{4, 3}, {3, 3}};
    for (auto [width, height] : sizes) {
        for (double angle : {90.0, 180.0, 270.0, 30.0}) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height << " by " << angle);
            auto bitmap = MakeGreyBitmap8(width, height, [](int x, int y) { return 20 * x + y; });
            bitmap->SetTransparentColor(clFuchsia);
            RotateBmp(bitmap.get(), clWhite, angle);
            EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
            EXPECT_EQ(GetPaletteEntries(bitmap->Palette(), 0, 0, nullptr), 256u);
            EXPECT_EQ(bitmap->TransparentMode(), tmFixed);
            EXPECT_EQ(bitmap->TransparentColor(), clFuchsia);
        }
    }
}

TEST(RotateBmp, FortyFiveDegreesOnAHundredSquare) {
    TPoint corners[4];
    RotateRectCorners(Rect(0, 0, 100, 100), Point(0, 0), corners, 45);
    EXPECT_EQ(corners[0], Point(0, 0));
    EXPECT_EQ(corners[1], Point(71, 71));
    EXPECT_EQ(corners[2], Point(0, 141));
    EXPECT_EQ(corners[3], Point(-71, 71));
    TRect bounds;
    CornersBounds(corners, bounds);
    EXPECT_EQ(bounds, Rect(-71, 0, 71, 141));

    auto bitmap = Solid(100, 100, clBlue);
    RotateBmp(bitmap.get(), clRed, 45);
    ASSERT_EQ(bitmap->Width(), 142);
    ASSERT_EQ(bitmap->Height(), 141);
    for (TPoint corner : {Point(0, 0), Point(141, 0), Point(0, 140), Point(141, 140), Point(20, 10)})
        EXPECT_EQ(PixelOf(*bitmap, corner.X, corner.Y), clRed) << corner.X << "," << corner.Y;
    for (TPoint inside : {Point(71, 70), Point(71, 2), Point(71, 138), Point(3, 70), Point(139, 70)})
        EXPECT_EQ(PixelOf(*bitmap, inside.X, inside.Y), clBlue) << inside.X << "," << inside.Y;
}

TEST(RotateBmp, FreeAnglesTakeTheNearestSourceOfEveryCorner) {
    // The free rotation worked out pixel by pixel: the new pixel (x, y) of the bounds takes
    // the source pixel its corner coordinates turn back to, or keeps the fill colour.
    const double angles[] = {
        45, 30, 60, -90, 123.7, 0.5, 359.9, -200.25, 1e-9, -1e-9, 90 - 1e-9, 90 + 1e-9, 180 - 1e-9, 270 + 1e-9,
        1e300, -1e17, 4.5e15 + 0.5,
        // Cosines of exactly the doubles nearest 5/6 and 7/10: 3 * cosine lies just above 2.5
        // and 5 * cosine just below 3.5, halves once rounded to doubles but not in extended
        // precision.
        -33.557309761920713, -45.572995999194298};
    // Single rows and columns; rows without padding, whose last pixel ends the buffer;
    // larger pictures, whose rows hold long runs, the last wider and taller than the blocks
    // and bands the rotation walks.
    const std::pair<int, int> sizes[] = {{13, 7}, {1, 1}, {1, 37}, {37, 1}, {64, 40}, {300, 97}, {600, 150}};
    for (auto [width, height] : sizes) {
        for (double angle : angles) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height << " by " << angle);
            TPoint corners[4];
            RotateRectCorners(Rect(0, 0, width, height), Point(0, 0), corners, angle);
            TRect bounds;
            CornersBounds(corners, bounds);
            double sine, cosine;
            SinCosOf(sine, cosine, double(-Extended(angle) * std::numbers::pi_v<Extended> / 180));
            Picture expected(size_t(bounds.Height()), std::vector<TColor>(size_t(bounds.Width()), clRed));
            for (int y = 0; y < bounds.Height(); ++y)
                for (int x = 0; x < bounds.Width(); ++x) {
                    const Extended xx = Extended(bounds.Left) + x, yy = Extended(bounds.Top) + y;
                    const int64_t sx = Round(xx * cosine - yy * sine), sy = Round(xx * sine + yy * cosine);
                    if (sx >= 0 && sx < width && sy >= 0 && sy < height) expected[y][x] = Origin(int(sx), int(sy));
                }
            auto bitmap = MakeBitmap(width, height, Origin);
            RotateBmp(bitmap.get(), clRed, angle);
            ASSERT_EQ(PixelsOf(*bitmap), expected);
        }
    }
}

TEST(RotateBmp, AngleThatIsNoNumberIsRefusedBeforeAnyChange) {
    for (double angle : {std::numeric_limits<double>::quiet_NaN(), double(INFINITY), -double(INFINITY)}) {
        auto bitmap = MakeGreyBitmap8(3, 2, [](int x, int y) { return x + 10 * y; });
        EXPECT_THROW(RotateBmp(bitmap.get(), clWhite, angle), EInvalidGraphicOperation);
        EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
    }
}

TEST(RotatePoint, RoundsHalvesToEven) {
    // With a cosine of 0.5, x = 1 and x = 3 land on 0.5 and 1.5.
    EXPECT_EQ(RotatePoint(Point(3, 4), Point(1, 1), 0.0, 1.0), Point(3, 4));
    EXPECT_EQ(RotatePoint(Point(1, 0), Point(0, 0), 0.0, 0.5), Point(0, 0));
    EXPECT_EQ(RotatePoint(Point(3, 0), Point(0, 0), 0.0, 0.5), Point(2, 0));
    EXPECT_EQ(RotatePoint(Point(2, 0), Point(0, 0), 1.0, 0.0), Point(0, 2));
}

TEST(SmallFunctions, MinimaAndMaxima) {
    EXPECT_EQ(WaveMin(3, -2), -2);
    EXPECT_EQ(WaveMax(3, -2), 3);
    EXPECT_EQ(RotMin(-7, 7), -7);
    EXPECT_EQ(RotMax(-7, 7), 7);
    EXPECT_EQ(MosaicMin(5, 5), 5);
    double s, co;
    SinCosOf(s, co, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(co, 1.0);
    EXPECT_NEAR(double(TanOf(std::atan(1.0L))), 1.0, 1e-15);
}

// ---- resize --------------------------------------------------------------------------------

TEST(ResizeBmp, StretchesByRepeatingPixels) {
    auto bitmap = MakeBitmap(Picture{{a, b}});
    ASSERT_TRUE(ResizeBmp(bitmap.get(), 4, 2));
    EXPECT_EQ(bitmap->PixelFormat(), pfDevice);
    EXPECT_EQ(PixelsOf(*bitmap), (Picture{{a, a, b, b}, {a, a, b, b}}));

    auto one = MakeBitmap(3, 3, Origin);
    ASSERT_TRUE(ResizeBmp(one.get(), 1, 1));
    EXPECT_EQ(one->Width(), 1);
    EXPECT_EQ(one->Height(), 1);
}

TEST(ResizeBmp, SameSizeKeepsThePixelsInTheDisplaysFormat) {
    auto grey = MakeGreyBitmap8(5, 3, [](int x, int y) { return 40 * x + y; });
    ASSERT_TRUE(ResizeBmp(grey.get(), 5, 3));
    EXPECT_EQ(grey->PixelFormat(), pfDevice);
    EXPECT_EQ(PixelsOf(*grey), PixelsOf(*MakeBitmap(5, 3, [](int x, int y) { return Grey(40 * x + y); })));
}

TEST(ResizeBmp, ImpossibleSizesReportFailureAndKeepThePicture) {
    const std::pair<int, int> cases[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {0, 0},
                                         {100000, 100000}, {std::numeric_limits<int32_t>::max(), 2}};
    for (auto [width, height] : cases) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        auto bitmap = MakeGreyBitmap8(4, 3, [](int x, int y) { return x + 10 * y; });
        const std::vector<uint8_t> before = RawRows(*bitmap);
        EXPECT_FALSE(ResizeBmp(bitmap.get(), width, height));
        EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
        EXPECT_EQ(bitmap->Width(), 4);
        EXPECT_EQ(RawRows(*bitmap), before);
    }
}

}  // namespace
}  // namespace glim::testing
