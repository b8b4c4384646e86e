// The bitmap graphic: scan lines, pixel formats and their conversions, palettes, assignment,
// transparency and handles.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/bitmap.h"
#include "graphics_fixtures.h"

namespace glim {
namespace {

using test::Grid;
using test::MakePalette;

// Small pictures with known colours are put into a TBitmap, changed through one operation, and
// read back as a colour grid, as raw scan line bytes or through GDI handles. Raw bytes pin down
// layout and palette indices, while grids show whether the visible colours survived. Colours
// written as numbers are in COLORREF order, so 0x0000FF is red and 0xFF0000 blue. Palettes handed
// to SetPalette are deleted by the tests straight afterwards, which relies on the bitmap copying
// them. The display depth is shared by the whole process, so the test that changes it puts it
// back.
TEST(ScanLine, RowLayoutOfEveryFormat) {
    const struct {
        TPixelFormat format;
        int width;
        // Row bytes rounded up to a multiple of four: ten 1-bit pixels need 2 bytes and take 4,
        // three 24-bit pixels need 9 and take 12.
        int stride;
        // Pixel 1 of a 1-bit row is the second highest bit, 0x40. The 15-bit white 0x7FFF is
        // stored low byte first, and the fourth byte of a 32-bit pixel stays 0.
        std::vector<uint8_t> firstBytes;  // of row 0 after pixel 1 is set to white
    } cases[] = {
        {pf1bit, 10, 4, {0x40, 0x00}},
        {pf4bit, 3, 4, {0x0F, 0x00}},           // white is entry 15; high nibble first
        {pf8bit, 5, 8, {0x00, 0xE1}},           // white is the cube's last entry in the halftone palette
        {pf15bit, 3, 8, {0x00, 0x00, 0xFF, 0x7F}},
        {pf16bit, 3, 8, {0x00, 0x00, 0xFF, 0xFF}},
        {pf24bit, 3, 12, {0, 0, 0, 0xFF, 0xFF, 0xFF}},
        {pf32bit, 3, 12, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}},
    };
    for (const auto& c : cases) {
        TBitmap b;
        b.SetPixelFormat(c.format);
        b.SetSize(c.width, 2);
        EXPECT_EQ(b.PixelFormat(), c.format);
        b.Canvas()->SetPixels(1, 0, clWhite);
        const uint8_t* row0 = b.ScanLine(0);
        EXPECT_EQ(std::vector<uint8_t>(row0, row0 + c.firstBytes.size()), c.firstBytes) << int(c.format);
        // The difference is positive because row 0 lies at the higher address.
        EXPECT_EQ(b.ScanLine(0) - b.ScanLine(1), c.stride) << "rows are bottom-up, padded to 4 bytes";
        EXPECT_EQ(b.Canvas()->Pixels(1, 0), clWhite);
        // New pixels are black, and painting row 0 has not reached row 1.
        EXPECT_EQ(b.Canvas()->Pixels(0, 1), clBlack);
    }
}

TEST(ScanLine, RowsOutsideThePictureAreRefused) {
    TBitmap b;
    // An empty bitmap has no valid row, so even row 0 is refused.
    for (int row : {0, -1}) {
        try {
            b.ScanLine(row);
            ADD_FAILURE() << "empty bitmap, row " << row;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Scan line index out of range");
        }
    }
    // With a height of 3, row 2 is the last valid one and row 3 the first refused.
    b.SetSize(2, 3);
    EXPECT_NO_THROW(b.ScanLine(2));
    EXPECT_THROW(b.ScanLine(3), EInvalidGraphic);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphic);
}

// For n up to 256 the green value 255 - i alone keeps the entries distinct; red and blue wrap at
// 256. Entry 3 is (111, 252, 36).
std::vector<PALETTEENTRY> DistinctEntries(int n) {
    std::vector<PALETTEENTRY> e(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        e[i] = PALETTEENTRY{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 11 + 3), 0};
    return e;
}

