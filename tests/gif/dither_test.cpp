// Colour lookups and the error-diffusion ditherers.
#include "gif/ditherers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "gif/color_lookup.h"
#include "gif/gif_items.h"
#include "gif/palettes.h"
#include "../base/test_helpers.h"
#include "../graphics/graphics_fixtures.h"

namespace glim {
namespace {

using test::MessageOf;

// Plain ints, so expected colours such as 51 * level can be written in braces without narrowing
// casts; the defaulted equality is what lets EXPECT_EQ compare a whole colour at once.
struct RGB {
    int r, g, b;
    bool operator==(const RGB&) const = default;
};

// Returns the colour the lookup chose and, when asked, hands the index out through the pointer.
RGB Map(TColorLookup& lookup, RGB in, int* index = nullptr) {
    // Three different starting values, so a lookup that left an output unwritten would give a
    // colour that fails the comparisons rather than a plausible grey.
    uint8_t r = 1, g = 2, b = 3;
    const int i = lookup.MapColor(static_cast<uint8_t>(in.r), static_cast<uint8_t>(in.g), static_cast<uint8_t>(in.b),
                                  r, g, b);
    if (index) *index = i;
    return RGB{r, g, b};
}

// ---- lookups -------------------------------------------------------------------------------------

TEST(ColorLookups, CubeLevelBoundaries) {
    // The pairs sit on both sides of every step and fit (component + 3) / 51 in whole numbers: 47
    // gives 50 / 51 = 0 and 48 gives 51 / 51 = 1. This is not rounding to the nearest level, since
    // 47 goes to 0 although 51 is closer.
    const int levels[][2] = {{0, 0},   {47, 0},  {48, 1},  {98, 1},  {99, 2},  {149, 2},
                             {150, 3}, {200, 3}, {201, 4}, {251, 4}, {252, 5}, {255, 5}};
    TNetscapeColorLookup cube;
    EXPECT_EQ(cube.TargetColors(), 216);
    for (auto& [component, level] : levels) {
        int index = -1;
        // The level on its own in each channel: red outermost, blue innermost.
        EXPECT_EQ(Map(cube, {component, 0, 0}, &index), (RGB{51 * level, 0, 0})) << component;
        EXPECT_EQ(index, 36 * level);
        EXPECT_EQ(Map(cube, {0, component, 0}, &index), (RGB{0, 51 * level, 0}));
        EXPECT_EQ(index, 6 * level);
        EXPECT_EQ(Map(cube, {0, 0, component}, &index), (RGB{0, 0, 51 * level}));
        EXPECT_EQ(index, level);
    }
    // All channels together: white is level 5 three times, 5 * 36 + 5 * 6 + 5 = 215, the last of
    // the 216 entries.
    int index = -1;
    EXPECT_EQ(Map(cube, {255, 255, 255}, &index), (RGB{255, 255, 255}));
    EXPECT_EQ(index, 215);
    // Three different levels, so swapped channels would show: 60 is level 1, 110 level 2 and 210
    // level 4.
    EXPECT_EQ(Map(cube, {60, 110, 210}, &index), (RGB{51, 102, 204}));
    EXPECT_EQ(index, 36 + 12 + 4);
}

TEST(ColorLookups, GreyAndMonochromeValues) {
    struct Case {
        RGB in;
        int grey, mono;
    };
    // The values fit the weights 77, 150 and 29 over 256, cut down to whole numbers: pure red
    // gives 77 * 255 / 256 = 76. Monochrome depends on the undivided sum being above 127 * 256 =
    // 32512. That is why grey 127 is black while green 217, with 150 * 217 = 32550, is white
    // although both have the grey value 127.
    const Case cases[] = {
        {{255, 255, 255}, 255, 1}, {{0, 0, 0}, 0, 0},         {{255, 0, 0}, 76, 0},
        {{0, 255, 0}, 149, 1},     {{0, 0, 255}, 28, 0},      {{127, 127, 127}, 127, 0},  // 32512: not above
        {{128, 128, 128}, 128, 1}, {{0, 216, 0}, 126, 0},     {{0, 217, 0}, 127, 1},
    };
    TGrayScaleLookup grey;
    TMonochromeLookup mono;
    EXPECT_EQ(grey.TargetColors(), 256);
    EXPECT_EQ(mono.TargetColors(), 2);
    for (const Case& c : cases) {
        int index = -1;
        EXPECT_EQ(Map(grey, c.in, &index), (RGB{c.grey, c.grey, c.grey})) << c.in.r << "," << c.in.g << "," << c.in.b;
        EXPECT_EQ(index, c.grey);
        const int level = c.mono ? 255 : 0;
        EXPECT_EQ(Map(mono, c.in, &index), (RGB{level, level, level})) << c.in.r << "," << c.in.g << "," << c.in.b;
        EXPECT_EQ(index, c.mono);
    }
}

TEST(ColorLookups, SlowLookupAgreesWithThePlatformsNearestEntry) {
    // A fixed seed, so a colour that fails once fails again in the next run.
    std::mt19937 random(7);
    std::vector<PALETTEENTRY> coarse;
    for (int i = 0; i < 200; ++i) {
        const int v = static_cast<int>(random() % 256);
        // Coarse values make many ties, which go to the lowest index.
        coarse.push_back(PALETTEENTRY{static_cast<uint8_t>(v & 0xE0), static_cast<uint8_t>((v * 7) & 0xC0),
                                      static_cast<uint8_t>(random() % 4 * 85), 0});
    }
    const HPALETTE halftone = CreateHalftonePalette(0);
    // Four shapes of palette: many ties, the halftone palette, the stock default, and a single
    // entry that has to win for every colour.
    const HPALETTE palettes[] = {test::MakePalette(coarse), halftone, GetStockObject(DEFAULT_PALETTE),
                                 test::MakePalette({{9, 9, 9, 0}})};
    for (const HPALETTE palette : palettes) {
        // With no buffer GetPaletteEntries only reports the number of entries. That number sizes
        // the vector which the second call fills.
        std::vector<PALETTEENTRY> entries(GetPaletteEntries(palette, 0, 0, nullptr));
        GetPaletteEntries(palette, 0, static_cast<unsigned>(entries.size()), entries.data());
        TSlowColorLookup lookup(palette);
        EXPECT_EQ(lookup.TargetColors(), int(entries.size()));
        for (int k = 0; k < 200000; ++k) {
            const RGB in{static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                         static_cast<int>(random() % 256)};
            int index = -1;
            const RGB out = Map(lookup, in, &index);
            // The platform's packed colour has red in the lowest byte and blue in the third.
            // Shifts bind tighter than the bitwise or, so no parentheses are needed.
            const unsigned expected = GetNearestPaletteIndex(palette, in.r | in.g << 8 | in.b << 16);
            ASSERT_EQ(index, int(expected)) << in.r << "," << in.g << "," << in.b;
            // The colour must be the palette's own entry at that index, not the colour that was
            // asked for.
            ASSERT_EQ(out, (RGB{entries[expected].peRed, entries[expected].peGreen, entries[expected].peBlue}));
            // The same colour again is answered from what was found.
            ASSERT_EQ(Map(lookup, in), out);
        }
        DeleteObject(palette);
    }
}

// Whole rows through MapRow against the platform's nearest entry: every colour of the space for
// the system colours and the four greys; for the halftone palette every colour whose components
// lie on the faces of the lookup's 8-level cubes or in their middle. Each row is mapped twice,
// the second time from the answers kept.
TEST(ColorLookups, SlowLookupRowsAreExactOverTheColourSpace) {
    // The full list gives 256 * 256 * 256 = 16777216 colours a palette. The short list keeps
    // remainders 0, 4 and 7 of 8, which is 96 values a channel and 884736 colours.
    std::vector<int> all, faces;
    for (int v = 0; v < 256; ++v) {
        all.push_back(v);
        if (v % 8 == 0 || v % 8 == 7 || v % 8 == 4) faces.push_back(v);
    }
    const HPALETTE gray4 = CreateGray4Palette(), halftone = CreateHalftonePalette(0);
    const std::pair<HPALETTE, const std::vector<int>*> cases[] = {
        {GetStockObject(DEFAULT_PALETTE), &all}, {gray4, &all}, {halftone, &faces}};
    for (const auto& [palette, levels] : cases) {
        // One lookup serves the whole colour space, so answers kept for earlier rows are still in
        // place while later rows are mapped and must not disturb them.
        TSlowColorLookup lookup(palette);
        const size_t n = levels->size();
        std::vector<uint8_t> row(3 * n), first(n), again(n);
        for (const int r : *levels)
            for (const int g : *levels) {
                // Rows are laid out blue, green, red. Blue varies along the row, while green and
                // red stay fixed for its whole length.
                for (size_t i = 0; i < n; ++i) {
                    row[3 * i] = static_cast<uint8_t>((*levels)[i]);
                    row[3 * i + 1] = static_cast<uint8_t>(g);
                    row[3 * i + 2] = static_cast<uint8_t>(r);
                }
                // The two results go to separate buffers, so the failure message can tell a wrong
                // first search from a wrong kept answer.
                lookup.MapRow(row.data(), first.data(), static_cast<int>(n));
                lookup.MapRow(row.data(), again.data(), static_cast<int>(n));
                for (size_t i = 0; i < n; ++i) {
                    const int b = (*levels)[i];
                    const unsigned expected = GetNearestPaletteIndex(palette, r | g << 8 | b << 16);
                    if (first[i] != expected || again[i] != expected)
                        FAIL() << r << "," << g << "," << b << ": " << int(first[i]) << " and " << int(again[i])
                               << ", not " << expected;
                }
            }
    }
    // Only the two palettes created here are deleted; the default palette is a stock object that
    // belongs to the system.
    DeleteObject(gray4);
    DeleteObject(halftone);
}

// MapRow gives every pixel the index MapColor gives it, in every lookup; a row of no pixels
// touches nothing.
TEST(ColorLookups, RowsMapAsSinglePixelsDo) {
    std::mt19937 random(11);
    std::vector<uint8_t> row(3 * 5000);
    for (uint8_t& v : row) v = static_cast<uint8_t>(random());
    const HPALETTE halftone = CreateHalftonePalette(0);
    std::unique_ptr<TColorLookup> lookups[] = {
        std::make_unique<TSlowColorLookup>(halftone), std::make_unique<TNetscapeColorLookup>(),
        std::make_unique<TGrayScaleLookup>(), std::make_unique<TMonochromeLookup>()};
    for (auto& lookup : lookups) {
        // One byte more than there are pixels, all set to a marker, so that a write past the end
        // of the row can be seen.
        std::vector<uint8_t> indexes(5001, 0xAB);
        lookup->MapRow(row.data(), indexes.data(), 0);
        // With a count of zero even the first index byte has to keep its marker.
        EXPECT_EQ(indexes[0], 0xAB);
        lookup->MapRow(row.data(), indexes.data(), 5000);
        EXPECT_EQ(indexes[5000], 0xAB);
        for (size_t i = 0; i < 5000; ++i) {
            int index = -1;
            // The row holds blue first while Map takes red first, hence the offsets 2, 1, 0.
            Map(*lookup, {row[3 * i + 2], row[3 * i + 1], row[3 * i]}, &index);
            ASSERT_EQ(indexes[i], index) << i;
        }
    }
    DeleteObject(halftone);
}

TEST(ColorLookups, SlowLookupUsesOnlyTheFirst256Entries) {
    // Mirrors the layout of LOGPALETTE, whose declared array has a single entry, with room for
    // 300. The two 16-bit fields take four bytes, so the entries follow without padding and the
    // cast below reads them in place.
    struct {
        uint16_t version = 0x300;
        uint16_t count = 300;
        PALETTEENTRY e[300];
    } record;
    for (int i = 0; i < 300; ++i) record.e[i] = PALETTEENTRY{static_cast<uint8_t>(i < 256 ? 0 : 200), 0, 0, 0};
    // The best match among the first 256 entries: for red 200 it is 100 away, while the black
    // entries around it are 200 away.
    record.e[3] = PALETTEENTRY{100, 0, 0, 0};
    const HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&record));
    TSlowColorLookup lookup(palette);
    EXPECT_EQ(lookup.TargetColors(), 256);
    int index = -1;
    // Entry 256 and on would match exactly, but no index byte can name them.
    EXPECT_EQ(Map(lookup, {200, 0, 0}, &index), (RGB{100, 0, 0}));
    EXPECT_EQ(index, 3);
    DeleteObject(palette);
}

