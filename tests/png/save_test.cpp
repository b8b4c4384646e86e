// Saving TPNGImage: the chunk list completed in a valid order, header, palette and
// transparency regenerated from the bitmap, and the image data encoded.
#include <gtest/gtest.h>

#include "graphics/canvas.h"
#include "graphics/picture.h"
#include "png/pngimage.h"
#include "png_fixtures.h"

namespace glim {
namespace {

using namespace fixtures;

// A 24-bit picture of w x h with a colour pattern.
void Paint24(TPNGImage& img, int w, int h) {
    img.SetPixelFormat(pf24bit);
    img.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = img.ScanLine(y);
        for (int x = 0; x < 3 * w; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13);
    }
}

HPALETTE MakePalette(int n) {
    TMaxLogPalette p;
    p.palNumEntries = static_cast<uint16_t>(n);
    for (int i = 0; i < n; ++i) p.palPalEntry[i] = PALETTEENTRY{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 11), 0};
    return CreatePalette(&p);
}

TEST(PNGSave, AFreshImageWritesHeaderDataAndEnd) {
    TPNGImage img;
    EXPECT_EQ(SaveBytes(img), File({Chunk("IHDR", HeaderData(0, 0, 8, 2)), Chunk("IDAT", Zlib({})), Chunk("IEND", {})}));
    // A palette bitmap gets a palette chunk right after the header.
    TPNGImage pal;
    pal.SetPixelFormat(pf8bit);
    EXPECT_EQ(TypesOf(SaveBytes(pal)), "IHDR PLTE IDAT IEND");
}

TEST(PNGSave, HeaderFollowsTheBitmapsFormat) {
    struct Case {
        TPixelFormat format;
        uint8_t depth, colorType;
        TPixelFormat after;
    };
    const Case cases[] = {
        {pf1bit, 1, 3, pf1bit},   {pf4bit, 4, 3, pf4bit},   {pf8bit, 8, 3, pf8bit},   {pf15bit, 8, 2, pf24bit},
        {pf16bit, 8, 2, pf24bit}, {pf24bit, 8, 2, pf24bit}, {pf32bit, 8, 2, pf24bit}, {pfDevice, 8, 2, pf24bit},
    };
    for (const auto& c : cases) {
        TPNGImage img;
        img.SetPixelFormat(c.format);
        img.SetSize(3, 2);
        const Bytes header = DataOf(SaveBytes(img), "IHDR");
        EXPECT_EQ(header, HeaderData(3, 2, c.depth, c.colorType)) << int(c.format);
        EXPECT_EQ(img.PixelFormat(), c.after) << int(c.format);
    }
}

// Each bitmap format, with and without filters, reads back to the same pixels.
TEST(PNGSave, RoundTripsEveryWrittenFormat) {
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit}) {
        for (TRowFilters filters : {TRowFilters(FilterBit(rfNone)), DefaultRowFilters, AllRowFilters}) {
            for (int w : {1, 7, 33}) {
                TPNGImage img;
                img.SetPixelFormat(format);
                img.SetSize(w, 9);
                if (format != pf24bit) {
                    const HPALETTE p = MakePalette(format == pf1bit ? 2 : format == pf4bit ? 16 : 256);
                    img.SetPalette(p);
                    DeleteObject(p);
                }
                const int bpp = PixelFormatBits(format);
                for (int y = 0; y < 9; ++y) {
                    uint8_t* row = img.ScanLine(y);
                    for (int i = 0; i < (w * bpp + 7) / 8; ++i) row[i] = static_cast<uint8_t>((i * 37 + y * 91) ^ (i > 2 ? 0 : 0xFF));
                    if (bpp < 8 && (w * bpp) % 8) row[(w * bpp) / 8] &= static_cast<uint8_t>(0xFF << (8 - (w * bpp) % 8));
                }
                img.SetFilters(filters);
                const Bytes file = SaveBytes(img);
                TPNGImage back;
                LoadBytes(back, file);
                EXPECT_EQ(back.PixelFormat(), format);
                EXPECT_EQ(Colours(back), Colours(img)) << int(format) << " filters " << int(filters) << " width " << w;
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < w; ++x) ASSERT_EQ(PixelAt(back, x, y), PixelAt(img, x, y));
            }
        }
    }
}

TEST(PNGSave, FilterChoiceAndItsLimits) {
    TPNGImage img;
    img.SetFilters(0);
    EXPECT_EQ(img.Filters(), FilterBit(rfNone));
    img.SetFilters(0xFF);
    EXPECT_EQ(img.Filters(), AllRowFilters);
    // With only None, every row is written unfiltered.
    Paint24(img, 20, 6);
    img.SetFilters(FilterBit(rfNone));
    const Bytes raw = Inflate(DataOf(SaveBytes(img), "IDAT"), 6 * 61);
    ASSERT_EQ(raw.size(), 6u * 61);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(raw[y * 61], 0);
    // A width of 0 gives rows of one filter byte each; a height of 0 no rows at all.
    TPNGImage thin;
    thin.SetPixelFormat(pf24bit);
    thin.SetSize(0, 3);
    EXPECT_EQ(Inflate(DataOf(SaveBytes(thin), "IDAT"), 3), (Bytes{0, 0, 0}));
    thin.SetSize(4, 0);
    EXPECT_TRUE(Inflate(DataOf(SaveBytes(thin), "IDAT"), 1).empty());
}