// Nothing is lost because the pixel colours are exact palette entries. Getting the same indices
// back also needs the palette to keep its order through the 24-bit stage.
TEST(PixelFormat, EightToTwentyFourToEightIsLosslessOnAPalettePicture) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    const HPALETTE p = MakePalette(DistinctEntries(256));
    b.SetPalette(p);
    DeleteObject(p);  // the bitmap keeps its own copy
    // A width of 17 needs padding in both formats, 17 to 20 bytes and 51 to 52, so a conversion
    // that ignored the stride would shift the later rows.
    b.SetSize(17, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>((x * 31 + y * 7) & 0xFF);
    const Grid colours = test::ReadGrid(b);
    b.SetPixelFormat(pf24bit);
    EXPECT_EQ(test::ReadGrid(b), colours);
    b.SetPixelFormat(pf8bit);
    EXPECT_EQ(test::ReadGrid(b), colours);
    // Equal colours prove equal indices here because no two entries are alike; the indices are
    // checked anyway, as they are what a palette picture stores.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x) ASSERT_EQ(b.ScanLine(y)[x], (x * 31 + y * 7) & 0xFF);
}

TEST(PixelFormat, OneAndFourBitsToEightKeepTheIndices) {
    for (TPixelFormat from : {pf1bit, pf4bit}) {
        TBitmap b;
        b.SetPixelFormat(from);
        const int n = from == pf1bit ? 2 : 16;
        const HPALETTE p = MakePalette(DistinctEntries(n));
        b.SetPalette(p);
        DeleteObject(p);
        b.SetSize(8, 1);
        // 0xA5 is 10100101 in binary, giving eight 1-bit pixels from the high bit down. In four
        // bits, 0x1F and 0xE2 give 1, 15, 14, 2, and the other four pixels stay 0.
        b.ScanLine(0)[0] = from == pf1bit ? 0xA5 : 0x1F;
        if (from == pf4bit) b.ScanLine(0)[1] = 0xE2;
        const Grid colours = test::ReadGrid(b);
        b.SetPixelFormat(pf8bit);
        const uint8_t* row = b.ScanLine(0);
        const std::vector<uint8_t> expected =
            from == pf1bit ? std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1} : std::vector<uint8_t>{1, 15, 14, 2, 0, 0, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(row, row + 8), expected);
        EXPECT_EQ(test::ReadGrid(b), colours);
        // Asked for no entries, GetPaletteEntries returns the palette's size. The palette keeps
        // its 2 or 16 entries instead of growing to 256.
        EXPECT_EQ(GetPaletteEntries(b.Palette(), 0, 0, nullptr), static_cast<unsigned>(n));
    }
}

TEST(PixelFormat, DownToPaletteFormatsTakesTheNearestEntry) {
    // The third colour is a close call in one bit: its squared distance is 48200 from black and
    // 49475 from white, so it turns black. The first, a strong red, is also nearer to black.
    const Grid picture = {{RGB(250, 5, 5), RGB(3, 3, 3), RGB(130, 130, 120), RGB(250, 250, 250)}};
    // Without a palette: the default palette of the depth.
    const struct { TPixelFormat format; Grid expected; } cases[] = {
        {pf8bit, {{RGB(255, 0, 0), RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 255)}}},
        {pf4bit, {{RGB(255, 0, 0), RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 255)}}},
        {pf1bit, {{RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255)}}},
    };
    for (const auto& c : cases) {
        TBitmap b;
        test::FillBitmap(b, pf24bit, picture);
        b.SetPixelFormat(c.format);
        EXPECT_EQ(test::ReadGrid(b), c.expected) << int(c.format);
    }
    // With the bitmap's own palette.
    TBitmap b;
    test::FillBitmap(b, pf24bit, picture);
    EXPECT_EQ(b.Palette(), 0u) << "a true-colour bitmap has no palette of its own";
    const HPALETTE p = MakePalette({{200, 0, 0, 0}, {100, 100, 100, 0}, {90, 90, 90, 0}});
    // Set on a true-colour bitmap, the palette changes no pixel yet; it is what the following
    // conversion to 8 bits picks from.
    b.SetPalette(p);
    DeleteObject(p);
    b.SetPixelFormat(pf8bit);
    // With no white in the palette, 250 grey falls to the lighter of the two greys, and 3 grey
    // goes to 90, not to the dark red.
    EXPECT_EQ(test::ReadGrid(b), (Grid{{RGB(200, 0, 0), RGB(90, 90, 90), RGB(100, 100, 100), RGB(100, 100, 100)}}));
}

