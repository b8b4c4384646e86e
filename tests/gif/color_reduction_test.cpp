// Fixed palettes, the octree quantiser and colour reduction.
#include "gif/color_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "gif/dib.h"
#include "gif/gif_items.h"
#include "gif/octree.h"
#include "gif/palettes.h"
#include "../base/test_helpers.h"
#include "../graphics/graphics_fixtures.h"

namespace glim {
namespace {

using test::Grid;

// Checks how pictures become palette bitmaps, from the parts up to the whole. Fixed palettes are
// compared entry by entry, then the octree is tested both directly through TColorQuantizer and
// through the palette BuildBitmapPalette makes from it, and last ReduceBitmapColors runs with its
// palette and diffusion modes combined. Pictures come from seeded generators, so a run can be
// repeated. Results are read back through Inspect, which turns indexes into colours using the
// result's own palette. Palette handles are plain GDI objects: a test deletes those it creates,
// but not the stock palette.
std::vector<PALETTEENTRY> Entries(HPALETTE palette) {
    // With a null buffer GetPaletteEntries copies nothing and returns the number of entries, which
    // sizes the vector for the second call.
    std::vector<PALETTEENTRY> e(GetPaletteEntries(palette, 0, 0, nullptr));
    GetPaletteEntries(palette, 0, static_cast<unsigned>(e.size()), e.data());
    return e;
}

// Takes a palette handle and deletes it at the end of the test.
std::vector<PALETTEENTRY> Take(HPALETTE palette) {
    // The entries must be copied out before the handle is deleted, as they can't be read through
    // it afterwards.
    auto e = Entries(palette);
    DeleteObject(palette);
    return e;
}

// The flags count as part of the entry, because they are what tells a black colour in use (0) from
// a black filler place (PC_NOCOLLAPSE).
bool Same(const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue && a.peFlags == b.peFlags;
}
// A COLORREF has red in its low byte, so the entry {0x56, 0x34, 0x12} becomes 0x123456.
COLORREF ColorOf(const PALETTEENTRY& e) { return e.peRed | e.peGreen << 8 | e.peBlue << 16; }

// A 24-bit bitmap of the grid.
void Make(TBitmap& b, const Grid& grid) { test::FillBitmap(b, pf24bit, grid); }

// A smooth picture with fine noise, as a photo has, and a flat one with hard edges and a few
// colours, as a screenshot has.
Grid Photo(int w, int h, unsigned seed) {
    // The C++ standard fixes the number sequence of mt19937 for a given seed. The noise is taken
    // with a plain remainder, since the results of the standard distributions may differ between
    // libraries.
    std::mt19937 random(seed);
    Grid g(h, std::vector<COLORREF>(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto channel = [&](double phase) {
                // The wave spans 127.5 - 90 to 127.5 + 90 and the noise adds -10 to 10, so values
                // lie between 27.5 and 227.5. The clamp below takes effect only if these
                // amplitudes are raised.
                const double v = 127.5 + 90 * std::sin(x * 0.05 + phase) * std::cos(y * 0.037 - phase) +
                                 static_cast<double>(random() % 21) - 10;
                return static_cast<COLORREF>(std::clamp(v, 0.0, 255.0));
            };
            g[y][x] = channel(0) | channel(1.3) << 8 | channel(2.9) << 16;
        }
    return g;
}
Grid Screenshot(int w, int h) {
    // These are COLORREF values, blue in the high byte: 0xD77800 is a strong blue, 0x3C3CC8 a red.
    const COLORREF colors[] = {0xFFFFFF, 0xF0F0F0, 0x202020, 0xD77800, 0x3C3CC8, 0x808080};
    Grid g(h, std::vector<COLORREF>(w, colors[0]));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The first branch that fits wins, so the order is the layering: the bar covers the
            // panel, the panel covers the text. Text also runs over the button: at 50 x 30 the
            // button starts at (43, 23), and row 25 (25 % 4 == 1) is text from x = 45 on. The grey
            // column at x = 10 shows only between text rows.
            if (y < 6) g[y][x] = colors[3];                          // title bar
            else if (x < 10) g[y][x] = colors[1];                    // side panel
            else if (y % 4 == 1 && (x / 3) % 3 != 2) g[y][x] = colors[2];  // lines of text
            else if (x > w - 8 && y > h - 8) g[y][x] = colors[4];    // a button
            else if (x == 10) g[y][x] = colors[5];
        }
    return g;
}

// ---- fixed palettes ------------------------------------------------------------------------------

TEST(FixedPalettes, Entries) {
    const auto web = Take(CreateWebSafePalette());
    // Six levels for each of three channels give 6 x 6 x 6 = 216 entries. This check is fatal
    // because the lines below index up to 215.
    ASSERT_EQ(web.size(), 216u);
    // Blue runs fastest and red slowest, in steps of 51. Place 5 is therefore full blue, and place
    // 36 (6 x 6) is the first with red 51.
    EXPECT_TRUE(Same(web[0], {0, 0, 0, 0}));
    EXPECT_TRUE(Same(web[5], {0, 0, 255, 0}));
    EXPECT_TRUE(Same(web[36], {51, 0, 0, 0}));
    EXPECT_TRUE(Same(web[215], {255, 255, 255, 0}));
    for (const auto& e : web) EXPECT_EQ(e.peFlags, 0);

    const auto grey = Take(CreateGray256Palette());
    ASSERT_EQ(grey.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        // A cast is needed here because braces refuse to narrow a running int to a byte.
        const uint8_t v = static_cast<uint8_t>(i);
        EXPECT_TRUE(Same(grey[i], {v, v, v, PC_NOCOLLAPSE})) << i;
    }
    const auto mono = Take(CreateMonoPalette());
    ASSERT_EQ(mono.size(), 2u);
    EXPECT_TRUE(Same(mono[0], {0, 0, 0, PC_NOCOLLAPSE}));
    EXPECT_TRUE(Same(mono[1], {255, 255, 255, PC_NOCOLLAPSE}));
    const auto four = Take(CreateGray4Palette());
    ASSERT_EQ(four.size(), 4u);
    // The third level is 192 and not 170: the four greys are not evenly spaced.
    const uint8_t levels[] = {0, 128, 192, 255};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Same(four[i], {levels[i], levels[i], levels[i], PC_NOCOLLAPSE}));
    const auto halftone = Take(CreateScreenHalftonePalette());
    EXPECT_EQ(halftone.size(), 256u);
}

// ---- octree --------------------------------------------------------------------------------------

TEST(Octree, FewColoursComeOutExactlyInTreeOrder) {
    TBitmap b;
    // Red (COLORREF 0x0000FF) has child index 4 at the top level, blue 1, the colour
    // (0x50, 0x90, 0x10) 2.
    Make(b, {{0x0000FF, 0xFF0000, 0x109050}, {0x0000FF, 0x0000FF, 0xFF0000}});
    // The arguments ask for up to 256 colours at 8 bits a channel, without the system colours.
    const auto entries = Take(BuildBitmapPalette(&b, 256, 8, false));
    ASSERT_EQ(entries.size(), 256u);
    // At the top level red's high bit weighs 4, green's 2 and blue's 1, and leaves are collected
    // by rising child index: 1, 2, 4. How often a colour occurs plays no part, for red fills three
    // pixels here and still comes last.
    EXPECT_TRUE(Same(entries[0], {0, 0, 255, 0}));      // blue
    EXPECT_TRUE(Same(entries[1], {0x50, 0x90, 0x10, 0}));
    EXPECT_TRUE(Same(entries[2], {255, 0, 0, 0}));      // red
    // Places without a colour are black and carry PC_NOCOLLAPSE, while those filled by the octree
    // have flags 0.
    for (int i = 3; i < 256; ++i) EXPECT_TRUE(Same(entries[i], {0, 0, 0, PC_NOCOLLAPSE})) << i;
    // The source keeps its format.
    EXPECT_EQ(b.PixelFormat(), pf24bit);
}

TEST(Octree, MergedLeavesGiveTheMeanOfTheirPixels) {
    TBitmap b;
    // Two leaves at most: the two dark reds share every level down to bit 1 and merge.
    Make(b, {{0x000010, 0x000012, 0xFF0000, 0xFF0000}});
    TDIBReader reader(&b, pf24bit);
    TColorQuantizer q(2, 8);
    q.ScanImage(reader);
    RGBQUAD colors[256];
    // Three colours under a limit of two need exactly one merge. CollectColors returns how many
    // entries it filled, and only these may be read from the uninitialised array.
    ASSERT_EQ(q.CollectColors(colors), 2);
    // The mean is (0x10 + 0x12) / 2 = 0x11. The merged reds come first because their high bits are
    // all clear, which gives child index 0 against 1 for blue.
    EXPECT_EQ(colors[0].rgbRed, 0x11);
    EXPECT_EQ(colors[1].rgbBlue, 255);
}

TEST(Octree, LimitBelowOneLeavesOneLeafAndEnds) {
    TBitmap b;
    Make(b, {{0x000000, 0xFFFFFF, 0x0000FF}});
    // No tree with pixels in it can get down to zero leaves or fewer, so a loop that merges until
    // the limit is met needs a second way to end.
    for (int limit : {0, -3}) {
        TDIBReader reader(&b, pf24bit);
        TColorQuantizer q(limit, 8);
        q.ScanImage(reader);  // merging stops once no reducible node is left
        EXPECT_EQ(q.LeafTotal(), 1);
        RGBQUAD colors[256];
        ASSERT_EQ(q.CollectColors(colors), 1);
        EXPECT_EQ(colors[0].rgbRed, 0xAA);  // (0 + 255 + 255) / 3
        // Only the white pixel has blue: 255 / 3 = 85 = 0x55.
        EXPECT_EQ(colors[0].rgbBlue, 0x55);
    }
}

// The sum per channel is 2147509020, just above 2147483647, the largest signed 32-bit number. A
// side of 2901 would still stay below it, so a smaller picture would not show an overflow.
TEST(Octree, OneColourOverMillionsOfPixelsKeepsItsValue) {
    // 2902 x 2902 white pixels: 8421604 x 255 passes the range of 32 bits.
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(2902, 2902);
    // Every byte of a white pixel is 0xFF, so a row can be filled bytewise. The 8706 bytes leave
    // out the two padding bytes at the row's end.
    for (int y = 0; y < b.Height(); ++y) std::fill_n(b.ScanLine(y), 3 * 2902, 0xFF);
    const auto entries = Take(BuildBitmapPalette(&b, 256, 8, false));
    EXPECT_TRUE(Same(entries[0], {255, 255, 255, 0}));
}

TEST(Octree, SystemColoursFrameTheQuantisedOnes) {
    TBitmap b;
    Make(b, Photo(40, 30, 1));
    // This uses Entries and not Take, because a stock object belongs to the system and is not the
    // test's to delete.
    const auto system = Entries(GetStockObject(DEFAULT_PALETTE));
    ASSERT_EQ(system.size(), 20u);
    const auto entries = Take(BuildBitmapPalette(&b, 256, 8, true));
    ASSERT_EQ(entries.size(), 256u);
    // The twenty system colours are split: the first ten go to places 0 to 9, the last ten to 246
    // to 255. That leaves 256 - 20 = 236 places for the picture's own colours.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(Same(entries[i], system[i])) << i;
        EXPECT_TRUE(Same(entries[246 + i], system[10 + i])) << i;
    }
    // The photo has far more than 236 colours: every place between is taken.
    for (int i = 10; i < 246; ++i) EXPECT_EQ(entries[i].peFlags, 0) << i;
}

