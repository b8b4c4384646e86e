// Palettes, the handle table, device contexts and the display setting.
#include <gtest/gtest.h>

#include <set>

#include "graphics/bitmap.h"
#include "graphics/gdi.h"
#include "graphics_fixtures.h"

namespace glim {
namespace {

using test::MakePalette;

TEST(Palette, KeepsEntriesWithTheirFlagsAndAnswersItsCount) {
    const HPALETTE p = MakePalette({{1, 2, 3, PC_NOCOLLAPSE}, {4, 5, 6, PC_RESERVED}, {7, 8, 9, 0}});
    ASSERT_NE(p, 0u);
    uint16_t count = 0;
    // For a palette, GetObject writes just the 16-bit entry count, and its result is the number of
    // bytes written, not of entries.
    EXPECT_EQ(GetObject(p, sizeof count, &count), 2);
    EXPECT_EQ(count, 3);
    // Asking for no entries with no buffer gives the size of the whole palette; later tests use
    // this form to count entries.
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 3u);
    PALETTEENTRY out[4] = {};
    // Four entries are requested from index 1 of a three-entry palette, so entries 1 and 2 are
    // copied and the result is 2.
    EXPECT_EQ(GetPaletteEntries(p, 1, 4, out), 2u);  // only what exists from the start index
    EXPECT_EQ(out[0].peRed, 4);
    EXPECT_EQ(out[0].peFlags, PC_RESERVED);
    EXPECT_EQ(out[1].peBlue, 9);
    EXPECT_EQ(GetPaletteEntries(p, 3, 1, out), 0u);
    EXPECT_EQ(GetObjectType(p), OBJ_PAL);
    EXPECT_TRUE(DeleteObject(p));
}

TEST(Palette, NearestIndexUsesSquaredDistanceAndTheLowestIndexOnTies) {
    const HPALETTE p = MakePalette({{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}, {10, 0, 0, 0}, {200, 200, 200, 0}});
    // For RGB(0, 6, 0) the squared distance is 36 to entry 0 and 16 to entry 2, so 2 wins. For
    // RGB(150, 150, 150) entry 4 is 3 * 50 * 50 = 7500 away, and the dark entries are all above
    // 60000.
    const struct { COLORREF color; unsigned index; } cases[] = {
        {RGB(10, 0, 0), 1},     // exact, twice in the palette: the first
        {RGB(5, 5, 0), 0},      // 50 from entries 0, 1, 2 and 3: the lowest index
        {RGB(0, 6, 0), 2},
        {RGB(150, 150, 150), 4},
        {RGB(6, 0, 0), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(GetNearestPaletteIndex(p, c.color), c.index) << std::hex << c.color;
    DeleteObject(p);
    EXPECT_EQ(GetNearestPaletteIndex(p, 0), CLR_INVALID);  // stale
    const HPALETTE none = MakePalette({});
    // With no entries there is no index to give, so the answer is the same as for a stale handle.
    EXPECT_EQ(GetNearestPaletteIndex(none, 0), CLR_INVALID);
    DeleteObject(none);
}

TEST(Palette, CopyIsIndependent) {
    const HPALETTE p = MakePalette({{1, 2, 3, 4}});
    const HPALETTE c = CopyPalette(p);
    ASSERT_NE(c, 0u);
    ASSERT_NE(c, p);
    // The original is deleted before the copy is read, so a copy that shared its storage would
    // fail here.
    DeleteObject(p);
    PALETTEENTRY e;
    ASSERT_EQ(GetPaletteEntries(c, 0, 1, &e), 1u);
    EXPECT_EQ(e.peRed, 1);
    EXPECT_EQ(e.peFlags, 4);
    DeleteObject(c);
    EXPECT_EQ(CopyPalette(c), 0u);
}

TEST(Palette, StockAndHalftonePalettes) {
    const HPALETTE stock = GetStockObject(DEFAULT_PALETTE);
    EXPECT_EQ(GetPaletteEntries(stock, 0, 0, nullptr), 20u);
    PALETTEENTRY e[20];
    GetPaletteEntries(stock, 0, 20, e);
    EXPECT_EQ(RGB(e[0].peRed, e[0].peGreen, e[0].peBlue), clBlack);
    EXPECT_EQ(RGB(e[19].peRed, e[19].peGreen, e[19].peBlue), clWhite);
    EXPECT_EQ(RGB(e[7].peRed, e[7].peGreen, e[7].peBlue), clSilver);
    EXPECT_EQ(GetPaletteEntries(SystemPalette16(), 0, 0, nullptr), 16u);

    const HPALETTE h = CreateHalftonePalette(0);
    ASSERT_EQ(GetPaletteEntries(h, 0, 0, nullptr), 256u);
    std::vector<PALETTEENTRY> all(256);
    GetPaletteEntries(h, 0, 256, all.data());
    std::set<COLORREF> distinct;
    for (const auto& x : all) distinct.insert(RGB(x.peRed, x.peGreen, x.peBlue));
    // The halftone palette may repeat some colours, so this asks for at least 240 distinct ones
    // and not for 256.
    EXPECT_GE(distinct.size(), 240u);
    // Every corner of the colour cube is there exactly.
    for (COLORREF c : {0x000000u, 0xFFFFFFu, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0x336699u})
        EXPECT_TRUE(distinct.count(c)) << std::hex << c;
    // The cube follows the first ten static colours, blue fastest: entry 10 + 36r + 6g + b.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                // For example, 0x336699 holds red 153, green 102 and blue 51, which is r = 3, g =
                // 2, b = 1 and so entry 10 + 108 + 12 + 1 = 131.
                const PALETTEENTRY& x = all[10 + 36 * r + 6 * g + b];
                EXPECT_EQ(RGB(x.peRed, x.peGreen, x.peBlue), RGB(51 * r, 51 * g, 51 * b)) << r << g << b;
            }
    // The cube has 216 entries and ends at 225, so the greys start at 226.
    EXPECT_EQ(RGB(all[226].peRed, all[226].peGreen, all[226].peBlue), RGB(12, 12, 12));  // the grey ramp
    DeleteObject(h);
}

TEST(HandleTable, RefusesStaleHandlesAndKeepsStockObjects) {
    const HPALETTE p = MakePalette({{1, 1, 1, 0}});
    EXPECT_TRUE(DeleteObject(p));
    EXPECT_FALSE(DeleteObject(p));
    EXPECT_EQ(GetObjectType(p), 0);
    uint16_t n = 7;
    EXPECT_EQ(GetObject(p, sizeof n, &n), 0);
    // The slot is used again, under another handle.
    const HPALETTE q = MakePalette({{2, 2, 2, 0}});
    EXPECT_NE(q, p);
    // The old handle must not reach the new palette in its slot: the count is 0 here, where q
    // would give 1.
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 0u);
    DeleteObject(q);

    for (HGDIOBJ stock : {GetStockObject(DEFAULT_PALETTE), GetStockObject(WHITE_BRUSH), SystemPalette16()}) {
        // Deleting a stock object reports success but does nothing, so callers can treat these
        // handles like their own. The type check below shows that the object is still there.
        EXPECT_TRUE(DeleteObject(stock));
        EXPECT_NE(GetObjectType(stock), 0) << "stock objects are never deleted";
    }
    EXPECT_FALSE(DeleteObject(0));
    EXPECT_EQ(GetObjectType(0x12345678), 0);
    EXPECT_EQ(GetObjectType(0), 0);
}

TEST(HandleTable, ObjectTypesAndBitmapRecords) {
    const HBITMAP mono = CreateBitmap(17, 3, 1, 1, nullptr);
    BITMAP bm;
    ASSERT_EQ(GetObject(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 17);
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(GetObjectType(mono), OBJ_BITMAP);
    const HDC dc = CreateCompatibleDC(0);
    // A memory DC and the screen's DC are told apart by type, although both are device contexts.
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    EXPECT_EQ(GetObjectType(GetDC(0)), OBJ_DC);
    const HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
    EXPECT_FALSE(DeleteObject(dc)) << "a DC goes with DeleteDC";
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    DeleteObject(brush);
    DeleteObject(mono);
    // Three bits per pixel is not an accepted depth, and a negative width is refused too. Both
    // give 0 and leave nothing to delete.
    EXPECT_EQ(CreateBitmap(4, 4, 1, 3, nullptr), 0u);
    EXPECT_EQ(CreateBitmap(-1, 4, 1, 1, nullptr), 0u);
}

TEST(DeviceContext, MonochromeBitmapRowsAreAlignedTo16Bits) {
    // 9 pixels a row: 2 bytes a row in the caller's bits.
    const uint8_t bits[] = {0x80, 0x80, 0x00, 0x00, 0xFF, 0x80};
    // The highest bit is the leftmost pixel. In the first row, 0x80 0x80 sets pixels 0 and 8, and
    // the last seven bits of the second byte are padding. Three rows of two bytes use up all six
    // bytes.
    test::SelectedDC m(CreateBitmap(9, 3, 1, 1, bits));
    EXPECT_EQ(m.MonoText(9, 3), (std::vector<std::string>{"100000001", "000000000", "111111111"}));
}

TEST(DeviceContext, SelectionsGiveThePreviousObject) {
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP a = CreateBitmap(2, 2, 1, 1, nullptr), b = CreateBitmap(3, 3, 1, 1, nullptr);
    // A new memory DC already holds a stock bitmap. It is kept so that it can be selected again,
    // which leaves a and b free of the DC before they are deleted.
    const HGDIOBJ stock = SelectObject(dc, a);
    EXPECT_NE(stock, 0u);
    EXPECT_EQ(SelectObject(dc, b), a);
    EXPECT_EQ(SelectObject(dc, stock), b);
    // An invalid handle gives 0, which cannot be mistaken for a previous object.
    EXPECT_EQ(SelectObject(dc, 0xDEAD), 0u);
    const HPALETTE p = SystemPalette16();
    const HPALETTE old = SelectPalette(dc, p, false);
    EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
    // The result is the number of entries realized, here all 16 of the selected palette.
    EXPECT_EQ(RealizePalette(dc), 16u);
    EXPECT_EQ(SelectPalette(dc, old, true), p);
    // The setters give the previous colour, which shows the defaults of a new DC: black text, and
    // a white background below.
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), 0u);
    EXPECT_EQ(SetTextColor(dc, 0), static_cast<COLORREF>(RGB(1, 2, 3)));
    EXPECT_EQ(SetBkColor(dc, 0), 0xFFFFFFu);
    DeleteDC(dc);
    DeleteObject(a);
    DeleteObject(b);
    EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
}