TEST(PixelFormat, TrueColourFormatsConvertBothWays) {
    // Colours that survive five bits a channel: 132 becomes 16 and widens to 16 * 8 + 4 = 132
    // again, and 8 becomes 1 and widens to 8.
    const Grid exact = {{RGB(255, 255, 255), RGB(0, 0, 0), RGB(132, 255, 8), RGB(255, 0, 255)}};
    for (TPixelFormat format : {pf15bit, pf16bit, pf32bit, pfDevice}) {
        TBitmap b;
        test::FillBitmap(b, pf24bit, exact);
        b.SetPixelFormat(format);
        EXPECT_EQ(b.PixelFormat(), format);
        EXPECT_EQ(test::ReadGrid(b), exact) << int(format);
        b.SetPixelFormat(pf24bit);
        EXPECT_EQ(test::ReadGrid(b), exact) << int(format);
    }
    TBitmap b;
    // 128 shares the five-bit value 16 with 132 and comes back as 132; 7 has no bits left and
    // comes back as 0.
    test::FillBitmap(b, pf24bit, Grid{{RGB(255, 128, 7)}});
    b.SetPixelFormat(pf15bit);
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), RGB(255, 132, 0));  // 5 bits a channel, widened again
    EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphic);
    // The refused format leaves the previous one in force.
    EXPECT_EQ(b.PixelFormat(), pf15bit);
}

TEST(PixelFormat, DeviceFormatFollowsTheDisplayDepth) {
    TBitmap b;
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_EQ(b.HandleType(), bmDDB);
    b.SetSize(3, 1);
    BITMAP bm;
    GetObject(b.Handle(), sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    // Affects device bitmaps sized from here on. The setting is global, so it has to return to 24
    // before the test ends.
    SetDisplayBitsPerPixel(32);
    TBitmap c;
    c.SetSize(3, 1);
    GetObject(c.Handle(), sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    SetDisplayBitsPerPixel(24);
    // The display is back at 24 bits, yet the result is pf32bit: the bitmap keeps the depth it was
    // created with.
    c.SetHandleType(bmDIB);
    EXPECT_EQ(c.PixelFormat(), pf32bit);
    c.SetPixelFormat(pf8bit);
    EXPECT_EQ(c.HandleType(), bmDIB);
}

TEST(Palette, SetCopiesTheEntriesAndZeroGoesBackToTheDefault) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 2);
    EXPECT_EQ(GetPaletteEntries(b.Palette(), 0, 0, nullptr), 256u);
    const HPALETTE p = MakePalette(DistinctEntries(16));
    b.SetPalette(p);
    EXPECT_TRUE(b.PaletteModified());
    DeleteObject(p);
    const HPALETTE own = b.Palette();
    ASSERT_NE(own, 0u);
    EXPECT_EQ(GetPaletteEntries(own, 0, 0, nullptr), 16u);
    // Callers may hold on to the handle between calls as long as the palette is not changed.
    EXPECT_EQ(b.Palette(), own) << "the same handle while the colours stay";
    b.ScanLine(0)[0] = 3;
    // Index 3 shows entry 3 of the new palette, so the pixels are read through the copy although
    // the original is deleted.
    EXPECT_EQ(static_cast<COLORREF>(b.Canvas()->Pixels(0, 0)), static_cast<COLORREF>(RGB(3 * 37, 252, 36)));
    b.SetPalette(0);
    EXPECT_EQ(GetPaletteEntries(b.Palette(), 0, 0, nullptr), 256u);

    // Set while empty, the palette waits for the picture.
    TBitmap e;
    const HPALETTE q = MakePalette(DistinctEntries(4));
    e.SetPalette(q);
    DeleteObject(q);
    // Neither the format change nor the sizing may replace the four entries with the 256 of the
    // default palette.
    e.SetPixelFormat(pf8bit);
    e.SetSize(1, 1);
    EXPECT_EQ(GetPaletteEntries(e.Palette(), 0, 0, nullptr), 4u);
}