TEST(ColorLookups, SlowLookupWithoutEntriesRefusesToMap) {
    const HPALETTE empty = test::MakePalette({});
    // A null handle and a palette with a count of zero must behave alike: construction succeeds
    // and reports no colours, and only mapping throws.
    for (HPALETTE palette : {HPALETTE(0), empty}) {
        TSlowColorLookup lookup(palette);
        EXPECT_EQ(lookup.TargetColors(), 0);
        EXPECT_EQ(MessageOf<GIFException>([&] { Map(lookup, {1, 2, 3}); }), "Color table is empty");
        // One real pixel, because a row of no pixels would give MapRow nothing to map.
        uint8_t pixel[3] = {1, 2, 3}, index = 0;
        EXPECT_EQ(MessageOf<GIFException>([&] { lookup.MapRow(pixel, &index, 1); }), "Color table is empty");
    }
    DeleteObject(empty);
}

// ---- ditherers -----------------------------------------------------------------------------------

// A lookup that maps each channel through Choose (the identity by default) and records the
// colours it was asked for: after diffusion, the pixel plus the error it received.
class RecordingLookup : public TColorLookup {
public:
    // The base is built with a count of 0 and the body then sets 256, since any byte may come back
    // as an index.
    explicit RecordingLookup(std::function<int(int)> choose = [](int v) { return v; })
        : TColorLookup(0), choose_(std::move(choose)) {
        targetColors_ = 256;
    }
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override {
        // Stored before choosing, so the list holds what the ditherer asked for and not what it
        // was given.
        seen.push_back(RGB{Red, Green, Blue});
        R = static_cast<uint8_t>(choose_(Red));
        G = static_cast<uint8_t>(choose_(Green));
        B = static_cast<uint8_t>(choose_(Blue));
        // The chosen red doubles as the index, which lets a test read the stored indexes as colour
        // values.
        return R;
    }
    // In the order of the calls, which on a right-to-left row is the reverse of the column order.
    std::vector<RGB> seen;

private:
    std::function<int(int)> choose_;
};