TEST(DeviceContext, ColourTablesAndCompatibleBitmaps) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    const HPALETTE p = MakePalette({{10, 20, 30, 0}, {40, 50, 60, 0}});
    b.SetPalette(p);
    // The bitmap keeps the colours for itself, so the palette can go before the canvas is used.
    DeleteObject(p);
    b.SetSize(3, 3);
    const HDC dc = b.Canvas()->Handle();
    RGBQUAD table[256];
    // Room for 256 entries is offered, but the table has only the palette's two.
    ASSERT_EQ(GetDIBColorTable(dc, 0, 256, table), 2u);
    EXPECT_EQ(table[1].rgbRed, 40);
    EXPECT_EQ(table[1].rgbBlue, 60);
    // A bitmap compatible with the canvas has its depth and colour table.
    test::SelectedDC like(CreateCompatibleBitmap(dc, 2, 2));
    ASSERT_EQ(GetDIBColorTable(like.dc(), 0, 256, table), 2u);
    EXPECT_EQ(table[0].rgbGreen, 20);
    // One compatible with a new memory DC is monochrome, like the DC's first bitmap.
    const HDC memory = CreateCompatibleDC(0);
    const HBITMAP mono = CreateCompatibleBitmap(memory, 4, 4);
    BITMAP bm;
    GetObject(mono, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // The screen's DC gives its own depth instead, which is 24 bits while the display setting has
    // its default.
    const HBITMAP screenLike = CreateCompatibleBitmap(GetDC(0), 4, 4);
    GetObject(screenLike, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    DeleteObject(mono);
    DeleteObject(screenLike);
    DeleteDC(memory);
    // The screen at 24 bits has no colour table, so no entries are copied.
    EXPECT_EQ(GetDIBColorTable(GetDC(0), 0, 256, table), 0u);
}

TEST(DeviceContext, DisplayDepthIsASetting) {
    const HDC screen = GetDC(0);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 24);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    // The DC obtained earlier reports the new depth at once, because the capabilities follow the
    // current setting and not the one at GetDC. At 8 bits the display also becomes a palette
    // device with 256 entries.
    SetDisplayBitsPerPixel(8);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES), 8);
    EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 256);
    SetDisplayBitsPerPixel(7);  // ignored
    EXPECT_EQ(DisplayBitsPerPixel(), 8);
    SetDisplayBitsPerPixel(32);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    // The setting outlives the test, and others expect a 24-bit screen, so it is put back.
    SetDisplayBitsPerPixel(24);
    ReleaseDC(0, screen);
}

TEST(Colors, SystemColoursBecomePlainColours) {
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    // clNone passes through unchanged like a plain colour, while the system colours below are
    // looked up.
    EXPECT_EQ(ColorToRGB(clNone), clNone);
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(212, 208, 200));
    // Red is in the lowest byte: RGB(1, 2, 3) is 0x030201.
    EXPECT_EQ(GetRValue(RGB(1, 2, 3)), 1);
    EXPECT_EQ(GetGValue(RGB(1, 2, 3)), 2);
    EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}

}  // namespace
}  // namespace glim