TEST(Octree, PaletteOfAnEightBitBitmapLeavesItEightBit) {
    TBitmap b;
    test::FillBitmap(b, pf8bit, {{0x000000, 0xFFFFFF}});
    // The palette itself is of no interest here and is released at once. What counts is that the
    // 24-bit reading of the pixels happens away from the source.
    DeleteObject(BuildBitmapPalette(&b, 16, 8, false));
    EXPECT_EQ(b.PixelFormat(), pf8bit);
}

// ---- reduction -----------------------------------------------------------------------------------

const TGIFDiffusionMode kDiffusions[] = {dfNone,   dfFloydSteinberg, dfStucki, dfSierra, dfJarvisJudiceNinke,
                                         dfStevensonArce, dfBurkes};

// The colour table of an 8-bit result and the colour of each pixel through it.
struct Reduced {
    std::vector<RGBQUAD> table;
    Grid colors;
    // A std::set is sorted, so its last element is the highest index the picture uses.
    std::set<int> indexes;
};
// Resolves an 8-bit result into plain colours, so that tests can compare pictures without caring
// at which place of the palette a colour ended up.
Reduced Inspect(TBitmap& r) {
    Reduced out;
    // This can't be an ASSERT, since gtest's fatal checks return without a value and need a void
    // function.
    EXPECT_EQ(r.PixelFormat(), pf8bit);
    const auto entries = Entries(r.Palette());
    // RGBQUAD starts with blue and PALETTEENTRY with red, hence the swapped order.
    for (const auto& e : entries) out.table.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    out.colors.assign(r.Height(), std::vector<COLORREF>(r.Width()));
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x) {
            const int i = r.ScanLine(y)[x];
            out.indexes.insert(i);
            // The checked access throws on an index past the palette, which fails the test where a
            // plain subscript would read foreign memory.
            out.colors[y][x] = ColorOf(entries.at(i));
        }
    return out;
}