enum class Kernel { None, FloydSteinberg, Stucki, Sierra, JarvisJudiceNinke, StevensonArce, Burkes };
const Kernel kAllKernels[] = {Kernel::None,   Kernel::FloydSteinberg,    Kernel::Stucki, Kernel::Sierra,
                              Kernel::JarvisJudiceNinke, Kernel::StevensonArce, Kernel::Burkes};

// The engine is handed a bare pointer to the lookup. The tests declare the lookup before the
// ditherer, so it is destroyed after it. Kernel::None gives the base engine, which passes no error
// on.
std::unique_ptr<TDitherEngine> MakeDitherer(Kernel k, int width, TColorLookup* lookup) {
    switch (k) {
        case Kernel::None: return std::make_unique<TDitherEngine>(width, lookup);
        case Kernel::FloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
        case Kernel::Stucki: return std::make_unique<TStuckiDitherer>(width, lookup);
        case Kernel::Sierra: return std::make_unique<TSierraDitherer>(width, lookup);
        case Kernel::JarvisJudiceNinke: return std::make_unique<TJaJuNiDitherer>(width, lookup);
        case Kernel::StevensonArce: return std::make_unique<TSteveArcheDitherer>(width, lookup);
        case Kernel::Burkes: return std::make_unique<TBurkesDitherer>(width, lookup);
    }
    return nullptr;
}

