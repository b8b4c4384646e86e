// Row access: the reader over a copy of a bitmap, the writer's BMP image and its limits.
#include "gif/dib.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/exceptions.h"
#include "gif/gif_items.h"
#include "graphics/graphic.h"
#include "../base/test_helpers.h"
#include "../graphics/graphic_bytes.h"
#include "../graphics/graphics_fixtures.h"

namespace glim {
namespace {

using test::MessageOf;

// Checks the two classes that give row access to bitmaps. TDIBWriter builds a BMP image in memory:
// the constructor checks format and size, the first ScanLineAt allocates the picture, and Finish
// hands it to the target bitmap, which stays as it was if Finish isn't reached or has nothing to
// give. TDIBReader works the other way and offers the rows of a bitmap in a wanted format without
// changing the source. The header tests save the writer's image to bytes and read the fields at
// their BMP offsets with U32At and U16At.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // The bytes are little-endian. The highest one is made unsigned before the shift, since 0x80
    // or more moved up by 24 doesn't fit a signed int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// A palette of count entries (i, 2i, 3i) with flags 7; counts above 256 need a longer record.
HPALETTE CountingPalette(int count) {
    // Has the layout of LOGPALETTE, whose own array is declared with a single entry, with room for
    // 400. A larger count would write past the array.
    struct {
        uint16_t version = 0x300;
        uint16_t entries = 0;
        PALETTEENTRY e[400];
    } record;
    record.entries = static_cast<uint16_t>(count);
    // The casts wrap at 256: entry 100 is (100, 200, 44), as 300 - 256 = 44.
    for (int i = 0; i < count; ++i)
        record.e[i] = PALETTEENTRY{static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i), 7};
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&record));
}

// ---- writer ------------------------------------------------------------------------------------

