// The transfer engine: raster operations, masks, colour conversions, clipping and stretching.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/gdi.h"
#include "graphics_fixtures.h"

namespace glim {
namespace {

using test::Grid;

// COLORREF holds blue in the high byte and red in the low one. In the red bytes (P 0F, S CC, D AA)
// the eight bit positions run through the eight on/off combinations of pattern, source and
// destination. One pixel therefore exercises an operation's whole truth table, and a single wrong
// entry changes the result.
constexpr COLORREF S = 0x0F33CC, D = 0x5555AA, P = 0x00FF0F;

// Each expected value is the operation written out as bit arithmetic; SRCINVERT, for example,
// gives 0x0F33CC ^ 0x5555AA = 0x5A6666. The numeric code in the last row has 0xE2 as its operation
// byte: the pattern where a source bit is 1, the destination where it is 0.
TEST(RasterOperation, EachOperationCombinesPatternSourceAndDestination) {
    const struct {
        const char* name;
        DWORD rop;
        COLORREF expected;
    } cases[] = {
        {"SRCCOPY", SRCCOPY, S},
        {"NOTSRCCOPY", NOTSRCCOPY, ~S},
        {"SRCAND", SRCAND, S & D},
        {"SRCPAINT", SRCPAINT, S | D},
        {"SRCINVERT", SRCINVERT, S ^ D},
        {"SRCERASE", SRCERASE, S & ~D},
        {"NOTSRCERASE", NOTSRCERASE, ~(S | D)},
        {"MERGECOPY", MERGECOPY, P & S},
        {"MERGEPAINT", MERGEPAINT, ~S | D},
        {"PATCOPY", PATCOPY, P},
        {"PATPAINT", PATPAINT, P | ~S | D},
        {"PATINVERT", PATINVERT, P ^ D},
        {"DSTINVERT", DSTINVERT, ~D},
        {"BLACKNESS", BLACKNESS, 0},
        {"WHITENESS", WHITENESS, 0xFFFFFF},
        {"keep destination", DSTCOPY, D},
        {"source selects pattern or destination", 0x00E20746, (S & P) | (~S & D)},
    };
    for (const auto& c : cases) {
        // The 32-bit run checks that the extra byte of each pixel does not leak into the colour
        // read back.
        for (TPixelFormat format : {pf24bit, pf32bit}) {
            TBitmap src, dst;
            test::FillBitmap(src, format, test::Solid(1, 1, S));
            test::FillBitmap(dst, format, test::Solid(1, 1, D));
            dst.Canvas()->Brush()->SetColor(static_cast<TColor>(P));
            const HDC dc = dst.Canvas()->Handle();
            // BitBlt takes its pattern from the brush selected into the device context, so the
            // handle is fetched after the colour is set and then selected by hand.
            SelectObject(dc, dst.Canvas()->Brush()->Handle());
            EXPECT_TRUE(BitBlt(dc, 0, 0, 1, 1, src.Canvas()->Handle(), 0, 0, c.rop)) << c.name;
            // The inverted expectations have ones in the top byte: ~S is 0xFFF0CC33 while GetPixel
            // reports 0x00F0CC33. The mask drops that byte before comparing.
            EXPECT_EQ(GetPixel(dc, 0, 0), c.expected & 0xFFFFFF) << c.name << " format " << int(format);
        }
    }
}

// With equal palettes the operation works on the stored indices, not on the colours they stand
// for. 6 ^ 3 leaves index 5, and inverting that within four bits leaves 10.
TEST(RasterOperation, PaletteBitmapsCombineTheirIndices) {
    TBitmap src, dst;
    src.SetPixelFormat(pf4bit);
    src.SetSize(1, 1);
    dst.SetPixelFormat(pf4bit);
    dst.SetSize(1, 1);
    // The leftmost pixel of a 4-bit row sits in the high nibble, which is why the checks shift
    // right by 4.
    src.ScanLine(0)[0] = 0x60;  // index 6
    dst.ScanLine(0)[0] = 0x30;  // index 3
    BitBlt(dst.Canvas()->Handle(), 0, 0, 1, 1, src.Canvas()->Handle(), 0, 0, SRCINVERT);
    EXPECT_EQ(dst.ScanLine(0)[0] >> 4, 6 ^ 3);
    // DSTINVERT reads no source, so a null source context is valid here.
    BitBlt(dst.Canvas()->Handle(), 0, 0, 1, 1, 0, 0, 0, DSTINVERT);
    EXPECT_EQ(dst.ScanLine(0)[0] >> 4, (~(6 ^ 3)) & 15);
}

// The picture of MaskBlt(keep where 1, copy where 0) made the way of old displays: the
// mask cuts a hole, the source with black where transparent is or-ed into it.
TEST(MaskBlt, EqualsTheAndOrComposite) {
    const Grid source = {{0x112233, 0x445566, 0x778899, 0xAABBCC},
                         {0xDDEEFF, 0x102030, 0x405060, 0x708090},
                         {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF}};
    const std::vector<std::string> maskRows = {"1001", "0110", "1111"};
    // The background is larger than the 4 x 3 area drawn at (1, 2). Columns 0 and 5 and rows 0 and
    // 1 must keep their colour, so a blit that strays outside its rectangle shows up in the
    // comparison.
    const Grid background = test::Solid(6, 5, 0x336699);

    TBitmap src, viaMask, viaComposite;
    test::FillBitmap(src, pf24bit, source);
    test::FillBitmap(viaMask, pf24bit, background);
    test::FillBitmap(viaComposite, pf24bit, background);
    test::SelectedDC mask(test::MonoFromText(maskRows));
    // MaskBlt wants the mask as a bitmap handle, while the composite below blits from it as a
    // device context. Both use the same bitmap.
    HBITMAP maskHandle = GetCurrentObject(mask.dc(), OBJ_BITMAP);

    // MAKEROP4 takes the operation for mask bits of 1 first and the one for 0 second: keep the
    // destination, then copy the source.
    ASSERT_TRUE(MaskBlt(viaMask.Canvas()->Handle(), 1, 2, 4, 3, src.Canvas()->Handle(), 0, 0, maskHandle, 0, 0,
                        MAKEROP4(DSTCOPY, SRCCOPY)));

    // The composite: a work copy of the source with black under the mask's set bits...
    TBitmap work;
    test::FillBitmap(work, pf24bit, test::Solid(4, 3, 0));
    const HDC w = work.Canvas()->Handle();
    // A 0 bit expands to the text colour and a 1 bit to the background colour, and NOTSRCCOPY
    // inverts the result. Mask 1 becomes black and mask 0 white, ready for the AND with the
    // source.
    BitBlt(w, 0, 0, 4, 3, mask.dc(), 0, 0, NOTSRCCOPY);  // through black text, white background
    BitBlt(w, 0, 0, 4, 3, src.Canvas()->Handle(), 0, 0, SRCAND);
    // ...the destination cleared where opaque, then the work copy or-ed in.
    const HDC d = viaComposite.Canvas()->Handle();
    // Set explicitly because the AND below relies on them: mask 0 must arrive as black to cut the
    // hole, and mask 1 as white to leave the destination alone.
    SetTextColor(d, 0x000000);
    SetBkColor(d, 0xFFFFFF);
    BitBlt(d, 1, 2, 4, 3, mask.dc(), 0, 0, SRCAND);
    // At any pixel of the area one of the two operands is already black, so the OR picks the other
    // unchanged. At (2, 2) it is 0 | 0x445566.
    BitBlt(d, 1, 2, 4, 3, w, 0, 0, SRCPAINT);

    EXPECT_EQ(test::ReadGrid(viaMask), test::ReadGrid(viaComposite));
    EXPECT_EQ(viaMask.Canvas()->Pixels(1, 2), static_cast<TColor>(0x336699));   // mask 1: kept
    EXPECT_EQ(viaMask.Canvas()->Pixels(2, 2), static_cast<TColor>(0x445566));   // mask 0: copied
}

// A 2 x 2 mask cannot serve a 4 x 4 area. The call must fail as a whole: pixel (0, 0), which the
// mask does cover, also stays black.
TEST(MaskBlt, AMaskThatDoesNotCoverTheAreaFails) {
    TBitmap src, dst;
    test::FillBitmap(src, pf24bit, test::Solid(4, 4, 0x010203));
    test::FillBitmap(dst, pf24bit, test::Solid(4, 4, 0));
    const HBITMAP mask = CreateBitmap(2, 2, 1, 1, nullptr);
    EXPECT_FALSE(MaskBlt(dst.Canvas()->Handle(), 0, 0, 4, 4, src.Canvas()->Handle(), 0, 0, mask, 0, 0,
                         MAKEROP4(DSTCOPY, SRCCOPY)));
    EXPECT_EQ(dst.Canvas()->Pixels(0, 0), 0);
    DeleteObject(mask);
}

// The colours come from the destination context, not the mono one. Bits 0110 become text,
// background, background, text: red, blue, blue, red.
TEST(MonochromeConversion, MonoSourceTakesTheDestinationsTextAndBackgroundColours) {
    test::SelectedDC mono(test::MonoFromText({"0110"}));
    TBitmap dst;
    test::FillBitmap(dst, pf24bit, test::Solid(4, 1, 0x777777));
    const HDC d = dst.Canvas()->Handle();
    SetTextColor(d, RGB(255, 0, 0));
    SetBkColor(d, RGB(0, 0, 255));
    BitBlt(d, 0, 0, 4, 1, mono.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(test::ReadGrid(dst), (Grid{{RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 255), RGB(255, 0, 0)}}));

    // Onto a palette bitmap: the nearest entries of those colours.
    TBitmap indexed;
    test::FillBitmap(indexed, pf8bit, test::Solid(4, 1, 0));
    const HDC i = indexed.Canvas()->Handle();
    // 250 is deliberately off the palette's 255, so the expected pure red and blue can come only
    // from a nearest-entry search.
    SetTextColor(i, RGB(250, 0, 0));
    SetBkColor(i, RGB(0, 0, 250));
    BitBlt(i, 0, 0, 4, 1, mono.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(test::ReadGrid(indexed), (Grid{{RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 255), RGB(255, 0, 0)}}));
}

TEST(MonochromeConversion, ColourSourceGivesOnesWhereItHasItsBackgroundColour) {
    TBitmap src;
    test::FillBitmap(src, pf24bit, Grid{{0x00FF00, 0x123456, 0x00FF00, 0xFFFFFF}});
    const HDC s = src.Canvas()->Handle();
    // In this direction the background colour of the source context decides: an equal pixel gives
    // 1, any other 0. Changing it to white below turns the same source from 1010 into 0001.
    SetBkColor(s, 0x00FF00);
    test::SelectedDC mono(CreateBitmap(4, 1, 1, 1, nullptr));
    BitBlt(mono.dc(), 0, 0, 4, 1, s, 0, 0, SRCCOPY);
    EXPECT_EQ(mono.MonoText(4, 1), std::vector<std::string>{"1010"});
    SetBkColor(s, 0xFFFFFF);
    BitBlt(mono.dc(), 0, 0, 4, 1, s, 0, 0, SRCCOPY);
    EXPECT_EQ(mono.MonoText(4, 1), std::vector<std::string>{"0001"});
}

// Source is a 3 x 3 grid of distinct colours, destination a 4 x 4 of one colour; a pixel is
// copied where both the destination and the source position are inside their surfaces.
TEST(Clipping, EveryEdgeAndNegativeOffsets) {
    Grid source(3, std::vector<COLORREF>(3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) source[y][x] = static_cast<COLORREF>(RGB(10 + 40 * x, 10 + 40 * y, 99));
    const COLORREF bg = 0x000001;
    const struct { int x, y, w, h, sx, sy; } cases[] = {
        {-1, -1, 3, 3, 0, 0}, {2, 2, 3, 3, 0, 0},  {-2, 2, 3, 3, 0, 0}, {3, -2, 3, 3, 0, 0},
        {0, 0, 3, 3, -1, -1}, {1, 1, 3, 3, 1, 2},  {0, 0, 4, 4, 0, 0},  {-5, 0, 3, 3, 0, 0},
        {0, 0, 3, 3, 3, 0},   {1, 0, 2, 4, -2, -1}, {-1, 3, 6, 6, -1, -2},
    };
    for (const auto& c : cases) {
        TBitmap src, dst;
        test::FillBitmap(src, pf24bit, source);
        test::FillBitmap(dst, pf24bit, test::Solid(4, 4, bg));
        // Success is expected even when clipping leaves nothing to draw, as with x = -5 and width
        // 3, which ends left of the destination.
        EXPECT_TRUE(BitBlt(dst.Canvas()->Handle(), c.x, c.y, c.w, c.h, src.Canvas()->Handle(), c.sx, c.sy, SRCCOPY));
        Grid expected = test::Solid(4, 4, bg);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Clipping one side must shift the other by the same amount. For the first case,
                // destination (0, 0) lies one pixel inside the rectangle on both axes and so takes
                // source (1, 1), not (0, 0).
                const int sx = c.sx + x - c.x, sy = c.sy + y - c.y;
                const bool inRect = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                if (inRect && sx >= 0 && sx < 3 && sy >= 0 && sy < 3) expected[y][x] = source[sy][sx];
            }
        EXPECT_EQ(test::ReadGrid(dst), expected) << c.x << "," << c.y << " " << c.w << "x" << c.h << " from "
                                                 << c.sx << "," << c.sy;
    }
}

TEST(Clipping, OverlappingCopyWithinOneBitmap) {
    TBitmap b;
    test::FillBitmap(b, pf8bit, Grid{{0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF}});
    // Pixels 0 to 2 move one place right within their own row. A plain left-to-right copy would
    // read pixels it had just overwritten and smear red over the whole row.
    BitBlt(b.Canvas()->Handle(), 1, 0, 3, 1, b.Canvas()->Handle(), 0, 0, SRCCOPY);
    EXPECT_EQ(test::ReadGrid(b), (Grid{{0x0000FF, 0x0000FF, 0x00FF00, 0xFF0000}}));
}

// Rows (and columns) of the source are repeated or dropped whole; nothing is averaged.
TEST(Stretch, RepeatsAndDropsWholeRowsAndColumns) {
    // Each pick is the source position under the centre of the output pixel: (2 * i + 1) * from /
    // (2 * to), rounded down. For 3 to 5 that is 3/10, 9/10, 15/10, 21/10 and 27/10, giving 0, 0,
    // 1, 2, 2.
    const struct { int from, to; std::vector<int> picks; } cases[] = {
        {2, 4, {0, 0, 1, 1}},
        {4, 2, {1, 3}},
        {3, 5, {0, 0, 1, 2, 2}},
        {5, 3, {0, 2, 4}},
        {1, 3, {0, 0, 0}},
        {3, 1, {1}},
    };
    for (const auto& c : cases) {
        Grid column(static_cast<size_t>(c.from), std::vector<COLORREF>(1));
        Grid row(1, std::vector<COLORREF>(static_cast<size_t>(c.from)));
        for (int i = 0; i < c.from; ++i) column[i][0] = row[0][i] = static_cast<COLORREF>(RGB(20 * i, 255 - 20 * i, 7));
        for (TPixelFormat format : {pf24bit, pf8bit, pf1bit}) {
            // One bit per pixel can tell just two source positions apart, so longer sources would
            // prove nothing.
            if (format == pf1bit && c.from > 2) continue;
            TBitmap tall, wide, tallOut, wideOut;
            test::FillBitmap(tall, format, column);
            test::FillBitmap(wide, format, row);
            test::FillBitmap(tallOut, format, test::Solid(1, c.to, 0));
            test::FillBitmap(wideOut, format, test::Solid(c.to, 1, 0));
            // Rows are tested through StretchDraw and columns through CopyRect, so both canvas
            // entry points are covered.
            tallOut.Canvas()->StretchDraw(Rect(0, 0, 1, c.to), &tall);
            wideOut.Canvas()->CopyRect(Rect(0, 0, c.to, 1), wide.Canvas(), Rect(0, 0, c.from, 1));
            // The sources are read back as well, because palette and 1-bit formats may store a
            // nearby colour instead of the one requested. The comparison then concerns positions
            // alone.
            const Grid tallSeen = test::ReadGrid(tallOut), wideSeen = test::ReadGrid(wideOut),
                       tallSource = test::ReadGrid(tall), wideSource = test::ReadGrid(wide);
            for (int i = 0; i < c.to; ++i) {
                EXPECT_EQ(tallSeen[i][0], tallSource[c.picks[i]][0]) << c.from << "->" << c.to << " row " << i;
                EXPECT_EQ(wideSeen[0][i], wideSource[0][c.picks[i]]) << c.from << "->" << c.to << " column " << i;
            }
        }
    }
}

TEST(Stretch, ExtremeRectanglesAreClippedWithoutOverflow) {
    TBitmap src, dst;
    test::FillBitmap(src, pf24bit, test::Solid(2, 2, 0x0000FF));
    test::FillBitmap(dst, pf24bit, test::Solid(3, 3, 0));
    const int big = 0x7FFFFFFF;
    // The first call ends at column and row 0, just outside the destination, and the second reads
    // a source area that ends just before pixel (0, 0). Neither may draw. In the third, 1 +
    // 0x7FFFFFFF no longer fits an int, yet the visible 2 x 2 part must be copied.
    EXPECT_TRUE(StretchBlt(dst.Canvas()->Handle(), -big, -big, big, big, src.Canvas()->Handle(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dst.Canvas()->Handle(), 0, 0, big, big, src.Canvas()->Handle(), -big, -big, big, big, SRCCOPY));
    EXPECT_TRUE(BitBlt(dst.Canvas()->Handle(), 1, 1, big, big, src.Canvas()->Handle(), 0, 0, SRCCOPY));
    EXPECT_EQ(test::ReadGrid(dst), (Grid{{0, 0, 0}, {0, 0x0000FF, 0x0000FF}, {0, 0x0000FF, 0x0000FF}}));
}

TEST(Stretch, NegativeWidthMirrors) {
    TBitmap src, dst;
    test::FillBitmap(src, pf24bit, Grid{{0x0000FF, 0x00FF00, 0xFF0000}});
    test::FillBitmap(dst, pf24bit, test::Solid(3, 1, 0));
    // Starting at 3 with width -3 covers columns 2 down to 0, so source column 0 lands in column
    // 2.
    StretchBlt(dst.Canvas()->Handle(), 3, 0, -3, 1, src.Canvas()->Handle(), 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(test::ReadGrid(dst), (Grid{{0xFF0000, 0x00FF00, 0x0000FF}}));
}

TEST(Canvas, FillRectTakesTheNearestPaletteEntryAndClearFillsNothing) {
    TBitmap b;
    test::FillBitmap(b, pf4bit, test::Solid(3, 2, 0));
    b.Canvas()->Brush()->SetColor(static_cast<TColor>(RGB(250, 5, 5)));
    // The right and bottom edges are exclusive: columns 1 and 2 are filled and column 0 stays
    // black.
    b.Canvas()->FillRect(Rect(1, 0, 3, 2));
    EXPECT_EQ(test::ReadGrid(b), (Grid{{0, 0x0000FF, 0x0000FF}, {0, 0x0000FF, 0x0000FF}}));
    EXPECT_EQ(b.ScanLine(0)[0], 0x09) << "index 9 is red in the 16-colour table";
    // Pixel (0, 0) was outside the first fill, so it would turn red if a clear brush still
    // painted.
    b.Canvas()->Brush()->SetStyle(bsClear);
    b.Canvas()->FillRect(Rect(0, 0, 3, 2));
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), 0);

    TBitmap t;
    test::FillBitmap(t, pf24bit, test::Solid(2, 2, 0));
    t.Canvas()->Brush()->SetColor(clBtnFace);
    t.Canvas()->FillRect(Rect(-5, -5, 1, 1));  // clipped
    EXPECT_EQ(t.Canvas()->Pixels(0, 0), ColorToRGB(clBtnFace));
    EXPECT_EQ(t.Canvas()->Pixels(1, 1), 0);
    EXPECT_EQ(t.Canvas()->Pixels(2, 2), -1) << "outside";
    EXPECT_EQ(t.Canvas()->ClipRect(), Rect(0, 0, 2, 2));
}

TEST(Canvas, DrawingNotifiesTheCanvasAndTheBitmap) {
    TBitmap b;
    test::FillBitmap(b, pf24bit, test::Solid(2, 2, 0));
    int changing = 0, changed = 0, bitmapChanged = 0;
    // The handlers are attached after FillBitmap, so the setup is not counted. Two drawing calls
    // follow, and each must raise every event exactly once.
    b.Canvas()->OnChanging = [&](TObject*) { ++changing; };
    b.Canvas()->OnChange = [&](TObject*) { ++changed; };
    b.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &b);
        ++bitmapChanged;
    };
    b.Canvas()->FillRect(Rect(0, 0, 1, 1));
    TBitmap other;
    test::FillBitmap(other, pf24bit, test::Solid(1, 1, 0xFFFFFF));
    b.Canvas()->Draw(1, 1, &other);
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(bitmapChanged, 2);
    EXPECT_EQ(b.Canvas()->Pixels(1, 1), clWhite);
}

}  // namespace
}  // namespace glim