TEST(Assign, CopiesThePictureByValue) {
    TBitmap a;
    test::FillBitmap(a, pf8bit, Grid{{0x0000FF, 0x00FF00}, {0xFF0000, 0xFFFFFF}});
    a.SetTransparent(true);
    // Naming a colour also switches the mode to tmFixed, which the copy has to take over with it.
    a.SetTransparentColor(clLime);
    TBitmap b;
    b.Assign(&a);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(test::ReadGrid(b), test::ReadGrid(a));
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.TransparentColor(), clLime);
    EXPECT_EQ(b.TransparentMode(), tmFixed);
    EXPECT_NE(b.Handle(), a.Handle());
    // The source is changed in both pixels and format after the copy, so any sharing between the
    // two would show in b.
    a.Canvas()->SetPixels(0, 0, clWhite);
    a.SetPixelFormat(pf24bit);
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), clRed) << "the copy keeps its picture";
    EXPECT_EQ(b.PixelFormat(), pf8bit);

    // Assigning null empties the bitmap, while assigning an empty bitmap also brings that bitmap's
    // format.
    b.Assign(nullptr);
    EXPECT_TRUE(b.Empty());
    TBitmap empty;
    empty.SetPixelFormat(pf4bit);
    a.Assign(&empty);
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(a.PixelFormat(), pf4bit);
    // A canvas is an object but not a picture that can be converted, so the source is refused by
    // its class.
    EXPECT_THROW(a.Assign(a.Canvas()), EConvertError);
}