TEST(PNGSave, WritesNonInterlacedWhateverTheImageSaid) {
    TPNGImage img;
    LoadBytes(img, Picture(3, 3, 8, 0, {0, 1, 0, 3, 0, 7, 9, 0, 2, 0, 8, 0, 4, 5, 6}, {}, 1));
    img.SetInterlaced(true);
    const Bytes file = SaveBytes(img);
    EXPECT_FALSE(img.Interlaced());
    EXPECT_EQ(DataOf(file, "IHDR")[12], 0);
    TPNGImage back;
    LoadBytes(back, file);
    EXPECT_EQ(Colours(back), Colours(img));
}

TEST(PNGSave, KeepsTheFilesChunksInOrderAndCompletesTheList) {
    TPNGImage img;
    LoadBytes(img, Picture(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6},
                      {Chunk("gAMA", {0, 0, 0xB1, 0x8F}), Chunk("pHYs", Bytes(9, 1)), Chunk("tEXt", {'a', 0, 'b'}),
                       Chunk("tIME", Bytes(7, 2)), Chunk("cHRM", Bytes(32, 3))}));
    // pHYs and tEXt (lowercase fourth letter) are never written; the rest stays where it was.
    EXPECT_EQ(TypesOf(SaveBytes(img)), "IHDR gAMA tIME cHRM IDAT IEND");
    EXPECT_EQ(DataOf(SaveBytes(img), "tIME"), Bytes(7, 2));
}

TEST(PNGSave, InsertedChunksGoWhereOtherDecodersWantThem) {
    // A grey picture becomes a palette picture: its new palette goes after gAMA and cHRM.
    TPNGImage img;
    LoadBytes(img, Picture(2, 1, 8, 0, {0, 1, 2}, {Chunk("gAMA", {0, 0, 0xB1, 0x8F}), Chunk("cHRM", Bytes(32, 3)),
                                             Chunk("bKGD", {0, 1})}));
    EXPECT_EQ(TypesOf(SaveBytes(img)), "IHDR gAMA cHRM PLTE bKGD IDAT IEND");
    // A new transparency chunk goes after the palette, just before the image data.
    TPNGImage rgb;
    Paint24(rgb, 2, 2);
    rgb.Chunks().AddNew(&TChunkGAMA::Class)->ChunkData().Bytes() = {0, 0, 0xB1, 0x8F};
    rgb.Chunks().Move(3, 1);
    rgb.SetTransparent(true);
    EXPECT_EQ(TypesOf(SaveBytes(rgb)), "IHDR gAMA tRNS IDAT IEND");
    EXPECT_EQ(TypesOf(SaveBytes(rgb)), "IHDR gAMA tRNS IDAT IEND");  // one tRNS, the second time too
    rgb.SetTransparent(false);
    EXPECT_EQ(TypesOf(SaveBytes(rgb)), "IHDR gAMA IDAT IEND");
    // Missing data goes just before the end chunk; a missing header to the front.
    TPNGImage bare;
    Paint24(bare, 1, 1);
    bare.Chunks().Clear();
    bare.Chunks().AddNew(&TChunkIEND::Class);
    bare.Chunks().AddNew(&TChunk::Class)->SetChunkType(MakeChunkType("zzZZ"));
    EXPECT_EQ(TypesOf(SaveBytes(bare)), "IHDR IDAT IEND zzZZ");
}

TEST(PNGSave, AnEmptyChunkListKeepsTheBitmap) {
    TPNGImage img;
    Paint24(img, 5, 4);
    const auto before = Colours(img);
    img.Chunks().Clear();
    const Bytes file = SaveBytes(img);
    EXPECT_EQ(img.Width(), 5);
    EXPECT_EQ(Colours(img), before);
    TPNGImage back;
    LoadBytes(back, file);
    EXPECT_EQ(Colours(back), before);
}

TEST(PNGSave, PalettePicturesAlwaysHaveAPaletteAndNeverATransparencyChunk) {
    TPNGImage img;
    img.SetPixelFormat(pf8bit);  // empty: the bitmap reports no colours
    const Bytes empty = SaveBytes(img);
    EXPECT_EQ(TypesOf(empty), "IHDR PLTE IDAT IEND");
    EXPECT_EQ(DataOf(empty, "PLTE"), (Bytes{0, 0, 0}));
    // A 1-bit picture lists two colours at most; a transparent one writes no tRNS.
    TPNGImage mono;
    mono.SetPixelFormat(pf1bit);
    mono.SetSize(3, 1);
    mono.SetTransparent(true);
    const Bytes file = SaveBytes(mono);
    EXPECT_EQ(TypesOf(file), "IHDR PLTE IDAT IEND");
    EXPECT_EQ(DataOf(file, "PLTE").size(), 6u);
}