struct PaletteCase {
    TGIFPaletteMode mode;
    std::vector<COLORREF> exact;  // colours the mode's palette holds exactly
    int colors;                   // how many colours the palette offers
};
std::vector<PaletteCase> PaletteCases() {
    std::vector<COLORREF> cube, greys;
    // A step of 7 moves blue on by one level each time and carries into green and red, so 31
    // samples cover all levels of the cube's channels without testing all 216.
    for (int i = 0; i < 216; i += 7) cube.push_back(ColorOf(ColorCubeEntries()[i]));
    // Multiplying by 0x010101 repeats the value in all three channels: 5 becomes 0x050505.
    for (int i = 0; i < 256; i += 5) greys.push_back(static_cast<COLORREF>(i * 0x010101));
    std::vector<COLORREF> system;
    for (const auto& e : Entries(GetStockObject(DEFAULT_PALETTE))) system.push_back(ColorOf(e));
    std::vector<COLORREF> many;  // 230 colours: the octree keeps them all, also beside the system ones
    // 37 is odd, so i * 37 gives a different low byte for each i below 256, and the red channel
    // alone keeps all 230 colours apart. For i = 1 the colour is 0x5B0B25. The count must stay at
    // 236 or less to fit beside the system colours.
    for (int i = 0; i < 230; ++i) many.push_back(static_cast<COLORREF>(((i * 37) & 0xFF) | ((i * 11) & 0xFF) << 8 | (i ^ 0x5A) << 16));
    return {
        {pmSystem20, system, 20},
        {pmHalftone, cube, 256},
        {pmGray4, {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF}, 4},
        {pmMonochrome, {0x000000, 0xFFFFFF}, 2},
        {pmGray256, greys, 256},
        {pmWebSafe, cube, 216},
        {pmQuantize, many, 256},
        {pmQuantizeWithSystem, many, 256},
        {pmCustom, {0x123456, 0xABCDEF, 0x00FF00}, 3},
    };
}