TEST(DIBWriter, RowAndHeaderLayout) {
    struct Case {
        TPixelFormat format;
        int width, height;
        int rowBytes, headerSize, pixelOffset, bitCount, colorsUsed;
    };
    const Case cases[] = {
        {pf24bit, 3, 2, 12, 40, 54, 24, 0},  // 9 bytes of pixels padded to 12
        {pf24bit, 4, 1, 12, 40, 54, 24, 0},  // exactly 12, no padding
        {pf8bit, 5, 3, 8, 1064, 1078, 8, 256},
        {pf8bit, 1, 1, 4, 1064, 1078, 8, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TBitmap target;
        TDIBWriter w(&target, c.format, c.width, c.height, 0);
        // The DIB is made only when a row is first asked for, so without this call there would be
        // no image to save.
        w.ScanLineAt(0);
        EXPECT_EQ(w.RowBytes(), c.rowBytes);
        // The size leaves out the 14-byte file header: 40 bytes of info header, plus 256 x 4 =
        // 1024 for the table of an 8-bit picture, give 1064.
        EXPECT_EQ(w.HeaderSize(), c.headerSize);
        const std::vector<uint8_t> image = test::SaveBytes(w);
        // Rows are padded to four bytes: for 3 x 2 at 24 bits the image is 54 + 12 x 2 = 78 bytes.
        // The check is fatal because fixed offsets are read below.
        ASSERT_EQ(image.size(), size_t(c.pixelOffset + c.rowBytes * c.height));
        EXPECT_EQ(image[0], 'B');
        EXPECT_EQ(image[1], 'M');
        EXPECT_EQ(U32At(image, 2), image.size());
        EXPECT_EQ(U32At(image, 6), 0u);
        EXPECT_EQ(U32At(image, 10), uint32_t(c.pixelOffset));
        EXPECT_EQ(U32At(image, 14), 40u);
        EXPECT_EQ(U32At(image, 18), uint32_t(c.width));
        EXPECT_EQ(U32At(image, 22), uint32_t(c.height));  // positive: bottom-up
        EXPECT_EQ(U16At(image, 26), 1);
        EXPECT_EQ(U16At(image, 28), c.bitCount);
        // In order: compression, image size, the two resolutions and the number of important
        // colours. The last is 0 here because no palette was given.
        for (size_t at : {30, 34, 38, 42, 50}) EXPECT_EQ(U32At(image, at), 0u) << at;
        EXPECT_EQ(U32At(image, 46), uint32_t(c.colorsUsed));
    }
}

TEST(DIBWriter, ColorTableTakesAtMost256PaletteEntries) {
    struct Case {
        int entries;   // 0: no palette
        int important;
    };
    for (const Case c : {Case{0, 0}, Case{16, 16}, Case{256, 256}, Case{300, 256}}) {
        SCOPED_TRACE(c.entries);
        const HPALETTE palette = c.entries ? CountingPalette(c.entries) : 0;
        TBitmap target;
        TDIBWriter w(&target, pf8bit, 2, 1, palette);
        w.ScanLineAt(0);
        const std::vector<uint8_t> image = test::SaveBytes(w);
        // The two pixels of the only row are padded to four bytes.
        ASSERT_EQ(image.size(), 1078u + 4);
        // The table has 256 entries whatever the palette holds; the field after it tells how many
        // were taken from the palette.
        EXPECT_EQ(U32At(image, 46), 256u);
        EXPECT_EQ(U32At(image, 50), uint32_t(c.important));
        for (int i = 0; i < 256; ++i) {
            // The table follows the 54 bytes of headers at four bytes an entry.
            const uint8_t* e = &image[54 + 4 * i];
            if (i < c.important) {
                // Blue, green, red, 0.
                EXPECT_EQ(e[0], uint8_t(3 * i)) << i;
                EXPECT_EQ(e[1], uint8_t(2 * i)) << i;
                EXPECT_EQ(e[2], uint8_t(i)) << i;
                // The palette's flags (7) must not get into the reserved byte.
                EXPECT_EQ(e[3], 0) << i;
            } else {
                EXPECT_EQ(U32At(image, 54 + 4 * i), 0u) << i;
            }
        }
        if (palette) DeleteObject(palette);
    }
}

TEST(DIBWriter, FinishedPictureHasTheWrittenRowsTopFirst) {
    TBitmap target;
    {
        TDIBWriter w(&target, pf24bit, 2, 3, 0);
        for (int y = 0; y < 3; ++y) {
            uint8_t* row = w.ScanLineAt(y);
            for (int k = 0; k < 6; ++k) row[k] = static_cast<uint8_t>(10 * y + k);
        }
        // Row 0 is the last row of the file image.
        const std::vector<uint8_t> image = test::SaveBytes(w);
        // Rows of 6 bytes are padded to 8, so the third row in the file, which is row 0, starts at
        // 54 + 16.
        EXPECT_EQ(image[54 + 2 * 8], 0);
        EXPECT_EQ(image[54 + 2 * 8 + 5], 5);
        // The first row in the file is row 2, whose first byte is 10 x 2.
        EXPECT_EQ(image[54], 20);
        // After this the picture belongs to the target and the writer no longer has one.
        w.Finish();
        EXPECT_FALSE(w.HasDIB());
    }
    ASSERT_EQ(target.Width(), 2);
    ASSERT_EQ(target.Height(), 3);
    EXPECT_EQ(target.PixelFormat(), pf24bit);
    for (int y = 0; y < 3; ++y) {
        const uint8_t* row = target.ScanLine(y);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(row[k], 10 * y + k) << y << "," << k;
        // The padding was never written and is zero.
        EXPECT_EQ(row[6], 0);
        EXPECT_EQ(row[7], 0);
    }
}

TEST(DIBWriter, EightBitPictureKeepsIndexesAndPalette) {
    const HPALETTE palette = CountingPalette(16);
    TBitmap target;
    TDIBWriter w(&target, pf8bit, 5, 1, palette);
    uint8_t* row = w.ScanLineAt(0);
    for (int x = 0; x < 5; ++x) row[x] = static_cast<uint8_t>(x + 10);
    w.Finish();
    // The palette goes before the target is examined, so the colour read below shows that the
    // bitmap doesn't depend on the caller's handle.
    DeleteObject(palette);
    ASSERT_EQ(target.PixelFormat(), pf8bit);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(target.ScanLine(0)[x], x + 10);
    // The byte after the fifth index is padding up to 8 and was never written.
    EXPECT_EQ(target.ScanLine(0)[5], 0);
    // Entry 11 is (11, 22, 33).
    EXPECT_EQ(static_cast<COLORREF>(target.Canvas()->Pixels(1, 0)), COLORREF(11 | 22 << 8 | 33 << 16));
}

TEST(DIBWriter, RefusesFormatsAndSizesItCannotBuild) {
    struct Case {
        TPixelFormat format;
        int width, height;
        const char* message;
    };
    const Case cases[] = {
        {pf1bit, 1, 1, "Unsupported PixelFormat"},
        {pf4bit, 1, 1, "Unsupported PixelFormat"},
        {pf32bit, 1, 1, "Unsupported PixelFormat"},
        {pfDevice, 1, 1, "Unsupported PixelFormat"},
        {pf8bit, 0, 1, "Invalid image dimensions"},
        {pf8bit, 1, 0, "Invalid image dimensions"},
        {pf24bit, -1, 5, "Invalid image dimensions"},
        {pf24bit, 5, -1, "Invalid image dimensions"},
        // 196608-byte rows: 21846 of them pass 4 GiB, which a BMP image cannot hold (and a
        // 32-bit size would wrap to a block far too small for the rows).
        {pf24bit, 65535, 21846, "Invalid image dimensions"},
    };
    // The ceiling is lifted to 1 TiB so that the last case is refused for its size in the format
    // and not for want of memory.
    const test::PictureCeiling unlimited(uint64_t(1) << 40);
    for (const Case& c : cases) {
        TBitmap target;
        EXPECT_EQ(MessageOf<GIFException>([&] { TDIBWriter(&target, c.format, c.width, c.height, 0); }), c.message)
            << c.width << " x " << c.height;
    }
}

TEST(DIBWriter, PictureOverTheMemoryCeilingIsRefusedNotCut) {
    // The largest picture a BMP image holds at this width, past the default ceiling.
    TBitmap target;
    TDIBWriter w(&target, pf24bit, 65535, 21845, 0);
    // The constructor accepts this size: 4294901760 bytes and the 54 of the headers stay just
    // below 4294967296. One row more is refused in the test above.
    EXPECT_EQ(w.PixelMemorySize(), uint64_t(196608) * 21845);
    EXPECT_EQ(MessageOf<EOutOfMemory>([&] { w.ScanLineAt(0); }), "Failed to allocate memory for GIF DIB");
    EXPECT_FALSE(w.HasDIB());
    // After a failed allocation Finish has nothing to hand over and must leave the target empty,
    // not give it a partial picture.
    w.Finish();
    EXPECT_TRUE(target.Empty());
}

TEST(DIBWriter, WidestRowReachesItsLastPixel) {
    TBitmap target;
    TDIBWriter w(&target, pf24bit, 65535, 2, 0);
    for (int y = 0; y < 2; ++y) {
        uint8_t* row = w.ScanLineAt(y);
        // The last pixel starts at byte 196602 and ends at 196604. Its first and last bytes are
        // written, with other values in each row, to catch offsets that are cut or mixed up.
        row[3 * 65534] = static_cast<uint8_t>(1 + y);
        row[3 * 65534 + 2] = static_cast<uint8_t>(3 + y);
    }
    w.Finish();
    ASSERT_EQ(target.Width(), 65535);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(target.ScanLine(y)[3 * 65534], 1 + y);
        EXPECT_EQ(target.ScanLine(y)[3 * 65534 + 2], 3 + y);
        EXPECT_EQ(target.ScanLine(y)[3 * 65534 + 3], 0);  // padding
    }
}