// Assign serves as the reference: for each case one bitmap is filled by Assign and another by
// TakeOver, and both must look the same from outside.
TEST(Assign, TakeOverGivesWhatAssignGivesAndEmptiesTheSource) {
    struct Case {
        const char* name;
        std::function<void(TBitmap&)> make;
    };
    const Case cases[] = {
        {"8 bits with a palette, fixed transparency",
         [](TBitmap& b) {
             test::FillBitmap(b, pf8bit, Grid{{0x0000FF, 0x00FF00, 0x123456}, {0xFF0000, 0xFFFFFF, 0}});
             b.SetTransparent(true);
             b.SetTransparentColor(clLime);
         }},
        {"24 bits", [](TBitmap& b) { test::FillBitmap(b, pf24bit, Grid{{1, 2}, {3, 4}, {5, 6}}); }},
        {"monochrome", [](TBitmap& b) {
             b.SetMonochrome(true);
             b.SetSize(9, 2);
             b.Canvas()->SetPixels(3, 1, clWhite);
         }},
        {"empty with a format", [](TBitmap& b) { b.SetPixelFormat(pf4bit); }},
        {"empty with a height", [](TBitmap& b) {
             // Zero width with a height of 7 is still empty, but it is not the 0 x 0 state, which
             // matters for the change count below.
             b.SetPixelFormat(pf16bit);
             b.SetSize(0, 7);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // original is never handed over, so it stays available for comparison; source is a second
        // copy that TakeOver may empty.
        TBitmap original, plain, moved;
        k.make(original);
        plain.Assign(&original);
        TBitmap source;
        source.Assign(&original);
        // Read beforehand, because the check that the source keeps its format needs the value from
        // before the handover.
        const TPixelFormat format = source.PixelFormat();
        int changes = 0;
        // Attached after Assign, so that filling the source is not counted.
        source.OnChange = [&](TObject*) { ++changes; };
        moved.TakeOver(&source);

        EXPECT_EQ(moved.PixelFormat(), plain.PixelFormat());
        EXPECT_EQ(moved.Width(), plain.Width());
        EXPECT_EQ(moved.Height(), plain.Height());
        EXPECT_EQ(moved.Empty(), plain.Empty());
        EXPECT_EQ(moved.Monochrome(), plain.Monochrome());
        EXPECT_EQ(moved.Transparent(), plain.Transparent());
        EXPECT_EQ(moved.TransparentMode(), plain.TransparentMode());
        EXPECT_EQ(moved.TransparentColor(), plain.TransparentColor());
        EXPECT_EQ(moved.PaletteModified(), plain.PaletteModified());
        // Empty bitmaps have no pixels to read and no picture handle to expect.
        if (!plain.Empty()) {
            EXPECT_EQ(test::ReadGrid(moved), test::ReadGrid(original));
            EXPECT_NE(moved.Handle(), 0u);
            // Compared with the Assign result rather than a fixed number, since the cases differ
            // in depth and some have no palette.
            EXPECT_EQ(GetPaletteEntries(moved.Palette(), 0, 0, nullptr),
                      GetPaletteEntries(plain.Palette(), 0, 0, nullptr));
        }

        // The source is left as SetSize(0, 0) leaves a bitmap: empty, its format kept.
        EXPECT_TRUE(source.Empty());
        EXPECT_EQ(source.Width(), 0);
        EXPECT_EQ(source.Height(), 0);
        EXPECT_EQ(source.Handle(), 0u);
        EXPECT_EQ(source.PixelFormat(), format);
        // One notification if either dimension was not zero, none if the source was 0 x 0 already.
        // The 0 x 7 case therefore counts one, the case with just a format none.
        EXPECT_EQ(changes, original.Width() || original.Height() ? 1 : 0);
        // The emptied source must remain usable: sized again, it comes back in its old format.
        source.SetSize(2, 2);
        EXPECT_EQ(source.PixelFormat(), format);
    }

    TBitmap self;
    test::FillBitmap(self, pf24bit, Grid{{7}});
    // Taking over from itself must not empty the bitmap, although the source is normally emptied.
    self.TakeOver(&self);
    EXPECT_EQ(test::ReadGrid(self), (Grid{{7}}));
    self.TakeOver(nullptr);
    EXPECT_TRUE(self.Empty());
}

TEST(Size, KeepsThePixelsOfTheCommonPart) {
    TBitmap b;
    test::FillBitmap(b, pf24bit, Grid{{1, 2, 3}, {4, 5, 6}});
    b.SetWidth(2);
    EXPECT_EQ(test::ReadGrid(b), (Grid{{1, 2}, {4, 5}}));
    // Growing adds black rows at the bottom and leaves the existing rows where they were.
    b.SetHeight(3);
    EXPECT_EQ(test::ReadGrid(b), (Grid{{1, 2}, {4, 5}, {0, 0}}));
    // One zero dimension is enough to make the bitmap empty; the other is remembered.
    b.SetSize(0, 3);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.PixelFormat(), pf24bit) << "an emptied bitmap keeps its format";
    EXPECT_THROW(b.SetSize(-1, 2), EInvalidGraphic);
    // 2^20 by 2^20 is 2^40 pixels, about 3 TB at 24 bits. It is refused as a lack of memory,
    // unlike a negative size, which is an invalid argument.
    EXPECT_THROW(b.SetSize(1 << 20, 1 << 20), EOutOfMemory);
    // After the failed calls the width is still the 0 set before them.
    EXPECT_EQ(b.Width(), 0);
}

TEST(Transparency, AutomaticColourIsTheBottomLeftPixelAndDrawingKeepsTheBackground) {
    TBitmap sprite;
    // The bottom row is green throughout, so the bottom-left pixel makes green transparent and red
    // is the one visible pixel.
    test::FillBitmap(sprite, pf24bit, Grid{{0x00FF00, 0x0000FF}, {0x00FF00, 0x00FF00}});
    EXPECT_EQ(sprite.TransparentMode(), tmAuto);
    EXPECT_EQ(sprite.TransparentColor(), 0x00FF00);
    sprite.SetTransparent(true);

    TBitmap scene;
    test::FillBitmap(scene, pf24bit, test::Solid(4, 4, 0x123456));
    // Stretched from 2 x 2 to 4 x 4, each sprite pixel covers a 2 x 2 block: the red one fills the
    // top right, and the three green ones leave the scene as it was.
    scene.Canvas()->StretchDraw(Rect(0, 0, 4, 4), &sprite);
    const COLORREF k = 0x123456, r = 0x0000FF;
    EXPECT_EQ(test::ReadGrid(scene), (Grid{{k, k, r, r}, {k, k, r, r}, {k, k, k, k}, {k, k, k, k}}));

    {
        // A 1 marks a transparent pixel, so the red one at the top right is the single 0. The
        // inner block ends the life of mask before the sprite's transparency changes.
        test::SelectedDC mask(sprite.MaskHandle(), false);
        EXPECT_EQ(mask.MonoText(2, 2), (std::vector<std::string>{"10", "11"}));
    }
    sprite.SetTransparentColor(clRed);
    EXPECT_EQ(sprite.TransparentMode(), tmFixed);
    // Back in automatic mode the fixed red is dropped and the colour is taken from the picture
    // again.
    sprite.SetTransparentMode(tmAuto);
    EXPECT_EQ(sprite.TransparentColor(), 0x00FF00);
    TBitmap empty;
    // Without pixels there is no bottom-left one to take the colour from.
    EXPECT_EQ(empty.TransparentColor(), clDefault);
}

TEST(Transparency, MaskCoversEveryEntryOfTheTransparentColour) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    // Entries 0 and 2 hold the same colour on purpose: a mask built from a single palette index
    // would miss one of the two outer pixels.
    const HPALETTE p = MakePalette({{9, 9, 9, 0}, {200, 0, 0, 0}, {9, 9, 9, 0}});
    b.SetPalette(p);
    DeleteObject(p);
    b.SetSize(3, 1);
    uint8_t* row = b.ScanLine(0);
    row[0] = 0, row[1] = 1, row[2] = 2;
    b.SetTransparentColor(static_cast<TColor>(RGB(9, 9, 9)));
    test::SelectedDC mask(b.MaskHandle(), false);
    EXPECT_EQ(mask.MonoText(3, 1), std::vector<std::string>{"101"});
}