// The three entries have to match the colours of the pmCustom case above: {0x56, 0x34, 0x12} is
// 0x123456 there. The caller deletes the handle.
HPALETTE CustomPalette() {
    return test::MakePalette({{0x56, 0x34, 0x12, 0}, {0xEF, 0xCD, 0xAB, 0}, {0, 0xFF, 0, 0}});
}

// A pixel whose colour is in the palette has no error to pass on, so no diffusion mode may disturb
// its neighbours. A nearest-colour search that misses an exact match, or an error term that
// doesn't start at zero, breaks the equality.
TEST(ReduceBitmapColors, ExactPaletteColoursComeThroughUnchangedUnderEveryDiffusion) {
    const HPALETTE custom = CustomPalette();
    for (const PaletteCase& c : PaletteCases()) {
        // Every colour in turn, in a picture a little wider than the list.
        const int w = static_cast<int>(c.exact.size()) + 3;
        Grid grid(5, std::vector<COLORREF>(w));
        // Each row starts three places further on in the list and wraps at its end. With the three
        // custom colours that shift comes to nothing and the rows are equal.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < w; ++x) grid[y][x] = c.exact[(x + 3 * y) % c.exact.size()];
        for (TGIFDiffusionMode d : kDiffusions) {
            SCOPED_TRACE(testing::Message() << "palette mode " << int(c.mode) << " diffusion " << int(d));
            TBitmap source;
            Make(source, grid);
            // One custom palette is passed to all the calls and deleted after the last, so a
            // reduction must not delete the handle it is given.
            const auto result = ReduceBitmapColors(&source, c.mode, d, 8, custom);
            Reduced r = Inspect(*result);
            // Colours are compared and not indexes, because the octree chooses its own order and a
            // palette may hold a colour twice.
            EXPECT_EQ(r.colors, grid);
        }
    }
    DeleteObject(custom);
}