TEST(DIBWriter, RowsOutsideThePictureAreRefused) {
    TBitmap target;
    TDIBWriter w(&target, pf8bit, 4, 3, 0);
    // A row takes four bytes here, so row 1 << 30 would have the offset 4294967296, which wraps to
    // 0 in 32 bits and would look like a valid row.
    for (int row : {-1, 3, 1 << 30})
        EXPECT_EQ(MessageOf<EInvalidGraphicOperation>([&] { w.ScanLineAt(row); }), "Scan line index out of range")
            << row;
    EXPECT_NE(w.ScanLineAt(2), nullptr);
}

TEST(DIBWriter, UnfinishedWriterLeavesTheBitmapAlone) {
    TBitmap target;
    test::FillBitmap(target, pf24bit, test::Solid(3, 2, 0x123456));
    {
        TDIBWriter unused(&target, pf8bit, 7, 7, 0);
        unused.Finish();  // no row was asked for: nothing to hand over
    }
    // A writer abandoned while an exception passes, after rows were written.
    try {
        TDIBWriter w(&target, pf8bit, 7, 7, 0);
        w.ScanLineAt(0)[0] = 1;
        // The writer is destroyed while the exception passes, with a picture allocated and a row
        // written. Its destructor must drop that picture, not deliver it.
        throw EAbort("stop");
    } catch (const EAbort&) {
    }
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.Height(), 2);
    EXPECT_EQ(target.PixelFormat(), pf24bit);
    EXPECT_EQ(test::ReadGrid(target), test::Solid(3, 2, 0x123456));
}