TEST(Monochrome, ConvertsThroughWhite) {
    TBitmap b;
    // 0xFEFEFE is one step from white and still turns black: this route keeps exact white alone,
    // whereas setting pf1bit takes the nearest entry.
    test::FillBitmap(b, pf24bit, Grid{{0xFFFFFF, 0xFEFEFE, 0x000000}});
    EXPECT_FALSE(b.Monochrome());
    b.SetMonochrome(true);
    EXPECT_TRUE(b.Monochrome());
    EXPECT_EQ(b.PixelFormat(), pf1bit);
    EXPECT_EQ(b.HandleType(), bmDDB);
    EXPECT_EQ(test::ReadGrid(b), (Grid{{0xFFFFFF, 0x000000, 0x000000}}));
    // Turning monochrome off gives the display's format, not the 24-bit format the bitmap had at
    // first.
    b.SetMonochrome(false);
    EXPECT_EQ(b.PixelFormat(), pfDevice);
}

TEST(Handles, SetHandleTakesOwnershipAndReleaseHandleGivesItAway) {
    TBitmap b;
    const HBITMAP mono = test::MonoFromText({"01"});
    // The bitmap adopts this very handle, with its size and depth, so the test must not delete it
    // while the bitmap owns it.
    b.SetHandle(mono);
    EXPECT_EQ(b.Handle(), mono);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_TRUE(b.Monochrome());
    // After this the test owns the handle. The bitmap still shows the same picture but under a
    // different handle, so deleting the released one does not harm it.
    const HBITMAP given = b.ReleaseHandle();
    EXPECT_EQ(given, mono);
    EXPECT_NE(b.Handle(), mono);
    EXPECT_EQ(test::ReadGrid(b), (Grid{{0x000000, 0xFFFFFF}}));
    EXPECT_TRUE(DeleteObject(given));
    // A zero handle empties the bitmap.
    b.SetHandle(0);
    EXPECT_TRUE(b.Empty());
}

TEST(Clipboard, BitmapRoundTrip) {
    TBitmap a;
    test::FillBitmap(a, pf8bit, Grid{{0x0000FF, 0x00FF00}});
    uint16_t format = 0;
    THandle data = 0;
    HPALETTE palette = 0;
    // The picture and its palette come out as two separate handles, which the test deletes itself
    // once both bitmaps have been compared.
    a.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    TBitmap b;
    b.LoadFromClipboardFormat(format, data, palette);
    EXPECT_EQ(test::ReadGrid(b), test::ReadGrid(a));
    // The depth survives as well: the picture comes back with 8 bits, not in the display's format.
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    DeleteObject(data);
    DeleteObject(palette);
    // CF_DIB with no data is refused with an exception instead of giving an empty bitmap.
    EXPECT_THROW(b.LoadFromClipboardFormat(CF_DIB, 0, 0), EInvalidGraphic);
}

}  // namespace
}  // namespace glim