TEST(ReduceBitmapColors, PhotosAndScreenshotsUseOnlyTheirPalettesColours) {
    const HPALETTE custom = CustomPalette();
    const Grid pictures[] = {Photo(61, 23, 5), Screenshot(50, 30)};
    for (const Grid& grid : pictures) {
        for (const PaletteCase& c : PaletteCases()) {
            for (TGIFDiffusionMode d : kDiffusions) {
                SCOPED_TRACE(testing::Message() << "palette mode " << int(c.mode) << " diffusion " << int(d));
                TBitmap source;
                Make(source, grid);
                const auto result = ReduceBitmapColors(&source, c.mode, d, 8, custom);
                // Sizes are checked first, as a fatal failure, since the indexes of a picture of
                // another size would prove little.
                ASSERT_EQ(result->Width(), source.Width());
                ASSERT_EQ(result->Height(), source.Height());
                const Reduced r = Inspect(*result);
                // Indexes name entries of the mode's palette only.
                EXPECT_LT(*r.indexes.rbegin(), c.colors);
            }
        }
    }
    DeleteObject(custom);
}

// Every palette mode under every diffusion mode on a picture of random colours and on a photo,
// each result (colour table and indexes) as a 64-bit FNV-1a hash taken from a reduction known
// to be right: the nearest-entry search may be made faster, never different.
TEST(ReduceBitmapColors, ResultsStayTheSameToTheByte) {
    // One generator feeds the noise first and the coarse palette after it. Any added, removed or
    // moved draw changes both inputs and with them the expected hashes.
    std::mt19937 random(2027);
    Grid noise(97, std::vector<COLORREF>(301));
    for (auto& row : noise)
        for (COLORREF& c : row) c = static_cast<COLORREF>(random() & 0xFFFFFF);
    const Grid pictures[] = {noise, Photo(173, 59, 11)};
    std::vector<PALETTEENTRY> coarse;  // many ties between entries
    // Red takes only 8 values (0 to 252) and green 5 (0 to 240), so equal distances are common and
    // the hashes pin down which entry wins a tie. The initialisers in braces are evaluated from
    // left to right, which keeps the three draws in a fixed order.
    for (int i = 0; i < 100; ++i)
        coarse.push_back(PALETTEENTRY{static_cast<uint8_t>(random() % 8 * 36), static_cast<uint8_t>(random() % 5 * 60),
                                      static_cast<uint8_t>(random() % 256), 0});
    const HPALETTE custom = test::MakePalette(coarse);
    // The order here selects the row in the table below, as the order of kDiffusions selects the
    // column. A new mode put anywhere but at the end shifts the hashes of those after it.
    const TGIFPaletteMode modes[] = {pmSystem20, pmHalftone, pmGray4,  pmMonochrome,        pmGray256,
                                     pmWebSafe,  pmQuantize, pmQuantizeWithSystem, pmCustom};
    // [picture][palette mode][diffusion mode]
    const uint64_t expected[2][9][7] = {
        {
            {0xf967b0190d5048e4u, 0x2f6faa22a8779702u, 0xa20f19e436fd5b4fu, 0x16e6241b27880a20u,
             0x4f2176d395197563u, 0x7e4e5523e80cf430u, 0x304a4a2686358e52u},
            {0xaaf1e3aa641c7d6du, 0x169dc0c1ced0e9e1u, 0x4135e1e3fa635565u, 0xefe54bc56c53929fu,
             0x8cd8dcde41a9c0b9u, 0x2607a9de08d23eb5u, 0xd14187ee43a73656u},
            {0x9d855e983c66c8a0u, 0x8827f7cde0c417f8u, 0x3413551d9fcb882fu, 0x8be4e305b5e8526eu,
             0xfbb6e9b726fa201au, 0x59e06ba18cd57025u, 0xb83b74e487d9f540u},
            {0x6563baf9afd6ea9cu, 0x6a79d30bd2e78f47u, 0xab4abcb97974781eu, 0x3566a916c39d7652u,
             0x16a938aebc6deebbu, 0x941178633171f23u, 0x41acdc22dad865fu},
            {0xca9c4ce2f8353778u, 0x569c31d3cd25faa6u, 0x98eb534c26633054u, 0x24e754b92256100u,
             0x4b80353e0bf2687eu, 0xff899d815062a854u, 0xf0c0f1f0fb0ddb58u},
            {0x6e1f8b64d3704c2du, 0x7d406186d9be7761u, 0x581d7a8c8ee90671u, 0xec262a0ca55e9d08u,
             0x6aab5a141c50f108u, 0x96d2443031b07a31u, 0x2d5c849fec45c55eu},
            {0xbcc32407ad3df404u, 0xd2fb9207b4568935u, 0xe6b3359a96e0a4feu, 0xb458e57f502ab283u,
             0x3e4c42ce6e6f5699u, 0xe5296c71e4c8c32fu, 0x3cdbeb429976ab8du},
            {0xaf9857b4f36f9b88u, 0xa9cddeadbe8fa130u, 0xb9054aaf372611d3u, 0x51be54fdd3129742u,
             0xe3ffedd17cc1bb50u, 0xe4d081551089f67eu, 0xb86c5c7782460eceu},
            {0xd0d0b8b21a7291f2u, 0xddc9085e0ce3e054u, 0xad04e545867d0fcau, 0x7f7755d2cc2e91e8u,
             0x298b29460d7553f3u, 0x86a61b5673cec4dfu, 0x92b6c0388ac1a78au},
        },
        {
            {0x1f7cb1333d0bd1dau, 0x6f1c147b1fec5cbdu, 0x92ced05f6438deeau, 0x9b64e30cfae16141u,
             0x9f10470b97bcefu, 0x5aec6d0af0a3b29bu, 0x3d4e789daf950fadu},
            {0x170d8d146fe94d6du, 0xcee0492643a9b5eeu, 0xd3f539ed669d02ecu, 0x58662d4ebe29f768u,
             0xcc0d1293f25d01f5u, 0xab2fa8a93eaf45f1u, 0xc5d4ed7460b7dea0u},
            {0x85cf11b9d12e3bddu, 0xb1613f7b0d150451u, 0x22ba6abd3f9f8754u, 0x1ae0d8e0bd962c25u,
             0x5b06f2be943590c4u, 0x37e459166aad7ea5u, 0x4d47efe34f7715b5u},
            {0x6d5c1afde781cc76u, 0xddd3ce473c04d9acu, 0x3a338acac3ff2bf5u, 0xf87ce445e657059du,
             0xbd0c097be1aad908u, 0xce769edf20ccae56u, 0x28b5e04eacf84e9du},
            {0xbb117bb7914354ceu, 0xa363e037f42cc544u, 0xb4dc5367ce359a72u, 0xe5f52e07564d1e0du,
             0x6b59cc3a14b066ddu, 0x2518c90a46c9dd76u, 0xd1b95371405d59ccu},
            {0xd3c21c769403e4ffu, 0x6696d51ef2506ed0u, 0x3562380b7e77c6f2u, 0x62bb6cddb1791319u,
             0x77c11942b51f9dfbu, 0x47c680dddc00a6dau, 0x679f258f71710efu},
            {0x39e2a7d6f2afddc7u, 0xde422c67a903c458u, 0x1189a38a0b02897cu, 0x5a88d18eee660c57u,
             0xbd4ab4b71ee7fd8cu, 0x1f92d9b23fd25647u, 0x2ab7f89fd3e966e1u},
            {0xc3e3701f6ac3fedbu, 0x4216a68f5c8e4c39u, 0x92dee83e72d939d5u, 0xe0a0887fa5dfe2a8u,
             0x660235da290e2fu, 0x4c8720e97796eaceu, 0xb70170bfa38e765eu},
            {0x4b02fb186a1d1debu, 0x34ffc9ecab6d19f6u, 0xcf70a907c754c17bu, 0xc409f15156b79b97u,
             0x26ec32b962e20a6eu, 0x9b91c5e41ff06eu, 0xa4c7e33b0712d636u},
        },
    };
    for (int p = 0; p < 2; ++p)
        for (int m = 0; m < 9; ++m)
            for (int d = 0; d < 7; ++d) {
                TBitmap source;
                Make(source, pictures[p]);
                const auto result = ReduceBitmapColors(&source, modes[m], kDiffusions[d], 8, custom);
                uint64_t hash = 0xCBF29CE484222325u;
                // FNV-1a mixes the byte in before it multiplies; the other way round would be a
                // different hash. The product wraps at 64 bits by design.
                auto add = [&](uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3u; };
                // The palette goes in before the pixels, with its flags, so a change in the filler
                // places is noticed as well.
                for (const PALETTEENTRY& e : Entries(result->Palette())) {
                    add(e.peRed), add(e.peGreen), add(e.peBlue), add(e.peFlags);
                }
                // Only the pixels of a row are hashed. A row of 301 indexes is padded to 304, and
                // those three bytes stay out.
                for (int y = 0; y < result->Height(); ++y)
                    for (int x = 0; x < result->Width(); ++x) add(result->ScanLine(y)[x]);
                // On failure the message gives the new hash in hexadecimal beside the picture and
                // the modes it belongs to.
                EXPECT_EQ(hash, expected[p][m][d])
                    << "picture " << p << " palette mode " << int(modes[m]) << " diffusion " << d
                    << std::hex << " hash 0x" << hash;
            }
    DeleteObject(custom);
}