TEST(PNGSave, TransparentColourSurvivesALoadSaveRoundTrip) {
    const Bytes trns = {0, 128, 0, 1, 0, 200};
    for (bool withGamma : {false, true}) {
        std::vector<Bytes> before;
        if (withGamma) before.push_back(Chunk("gAMA", {0, 1, 0x86, 0xA0}));
        before.push_back(Chunk("tRNS", trns));
        TPNGImage img;
        LoadBytes(img, Picture(1, 1, 8, 2, {0, 128, 1, 200}, before));
        EXPECT_EQ(DataOf(SaveBytes(img), "tRNS"), trns) << withGamma;
    }
    // A fresh picture writes the bottom-left pixel's colour.
    TPNGImage img;
    Paint24(img, 2, 2);
    img.SetTransparent(true);
    const uint8_t* bl = img.ScanLine(1);
    EXPECT_EQ(DataOf(SaveBytes(img), "tRNS"), (Bytes{0, bl[2], 0, bl[1], 0, bl[0]}));
}

// Gamma tables follow the gAMA value wherever it came from, so a save never writes black.
TEST(PNGSave, GammaAddedByCodeOrCopiedByAssignWritesThroughTheInverseTable) {
    TPNGImage img;
    Paint24(img, 4, 3);
    uint8_t* p = img.ScanLine(0);
    p[0] = 186;  // blue 186 writes as 128 at gamma 1.0
    p[1] = 21;   // green 21 as 1
    const auto shown = Colours(img);
    auto* gamma = static_cast<TChunkGAMA*>(img.Chunks().AddNew(&TChunkGAMA::Class));
    gamma->SetGamma(100000);
    img.Chunks().Move(img.Chunks().Count() - 1, 1);
    const Bytes file = SaveBytes(img);
    const Bytes raw = Inflate(DataOf(file, "IDAT"), 3 * 13);
    ASSERT_EQ(raw.size(), 3u * 13);
    TPNGImage back;
    LoadBytes(back, file);
    const auto again = Colours(back);
    EXPECT_EQ((again[0] >> 8) & 0xFF, 21u);
    EXPECT_EQ(again[0] & 0xFF, 186u);

    TPNGImage copy;
    copy.Assign(&back);
    TPNGImage back2;
    LoadBytes(back2, SaveBytes(copy));
    EXPECT_EQ(Colours(back2), again);
    // Gamma 45455 writes the samples unchanged.
    gamma->SetGamma(45455);
    TPNGImage same;
    LoadBytes(same, SaveBytes(img));
    EXPECT_EQ(Colours(same), shown);
}

TEST(PNGSave, AssignCopiesChunksFromPNGImagesOnly) {
    TPNGImage src;
    LoadBytes(src, Picture(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}, {Chunk("tIME", Bytes(7, 2))}));
    src.SetFilters(FilterBit(rfUp));
    TPNGImage dst;
    dst.Assign(&src);
    EXPECT_EQ(dst.Chunks().Count(), 4);
    EXPECT_EQ(dst.Filters(), FilterBit(rfNone) | FilterBit(rfUp));
    EXPECT_EQ(Colours(dst), Colours(src));
    EXPECT_EQ(SaveBytes(dst), SaveBytes(src));
    // Assigning to itself changes nothing.
    const Bytes before = SaveBytes(dst);
    dst.Assign(&dst);
    EXPECT_EQ(SaveBytes(dst), before);
    // A plain bitmap brings only its pixels.
    TBitmap plain;
    plain.SetPixelFormat(pf24bit);
    plain.SetSize(3, 3);
    dst.Assign(&plain);
    EXPECT_EQ(dst.Width(), 3);
    EXPECT_EQ(dst.Chunks().Count(), 4);
    EXPECT_EQ(TypesOf(SaveBytes(dst)), "IHDR tIME IDAT IEND");
}

TEST(PNGFormat, RegistersWithThePictureContainer) {
    RegisterPNGFormat();
    RegisterPNGFormat();  // once is enough
    TGraphicClass cls;
    ASSERT_TRUE(TPicture::FindFileFormat("png", cls));
    EXPECT_EQ(cls.ClassName, "TPNGImage");
    int found = 0;
    for (const auto& f : TPicture::FileFormats())
        if (f.Extension == "png") {
            ++found;
            EXPECT_EQ(f.Description, "Portable Graphics Network");
        }
    EXPECT_EQ(found, 1);
    auto graphic = cls.Create();
    EXPECT_NE(dynamic_cast<TPNGImage*>(graphic.get()), nullptr);
    // A picture opens PNG files through the registration, and saves them through the image.
    const test::TempFolder dir("png_format");
    const std::string path = dir.File("picture.PNG");
    Bytes rows(2 * 10, 0x40);
    rows[0] = rows[10] = 0;  // filter bytes
    const Bytes file = Picture(3, 2, 8, 2, rows);
    WriteFileAtomically(path, file.data(), file.size());
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(dynamic_cast<TPNGImage*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 3);
    picture.SaveToFile(path);
    TPNGImage back;
    back.LoadFromFile(path);
    EXPECT_EQ(Colours(back), std::vector<uint32_t>(6, 0x404040));
}

}  // namespace
}  // namespace glim
