// Loading PNG files into TPNGImage: structure, decoding, palettes, gamma,
// transparency, and files that end early or lie about themselves.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/canvas.h"
#include "png/limits.h"
#include "png/pngimage.h"
#include "png/zstreams.h"
#include "png_fixtures.h"

namespace glim {
namespace {

using namespace fixtures;

std::string LoadError(const Bytes& file, TPNGImage* keep = nullptr) {
    TPNGImage local;
    TPNGImage& img = keep ? *keep : local;
    return MessageOf<Exception>([&] { LoadBytes(img, file); });
}

Bytes Grey8(uint32_t w, uint32_t h, const Bytes& rows, const std::vector<Bytes>& before = {}, uint8_t interlace = 0) {
    return Picture(w, h, 8, 0, rows, before, interlace);
}

TEST(PNGLoad, RefusesBrokenFilesWithTheirTexts) {
    const Bytes oneRow = {0, 0};
    Bytes shortSig(Signature().begin(), Signature().begin() + 7);
    Bytes badSig = Picture(1, 1, 8, 0, oneRow);
    badSig[1] = 'Q';
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    const Case cases[] = {
        {"seven bytes", shortSig, PNGText(SPNGInvalidFileHeader)},
        {"wrong signature", badSig, PNGText(SPNGInvalidFileHeader)},
        {"only the signature", Signature(), SReadError},
        {"header not first", File({Chunk("gAMA", {0, 0, 0xB1, 0x8F}), Chunk("IHDR", HeaderData(1, 1, 8, 0)),
                                   Chunk("IDAT", Zlib(oneRow)), Chunk("IEND", {})}),
         PNGText(SPNGNoHeaderChunk)},
        {"no image data", File({Chunk("IHDR", HeaderData(1, 1, 8, 0)), Chunk("IEND", {})}), PNGText(SPNGNoImageData)},
        {"unknown critical chunk", Picture(1, 1, 8, 0, oneRow, {Chunk("CRIT", {})}), PNGText(SPNGUnknownCriticalChunk)},
        {"palette picture without palette", Picture(1, 1, 8, 3, oneRow), PNGText(SPNGMissingPalette)},
        {"palette of 7 bytes", Picture(1, 1, 8, 3, oneRow, {Chunk("PLTE", Bytes(7, 1))}), PNGText(SPNGInvalidPalette)},
        {"empty palette", Picture(1, 1, 8, 3, oneRow, {Chunk("PLTE", {})}), PNGText(SPNGInvalidPalette)},
        {"filter type 5", Grey8(1, 2, {0, 9, 5, 9}), PNGText(SPNGUnknownFilter)},
        {"interlace method 2", Picture(1, 1, 8, 0, oneRow, {}, 2), PNGText(SPNGUnknownInterlace)},
        {"gamma 0", Grey8(1, 1, oneRow, {Chunk("gAMA", {0, 0, 0, 0})}), SZeroDivide},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadError(c.file), c.message) << c.what;
}

// Colour type and bit depth are checked, and so are the sizes, before the bitmap changes.
TEST(PNGLoad, HeaderIsCheckedBeforeTheBitmapIsTouched) {
    struct Case {
        uint32_t w, h;
        uint8_t depth, colorType;
        std::string message;
    };
    const std::string colour = PNGText(SPNGUnknownColorType);
    const Case cases[] = {
        {4, 4, 8, 1, colour},  {4, 4, 8, 5, colour},  {4, 4, 8, 7, colour},  {4, 4, 4, 2, colour},
        {4, 4, 16, 3, colour}, {4, 4, 3, 0, colour},  {4, 4, 4, 4, colour},  {4, 4, 2, 6, colour},
        {4, 4, 0, 0, colour},  {0x80000000u, 1, 8, 0, PNGText(SPNGCorruptedData)},
        {1, 0x80000000u, 8, 0, PNGText(SPNGCorruptedData)},
        // Allowed by the format but far beyond the picture memory: refused by the checked allocation.
        {0x7FFFFFFFu, 0x7FFFFFFFu, 16, 6, SOutOfMemory},
        {100000, 100000, 8, 2, SOutOfMemory},
    };
    for (const auto& c : cases) {
        TPNGImage img;
        img.SetPixelFormat(pf4bit);
        const Bytes file = Picture(c.w, c.h, c.depth, c.colorType, {0, 0, 0, 0, 0});
        EXPECT_EQ(LoadError(file, &img), c.message) << c.w << "x" << c.h << " depth " << int(c.depth) << " type "
                                                     << int(c.colorType);
        EXPECT_TRUE(img.Empty());
        EXPECT_EQ(img.Width(), 0);
    }
}

TEST(PNGLoad, StopsAtTheEndChunkOrTheEndOfTheStream) {
    // No end chunk: loads when the stream ends right after a chunk's CRC.
    TPNGImage img;
    LoadBytes(img, File({Chunk("IHDR", HeaderData(2, 1, 8, 0)), Chunk("IDAT", Zlib({0, 7, 8}))}));
    EXPECT_EQ(img.Width(), 2);
    EXPECT_EQ(PixelAt(img, 1, 0), 8u);
    // Whatever follows the end chunk is not read.
    Bytes trailing = Grey8(1, 1, {0, 5});
    trailing.insert(trailing.end(), {1, 2, 3});
    TMemoryStream s = StreamOf(trailing);
    img.LoadFromStream(s);
    EXPECT_EQ(s.Position(), static_cast<int64_t>(trailing.size() - 3));
    // Compression and filter method bytes are never examined; zero sizes load.
    Bytes odd = Grey8(1, 1, {0, 5});
    auto header = HeaderData(1, 1, 8, 0);
    header[10] = 5;
    header[11] = 9;
    LoadBytes(img, File({Chunk("IHDR", header), Chunk("IDAT", Zlib({0, 5})), Chunk("IEND", {})}));
    EXPECT_EQ(PixelAt(img, 0, 0), 5u);
    LoadBytes(img, Picture(0, 3, 8, 2, {0, 0, 0}));
    EXPECT_EQ(img.Width(), 0);
    EXPECT_EQ(img.Height(), 3);
    LoadBytes(img, Picture(5, 0, 8, 2, {}));
    EXPECT_EQ(img.Width(), 5);
    EXPECT_EQ(img.Height(), 0);
}

TEST(PNGLoad, SamplesLandInTheBitmapsLayout) {
    TPNGImage img;
    // 8-bit RGB 10, 20, 30 becomes blue, green, red.
    LoadBytes(img, Picture(1, 1, 8, 2, {0, 10, 20, 30}));
    EXPECT_EQ(img.PixelFormat(), pf24bit);
    EXPECT_EQ(Bytes(img.ScanLine(0), img.ScanLine(0) + 3), (Bytes{30, 20, 10}));
    // RGBA and grey with alpha lose the alpha; 16-bit keeps the high byte.
    LoadBytes(img, Picture(1, 1, 16, 6, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(PixelAt(img, 0, 0), 0x010305u);
    LoadBytes(img, Picture(2, 1, 8, 4, {0, 40, 255, 50, 0}));
    EXPECT_EQ(img.PixelFormat(), pf8bit);
    EXPECT_EQ(PixelAt(img, 0, 0), 40u);
    EXPECT_EQ(PixelAt(img, 1, 0), 50u);
    // A 16-bit grey row with the Sub filter adds the byte two places to the left.
    LoadBytes(img, Picture(2, 1, 16, 0, {1, 0x10, 0x01, 0x05, 0x00}));
    EXPECT_EQ(PixelAt(img, 0, 0), 0x10u);
    EXPECT_EQ(PixelAt(img, 1, 0), 0x15u);
    // 2-bit grey 0 1 2 3: indices 0 5 10 15 of a 16-entry palette of 0 85 170 255.
    LoadBytes(img, Picture(4, 1, 2, 0, {0, 0x1B}));
    EXPECT_EQ(img.PixelFormat(), pf4bit);
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(img, int(x), 0), 5 * x);
    EXPECT_EQ(Colours(img), (std::vector<uint32_t>{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}));
    EXPECT_EQ(Entries(img.Palette()).size(), 16u);
    // 1-bit grey: a two-entry black and white palette.
    LoadBytes(img, Picture(3, 1, 1, 0, {0, 0xA0}));
    EXPECT_EQ(img.PixelFormat(), pf1bit);
    EXPECT_EQ(Colours(img), (std::vector<uint32_t>{0xFFFFFF, 0, 0xFFFFFF}));
    // More compressed data than the rows need: the rest is not read.
    LoadBytes(img, Grey8(1, 1, {0, 9, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(PixelAt(img, 0, 0), 9u);
}

TEST(PNGLoad, InterlacedPicturesReadOnlyTheirPassesBytes) {
    TPNGImage img;
    // 1 x 1: pass 1 alone, filter byte and one sample.
    LoadBytes(img, Grey8(1, 1, {0, 77}, {}, 1));
    EXPECT_EQ(PixelAt(img, 0, 0), 77u);
    // 3 x 3: passes 1, 4, 5, 6 (two rows) and 7; 15 bytes in all.
    const Bytes rows = {0, 1, /*4*/ 0, 3, /*5*/ 0, 7, 9, /*6*/ 0, 2, 0, 8, /*7*/ 0, 4, 5, 6};
    ASSERT_EQ(rows.size(), 15u);
    LoadBytes(img, Grey8(3, 3, rows, {}, 1));
    std::vector<uint32_t> got;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) got.push_back(PixelAt(img, x, y));
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The first row of each pass is unfiltered against zeros: Up on pass 2 gives its bytes as they are.
    LoadBytes(img, Grey8(5, 1, {0, 10, /*2*/ 2, 50, /*4*/ 0, 30, /*6*/ 0, 20, 40}, {}, 1));
    got.clear();
    for (int x = 0; x < 5; ++x) got.push_back(PixelAt(img, x, 0));
    EXPECT_EQ(got, (std::vector<uint32_t>{10, 20, 30, 40, 50}));
}

TEST(PNGLoad, ReportsProgressByRowOrByPass) {
    struct Report {
        TProgressStage stage;
        int percent;
        TRect r;
        std::string msg;
    };
    std::vector<Report> reports;
    TPNGImage img;
    img.OnProgress = [&](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& r,
                         const std::string& msg) {
        EXPECT_EQ(sender, &img);
        EXPECT_TRUE(redraw);
        reports.push_back({stage, percent, r, msg});
    };
    LoadBytes(img, Grey8(3, 4, Bytes(16, 0)));
    ASSERT_EQ(reports.size(), 4u);
    const int percents[] = {0, 25, 50, 75};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reports[i].stage, psRunning);
        EXPECT_EQ(reports[i].percent, percents[i]);
        EXPECT_EQ(reports[i].r.Top, i - 1);
        EXPECT_EQ(reports[i].r.Bottom, i);
        EXPECT_EQ(reports[i].r.Right, 3);
        EXPECT_EQ(reports[i].msg, "Drawing...");
    }
    reports.clear();
    LoadBytes(img, Grey8(1, 1, {0, 77}, {}, 1));
    ASSERT_EQ(reports.size(), 7u);
    const int passPercents[] = {0, 17, 33, 50, 67, 83, 100};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(reports[i].percent, passPercents[i]);
        EXPECT_EQ(reports[i].r.Right, 1);
        EXPECT_EQ(reports[i].r.Bottom, 1);
    }
}

// Data that ends before the last row keeps the rows decoded so far, leaves the rest
// black and fails the load.
TEST(PNGLoad, ImageDataThatEndsEarlyKeepsTheRowsDecoded) {
    Bytes rows;
    for (int y = 0; y < 4; ++y) rows.insert(rows.end(), {0, uint8_t(10 + y), uint8_t(20 + y), uint8_t(30 + y)});
    Bytes z = Zlib(rows, 0);  // stored: byte offsets of the rows are known
    z.resize(2 + 5 + 4 * 2 + 2);  // zlib header, block header, two rows, half of the third
    TPNGImage img;
    const Bytes file = File({Chunk("IHDR", HeaderData(3, 4, 8, 0)), Chunk("IDAT", z), Chunk("IEND", {})});
    EXPECT_EQ(LoadError(file, &img), PNGText(SPNGCorruptedData));
    ASSERT_EQ(img.Height(), 4);
    EXPECT_EQ(PixelAt(img, 2, 1), 31u);
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(img, x, y), 0u) << x << "," << y;
    // Interlaced, the same: what the passes read so far stays.
    Bytes passes = {0, 1, /*4*/ 0, 3, /*5*/ 0, 7, 9, /*6*/ 0, 2, 0, 8, /*7*/ 0, 4, 5, 6};
    Bytes zi = Zlib(passes, 0);
    zi.resize(2 + 5 + 6);
    EXPECT_EQ(LoadError(File({Chunk("IHDR", HeaderData(3, 3, 8, 0, 1)), Chunk("IDAT", zi), Chunk("IEND", {})}), &img),
              PNGText(SPNGCorruptedData));
    EXPECT_EQ(PixelAt(img, 0, 0), 1u);
    EXPECT_EQ(PixelAt(img, 2, 0), 3u);
    EXPECT_EQ(PixelAt(img, 0, 2), 0u);
}

// Compressed image data that is cut short or damaged: the decode falls back from inflating
// the whole data to reading it row by row, so every row before the damage is placed as the
// sound file has it, the rows after it stay black, and the load fails.
TEST(PNGLoad, DamagedCompressedDataKeepsTheRowsBeforeTheDamage) {
    const uint32_t w = 40, h = 60;
    Bytes rows;
    for (uint32_t y = 0; y < h; ++y) {
        rows.push_back(uint8_t(y % 5));  // every filter type
        for (uint32_t x = 0; x < 3 * w; ++x) rows.push_back(uint8_t((x * 7 + y * 13) ^ (x * y)));
    }
    const Bytes z = Zlib(rows);
    auto file = [&](const Bytes& data) {
        return File({Chunk("IHDR", HeaderData(w, h, 8, 2)), Chunk("IDAT", data), Chunk("IEND", {})});
    };
    TPNGImage sound;
    LoadBytes(sound, file(z));
    struct Case {
        const char* what;
        Bytes data;
        bool cut;  // rows stop at the cut; a changed byte may first give some wrong rows
    };
    Bytes flipped = z;
    flipped[z.size() / 2] ^= 0x5A;
    const Case cases[] = {
        {"cut at a quarter", Bytes(z.begin(), z.begin() + z.size() / 4), true},
        {"cut at three quarters", Bytes(z.begin(), z.begin() + 3 * z.size() / 4), true},
        {"without its checksum and last bytes", Bytes(z.begin(), z.end() - 10), true},
        {"a byte changed half way", flipped, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPNGImage img;
        EXPECT_FALSE(LoadError(file(c.data), &img).empty());
        ASSERT_EQ(img.Height(), int(h));
        uint32_t y = 0;
        for (; y < h && std::memcmp(img.ScanLine(int(y)), sound.ScanLine(int(y)), 3 * w) == 0; ++y) {
        }
        EXPECT_GT(y, 0u);  // the rows before the damage stand
        EXPECT_LT(y, h);
        if (!c.cut) continue;
        // From the row the cut reached on, the rows stay black.
        for (uint32_t k = y; k < h; ++k)
            EXPECT_EQ(Bytes(img.ScanLine(int(k)), img.ScanLine(int(k)) + 3 * w), Bytes(3 * w, 0)) << "row " << k;
    }
}

// A picture whose filtered rows take more than 16 MB is inflated into a buffer of its own
// (mapped, not from the heap): every row must still land.
TEST(PNGLoad, PicturesOfManyMegabytesDecodeWhole) {
    const uint32_t w = 2400, h = 2400;  // 17.3 MB of filtered rows
    const size_t rb = 3 * w;
    Bytes rows;
    rows.reserve((rb + 1) * h);
    for (uint32_t y = 0; y < h; ++y) {
        rows.push_back(y == 0 ? 0 : 2);  // Up: each row adds y to the one above
        for (size_t x = 0; x < rb; ++x) rows.push_back(y == 0 ? uint8_t(x) : uint8_t(1));
    }
    TPNGImage img;
    LoadBytes(img, File({Chunk("IHDR", HeaderData(w, h, 8, 2)), Chunk("IDAT", Zlib(rows, 1)), Chunk("IEND", {})}));
    ASSERT_EQ(img.Height(), int(h));
    for (uint32_t y : {0u, 1u, 1234u, h - 1}) {
        const uint8_t* line = img.ScanLine(int(y));
        for (uint32_t x : {0u, 777u, w - 1}) {
            // Blue first: file bytes 3x, 3x + 1, 3x + 2 land at 3x + 2, 3x + 1, 3x.
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ(line[3 * x + 2 - k], uint8_t(3 * x + k + y)) << x << "," << y << "," << k;
        }
    }
}

TEST(PNGLoad, BrokenCompressedDataFailsWithTheAdaptersError) {
    Bytes withDict = {0x78, 0xBB, 0x14, 0xE1, 0x03, 0xCB};  // FDICT set: asks for a preset dictionary
    TPNGImage img;
    EXPECT_EQ(LoadError(File({Chunk("IHDR", HeaderData(1, 1, 8, 0)), Chunk("IDAT", withDict), Chunk("IEND", {})})),
              "need dictionary");
    EXPECT_THROW(LoadBytes(img, File({Chunk("IHDR", HeaderData(1, 1, 8, 0)), Chunk("IDAT", {1, 2, 3}), Chunk("IEND", {})})),
                 EZDecompressionError);
}

TEST(PNGLoad, PalettesOfEveryLength) {
    TPNGImage img;
    auto entries = [](int n) {
        Bytes p;
        for (int i = 0; i < n; ++i) p.insert(p.end(), {uint8_t(i), uint8_t(100 + i % 100), uint8_t(255 - i % 256)});
        return p;
    };
    // A 2-bit picture repeats entries 0-3 over 16, whatever its palette's length.
    for (int n : {4, 20}) {
        LoadBytes(img, Picture(4, 1, 2, 3, {0, 0x1B}, {Chunk("PLTE", entries(n))}));
        const auto e = Entries(img.Palette());
        ASSERT_EQ(e.size(), 16u) << n;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(e[i].peRed, i % 4) << n << " entry " << i;
        EXPECT_EQ(Colours(img), (std::vector<uint32_t>{0x0064FF, 0x0165FE, 0x0266FD, 0x0367FC})) << n;
    }
    // More than 256 entries: the first 256.
    LoadBytes(img, Picture(1, 1, 8, 3, {0, 255}, {Chunk("PLTE", entries(300))}));
    EXPECT_EQ(Entries(img.Palette()).size(), 256u);
    // An index beyond the palette shows black.
    LoadBytes(img, Picture(2, 1, 8, 3, {0, 1, 200}, {Chunk("PLTE", entries(2))}));
    EXPECT_EQ(img.Canvas()->Pixels(0, 0), RGB(1, 101, 254));
    EXPECT_EQ(img.Canvas()->Pixels(1, 0), RGB(0, 0, 0));
    // The palette chunk of an RGB picture is never built: its length does not matter.
    LoadBytes(img, Picture(1, 1, 8, 2, {0, 1, 2, 3}, {Chunk("PLTE", Bytes(7, 0))}));
    EXPECT_EQ(PixelAt(img, 0, 0), 0x010203u);
}

TEST(PNGLoad, GammaIsAppliedToColoursAndPalettes) {
    const Bytes gamma1 = Chunk("gAMA", {0, 1, 0x86, 0xA0});  // 100000: 1 -> 21, 128 -> 186, 200 -> 228
    const Bytes neutral = Chunk("gAMA", {0, 0, 0xB1, 0x8F});  // 45455
    struct Case {
        const char* what;
        Bytes file;
        std::vector<uint32_t> colours;
    };
    const Case cases[] = {
        {"RGB", Picture(2, 1, 8, 2, {0, 1, 128, 0, 1, 128, 255}, {gamma1}), {0x15BA00, 0x15BAFF}},
        {"grey", Picture(2, 1, 8, 0, {0, 1, 128}, {gamma1}), {0x151515, 0xBABABA}},
        {"palette", Picture(1, 1, 8, 3, {0, 0}, {gamma1, Chunk("PLTE", {1, 128, 255})}), {0x15BAFF}},
        {"the display's own gamma", Picture(1, 1, 8, 2, {0, 1, 128, 200}, {neutral}), {0x0180C8}},
        // A gAMA whose data is not four bytes is no gamma value.
        {"three bytes of gamma", Picture(1, 1, 8, 2, {0, 1, 128, 200}, {Chunk("gAMA", {0, 1, 0x86})}), {0x0180C8}},
        // A gAMA after the image data still applies: never an all-black picture.
        {"gamma after the image data",
         File({Chunk("IHDR", HeaderData(1, 1, 8, 2)), Chunk("IDAT", Zlib({0, 1, 128, 200})), gamma1, Chunk("IEND", {})}),
         {0x15BAE4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPNGImage img;
        LoadBytes(img, c.file);
        EXPECT_EQ(Colours(img), c.colours);
    }
}

TEST(PNGLoad, TransparentColourOfRGBPictures) {
    TPNGImage img;
    LoadBytes(img, Picture(1, 1, 8, 2, {0, 1, 2, 3}, {Chunk("tRNS", {0x00, 0xFF, 0x00, 0x80, 0x00, 0x00})}));
    EXPECT_TRUE(img.Transparent());
    EXPECT_EQ(img.TransparentColor(), RGB(255, 128, 0));
    // 16-bit samples give their high byte.
    LoadBytes(img, Picture(1, 1, 16, 2, Bytes(7, 0), {Chunk("tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})}));
    EXPECT_EQ(img.TransparentColor(), RGB(0x12, 0x56, 0x9A));
    // Through the gamma table, like the pixels it stands for.
    LoadBytes(img, Picture(1, 1, 8, 2, {0, 128, 1, 0},
                      {Chunk("gAMA", {0, 1, 0x86, 0xA0}), Chunk("tRNS", {0, 128, 0, 1, 0, 0})}));
    EXPECT_EQ(img.TransparentColor(), RGB(186, 21, 0));
    EXPECT_EQ(img.Canvas()->Pixels(0, 0), img.TransparentColor());
    // A tRNS too short for a colour is ignored; tRNS of other colour types never sets a colour.
    TPNGImage plain;
    LoadBytes(plain, Picture(1, 1, 8, 2, {0, 1, 2, 3}, {Chunk("tRNS", {0, 1, 0, 2})}));
    EXPECT_FALSE(plain.Transparent());
    LoadBytes(plain, Picture(1, 1, 8, 0, {0, 1}, {Chunk("tRNS", {0, 1})}));
    EXPECT_FALSE(plain.Transparent());
    auto* trns = plain.Chunks().FirstOf<TChunkTRNS>();
    ASSERT_NE(trns, nullptr);
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { trns->GetTransparentColor(); }), PNGText(SPNGNotRGBTransparency));
}

TEST(PNGLoad, AFailedLoadKeepsTheChunksReadSoFar) {
    TPNGImage img;
    Bytes file = File({Chunk("IHDR", HeaderData(1, 1, 8, 0)), Chunk("tIME", {1}), Chunk("IDAT", Zlib({0, 1}), false)});
    EXPECT_EQ(LoadError(file, &img), PNGText(SPNGCorruptedData));
    EXPECT_EQ(img.Chunks().Count(), 2);
    EXPECT_TRUE(img.Empty());
}

// However a file is made up, the chunk list it brings is bounded: in chunks (image data that
// joins the first image-data chunk adds none) and in chunk data all told.
TEST(PNGLoad, ChunkCountAndChunkDataAreBounded) {
    const Bytes header = Chunk("IHDR", HeaderData(1, 1, 8, 0));
    const Bytes data = Chunk("IDAT", Zlib({0, 7}));
    const Bytes end = Chunk("IEND", {});
    // Signature, header, Count copies of Repeated, image data, Extra, end.
    auto file = [&](const Bytes& repeated, size_t count, const Bytes& extra = {}) {
        Bytes b = Signature();
        b.reserve(b.size() + header.size() + repeated.size() * count + data.size() + extra.size() + end.size());
        b.insert(b.end(), header.begin(), header.end());
        for (size_t i = 0; i < count; ++i) b.insert(b.end(), repeated.begin(), repeated.end());
        b.insert(b.end(), data.begin(), data.end());
        b.insert(b.end(), extra.begin(), extra.end());
        b.insert(b.end(), end.begin(), end.end());
        return b;
    };
    const Bytes empty = Chunk("quUx", {});  // ancillary, unknown: kept as it is
    Bytes emptyData;                         // image-data chunks with no bytes, after the first
    for (int i = 0; i < MaxChunkCount; ++i) {
        const Bytes c = Chunk("IDAT", {});
        emptyData.insert(emptyData.end(), c.begin(), c.end());
    }
    const size_t room = MaxChunkCount - 3;  // beside the header, the image data and the end
    struct Case {
        const char* what;
        Bytes file;
        bool loads;
    };
    const Case cases[] = {
        {"as many chunks as a list holds", file(empty, room), true},
        {"one chunk more", file(empty, room + 1), false},
        {"two million empty chunks", file(empty, 2'000'000), false},
        {"as many image-data chunks again", file(empty, room, emptyData), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPNGImage img;
        if (c.loads) {
            ASSERT_NO_THROW(LoadBytes(img, c.file));
            EXPECT_EQ(img.Chunks().Count(), MaxChunkCount);
            EXPECT_EQ(PixelAt(img, 0, 0), 7u);
        } else {
            EXPECT_EQ(MessageOf<EPNGImageException>([&] { LoadBytes(img, c.file); }), PNGText(SPNGTooManyChunks));
            EXPECT_EQ(img.Chunks().Count(), MaxChunkCount);
        }
    }

    // The data of all chunks together stays within the picture ceiling, image data included.
    test::PictureCeiling ceiling(1 << 20);
    const Bytes large = Chunk("quUx", Bytes(64 << 10, 1));
    TPNGImage fits, over;
    EXPECT_NO_THROW(LoadBytes(fits, file(large, 15)));
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { LoadBytes(over, file(large, 16)); }), PNGText(SPNGTooManyChunks));
    EXPECT_EQ(over.Chunks().Count(), 16);  // the header and the fifteen that fitted
}

}  // namespace
}  // namespace glim