using Plane = std::vector<std::vector<int>>;  // one value for all three channels; rows top first

// Walks the picture by the protocol. Pixels with skip set are passed over with AdvanceColumn.
// Gives the red the lookup saw for each pixel (-1 where none) and the indexes stored.
struct Walked {
    Plane seen, indexes;
};
// The protocol: while ScanX lies inside the row, call DitherPixel or AdvanceColumn, each of which
// moves one column on in the scan direction; then call StartNextRow. Results are stored by column,
// so rows of both directions compare directly with the input.
Walked Walk(TDitherEngine& d, RecordingLookup& lookup, const Plane& in, const Plane* skip = nullptr) {
    const int h = static_cast<int>(in.size()), w = d.RowWidth();
    Walked out{Plane(h, std::vector<int>(w, -1)), Plane(h, std::vector<int>(w, -1))};
    for (int y = 0; y < h; ++y) {
        // Both bounds are needed: a left-to-right row ends with ScanX at the width, a
        // right-to-left row with ScanX at -1.
        while (d.ScanX() >= 0 && d.ScanX() < w) {
            const int x = d.ScanX();
            if (skip && (*skip)[y][x]) {
                d.AdvanceColumn();
                continue;
            }
            const uint8_t v = static_cast<uint8_t>(in[y][x]);
            uint8_t r, g, b;
            // Remembers where this pixel's entry will land. If DitherPixel made no lookup, at()
            // below throws instead of reading past the end.
            const size_t before = lookup.seen.size();
            out.indexes[y][x] = d.DitherPixel(v, v, v, r, g, b);
            const RGB seen = lookup.seen.at(before);
            // The three channels get the same input, so their errors must stay equal too; after
            // this check red alone can stand for the pixel.
            EXPECT_TRUE(seen.g == seen.r && seen.b == seen.r);
            out.seen[y][x] = seen.r;
        }
        d.StartNextRow();
    }
    return out;
}

