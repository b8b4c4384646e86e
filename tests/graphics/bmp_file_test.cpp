// BMP files: round trips of every format, the header kinds, run-length data, files written by
// an independent tool, and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics_fixtures.h"
#include "../base/test_helpers.h"

namespace glim {
namespace {

using test::Grid;
using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits, least significant byte first, and ignores higher bits; Put32 relies on
// that when it passes its whole value for the first half. The two bytes must already exist, as the
// vector is not grown.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// 0x12345678 is stored as 78 56 34 12.
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

// A BMP file put together field by field, so a test can build any header kind or damage.
struct BmpSpec {
    uint32_t headerSize = 40;
    int32_t width = 0;
    // A negative height marks a picture stored top row first.
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bpp = 8;
    uint32_t compression = 0;
    // Written as given and not derived from the colors vector, so a test that changes one must
    // keep the other in step unless it wants a damaged file.
    uint32_t colorsUsed = 0;
    std::vector<COLORREF> colors;   // written as 3 bytes an entry for the 12-byte header
    std::vector<uint32_t> masks;    // after a 40-byte header, inside V4/V5 headers
    // Appended untouched: the test supplies the padding of rows to four bytes, or the run-length
    // codes.
    Bytes pixels;
    int64_t pixelOffset = -1;       // -1: right after the table
};

// Builds the headers and colour table in a zeroed buffer, trims it to the table's end and appends
// the pixels. Fields not written here, such as the image size and resolution, stay 0.
Bytes MakeBmp(const BmpSpec& s) {
    const size_t entry = s.headerSize == 12 ? 3 : 4;
    // After a 40-byte header the masks take up extra space. In the longer headers the same file
    // position, 54, already lies inside the header, so nothing is added.
    const size_t maskBytes = s.headerSize == 40 ? s.masks.size() * 4 : 0;
    // For the 4-colour sample with a 40-byte header this is 14 + 40 + 0 + 4 * 4 = 70; with the
    // 12-byte header and its 16 colours it is 14 + 12 + 16 * 3 = 74.
    const size_t offset = 14 + s.headerSize + maskBytes + s.colors.size() * entry;
    // Room for every field even when the header size given is too small (a damaged file).
    Bytes b(std::max(offset, 14 + 40 + s.masks.size() * 4), 0);
    b[0] = 'B';
    b[1] = 'M';
    // The stored offset can disagree with where the pixels really are; an override changes this
    // field, not the layout.
    Put32(b, 10, static_cast<uint32_t>(s.pixelOffset >= 0 ? s.pixelOffset : static_cast<int64_t>(offset)));
    Put32(b, 14, s.headerSize);
    // The 12-byte header has 16-bit sizes and no compression or colour count, so those members of
    // the spec are ignored for it.
    if (s.headerSize == 12) {
        Put16(b, 18, static_cast<uint32_t>(s.width));
        Put16(b, 20, static_cast<uint32_t>(s.height));
        Put16(b, 22, s.planes);
        Put16(b, 24, s.bpp);
    } else {
        Put32(b, 18, static_cast<uint32_t>(s.width));
        Put32(b, 22, static_cast<uint32_t>(s.height));
        Put16(b, 26, s.planes);
        Put16(b, 28, s.bpp);
        Put32(b, 30, s.compression);
        Put32(b, 46, s.colorsUsed);
        for (size_t k = 0; k < s.masks.size(); ++k) Put32(b, 14 + 40 + 4 * k, s.masks[k]);
    }
    size_t at = 14 + s.headerSize + maskBytes;
    for (COLORREF c : s.colors) {
        // The table holds blue, green, red, the reverse of COLORREF's byte order. In 4-byte
        // entries the last byte stays 0.
        b[at] = GetBValue(c);
        b[at + 1] = GetGValue(c);
        b[at + 2] = GetRValue(c);
        at += entry;
    }
    // Drops the spare room again, so the pixels follow directly after the table.
    b.resize(offset);
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    // The total length is known only now that the pixels are in.
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

void Load(TBitmap& b, const Bytes& file) {
    TMemoryStream m;
    m.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    // Writing leaves the position at the end; without the rewind the bitmap would find no data.
    m.SetPosition(0);
    b.LoadFromStream(m);
}

Bytes Save(TBitmap& b) {
    TMemoryStream m;
    b.SaveToStream(m);
    return m.Bytes();
}

const std::vector<COLORREF> kFour = {0x000000, 0x0000FF, 0x00FF00, 0xFFFFFF};

// A 3 x 2 picture of 4 bits per pixel: indices 0 1 2 / 3 2 1 (top row first).
BmpSpec FourBit(uint32_t headerSize) {
    BmpSpec s;
    s.headerSize = headerSize;
    s.width = 3;
    s.height = 2;
    s.bpp = 4;
    s.colors = kFour;
    s.colorsUsed = 4;
    // This header cannot state a colour count, so a reader expects 2^4 = 16 entries. A shorter
    // table would make it take pixel bytes for colours.
    if (headerSize == 12) {
        s.colors.resize(16, 0);  // a core header's table is always full
        s.colorsUsed = 0;
    }
    // Three pixels of 4 bits need two bytes, and rows are padded to four. 0x32 0x10 reads as 3, 2,
    // 1 and an unused nibble.
    s.pixels = {0x32, 0x10, 0, 0, 0x01, 0x20, 0, 0};  // bottom row first
    return s;
}

const Grid kFourGrid = {{0x000000, 0x0000FF, 0x00FF00}, {0xFFFFFF, 0x00FF00, 0x0000FF}};

TEST(BmpRead, EveryHeaderKind) {
    for (uint32_t header : {12u, 40u, 108u, 124u}) {
        TBitmap b;
        Load(b, MakeBmp(FourBit(header)));
        EXPECT_EQ(b.PixelFormat(), pf4bit) << header;
        EXPECT_EQ(test::ReadGrid(b), kFourGrid) << header;
    }
}

// Same picture with the rows stored in the other order: the sign of the height must affect reading
// only, so Height() reports 2 and the grid is unchanged.
TEST(BmpRead, TopDownRows) {
    BmpSpec s = FourBit(40);
    s.height = -2;
    s.pixels = {0x01, 0x20, 0, 0, 0x32, 0x10, 0, 0};
    TBitmap b;
    Load(b, MakeBmp(s));
    EXPECT_EQ(test::ReadGrid(b), kFourGrid);
    EXPECT_EQ(b.Height(), 2);
}

TEST(BmpRead, RunLengthCodedPictures) {
    // 8 bits, 5 x 3: a run, an odd literal run with its pad byte, a move, end of line and end.
    BmpSpec r8;
    r8.width = 5;
    r8.height = 3;
    r8.bpp = 8;
    r8.compression = 1;
    r8.colors = kFour;
    r8.pixels = {
        3, 1, 0, 3, 2, 3, 2, 0,  // bottom row: 1 1 1 | 2 3 2 (one too many: cut at the edge)
        0, 0,                    // end of line
        0, 2, 2, 1,              // move 2 right, 1 up: row 2 (the top), column 2
        2, 3,                    // 3 3
        0, 1,                    // end of picture
    };
    TBitmap b;
    Load(b, MakeBmp(r8));
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    const COLORREF k = 0, r = 0x0000FF, g = 0x00FF00, w = 0xFFFFFF;
    // Pixels that the codes skip get index 0, black here. The move starts from column 0 of the
    // middle row, so that row and the first two pixels of the top one are never written.
    EXPECT_EQ(test::ReadGrid(b), (Grid{{k, k, w, w, k}, {k, k, k, k, k}, {r, r, r, g, w}}));

    // 4 bits: runs alternate the two nibbles, literal runs take one nibble a pixel.
    BmpSpec r4 = r8;
    r4.bpp = 4;
    r4.compression = 2;
    r4.pixels = {
        5, 0x12,                // 1 2 1 2 1
        0, 0,                   // end of line
        0, 3, 0x32, 0x10,       // literal 3 2 1, two bytes: no pad
        0, 0,
        0, 4, 0x11, 0x22,       // literal 1 1 2 2
        0, 1,
    };
    // Loaded into the bitmap that still holds the 8-bit picture, so this also checks that format
    // and pixels are fully replaced.
    Load(b, MakeBmp(r4));
    EXPECT_EQ(b.PixelFormat(), pf4bit);
    EXPECT_EQ(test::ReadGrid(b), (Grid{{r, r, g, g, k}, {w, g, r, k, k}, {r, g, r, g, r}}));
}

// The colour is chosen to expand exactly: 5-bit 16 becomes 132 and 5-bit 1 becomes 8. The word
// 0x43E1 splits 5-5-5 into 16, 31, 1, and 0x87E1 splits 5-6-5 into 16, 63, 1. Without masks 16
// bits means 5-5-5. In the 32-bit pixel the fourth byte, 0x77, must not affect the colour.
TEST(BmpRead, SixteenAndThirtyTwoBitLayouts) {
    // One pixel of red 132, green 255, blue 8 in each layout.
    const struct { uint16_t bpp; uint32_t compression; std::vector<uint32_t> masks; Bytes pixel; TPixelFormat format; } cases[] = {
        {16, 0, {}, {0xE1, 0x43, 0, 0}, pf15bit},
        {16, 3, {0x7C00, 0x03E0, 0x001F}, {0xE1, 0x43, 0, 0}, pf15bit},
        {16, 3, {0xF800, 0x07E0, 0x001F}, {0xE1, 0x87, 0, 0}, pf16bit},
        {32, 0, {}, {8, 255, 132, 0x77}, pf32bit},
        {32, 3, {0xFF0000, 0xFF00, 0xFF}, {8, 255, 132, 0}, pf32bit},
    };
    for (const auto& c : cases) {
        // The two headers place the masks differently: behind the 40-byte one, inside the 124-byte
        // one.
        for (uint32_t header : {40u, 124u}) {
            BmpSpec s;
            s.headerSize = header;
            s.width = s.height = 1;
            s.bpp = c.bpp;
            s.compression = c.compression;
            s.masks = c.masks;
            s.pixels = c.pixel;
            TBitmap b;
            Load(b, MakeBmp(s));
            EXPECT_EQ(b.PixelFormat(), c.format);
            EXPECT_EQ(b.Canvas()->Pixels(0, 0), RGB(132, 255, 8)) << c.bpp << "/" << c.compression << "/" << header;
        }
    }
}

TEST(BmpRoundTrip, EveryFormatComesBackWithItsPixels) {
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap a;
        a.SetPixelFormat(format);
        // Thirteen pixels fill no row evenly: 13 bits at one bit per pixel, 39 bytes at 24.
        // Mistakes in row padding or in a partly used last byte therefore show.
        a.SetSize(13, 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                a.Canvas()->SetPixels(x, y, RGB(static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 36),
                                                static_cast<uint8_t>((x * y * 7) & 0xFF)));
        const Bytes file = Save(a);
        // 54 is the file header plus the 40-byte info header, so anything longer carries image
        // data too.
        ASSERT_GT(file.size(), 54u);
        EXPECT_EQ(file[0], 'B');
        TBitmap b;
        Load(b, file);
        // A device-format bitmap has no counterpart in the file and comes back as 24-bit.
        const TPixelFormat expected = format == pfDevice ? pf24bit : format;
        EXPECT_EQ(b.PixelFormat(), expected) << int(format);
        // Compared with what the first bitmap really holds, since low depths could not store the
        // requested colours exactly.
        EXPECT_EQ(test::ReadGrid(b), test::ReadGrid(a)) << int(format);
        if (a.Palette()) {
            // With a null buffer and a count of 0, GetPaletteEntries returns the number of
            // entries, so this compares palette sizes.
            EXPECT_EQ(GetPaletteEntries(b.Palette(), 0, 0, nullptr), GetPaletteEntries(a.Palette(), 0, 0, nullptr));
        }
        EXPECT_EQ(Save(b), file) << "saving again gives the same bytes";
    }
    TBitmap empty;
    // A bitmap without a picture writes no bytes at all, not even a header.
    EXPECT_TRUE(Save(empty).empty());
}

TEST(BmpRoundTrip, SaveToFileReplacesTheFileOnlyWhenTheSaveSucceeded) {
    const test::TempFolder dir("bmp_save");
    const std::string path = dir.File("picture.bmp");
    TBitmap a;
    test::FillBitmap(a, pf24bit, test::Solid(2, 2, 0x0000FF));
    a.SaveToFile(path);
    TBitmap b;
    b.LoadFromFile(path);
    EXPECT_EQ(b.Canvas()->Pixels(1, 1), clRed);
    // The target folder does not exist, so the save must raise an error instead of failing
    // silently. Loading an absent file raises a different class, which callers can tell apart.
    EXPECT_THROW(a.SaveToFile(dir.File("missing/picture.bmp")), EStreamError);
    EXPECT_THROW(b.LoadFromFile(dir.File("none.bmp")), EFOpenError);
}

// Damaged files are refused with the platform's text and leave the bitmap as it was.
TEST(BmpRead, DamagedFilesAreRefused) {
    const Bytes good = MakeBmp(FourBit(40));
    // The spec is taken by value, so each damage starts from an intact base and cases cannot
    // affect one another.
    auto with = [](BmpSpec s, const std::function<void(BmpSpec&)>& change) {
        change(s);
        return MakeBmp(s);
    };
    // The good file has 78 bytes: file header to 14, info header to 54, colour table to 70, then 8
    // of pixels. Cutting at 10, 30, 60 and 77 ends it inside each part in turn.
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    Bytes badMagic = good;
    badMagic[1] = 'A';
    const BmpSpec base = FourBit(40);
    const struct { const char* name; Bytes file; } cases[] = {
        {"empty stream", {}},
        {"magic", badMagic},
        {"cut in the file header", cut(10)},
        {"cut in the info header", cut(30)},
        {"cut in the colour table", cut(60)},
        {"cut in the pixels", cut(good.size() - 1)},
        {"header size 64", with(base, [](BmpSpec& s) { s.headerSize = 64; })},
        {"header size 0", with(base, [](BmpSpec& s) { s.headerSize = 0; })},
        {"2 bits per pixel", with(base, [](BmpSpec& s) { s.bpp = 2; })},
        {"no planes", with(base, [](BmpSpec& s) { s.planes = 0; })},
        {"zero width", with(base, [](BmpSpec& s) { s.width = 0; })},
        {"negative width", with(base, [](BmpSpec& s) { s.width = -3; })},
        {"zero height", with(base, [](BmpSpec& s) { s.height = 0; })},
        {"JPEG compression", with(base, [](BmpSpec& s) { s.compression = 4; })},
        {"RLE8 on 4 bits", with(base, [](BmpSpec& s) { s.compression = 1; })},
        {"bit fields on 24 bits", with(base, [](BmpSpec& s) { s.bpp = 24; s.compression = 3; s.colors.clear(); })},
        {"unknown 16-bit masks",
         with(base, [](BmpSpec& s) { s.bpp = 16; s.compression = 3; s.colors.clear(); s.masks = {0xF00, 0xF0, 0xF}; })},
        {"pixels begin past the end", with(base, [](BmpSpec& s) { s.pixelOffset = 5000; })},
        {"pixels begin inside the header", with(base, [](BmpSpec& s) { s.pixelOffset = 20; })},
        {"huge picture, little data", with(base, [](BmpSpec& s) { s.width = 0x7FFFFFFF; s.height = 0x7FFFFFFF; })},
        {"run-length top-down",
         with(base, [](BmpSpec& s) { s.compression = 2; s.height = -2; s.pixels = {0, 1}; })},
        {"run-length without its end", with(base, [](BmpSpec& s) { s.compression = 2; s.pixels = {2, 0x11}; })},
        {"run-length literal past the data", with(base, [](BmpSpec& s) { s.compression = 2; s.pixels = {0, 9, 0x11}; })},
        {"run-length move past the data", with(base, [](BmpSpec& s) { s.compression = 2; s.pixels = {0, 2, 1}; })},
    };
    for (const auto& c : cases) {
        TBitmap b;
        // A picture unlike any in the test files, in another format. If a load changed the bitmap
        // before finding the damage, the checks after the catch blocks would notice.
        test::FillBitmap(b, pf24bit, test::Solid(2, 1, 0x123456));
        try {
            Load(b, c.file);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const EInvalidGraphic& e) {
            // Damage of any kind gives the same class and text. The general handler below reports
            // other exceptions by case name, so the remaining cases still run.
            EXPECT_EQ(e.Message(), "Bitmap image is not valid") << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
        EXPECT_EQ(b.PixelFormat(), pf24bit) << c.name;
        EXPECT_EQ(test::ReadGrid(b), test::Solid(2, 1, 0x123456)) << c.name;
    }
}

TEST(BmpRead, ARunLengthPictureLargerThanTheCeilingIsNeverAllocated) {
    BmpSpec s = FourBit(40);
    s.compression = 2;
    s.width = 60000;
    s.height = 60000;  // 1.8 GB of pixels from a few bytes
    s.pixels = {0, 1};
    TBitmap b;
    // Run-length data may be far shorter than the picture, so its length cannot expose the size as
    // false, unlike the huge uncompressed case above. The refusal is therefore for memory, not for
    // an invalid file.
    EXPECT_THROW(Load(b, MakeBmp(s)), EOutOfMemory);
    EXPECT_TRUE(b.Empty());
}

// ---- files written by ImageMagick ------------------------------------------------------------

bool HaveConvert() { return std::system("convert -version > /dev/null 2>&1") == 0; }

TEST(BmpRead, FilesWrittenByImageMagickReadBackPixelForPixel) {
    // The tool is optional on a build machine, so its absence skips the test instead of failing
    // it.
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const test::TempFolder dir("bmp_magick");
    // Colours that survive 5 and 6 bits a channel exactly whatever the rounding of the writer;
    // black and white only where the file is 1-bit.
    const std::vector<COLORREF> palette = {0x000000, 0xFFFFFF, RGB(132, 0, 132), RGB(255, 0, 255), RGB(0, 255, 0),
                                           RGB(132, 255, 0)};
    auto picture = [&](bool bilevel) {
        Grid g(5, std::vector<COLORREF>(7));
        // Each row starts two colours further on, so swapped or shifted rows are noticed. With two
        // colours that step vanishes and the result is alternating black and white columns.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) g[y][x] = palette[(x + 2 * y) % (bilevel ? 2 : palette.size())];
        return g;
    };
    auto writePpm = [&](const Grid& g, const std::string& path) {
        std::ofstream out(path, std::ios::binary);
        // The size in this header must match the 5 x 7 grid built above, because raw bytes follow
        // with no separators.
        out << "P6\n7 5\n255\n";
        for (const auto& row : g)
            for (COLORREF c : row) out << char(GetRValue(c)) << char(GetGValue(c)) << char(GetBValue(c));
    };
    const struct { const char* options; bool bilevel; TPixelFormat format; } cases[] = {
        {"BMP3:", false, pf24bit},
        {"BMP2:", false, pf24bit},                      // the 12-byte header
        {"BMP:", false, pf24bit},                       // the V5 header
        {"-type palette BMP3:", false, pf4bit},
        {"-type palette BMP2:", false, pf4bit},
        {"-type palette -compress RLE BMP3:", false, pf8bit},
        {"-define bmp:subtype=RGB565 BMP:", false, pf16bit},
        {"-define bmp:subtype=RGB555 BMP:", false, pf15bit},
        {"-alpha set -define bmp:subtype=ARGB8888 BMP:", false, pf32bit},
        {"-monochrome BMP3:", true, pf1bit},
    };
    for (const auto& c : cases) {
        const Grid g = picture(c.bilevel);
        const std::string ppm = dir.File("in.ppm"), bmp = dir.File("out.bmp");
        writePpm(g, ppm);
        // The options end in a format prefix such as BMP3:, which must join the output path
        // without a space; that prefix selects the header kind the tool writes.
        const std::string command = "convert " + ppm + " " + c.options + bmp + " 2>/dev/null";
        // A failed conversion ends the whole test, as there would be no new file to read.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        TBitmap b;
        try {
            b.LoadFromFile(bmp);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.options << ": " << e.what();
            // A file that cannot be loaded is recorded as a failure, and the remaining variants
            // are still tried.
            continue;
        }
        EXPECT_EQ(b.PixelFormat(), c.format) << c.options;
        // Compared with the generated grid rather than a second reading of the file, so writer and
        // reader must agree on the exact colours.
        EXPECT_EQ(test::ReadGrid(b), g) << c.options;
    }
}

}  // namespace
}  // namespace glim
