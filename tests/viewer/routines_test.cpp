// Tone and colour filters: sharpen, colour channel, emboss, gamma, invert, contrast.
#include <array>
#include <cmath>
#include <iomanip>
#include <limits>
#include <regex>

#include "base/exceptions.h"
#include "graphics/graphic.h"
#include "routines_fixtures.h"

namespace glim::testing {
namespace {

// ---- sharpen -------------------------------------------------------------------------------

// 3 x 3 picture, centre 100 and eight pixels of 110 around it.
Picture DimCentre() {
    return {{Grey(110), Grey(110), Grey(110)}, {Grey(110), Grey(100), Grey(110)}, {Grey(110), Grey(110), Grey(110)}};
}

TEST(SharpenImg, ThreeByThreeInPlaceAndIntoATarget) {
    Picture expected = DimCentre();
    expected[1][1] = Grey(84);

    auto inPlace = MakeBitmap(DimCentre());
    SharpenImg(inPlace.get(), inPlace.get(), 3.0f);
    EXPECT_EQ(PixelsOf(*inPlace), expected);

    auto source = MakeBitmap(DimCentre());
    TBitmap target;
    SharpenImg(source.get(), &target, 3.0f);
    EXPECT_EQ(target.PixelFormat(), pf24bit);
    EXPECT_EQ(PixelsOf(target), expected);
    EXPECT_EQ(PixelsOf(*source), DimCentre()) << "the source is only read";
}

TEST(SharpenImg, InPlaceReadsTheAlreadySharpenedLeftAndUpperNeighbours) {
    // Two dim inner pixels side by side. Into a separate target both become 88; in place the
    // second one sees its left neighbour already at 88 and becomes 93.
    const Picture picture = {{Grey(110), Grey(110), Grey(110), Grey(110)},
                             {Grey(110), Grey(100), Grey(100), Grey(110)},
                             {Grey(110), Grey(110), Grey(110), Grey(110)}};
    auto source = MakeBitmap(picture);
    TBitmap target;
    SharpenImg(source.get(), &target, 3.0f);
    EXPECT_EQ(PixelOf(target, 1, 1), Grey(88));
    EXPECT_EQ(PixelOf(target, 2, 1), Grey(88));

    auto inPlace = MakeBitmap(picture);
    SharpenImg(inPlace.get(), inPlace.get(), 3.0f);
    EXPECT_EQ(PixelOf(*inPlace, 1, 1), Grey(88));
    EXPECT_EQ(PixelOf(*inPlace, 2, 1), Grey(93));
}

TEST(SharpenImg, EveryInnerPixelFollowsTheFilterInPlaceAndIntoATarget) {
    // The filter byte by byte, straight from its definition: in place the left and upper
    // neighbours are the sharpened ones. Pictures of many sizes (narrow, odd, wider than the
    // 384 pixels the in-place filter works on at once); alpha from just above 1 (the sum's
    // weight rounds to 0) to just below 6 (it rounds to 1).
    const auto reference = [](TBitmap& source, float alpha, bool inPlace) {
        const int width = source.Width(), height = source.Height();
        std::vector<std::vector<uint8_t>> in(height), out;
        for (int y = 0; y < height; ++y) in[y].assign(source.ScanLine(y), source.ScanLine(y) + 3 * width);
        out = in;
        const uint32_t beta16 = uint32_t(Round(Extended(float((Extended(alpha) - 1) / 5)) * 65536));
        const uint32_t alpha16 = uint32_t(Round(Extended(alpha) * 65536));
        for (int y = 1; y + 1 < height; ++y)
            for (int i = 3; i < 3 * (width - 1); ++i) {
                const auto& read = inPlace ? out : in;
                const uint32_t sum = read[y - 1][i] + read[y][i - 3] + in[y][i] + in[y][i + 3] + in[y + 1][i];
                out[y][i] = ClampByte(int64_t((alpha16 * in[y][i] + 32767) >> 16) - int64_t((beta16 * sum + 32767) >> 16));
            }
        return out;
    };
    const auto rows = [](TBitmap& b) {
        std::vector<std::vector<uint8_t>> r(size_t(b.Height()));
        for (int y = 0; y < b.Height(); ++y) r[y].assign(b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
        return r;
    };
    struct Case {
        int width, height;
        std::function<TColor(int, int)> colour;
        const char* kind;
    };
    // Channels at random in low .. low + spread - 1: spread 256 clamps a lot, a small one
    // seldom (around mid-grey) or leaves room for the rounding of dark bytes.
    uint32_t seed = 2024;
    const auto random = [&seed](int width, int height, int low = 0, int spread = 256) {
        std::vector<TColor> colours;
        const auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return uint8_t(low + int(seed >> 24) % spread);
        };
        for (int k = 0; k < width * height; ++k) colours.push_back(RGB(next(), next(), next()));
        return Case{width, height, [=](int x, int y) { return colours[size_t(y) * width + x]; },
                    spread == 256 ? "random" : low == 0 ? "dark" : "soft"};
    };
    const Case pictures[] = {
        {11, 7,
         [](int x, int y) { return RGB(uint8_t(37 * x + 11 * y), uint8_t(x * y * 19), uint8_t(x % 3 ? 250 : 5)); },
         "detail"},
        random(3, 3),   random(4, 3),        random(5, 7),          random(11, 7, 100, 24),
        random(13, 5),  random(17, 9, 0, 4), random(31, 4),         random(3, 19),
        random(387, 4), random(401, 3),      random(401, 5, 90, 40), random(64, 6, 0, 3),
    };
    // 2.5 + 1/65536 puts the centre term's rounding right on its edge for a byte of 1.
    const float alphas[] = {std::nextafter(1.0f, 2.0f), 1.01f, 2.5f, 2.5f + 1.0f / 65536, 3.0f, 4.75f, 5.999f,
                            std::nextafter(6.0f, 0.0f)};
    for (const Case& p : pictures) {
        for (const float alpha : alphas) {
            SCOPED_TRACE(::testing::Message() << p.kind << " " << p.width << "x" << p.height << " alpha "
                                              << std::setprecision(9) << alpha);
            auto source = MakeBitmap(p.width, p.height, p.colour);
            auto inPlace = MakeBitmap(p.width, p.height, p.colour);
            TBitmap target;
            SharpenImg(source.get(), &target, alpha);
            SharpenImg(inPlace.get(), inPlace.get(), alpha);
            EXPECT_EQ(rows(target), reference(*source, alpha, false));
            EXPECT_EQ(rows(*inPlace), reference(*source, alpha, true));
        }
    }
}

TEST(SharpenImg, ResultsBelowZeroAreBlackAndAbove255White) {
    // A dark pixel amid bright ones computes to about -408: it must stay black rather than
    // wrap round to white. The reverse case clamps at 255.
    auto dark = MakeBitmap(3, 3, [](int x, int y) { return x == 1 && y == 1 ? Grey(0) : Grey(255); });
    SharpenImg(dark.get(), dark.get(), 3.0f);
    EXPECT_EQ(PixelOf(*dark, 1, 1), Grey(0));

    auto bright = MakeBitmap(3, 3, [](int x, int y) { return x == 1 && y == 1 ? RGB(255, 0, 40) : Grey(0); });
    SharpenImg(bright.get(), bright.get(), 3.0f);
    EXPECT_EQ(PixelOf(*bright, 1, 1), RGB(255, 0, 104));
}

TEST(SharpenImg, RefusesSmallPicturesAndAlphaOutsideTheOpenInterval) {
    struct Case {
        int width, height;
        float alpha;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {2, 5, 3.0f, "Bitmap must be at least 3x3"}, {5, 2, 3.0f, "Bitmap must be at least 3x3"},
        {0, 0, 3.0f, "Bitmap must be at least 3x3"}, {2, 2, 0.0f, "Bitmap must be at least 3x3"},
        {3, 3, 1.0f, "Alpha must be >1 and <6"},     {3, 3, 6.0f, "Alpha must be >1 and <6"},
        {3, 3, nan, "Alpha must be >1 and <6"},      {3, 3, -2.0f, "Alpha must be >1 and <6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " alpha " << c.alpha);
        auto bitmap = MakeGreyBitmap8(c.width, c.height, [](int x, int y) { return x * 10 + y; });
        const std::vector<uint8_t> before = RawRows(*bitmap);
        TBitmap target;
        try {
            SharpenImg(bitmap.get(), &target, c.alpha);
            ADD_FAILURE() << "no assertion failure";
        } catch (const EAssertionFailed& e) {
            EXPECT_TRUE(std::regex_match(e.Message(), std::regex(std::string(c.text) + R"( \(Unit1\.pas, line \d+\))")))
                << e.Message();
        }
        EXPECT_EQ(bitmap->PixelFormat(), pf8bit) << "nothing is converted";
        EXPECT_EQ(RawRows(*bitmap), before);
        EXPECT_TRUE(target.Empty());
    }
}

// ---- colour channel ------------------------------------------------------------------------

TEST(ColorChannelImg, ScalesEachChannelByTheColoursShare) {
    const Picture picture = {{RGB(200, 100, 50), RGB(255, 255, 255)}, {RGB(0, 0, 0), RGB(17, 128, 254)}};
    struct Case {
        TColor colour;
        Picture expected;
    };
    const Case cases[] = {
        {clWhite, picture},
        {clBlack, {{0, 0}, {0, 0}}},
        {RGB(255, 0, 0), {{RGB(200, 0, 0), RGB(255, 0, 0)}, {0, RGB(17, 0, 0)}}},
        // 200 * 128 div 255 = 100, 100 * 64 div 255 = 25, 254 * 1 div 255 = 0 (truncated).
        {RGB(128, 64, 1), {{RGB(100, 25, 0), RGB(128, 64, 1)}, {0, RGB(8, 32, 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        auto inPlace = MakeBitmap(picture);
        ColorChannelImg(inPlace.get(), inPlace.get(), c.colour);
        EXPECT_EQ(PixelsOf(*inPlace), c.expected);

        auto source = MakeBitmap(picture);
        TBitmap target;
        ColorChannelImg(source.get(), &target, c.colour);
        EXPECT_EQ(PixelsOf(target), c.expected);
        EXPECT_EQ(PixelsOf(*source), picture);
    }
}

TEST(ColorChannelImg, SystemColoursAreTakenAsTheirPlainColour) {
    auto a = MakeBitmap(1, 1, [](int, int) { return RGB(200, 150, 100); });
    auto b = MakeBitmap(1, 1, [](int, int) { return RGB(200, 150, 100); });
    ColorChannelImg(a.get(), a.get(), clBtnFace);
    ColorChannelImg(b.get(), b.get(), ColorToRGB(clBtnFace));
    EXPECT_EQ(PixelOf(*a, 0, 0), PixelOf(*b, 0, 0));
}

// ---- emboss --------------------------------------------------------------------------------

TEST(EmbossImg, PassesReadTheNextRowAsThePreviousPassLeftIt) {
    // Rows of 100, 50 and 0. Pass one: row 0 = (255 - 50 + 100) / 2 = 152, row 1 = 152.
    // Pass two: row 0 = (255 - 152 + 152) / 2 = 127, row 1 = (255 - 0 + 152) / 2 = 203.
    struct Case {
        int depth;
        int row0, row1;
    };
    const Case cases[] = {{-1, 100, 50}, {-7, 100, 50}, {0, 152, 152}, {1, 127, 203}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        auto bitmap = MakeBitmap(6, 3, [](int, int y) { return Grey(100 - 50 * y); });
        EmbossImg(bitmap.get(), c.depth);
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(PixelOf(*bitmap, x, 0), Grey(c.row0));
            EXPECT_EQ(PixelOf(*bitmap, x, 1), Grey(c.row1));
            EXPECT_EQ(PixelOf(*bitmap, x, 2), Grey(0)) << "the bottom row never changes";
        }
    }
}

TEST(EmbossImg, PartnerPastTheRowsEndIsTheLastColumn) {
    // Partner of x is (x + 3, y + 1), taken from column 4 for x = 1..4 of a 5-pixel row.
    auto bitmap = MakeBitmap(5, 2, [](int x, int y) {
        const int below[] = {0, 10, 20, 30, 251};
        return y == 0 ? RGB(100, 100, 100) : RGB(uint8_t(below[x]), 0, 255);
    });
    EmbossImg(bitmap.get(), 0);
    // Red: (255 - 30 + 100) / 2 = 162 for x = 0, (255 - 251 + 100) / 2 = 52 beyond;
    // green (255 - 0 + 100) / 2 = 177; blue (255 - 255 + 100) / 2 = 50.
    EXPECT_EQ(PixelOf(*bitmap, 0, 0), RGB(162, 177, 50));
    for (int x = 1; x < 5; ++x) EXPECT_EQ(PixelOf(*bitmap, x, 0), RGB(52, 177, 50)) << x;

    auto narrow = MakeBitmap(2, 2, [](int x, int y) { return y == 0 ? Grey(0) : Grey(x == 1 ? 55 : 0); });
    EmbossImg(narrow.get(), 0);
    EXPECT_EQ(PixelOf(*narrow, 0, 0), Grey(100));
    EXPECT_EQ(PixelOf(*narrow, 1, 0), Grey(100));
}

// ---- gamma ---------------------------------------------------------------------------------

// Every channel value once: pixel i of a 256 x 1 picture is grey i.
std::unique_ptr<TBitmap> Ramp() {
    return MakeBitmap(256, 1, [](int x, int) { return Grey(x); });
}

TEST(GammaImg, TableEntries) {
    struct Case {
        double gamma;
        std::vector<std::pair<int, int>> entries;  // value in, value out
    };
    const Case cases[] = {
        {0.8, {{0, 0}, {64, 45}, {128, 108}, {192, 179}, {255, 255}}},
        {1.3, {{0, 0}, {1, 4}, {128, 150}, {192, 205}, {255, 255}}},
        {1.0, {{0, 0}, {1, 1}, {77, 77}, {254, 254}, {255, 255}}},
        // A gamma of 0 counts as 0.01.
        {0.0, {{0, 0}, {1, 0}, {239, 0}, {240, 1}, {250, 35}, {254, 172}, {255, 255}}},
        {0.01, {{239, 0}, {240, 1}, {250, 35}, {254, 172}, {255, 255}}},
        // A negative gamma gives values above 255: they are clamped, not wrapped (128 would
        // otherwise come out as 508 mod 256 = 252), and never overflow the rounding.
        {-1.0, {{0, 0}, {1, 255}, {128, 255}, {255, 255}}},
        {-0.01, {{0, 0}, {1, 255}, {254, 255}, {255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        auto bitmap = Ramp();
        GammaImg(bitmap.get(), c.gamma);
        for (auto [in, out] : c.entries) EXPECT_EQ(PixelOf(*bitmap, in, 0), Grey(out)) << "value " << in;
    }
}

TEST(GammaImg, ChannelsAreMappedSeparately) {
    auto bitmap = MakeBitmap(1, 1, [](int, int) { return RGB(64, 128, 192); });
    GammaImg(bitmap.get(), 0.8);
    EXPECT_EQ(PixelOf(*bitmap, 0, 0), RGB(45, 108, 179));
}

TEST(PowerOf, IsTheExponentialOfTheScaledLogarithm) {
    EXPECT_DOUBLE_EQ(double(PowerOf(0.25L, 0.5L)), 0.5);
    EXPECT_DOUBLE_EQ(double(PowerOf(2.0L, 10.0L)), 1024.0);
    EXPECT_EQ(PowerOf(1.0L, 100.0L), 1.0L);
}

// ---- invert --------------------------------------------------------------------------------

TEST(InvertImg, ComplementsEveryChannelAndTwiceRestores) {
    const Picture picture = {{RGB(0, 1, 2), RGB(255, 128, 127)}, {RGB(10, 200, 30), RGB(255, 255, 255)}};
    auto bitmap = MakeBitmap(picture);
    InvertImg(bitmap.get());
    EXPECT_EQ(PixelsOf(*bitmap),
              (Picture{{RGB(255, 254, 253), RGB(0, 127, 128)}, {RGB(245, 55, 225), RGB(0, 0, 0)}}));
    InvertImg(bitmap.get());
    EXPECT_EQ(PixelsOf(*bitmap), picture);
}

// ---- contrast ------------------------------------------------------------------------------

TEST(ContrastImg, TellingValuesAboutMidGrey) {
    // (value - 128) * F is truncated toward zero. With F = 1.5, 127 and 129 stay (-1.5 -> -1,
    // 1.5 -> 1). With amount -5, F = 1 - sqrt(5) / 10 = 0.776..., the offsets -0.78 and 0.78
    // truncate to 0, so 127 and 129 both become 128: squeezing pulls them onto the centre.
    // (It is sometimes said that 127 and 129 never change for -5 either; the arithmetic holds.)
    struct Case {
        int amount;
        std::vector<std::pair<int, int>> values;  // value in, value out
    };
    const Case cases[] = {
        {5, {{0, 0}, {50, 11}, {100, 86}, {127, 127}, {128, 128}, {129, 129}, {200, 236}, {255, 255}}},
        {-5, {{0, 29}, {100, 107}, {127, 128}, {128, 128}, {129, 128}, {200, 183}, {255, 226}}},
        {10, {{0, 0}, {64, 0}, {100, 72}, {129, 130}, {191, 254}, {192, 255}}},
        {-100, {{0, 128}, {255, 128}, {77, 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        auto bitmap = Ramp();
        ContrastImg(bitmap.get(), c.amount, true);
        for (auto [in, out] : c.values) EXPECT_EQ(PixelOf(*bitmap, in, 0), Grey(out)) << "value " << in;
    }
}

TEST(ContrastImg, CentresOnEachChannelsTruncatedMean) {
    // Red mean (10 + 21) / 2 = 15.5, taken as 15; green 100; blue (0 + 255) / 2 = 127.
    auto bitmap = MakeBitmap(2, 1, [](int x, int) { return x == 0 ? RGB(10, 100, 0) : RGB(21, 100, 255); });
    ContrastImg(bitmap.get(), 5, false);
    // red: 15 + trunc(-5 * 1.5) = 8 and 15 + trunc(6 * 1.5) = 24; blue: 127 - 190 -> 0 and
    // 127 + 192 -> 255.
    EXPECT_EQ(PixelOf(*bitmap, 0, 0), RGB(8, 100, 0));
    EXPECT_EQ(PixelOf(*bitmap, 1, 0), RGB(24, 100, 255));
}

TEST(ContrastImg, TheMeanCountsEveryByteOfItsOwnChannel) {
    // Amount -100 squeezes every value onto the centre, so the picture shows each channel's
    // truncated mean. Rows shorter and longer than 16 pixels and not a multiple of them, and
    // bright pictures whose sums would overflow 16 bits in any lane kept too long.
    struct Case {
        int width, height, low, spread;
    };
    const Case cases[] = {{1, 1, 0, 256},  {5, 3, 0, 256},   {16, 1, 0, 256},    {17, 2, 0, 256},
                          {47, 5, 0, 256}, {333, 7, 0, 256}, {4200, 3, 245, 11}, {1000, 9, 250, 6}};
    uint32_t seed = 99;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const auto next = [&](int low, int spread) {
            seed = seed * 1664525u + 1013904223u;
            return uint8_t(low + int(seed >> 24) % spread);
        };
        std::vector<TColor> colours;
        uint64_t red = 0, green = 0, blue = 0;
        for (int k = 0; k < c.width * c.height; ++k) {
            // Each channel drawn from its own range, so bytes counted in the wrong channel show.
            const TColor colour = RGB(next(c.low, c.spread), next(c.low + c.spread / 2, c.spread - c.spread / 2),
                                     next(c.low, 1 + c.spread / 4));
            red += GetRValue(colour), green += GetGValue(colour), blue += GetBValue(colour);
            colours.push_back(colour);
        }
        auto bitmap = MakeBitmap(c.width, c.height, [&](int x, int y) { return colours[size_t(y) * c.width + x]; });
        ContrastImg(bitmap.get(), -100, false);
        const uint64_t area = uint64_t(c.width) * uint64_t(c.height);
        const TColor mean = RGB(uint8_t(red / area), uint8_t(green / area), uint8_t(blue / area));
        EXPECT_EQ(PixelsOf(*bitmap), Picture(size_t(c.height), std::vector<TColor>(size_t(c.width), mean)));
    }
}

TEST(ContrastImg, EveryByteFollowsTheRuleForAnyAmountAndCentre) {
    // value -> clamp(centre + trunc((value - centre) * F)), F = amount / 10 + 1 above 0 and
    // 1 - sqrt(-amount) / 10 below (negative from -101 on), computed wide. Every value in every
    // channel, about mid-grey and about means pulled low or high by a band of black or white;
    // among the amounts several whose F lies a hair below a short decimal (2 gives a double
    // just under 1.2), where (value - centre) * F falls just short of a whole number.
    const int amounts[] = {1,  2,  5,  7,   13,   95,   1000, std::numeric_limits<int32_t>::max(),
                           -1, -2, -5, -9,  -16,  -50,  -99,  -100,
                           -101, -169, -400, -2809, std::numeric_limits<int32_t>::min()};
    const auto colour = [](int x, int y, int band) {
        if (y == 2) return Grey(band);
        return RGB(uint8_t(255 - x % 256), uint8_t((7 * x + 3 * y) % 256), uint8_t(x % 256));
    };
    for (const int band : {0, 255}) {
        for (const bool midGrey : {true, false}) {
            for (const int amount : amounts) {
                SCOPED_TRACE(::testing::Message() << "amount " << amount << " band " << band
                                                  << (midGrey ? " about mid-grey" : " about the mean"));
                const int width = 263, height = 3;  // rows of 16 pixels and then 7
                auto bitmap = MakeBitmap(width, height, [&](int x, int y) { return colour(x, y, band); });
                std::vector<uint8_t> expected = RawRows(*bitmap);
                int64_t centre[3] = {128, 128, 128};
                if (!midGrey) {
                    uint64_t sums[3] = {0, 0, 0};
                    for (size_t i = 0; i < expected.size(); ++i) sums[i % 3] += expected[i];
                    for (int c = 0; c < 3; ++c) centre[c] = int64_t(sums[c] / uint64_t(width * height));
                }
                const Extended factor = amount > 0 ? Extended(double(Extended(amount) / 10 + 1))
                                                   : Extended(double(1 - std::sqrt(-Extended(amount)) / 10));
                for (size_t i = 0; i < expected.size(); ++i) {
                    const int64_t c = centre[i % 3];
                    expected[i] = ClampByte(c + Trunc(Extended(expected[i] - c) * factor));
                }
                ContrastImg(bitmap.get(), amount, midGrey);
                EXPECT_EQ(RawRows(*bitmap), expected);
            }
        }
    }
}

TEST(ContrastImg, AmountZeroLeavesTheBitmapUntouched) {
    auto bitmap = MakeGreyBitmap8(3, 2, [](int x, int y) { return 40 * x + y; });
    const std::vector<uint8_t> before = RawRows(*bitmap);
    ContrastImg(bitmap.get(), 0, true);
    ContrastImg(bitmap.get(), 0, false);
    EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
    EXPECT_EQ(RawRows(*bitmap), before);
}

TEST(ContrastImg, EmptyBitmapWithoutAFixedCentreIsAClearError) {
    TBitmap empty;
    empty.SetPixelFormat(pf8bit);
    EXPECT_THROW(ContrastImg(&empty, 5, false), EInvalidGraphicOperation);
    EXPECT_EQ(empty.PixelFormat(), pf8bit) << "refused before it is converted";
    TBitmap noRows;
    noRows.SetPixelFormat(pf24bit);
    noRows.SetSize(4, 0);
    EXPECT_THROW(ContrastImg(&noRows, -5, false), EInvalidGraphicOperation);
    ContrastImg(&empty, 5, true);  // mid-grey needs no mean
}

TEST(ClampByte, CutsToTheByteRange) {
    const std::pair<int64_t, int> cases[] = {{-1, 0}, {std::numeric_limits<int32_t>::min(), 0}, {0, 0},
                                             {255, 255}, {256, 255}, {1LL << 40, 255}, {77, 77}};
    for (auto [in, out] : cases) EXPECT_EQ(ClampByte(in), out) << in;
}

// ---- pictures of 8 bits --------------------------------------------------------------------

TEST(ToneFilters, EightBitPicturesAreProcessedAsTwentyFourBitRows) {
    // A greyscale JPEG decodes to 8 bits with a grey colour table.
    auto emboss = MakeGreyBitmap8(6, 3, [](int, int y) { return 100 - 50 * y; });
    EmbossImg(emboss.get(), 0);
    EXPECT_EQ(emboss->PixelFormat(), pf24bit);
    EXPECT_EQ(PixelOf(*emboss, 0, 0), Grey(152));
    EXPECT_EQ(PixelOf(*emboss, 5, 2), Grey(0));

    auto contrast = MakeGreyBitmap8(3, 1, [](int x, int) { return 50 * (x + 1); });
    ContrastImg(contrast.get(), 5, true);
    EXPECT_EQ(contrast->PixelFormat(), pf24bit);
    EXPECT_EQ(PixelsOf(*contrast), (Picture{{Grey(11), Grey(86), Grey(161)}}));

    auto invert = MakeGreyBitmap8(2, 2, [](int x, int y) { return 10 * x + 100 * y; });
    InvertImg(invert.get());
    EXPECT_EQ(invert->PixelFormat(), pf24bit);
    EXPECT_EQ(PixelsOf(*invert), (Picture{{Grey(255), Grey(245)}, {Grey(155), Grey(145)}}));
}

TEST(ImageRoutines, EightBitPicturesComeOutAsTwentyFourBitRowsOfTheSameColours) {
    // Calls that move or change no pixel, on a grey picture with an 8-bit colour table.
    struct Case {
        const char* what;
        std::function<void(TBitmap*)> call;
    };
    const Case cases[] = {
        {"emboss -1", [](TBitmap* b) { EmbossImg(b, -1); }},
        {"gamma 1", [](TBitmap* b) { GammaImg(b, 1.0); }},
        {"invert twice", [](TBitmap* b) { InvertImg(b), InvertImg(b); }},
        {"colour channel white", [](TBitmap* b) { ColorChannelImg(b, b, clWhite); }},
        {"contrast -100 about the mean", [](TBitmap* b) { ContrastImg(b, -100, false); }},
        {"waves of amplitude 0", [](TBitmap* b) { WaveImg(b, 0, 3, true, clWhite); }},
        {"skew 0", [](TBitmap* b) { SkewImg(b, clWhite, 0, 0); }},
        {"rotate 360", [](TBitmap* b) { RotateBmp(b, clWhite, 360); }},
        {"rotate 180 twice", [](TBitmap* b) { RotateBmp(b, clWhite, 180), RotateBmp(b, clWhite, 180); }},
        {"frost 0", [](TBitmap* b) { ScriptedRandom random({1}); FrostImg(b, 0, 0, clWhite); }},
        {"mosaic 1 x 1", [](TBitmap* b) { MosaicImg(b, 1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every pixel the same grey for the contrast case, whose centre is then that grey.
        const bool flat = std::string(c.what).find("contrast") != std::string::npos;
        auto bitmap = MakeGreyBitmap8(5, 4, [&](int x, int y) { return flat ? 77 : 50 * x + y; });
        c.call(bitmap.get());
        EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
        EXPECT_EQ(PixelsOf(*bitmap),
                  PixelsOf(*MakeBitmap(5, 4, [&](int x, int y) { return Grey(flat ? 77 : 50 * x + y); })));
    }
}

TEST(ImageRoutines, LargePicturesMapEachValueAsSmallOnesDo) {
    // A small picture holds every value of every channel; a large one (which the routines take
    // through wider steps, with a row that ends between them) must map each value the same way.
    struct Case {
        const char* what;
        std::function<void(TBitmap*)> call;
    };
    const Case cases[] = {
        {"gamma 0.8", [](TBitmap* b) { GammaImg(b, 0.8); }},
        {"invert", [](TBitmap* b) { InvertImg(b); }},
        {"colour channel", [](TBitmap* b) { ColorChannelImg(b, b, RGB(255, 128, 64)); }},
        {"contrast 5", [](TBitmap* b) { ContrastImg(b, 5, true); }},
        {"contrast -30", [](TBitmap* b) { ContrastImg(b, -30, true); }},
    };
    auto every = [](int x, int) { return RGB(x, 255 - x, (x * 7) & 255); };
    auto noise = [](int x, int y) {
        const uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        return RGB(v >> 3 & 255, v >> 11 & 255, v >> 19 & 255);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto small = MakeBitmap(256, 1, every);
        c.call(small.get());
        const Picture mapped = PixelsOf(*small);
        std::array<std::array<uint8_t, 256>, 3> map;  // red, green, blue
        for (int x = 0; x < 256; ++x) {
            const TColor e = every(x, 0), m = mapped[0][x];
            map[0][GetRValue(e)] = GetRValue(m);
            map[1][GetGValue(e)] = GetGValue(m);
            map[2][GetBValue(e)] = GetBValue(m);
        }
        const int w = 301, h = 250;
        auto large = MakeBitmap(w, h, noise);
        c.call(large.get());
        const Picture result = PixelsOf(*large);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TColor n = noise(x, y);
                const TColor expected =
                    RGB(map[0][GetRValue(n)], map[1][GetGValue(n)], map[2][GetBValue(n)]);
                if (result[y][x] != expected && wrong++ == 0) ADD_FAILURE() << "first difference at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ImageRoutines, EmptyAndOneLinePicturesAreHandled) {
    // Run under the sanitizers: nothing may be read or written outside the pictures.
    struct Case {
        const char* what;
        std::function<void(TBitmap*)> call;
    };
    const Case cases[] = {
        {"colour channel", [](TBitmap* b) { ColorChannelImg(b, b, RGB(1, 2, 3)); }},
        {"emboss", [](TBitmap* b) { EmbossImg(b, 2); }},
        {"gamma", [](TBitmap* b) { GammaImg(b, 1.3); }},
        {"invert", [](TBitmap* b) { InvertImg(b); }},
        {"contrast", [](TBitmap* b) { ContrastImg(b, 5, true); }},
        {"waves", [](TBitmap* b) { WaveImg(b, 3, 40, true, clWhite); }},
        {"waves across", [](TBitmap* b) { WaveImg(b, 3, 40, false, clWhite); }},
        {"skew", [](TBitmap* b) { SkewImg(b, clWhite, 3.0, -3.0); }},
        {"skew back", [](TBitmap* b) { SkewImg(b, clWhite, -30.0, 30.0); }},
        {"rotate 90", [](TBitmap* b) { RotateBmp(b, clWhite, 90); }},
        {"rotate 270", [](TBitmap* b) { RotateBmp(b, clWhite, 270); }},
        {"rotate 180", [](TBitmap* b) { RotateBmp(b, clWhite, 180); }},
        {"rotate 33.3", [](TBitmap* b) { RotateBmp(b, clWhite, 33.3); }},
        {"resize", [](TBitmap* b) { ResizeBmp(b, 2, 3); }},
        {"blocks", [](TBitmap* b) { BlocksImg(b, 1, 1, 4, clWhite); }},
        {"frost", [](TBitmap* b) { FrostImg(b, 5, 5, clWhite); }},
    };
    const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {1, 4}, {4, 1}, {2, 2}};
    for (const Case& c : cases) {
        for (auto [width, height] : sizes) {
            SCOPED_TRACE(::testing::Message() << c.what << " on " << width << "x" << height);
            auto bitmap = MakeBitmap(width, height, [](int x, int y) { return RGB(uint8_t(x), uint8_t(y), 9); });
            EXPECT_NO_THROW(c.call(bitmap.get()));
        }
    }
}

}  // namespace
}  // namespace glim::testing