// Row counts downwards from the pixel being mapped. Offset counts columns along the scan
// direction, so 1 means the next pixel to be mapped on rows of either direction.
struct Cell {
    int row, offset, weight;
};
struct KernelTable {
    Kernel kernel;
    int divisor;
    std::vector<Cell> cells;
};
// The expected kernels, written out apart from the ditherers so that the two can be checked
// against each other. Stevenson-Arce reaches furthest, three rows down and three columns to each
// side, and sets the picture size in the impulse test.
const KernelTable kKernels[] = {
    {Kernel::FloydSteinberg, 16, {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}}},
    {Kernel::Stucki, 42,
     {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
      {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}},
    {Kernel::Sierra, 32,
     {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2}, {2, -1, 2}, {2, 0, 3},
      {2, 1, 2}}},
    {Kernel::JarvisJudiceNinke, 48,
     {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
      {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}},
    {Kernel::StevensonArce, 200,
     {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16}, {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
      {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}},
    {Kernel::Burkes, 32, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}},
};

// Guards the table itself: weights that add up to the divisor pass on the whole error, apart from
// rounding and shares lost at the edges.
TEST(Ditherers, KernelWeightsAddUpToTheirDivisors) {
    for (const KernelTable& k : kKernels) {
        int sum = 0;
        for (const Cell& c : k.cells) sum += c.weight;
        EXPECT_EQ(sum, k.divisor) << int(k.kernel);
    }
}