TEST(ReduceBitmapColors, MonochromeThreshold) {
    // Grey 127 is 127 steps from black and 128 from white, so it goes to index 0. Grey 128 is the
    // mirror case and goes to index 1.
    for (auto [grey, index] : {std::pair{0x7F7F7Fu, 0}, std::pair{0x808080u, 1}}) {
        TBitmap source;
        Make(source, test::Solid(4, 3, grey));
        const auto result = ReduceBitmapColors(&source, pmMonochrome, dfNone, 8, 0);
        // Equality with a set of one index means that all twelve pixels fell on the same side.
        EXPECT_EQ(Inspect(*result).indexes, std::set<int>{index});
    }
}

TEST(ReduceBitmapColors, TrueColourModeGivesA24BitCopy) {
    TBitmap source;
    test::FillBitmap(source, pf8bit, {{0x000000, 0xFFFFFF}});
    // The diffusion mode has no effect here, since nothing is mapped to a palette.
    const auto result = ReduceBitmapColors(&source, pmKeepTrueColor, dfFloydSteinberg, 8, 0);
    EXPECT_EQ(result->PixelFormat(), pf24bit);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(test::ReadGrid(*result), (Grid{{0x000000, 0xFFFFFF}}));
    EXPECT_EQ(source.PixelFormat(), pf8bit);
}