TEST(DIBWriter, PaletteToDIBColors) {
    uint8_t entries[] = {1, 2, 3, 4, 10, 20, 30, 40, 9, 9, 9, 9};
    // The count is in entries, not bytes. Two entries are turned in place from red, green, blue,
    // flags into blue, green, red, 0, and the third must stay untouched.
    TDIBWriter::PaletteToDIBColors(entries, 2);
    EXPECT_EQ(std::vector<uint8_t>(entries, entries + 12),
              (std::vector<uint8_t>{3, 2, 1, 0, 30, 20, 10, 0, 9, 9, 9, 9}));
}

// ---- reader ------------------------------------------------------------------------------------

TEST(DIBReader, ReadsEveryFormatWithoutTouchingTheSource) {
    struct Case {
        TPixelFormat format;
        // In the narrow formats the leftmost pixel has the highest bits: black, white, white,
        // black is 0110 in 1-bit form, so 0x60 with the unused bits clear, and 0x0F, 0xF0 with
        // four bits a pixel.
        std::vector<uint8_t> row;  // black, white, white, black
    };
    const Case cases[] = {
        {pf1bit, {0x60}},
        {pf4bit, {0x0F, 0xF0}},
        {pf8bit, {0, 225, 225, 0}},  // white's first entry in the default 8-bit table
        {pf24bit, {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TBitmap source;
        // The second row differs from the first, so rows delivered in bottom-up order would be
        // noticed.
        test::FillBitmap(source, pf24bit, {{0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000}, {0xFFFFFF, 0, 0, 0}});
        TDIBReader reader(&source, c.format);
        EXPECT_EQ(reader.Width(), 4);
        EXPECT_EQ(reader.Height(), 2);
        const uint8_t* row = reader.ScanLineAt(0);
        // Only the bytes that hold pixels are compared; the padding after them is left out.
        EXPECT_EQ(std::vector<uint8_t>(row, row + c.row.size()), c.row);
        EXPECT_EQ(source.PixelFormat(), pf24bit);
    }
}

TEST(DIBReader, ThirtyTwoBitSourceKeepsItsFourthByte) {
    TBitmap source;
    source.SetPixelFormat(pf32bit);
    source.SetSize(2, 1);
    uint8_t* px = source.ScanLine(0);
    const uint8_t pixels[] = {1, 2, 3, 0x80, 4, 5, 6, 0xFF};
    std::copy(pixels, pixels + 8, px);
    {
        // A conversion to 24 bits drops the fourth byte, so done on the source itself it would
        // lose 0x80 and 0xFF for good.
        TDIBReader reader(&source, pf24bit);
        const uint8_t* row = reader.ScanLineAt(0);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    }
    EXPECT_EQ(source.PixelFormat(), pf32bit);
    EXPECT_EQ(std::vector<uint8_t>(source.ScanLine(0), source.ScanLine(0) + 8),
              std::vector<uint8_t>(pixels, pixels + 8));
}

TEST(DIBReader, RowsOutsideTheBitmapAreRefused) {
    TBitmap source;
    test::FillBitmap(source, pf8bit, test::Solid(2, 2, 0));
    TDIBReader reader(&source, pf8bit);
    // The message is the writer's, but the exception type differs: EInvalidGraphic here,
    // EInvalidGraphicOperation there.
    for (int row : {-1, 2})
        EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { reader.ScanLineAt(row); }), "Scan line index out of range");
    TBitmap empty;
    // A reader over an empty bitmap can be created; only the request for a row fails, since even
    // row 0 is out of range.
    TDIBReader none(&empty, pf24bit);
    EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { none.ScanLineAt(0); }), "Scan line index out of range");
}

}  // namespace
}  // namespace glim