// One pixel with error e, all others exact: every pixel the kernel reaches receives
// trunc((weight x e + divisor / 2) / divisor), at the cell's place in the scan direction (mirrored
// on right-to-left rows), and no other pixel anything. Shares that would fall outside the
// picture vanish.
TEST(Ditherers, ImpulseReachesExactlyTheKernelCells) {
    // The two values must stay apart, because the lookup knows the impulse by its value. The
    // largest share here is 18 (7/16 of 40, rounded), so a neighbour reaches at most 118 and is
    // never taken for the impulse.
    const int base = 100, impulse = 200;
    for (const KernelTable& k : kKernels) {
        // Both signs are tried because rounding is not symmetric: with weight 7 of 16, an error of
        // 40 gives 288 / 16 = 18, but -40 gives -272 / 16 = -17. The error of 3 checks shares so
        // small that some round to nothing.
        for (int error : {16, 40, -40, 3}) {
            // At width 9 the impulse is in column 4, so even offsets of 3 stay inside. At width 1
            // only cells with offset 0 survive.
            for (int width : {9, 1}) {
                for (int impulseRow : {0, 1}) {  // row 0 runs left to right, row 1 right to left
                    SCOPED_TRACE(testing::Message() << "kernel " << int(k.kernel) << " e " << error << " width "
                                                    << width << " row " << impulseRow);
                    // The deepest kernel reaches three rows below the impulse. The fourth row
                    // below must stay untouched, which shows that used-up errors are not applied
                    // again.
                    const int height = impulseRow + 5, column = width / 2;
                    const int direction = impulseRow % 2 == 0 ? 1 : -1;
                    Plane in(height, std::vector<int>(width, base));
                    in[impulseRow][column] = impulse;
                    // Only the impulse is mapped inexactly, to a colour that leaves precisely the
                    // wanted error; every other value maps to itself and adds none.
                    RecordingLookup lookup([&](int v) { return v == impulse ? impulse - error : v; });
                    auto d = MakeDitherer(k.kernel, width, &lookup);
                    const Plane seen = Walk(*d, lookup, in).seen;
                    Plane expected = in;
                    for (const Cell& c : k.cells) {
                        const int y = impulseRow + c.row, x = column + c.offset * direction;
                        if (x < 0 || x >= width) continue;
                        // Division of ints cuts towards zero, also for negative sums, and the
                        // expected values depend on that.
                        expected[y][x] += (c.weight * error + k.divisor / 2) / k.divisor;
                    }
                    EXPECT_EQ(seen, expected);
                }
            }
        }
    }
}

TEST(Ditherers, FloydSteinbergSixteenthsOfAnErrorOfSixteen) {
    RecordingLookup lookup([](int v) { return v == 200 ? 184 : v; });
    TFloydSteinbergDitherer d(3, &lookup);
    // The 16 splits without remainder: 7 goes to the right neighbour, then 3, 5 and 1 go to the
    // columns left of, below and right of the impulse.
    const Plane seen = Walk(d, lookup, {{100, 200, 100}, {100, 100, 100}}).seen;
    EXPECT_EQ(seen, (Plane{{100, 200, 107}, {103, 105, 101}}));
}

TEST(Ditherers, ExactColoursGetNoErrorUnderAnyKernel) {
    // Cube colours in a ramp of every level, mapped onto the cube.
    Plane in(7, std::vector<int>(11));
    // Each row starts two levels further on, so neighbours differ both along and across the rows
    // and a stray share could not hide in an even area.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) in[y][x] = 51 * ((x + 2 * y) % 6);
    for (Kernel k : kAllKernels) {
        TNetscapeColorLookup cube;
        auto d = MakeDitherer(k, 11, &cube);
        for (int y = 0; y < 7; ++y) {
            while (d->ScanX() >= 0 && d->ScanX() < 11) {
                const int x = d->ScanX();
                const uint8_t v = static_cast<uint8_t>(in[y][x]);
                uint8_t r, g, b;
                const int index = d->DitherPixel(v, v, v, r, g, b);
                // Equal levels in all channels give 36 + 6 + 1 = 43 times the level.
                ASSERT_EQ(index, 43 * (v / 51)) << int(k) << " at " << x << "," << y;
                ASSERT_EQ(r, v);
            }
            d->StartNextRow();
        }
    }
}