TEST(ReduceBitmapColors, SourceBitmapIsNeverChanged) {
    // A 32-bit source keeps its format and the fourth byte of its pixels.
    TBitmap source;
    source.SetPixelFormat(pf32bit);
    source.SetSize(3, 2);
    // Three pixels of four bytes fill a row of 12 without padding. The largest value is 40 + 17 x
    // 11 = 227, so none wraps.
    for (int y = 0; y < 2; ++y)
        for (int k = 0; k < 12; ++k) source.ScanLine(y)[k] = static_cast<uint8_t>(40 * y + 17 * k);
    // Rows are stored bottom-up, so the last row has the lowest address and 24 bytes from there
    // cover row 1 and then row 0.
    const std::vector<uint8_t> before(source.ScanLine(1), source.ScanLine(1) + 24);  // both rows
    // The same source serves all four modes, so a change made by one of them would show in its own
    // comparison straight away.
    for (TGIFPaletteMode mode : {pmWebSafe, pmQuantize, pmQuantizeWithSystem, pmSystem20}) {
        const auto result = ReduceBitmapColors(&source, mode, dfFloydSteinberg, 8, 0);
        EXPECT_EQ(result->PixelFormat(), pf8bit);
        EXPECT_EQ(source.PixelFormat(), pf32bit);
        EXPECT_EQ(std::vector<uint8_t>(source.ScanLine(1), source.ScanLine(1) + 24), before) << int(mode);
    }
}

TEST(ReduceBitmapColors, PaletteBitsAreHeldToOneThroughEight) {
    // 300 colours: 256 at most fit, and never fewer than 2 are offered.
    Grid grid(3, std::vector<COLORREF>(100));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 100; ++x) grid[y][x] = static_cast<COLORREF>((x * 2) | (y * 100) << 8 | (x * 7 % 256) << 16);
    TBitmap source;
    Make(source, grid);
    // The temporary bitmap lives until the end of this statement, and Inspect returns copies, so
    // nothing refers to it later.
    const auto eight = Inspect(*ReduceBitmapColors(&source, pmQuantize, dfNone, 8, 0));
    // Nine bits would mean 512 entries, more than an 8-bit pixel can address, and 32 or more can't
    // even be used as a shift of a 32-bit number. All of them must act like 8.
    for (int bits : {9, 16, 31, 32, 1000}) {
        const auto r = Inspect(*ReduceBitmapColors(&source, pmQuantize, dfNone, bits, 0));
        EXPECT_EQ(r.colors, eight.colors) << bits;
    }
    const auto one = Inspect(*ReduceBitmapColors(&source, pmQuantize, dfNone, 1, 0));
    EXPECT_EQ(one.indexes.size(), 2u);
    // Zero and negative counts are raised to one bit, so the result equals the two-colour picture.
    for (int bits : {0, -1, -31}) {
        const auto r = Inspect(*ReduceBitmapColors(&source, pmQuantize, dfNone, bits, 0));
        EXPECT_EQ(r.colors, one.colors) << bits;
    }
}

TEST(ReduceBitmapColors, NothingToMapGivesAnEmptyBitmap) {
    struct Case {
        TGIFPaletteMode palette;
        TGIFDiffusionMode diffusion;
    };
    // The cases are a custom mode without a palette, a palette mode number and a diffusion mode
    // number for which there is no mapping.
    const Case cases[] = {{pmCustom, dfNone}, {TGIFPaletteMode(10), dfNone}, {pmWebSafe, TGIFDiffusionMode(7)}};
    for (const Case& c : cases) {
        // The empty result still carries a pixel format, and the size of the source decides which:
        // 560000 pixels give pf1bit, 490000 give pfDevice.
        for (auto [w, h, format] : {std::tuple{800, 700, pf1bit}, std::tuple{700, 700, pfDevice}}) {
            TBitmap source;
            source.SetPixelFormat(pf24bit);
            source.SetSize(w, h);
            const auto result = ReduceBitmapColors(&source, c.palette, c.diffusion, 8, 0);
            EXPECT_TRUE(result->Empty());
            EXPECT_EQ(result->PixelFormat(), format) << w << " x " << h;
        }
    }
}

TEST(ReduceBitmapColors, FailureInsideLeavesNoHalfResultAndTheSourceAsItWas) {
    // The source is made first; then a ceiling below the 8-bit picture's memory makes the
    // reduction fail after its palette, lookup and ditherer exist.
    TBitmap source;
    Make(source, test::Solid(1000, 1000, 0x336699));
    // The ceiling holds until this object goes out of scope. The 24-bit source takes about 3000000
    // bytes and the 8-bit result 1000000, so the source has to exist before the limit of 500000
    // applies.
    const test::PictureCeiling ceiling(500000);
    EXPECT_EQ(test::MessageOf<EOutOfMemory>([&] { ReduceBitmapColors(&source, pmWebSafe, dfFloydSteinberg, 8, 0); }),
              "Failed to allocate memory for GIF DIB");
    EXPECT_EQ(source.PixelFormat(), pf24bit);
    // The last pixel of the last row is looked at, where a source cut short would show.
    EXPECT_EQ(static_cast<COLORREF>(source.Canvas()->Pixels(999, 999)), COLORREF(0x336699));
}

// A bitmap that was never given a size is 0 x 0 and ends in an exception, unlike an unusable mode,
// which gives an empty bitmap.
TEST(ReduceBitmapColors, EmptySourceIsRefused) {
    TBitmap source;
    EXPECT_EQ(test::MessageOf<GIFException>([&] { ReduceBitmapColors(&source, pmWebSafe, dfNone, 8, 0); }),
              "Invalid image dimensions");
}

}  // namespace
}  // namespace glim