TEST(Ditherers, RowsAlternateDirectionAndEveryPixelIsMappedOnce) {
    for (Kernel k : kAllKernels) {
        // Width 0 is the edge case: ScanX starts at 0 or at -1, both outside the row, so no pixel
        // is mapped, yet StartNextRow must still turn the direction.
        for (int width : {0, 1, 4}) {
            RecordingLookup lookup;
            auto d = MakeDitherer(k, width, &lookup);
            for (int row = 0; row < 4; ++row) {
                const int step = row % 2 == 0 ? 1 : -1;
                EXPECT_EQ(d->ScanStep(), step);
                EXPECT_EQ(d->ScanX(), step > 0 ? 0 : width - 1);
                std::vector<int> order;
                while (d->ScanX() >= 0 && d->ScanX() < width) {
                    order.push_back(d->ScanX());
                    uint8_t r, g, b;
                    d->DitherPixel(9, 9, 9, r, g, b);
                }
                ASSERT_EQ(int(order.size()), width);
                for (int i = 0; i < width; ++i) EXPECT_EQ(order[i], step > 0 ? i : width - 1 - i);
                d->StartNextRow();
            }
            // One lookup for each pixel of the four rows, with none for the row changes.
            EXPECT_EQ(lookup.seen.size(), size_t(4 * width));
        }
    }
}

TEST(Ditherers, WithoutDiffusionTheDirectionChangesNoIndex) {
    // Cuts down to tens, so nearly every pixel has an error, such as 7 for 47. The colours seen
    // must still equal the input, which shows that the base engine drops it.
    RecordingLookup lookup([](int v) { return v / 10 * 10; });
    TDitherEngine d(5, &lookup);
    const Walked w = Walk(d, lookup, {{1, 22, 33, 47, 59}, {1, 22, 33, 47, 59}});
    EXPECT_EQ(w.indexes, (Plane{{0, 20, 30, 40, 50}, {0, 20, 30, 40, 50}}));
    EXPECT_EQ(w.seen, (Plane{{1, 22, 33, 47, 59}, {1, 22, 33, 47, 59}}));
}

TEST(Ditherers, AdjustedValuesAreClampedAndTheErrorMeasuredFromThem) {
    // 255 maps to 128 (error 127); the second pixel's 255 + 56 is clamped to 255, so its error is
    // 127 again (not 183), and the third pixel receives 56 (not 80).
    RecordingLookup lookup([](int v) { return v >= 128 ? 128 : v; });
    TFloydSteinbergDitherer d(3, &lookup);
    EXPECT_EQ(Walk(d, lookup, {{255, 255, 0}}).seen, (Plane{{255, 255, 56}}));
    // The same below zero.
    RecordingLookup up([](int v) { return v < 128 ? 127 : v; });
    TFloydSteinbergDitherer e(3, &up);
    EXPECT_EQ(Walk(e, up, {{0, 0, 255}}).seen, (Plane{{0, 0, 255 - 55}}));
}

TEST(Ditherers, SkippedPixelLeavesItsErrorToTheNextMappedOne) {
    // Pixel 1 is passed over: pixel 2 takes the 7/16 meant for pixel 1, and the shares of
    // pixel 2 for the next row land one column behind where they belong (at columns 0, 1, 2
    // instead of 1, 2, 3), added to those of pixel 0.
    RecordingLookup lookup([](int v) { return v >= 200 ? v - 16 : v; });
    TFloydSteinbergDitherer d(4, &lookup);
    const Plane skip{{0, 1, 0, 0}, {0, 0, 0, 0}};
    const Plane seen = Walk(d, lookup, {{200, 100, 200, 100}, {100, 100, 100, 100}}, &skip).seen;
    // In the second row, column 0 gets 5 from pixel 0 and 3 from pixel 2, column 1 gets 1 and 5,
    // and column 2 gets the last 1. The share of 3 that pixel 0 sends to column -1 is lost.
    EXPECT_EQ(seen, (Plane{{200, -1, 207, 107}, {108, 106, 101, 100}}));
}

}  // namespace
}  // namespace glim
