// Frames made from other frames, bitmaps of every pixel format, icons and other graphics: the
// pixels and colour tables they get, transparency masks, progress, and failed imports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/icon.h"
#include "graphics/metafile.h"
#include "graphics/picture.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"
#include "frame_fixture.h"
#include "../graphics/metafile_writer.h"

namespace glim {
namespace {

std::vector<uint8_t> FramePixels(TGIFSubImage& Frame) {
    return std::vector<uint8_t>(Frame.PixelData(), Frame.PixelData() + Frame.PixelDataSize());
}

// Lists the entries in table order and no more than the table's count, so a comparison checks
// order and length as well as colours.
std::vector<TColor> TableOf(const TGIFColorMap* Map) {
    std::vector<TColor> colors;
    for (int i = 0; i < Map->ColorCount(); ++i) colors.push_back(TGIFColorMap::TripleToColor(Map->Entries()[i]));
    return colors;
}

std::vector<TColor> PaletteOf(HPALETTE Palette) {
    PALETTEENTRY entries[256];
    // The return value is the number of entries the palette really has, so unused slots of the
    // array are not read.
    const unsigned n = GetPaletteEntries(Palette, 0, 256, entries);
    std::vector<TColor> colors;
    for (unsigned i = 0; i < n; ++i) colors.push_back(RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
    return colors;
}

HPALETTE PaletteHandle(const std::vector<TColor>& Colors) {
    TMaxLogPalette lp;
    lp.palNumEntries = static_cast<uint16_t>(Colors.size());
    for (size_t i = 0; i < Colors.size(); ++i)
        lp.palPalEntry[i] = PALETTEENTRY{GetRValue(Colors[i]), GetGValue(Colors[i]), GetBValue(Colors[i]), 0};
    return CreatePalette(&lp);
}

// A bitmap of the format whose first row starts with the bytes; a palette of the colours when given.
std::unique_ptr<TBitmap> RowBitmap(TPixelFormat Format, int Width, const std::vector<uint8_t>& Row,
                                   const std::vector<TColor>& Colors = {}) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(Format);
    b->SetSize(Width, 1);
    if (!Colors.empty()) {
        // The palette handle is made for this call alone and deleted here once the bitmap has been
        // given it; otherwise it would upset the tests that count GDI objects.
        HPALETTE p = PaletteHandle(Colors);
        b->SetPalette(p);
        DeleteObject(p);
    }
    // Row must not be longer than the bitmap's scan line: four 4-bit pixels take two bytes, and so
    // do ten 1-bit pixels.
    std::memcpy(b->ScanLine(0), Row.data(), Row.size());
    return b;
}

// A 24-bit bitmap whose pixels are the colours, row by row.
std::unique_ptr<TBitmap> ColorBitmap(int Width, int Height, const std::vector<TColor>& Colors) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(Width, Height);
    // Colors must hold at least Width * Height values, as the index is not checked.
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) b->Canvas()->SetPixels(x, y, Colors[size_t(y) * Width + x]);
    return b;
}

// The colour each pixel of the frame shows through its local table.
std::vector<TColor> ShownColors(TGIFSubImage& Frame) {
    std::vector<TColor> colors;
    // Looks in the local table alone, so it suits frames made from bitmaps. A copied frame may
    // rely on the image's global table and needs EffectiveColorMap.
    for (uint8_t p : FramePixels(Frame)) colors.push_back(Frame.LocalColorMap()->ColorAt(p));
    return colors;
}

struct ImportTest : ::testing::Test {
    TGIFImage image;
    // The image has to be declared before the frame, because members are initialised in that order
    // and the frame is given its address.
    TGIFSubImage* frame = new TGIFSubImage(&image);
    void SetUp() override { image.Frames()->Add(frame); }
};

TEST_F(ImportTest, IndexedRowsUnpackMostSignificantFirst) {
    // The leftmost pixel is in the highest bits: 0x12 gives 1 then 2. With an odd width the low
    // half of the last byte is padding, so 0x7A gives 7 and the 10 is dropped. In {0x01, 0xC0} the
    // ones are the last bit of the first byte and the top two of the second.
    const struct {
        const char* name;
        TPixelFormat format;
        int width;
        std::vector<uint8_t> row;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"4 bits", pf4bit, 4, {0x12, 0x34}, {1, 2, 3, 4}},
        {"4 bits, odd width", pf4bit, 3, {0xF0, 0x7A}, {15, 0, 7}},
        {"1 bit", pf1bit, 8, {0xA0}, {1, 0, 1, 0, 0, 0, 0, 0}},
        {"1 bit, past a byte", pf1bit, 10, {0x01, 0xC0}, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
        {"8 bits", pf8bit, 4, {5, 0, 255, 128}, {5, 0, 255, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = RowBitmap(c.format, c.width, c.row);
        // The same frame takes each bitmap in turn, so every case also checks that Assign replaces
        // the size, pixels and table of the one before.
        frame->Assign(bitmap.get());
        EXPECT_EQ(frame->Width(), c.width);
        EXPECT_EQ(frame->Height(), 1);
        EXPECT_EQ(FramePixels(*frame), c.pixels);
        // The colour table is the bitmap's own, the source left as it was.
        EXPECT_EQ(TableOf(frame->LocalColorMap()), PaletteOf(bitmap->Palette()));
        EXPECT_EQ(bitmap->PixelFormat(), c.format);
        EXPECT_FALSE(frame->HasTransparency);
        EXPECT_EQ(frame->ExtensionBlocks()->Count(), 0);
    }
}

TEST_F(ImportTest, ShortColorTablesArePaddedToThePixelsUsed) {
    // Two colours, but pixel values up to 5: the entries past the table show black, as on the bitmap.
    auto bitmap = RowBitmap(pf4bit, 4, {0x15, 0x03}, {clRed, clBlue});
    frame->Assign(bitmap.get());
    // 0x15 and 0x03 unpack to 1, 5, 0, 3. The highest value is 5, so the table needs six entries:
    // the two given and four black ones.
    EXPECT_EQ(FramePixels(*frame), (std::vector<uint8_t>{1, 5, 0, 3}));
    EXPECT_EQ(TableOf(frame->LocalColorMap()),
              (std::vector<TColor>{clRed, clBlue, clBlack, clBlack, clBlack, clBlack}));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ShownColors(*frame)[x], bitmap->Canvas()->Pixels(x, 0)) << x;
}

TEST_F(ImportTest, TrueColorKeepsTheOrderOfFirstAppearance) {
    // In this mode colours are not reduced, so the table lists them as they are met and a repeated
    // colour reuses its index.
    image.SetPaletteMode(pmKeepTrueColor);
    auto bitmap = ColorBitmap(4, 1, {clRed, clLime, clRed, clBlue});
    frame->Assign(bitmap.get());
    EXPECT_EQ(FramePixels(*frame), (std::vector<uint8_t>{0, 1, 0, 2}));
    EXPECT_EQ(TableOf(frame->LocalColorMap()), (std::vector<TColor>{clRed, clLime, clBlue}));

    // More colours than the recent ones remembered, in runs and cycles: every pixel still names
    // its own colour.
    std::vector<TColor> colors;
    // Red and blue both follow from i modulo 12 and green from the row modulo 5, which makes 12 *
    // 5 = 60 colours, well below 256. Neighbouring pixels differ while each colour comes back
    // later, so the lookup can't rely on the previous pixel.
    for (int i = 0; i < 40 * 25; ++i) colors.push_back(RGB((i * 7) % 12 * 20, (i / 40) % 5 * 50, i % 3));
    auto many = ColorBitmap(40, 25, colors);
    frame->Assign(many.get());
    EXPECT_EQ(ShownColors(*frame), colors);
    // Comparing with the set's size shows that no colour was entered twice, which the shown
    // colours alone would not reveal.
    EXPECT_EQ(frame->LocalColorMap()->ColorCount(), static_cast<int>(std::set<TColor>(colors.begin(), colors.end()).size()));
}

TEST_F(ImportTest, A257thColorFailsAndLeavesTheFrameCleared) {
    image.SetPaletteMode(pmKeepTrueColor);
    std::vector<TColor> colors;
    // Red wraps at 256 and green takes the carry: pixel 256 is (0, 1, 7) and differs from pixel 0,
    // (0, 0, 7). That makes 257 distinct colours, one more than byte indices can name.
    for (int i = 0; i < 257; ++i) colors.push_back(RGB(i & 0xFF, i >> 8, 7));
    auto bitmap = ColorBitmap(257, 1, colors);
    // Counted after the source bitmap exists, so the later comparison covers just what the failed
    // import made.
    const size_t objects = GdiObjectCount();
    try {
        frame->Assign(bitmap.get());
        FAIL() << "no exception";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Color table overflow");
    }
    // The overflow is found at the last pixel, when the frame already has a size, pixels and a
    // full table. All of it must go, along with its share of the image's byte count.
    EXPECT_TRUE(frame->IsEmpty());
    EXPECT_EQ(frame->Width(), 0);
    EXPECT_EQ(frame->LocalColorMap()->ColorCount(), 0);
    EXPECT_FALSE(frame->HasRenderedBitmap());
    EXPECT_EQ(image.FramePixelBytes(), 0u);
    EXPECT_EQ(GdiObjectCount(), objects);
    // 256 colours still fit.
    colors.pop_back();
    // The frame that failed is used again, so this also shows that it is still fit for an import.
    frame->Assign(ColorBitmap(256, 1, colors).get());
    EXPECT_EQ(ShownColors(*frame), colors);
}

TEST_F(ImportTest, DefaultSettingsReduceACopyToTheWebPalette) {
    auto bitmap = ColorBitmap(3, 1, {RGB(250, 10, 100), clWhite, RGB(0, 60, 140)});
    // Three pixels of three bytes. The reduction has to work on a copy, and this record shows that
    // the caller's bitmap keeps its pixels as well as its format.
    std::vector<uint8_t> before(bitmap->ScanLine(0), bitmap->ScanLine(0) + 9);
    frame->Assign(bitmap.get());
    // The cube's entries below each channel: 204,0,102 / 255,255,255 / 0,51,102.
    EXPECT_EQ(ShownColors(*frame), (std::vector<TColor>{RGB(204, 0, 102), clWhite, RGB(0, 51, 102)}));
    // The reduced 8-bit copy is kept as the frame's rendered bitmap, so it need not be rendered
    // again for drawing.
    ASSERT_TRUE(frame->HasRenderedBitmap());
    EXPECT_EQ(frame->RenderedBitmap()->PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
    EXPECT_EQ(std::vector<uint8_t>(bitmap->ScanLine(0), bitmap->ScanLine(0) + 9), before);
    EXPECT_EQ(image.FramePixelBytes(), 3u);
}

TEST_F(ImportTest, TransparentBitmapsGetOneBlackEntryAsTheirMask) {
    // Black is in this palette, but the row 3, 1, 1, 2 does not use it. The table after the import
    // holds blue, red and lime plus the added transparent black: four entries.
    const std::vector<TColor> four = {clBlack, clRed, clLime, clBlue};
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    std::vector<TColor> distinct;
    // Every entry is a different colour and the row uses them all, so no index is free for
    // transparency. The frame then keeps its 256 colours and stays opaque.
    for (int i = 0; i < 256; ++i) distinct.push_back(RGB(i, 255 - i, i / 2));
    const struct {
        const char* name;
        std::function<std::unique_ptr<TBitmap>()> make;
        int colors;  // in the table afterwards, the transparent entry included
        bool transparent;
    } cases[] = {
        // The bottom-left pixel (blue, value 3) names the transparent colour.
        {"8 bits, three colours used", [&] { return RowBitmap(pf8bit, 4, {3, 1, 1, 2}, four); }, 4, true},
        {"24 bits", [&] { return ColorBitmap(3, 1, {clWhite, clRed, clWhite}); }, 3, true},
        {"256 colours used", [&] { return RowBitmap(pf8bit, 256, all, distinct); }, 256, false},
        {"no pixel of the colour",
         [&] {
             auto b = RowBitmap(pf8bit, 4, {3, 1, 1, 2}, four);
             b->SetTransparentColor(RGB(1, 2, 3));
             return b;
         },
         3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = c.make();
        bitmap->SetTransparent(true);
        // Read after SetTransparent and before the import, as the reference for the pixels
        // compared below.
        const TColor key = bitmap->TransparentColor();
        frame->Assign(bitmap.get());
        EXPECT_EQ(frame->LocalColorMap()->ColorCount(), c.colors);
        EXPECT_EQ(frame->HasTransparency, c.transparent);
        EXPECT_EQ(frame->ExtensionBlocks()->Count(), c.transparent ? 1 : 0);
        const int t = frame->TransparentIndexOrNone();
        // The transparent entry is added behind the colours in use, so its index is the count less
        // one: 3 of 4, or 2 of 3.
        EXPECT_EQ(t, c.transparent ? c.colors - 1 : -1);
        if (t >= 0) {
            EXPECT_EQ(frame->LocalColorMap()->ColorAt(t), clBlack);
        }
        for (int x = 0; x < bitmap->Width(); ++x) {
            const TColor source = bitmap->Canvas()->Pixels(x, 0);
            // Masked pixels are checked by index, because the colour of their entry, black, says
            // nothing of the source. The others are checked by colour, as the import may renumber
            // them.
            if (c.transparent && source == key) {
                EXPECT_EQ(frame->PixelAt(x, 0), t) << x;
            } else {
                EXPECT_EQ(frame->LocalColorMap()->ColorAt(frame->PixelAt(x, 0)), source) << x;
            }
        }
    }
}

TEST_F(ImportTest, IconsAreTransparentWhereTheirMaskIsSet) {
    TIcon icon;
    icon.LoadFromFile(std::string(GLIMMORA_GIF_TEST_DIR) + "/../tools/data/checker.ico");
    ASSERT_NE(icon.Handle(), 0u);
    // Taken after the icon's handle has been made, so that handle is in both counts. The block
    // below ends before the second count, which releases the image, frame and canvas.
    const size_t objects = GdiObjectCount();
    {
        TGIFImage other;
        auto* f = new TGIFSubImage(&other);
        other.Frames()->Add(f);
        f->Assign(&icon);
        // Red on the diagonal, the other two pixels transparent.
        const int t = f->TransparentIndexOrNone();
        // PixelAt never gives a negative value to match -1, so without a transparent index the
        // comparisons below would mean nothing; the test stops here instead.
        ASSERT_GE(t, 0);
        EXPECT_EQ(f->PixelAt(1, 0), t);
        EXPECT_EQ(f->PixelAt(0, 1), t);
        EXPECT_EQ(f->LocalColorMap()->ColorAt(f->PixelAt(0, 0)), clRed);
        EXPECT_EQ(f->LocalColorMap()->ColorAt(f->PixelAt(1, 1)), clRed);
        // Drawn through its mask, the frame shows the background there.
        auto canvas = TestCanvas(2, 2, clLime);
        f->Draw(canvas->Canvas(), Rect(0, 0, 2, 2), true, false);
        EXPECT_EQ(ColorAt(*canvas, 0, 0), clRed);
        EXPECT_EQ(ColorAt(*canvas, 1, 0), clLime);
        EXPECT_EQ(ColorAt(*canvas, 0, 1), clLime);
    }
    // The icon's bitmaps asked for on the way are all released.
    EXPECT_EQ(GdiObjectCount(), objects);
}

TEST_F(ImportTest, MetafilesAreTransparentWhereTheyPaintNothing) {
    // 8 x 6: a blue rectangle from column 2 and row 1 on, without a border; columns 0 and 1 and
    // row 0 stay unpainted. The edges on the right and at the bottom may be partly painted.
    test::EmfWriter emf(8, 6);
    emf.CreateBrush(1, test::Rgb(0, 0, 255));
    emf.SelectObject(1);
    emf.SelectStock(8);  // no pen
    emf.Rectangle(2, 1, 6, 5);
    const test::Bytes file = emf.File();
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    // Writing leaves the position at the end; reading has to start at the file's header.
    stream.SetPosition(0);
    TMetafile metafile;
    metafile.LoadFromStream(stream);
    ASSERT_EQ(metafile.Width(), 8);
    ASSERT_EQ(metafile.Height(), 6);
    frame->Assign(&metafile);
    ASSERT_EQ(frame->Width(), 8);
    ASSERT_EQ(frame->Height(), 6);
    const int t = frame->TransparentIndexOrNone();
    ASSERT_GE(t, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Pixels right of column 5 or below row 4 that match neither branch are left
            // unchecked, because the rectangle's far edges may cover them in part.
            if (x >= 2 && x < 6 && y >= 1 && y < 5) {
                EXPECT_EQ(frame->LocalColorMap()->ColorAt(frame->PixelAt(x, y)), clBlue) << x << "," << y;
            } else if (x < 2 || y == 0) {
                EXPECT_EQ(frame->PixelAt(x, y), t) << x << "," << y;
            }
        }
    // A metafile that paints everywhere gets no transparency.
    test::EmfWriter full(4, 4);
    full.CreateBrush(1, test::Rgb(255, 0, 0));
    full.SelectObject(1);
    full.SelectStock(8);
    full.Rectangle(0, 0, 4, 4);
    const test::Bytes fullFile = full.File();
    TMemoryStream fullStream;
    fullStream.WriteBuffer(fullFile.data(), static_cast<int64_t>(fullFile.size()));
    fullStream.SetPosition(0);
    metafile.LoadFromStream(fullStream);
    // The frame is still transparent from the first metafile, so this also checks that an import
    // drops the old transparency.
    frame->Assign(&metafile);
    EXPECT_FALSE(frame->HasTransparency);
    EXPECT_EQ(ShownColors(*frame), std::vector<TColor>(16, clRed));
}

TEST_F(ImportTest, OtherSources) {
    // A picture gives its graphic.
    TPicture picture;
    picture.SetGraphic(RowBitmap(pf4bit, 4, {0x12, 0x34}));
    frame->Assign(&picture);
    EXPECT_EQ(FramePixels(*frame), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Itself: nothing changes.
    frame->Assign(frame);
    EXPECT_EQ(FramePixels(*frame), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Neither a graphic, a picture nor a frame: the frame stays.
    try {
        // A colour map is not something a frame can be made from. The refusal has to come before
        // the frame is touched, as the width of 4 afterwards shows.
        frame->Assign(image.GlobalColorMap());
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TGIFGlobalColorMap to a TGIFSubImage");
    }
    EXPECT_EQ(frame->Width(), 4);
    // None: an empty frame.
    frame->Assign(nullptr);
    EXPECT_TRUE(frame->IsEmpty());
    EXPECT_EQ(image.FramePixelBytes(), 0u);
    // A graphic that copies itself into a bitmap: the GIF image's screen.
    TGIFImage source;
    StartImage(source, 2, 1);
    AddTestFrame(source, 0, 0, 2, 1, {1, 3});
    // The image has no pixels of its own kind to hand over; it is drawn into a bitmap first, and
    // the frame's local table is made from that, with red and blue for the values 1 and 3.
    frame->Assign(&source);
    EXPECT_EQ(ShownColors(*frame), (std::vector<TColor>{clRed, clBlue}));
}

TEST_F(ImportTest, BitmapsTooLargeForAFrameAreRefusedBeforeTheFrameChanges) {
    frame->Assign(RowBitmap(pf4bit, 4, {0x12, 0x34}).get());
    // A frame's width and height are 16-bit fields, so 65536 is the first size that does not fit.
    // One case for each edge shows that both are checked.
    for (auto [w, h] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
        TBitmap big;
        big.SetPixelFormat(pf8bit);
        big.SetSize(w, h);
        try {
            frame->Assign(&big);
            FAIL() << "no exception";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Invalid image dimensions");
        }
        // Unlike the colour overflow, which shows up midway and clears the frame, the size is
        // known at the start and the old pixels survive.
        EXPECT_EQ(FramePixels(*frame), (std::vector<uint8_t>{1, 2, 3, 4}));
    }
    // The largest edge a frame can have is taken.
    TBitmap edge;
    edge.SetPixelFormat(pf8bit);
    edge.SetSize(65535, 1);
    frame->Assign(&edge);
    EXPECT_EQ(frame->Width(), 65535);
}

TEST_F(ImportTest, ProgressReportsRowsInStepsOf32) {
    TProgressLog log(image);
    auto bitmap = ColorBitmap(2, 70, std::vector<TColor>(140, clRed));
    frame->Assign(bitmap.get());
    // Reports come at rows 0, 32 and 64 of 70: 32 / 70 is 45.7 percent, rounded to 46, and 64 / 70
    // is 91.4, rounded to 91.
    EXPECT_EQ(log.Steps, (std::vector<TProgressStep>{
                             {psStarting, 0}, {psRunning, 0}, {psRunning, 46}, {psRunning, 91}, {psEnding, 100}}));
    for (size_t i = 0; i < log.Steps.size(); ++i) {
        EXPECT_EQ(log.Messages[i], "Converting...");
        EXPECT_EQ(log.Senders[i], frame);
    }
    // A failed import ends at 0.
    log.Steps.clear();
    image.SetPaletteMode(pmKeepTrueColor);
    std::vector<TColor> colors;
    // All 300 colours are in a single row, so the import fails within row 0, after the one running
    // report. The ending is still sent, so a listener can close what it opened.
    for (int i = 0; i < 300; ++i) colors.push_back(RGB(i & 0xFF, i >> 8, 0));
    EXPECT_THROW(frame->Assign(ColorBitmap(300, 1, colors).get()), GIFException);
    EXPECT_EQ(log.Steps, (std::vector<TProgressStep>{{psStarting, 0}, {psRunning, 0}, {psEnding, 0}}));
}

TEST(FrameCopy, CopiesPixelsTablesAndExtensions) {
    TGIFImage source;
    StartImage(source, 4, 2);
    TGIFSubImage* original = AddTestFrame(source, 1, 1, 3, 1, {1, 2, 3}, 2);
    original->ControlExtension->SetDelayTime(7);
    // The frame uses its image's global table. The copy needs that table as a local one unless the
    // destination's global table has the same colours; then its local table stays empty.
    const struct {
        const char* name;
        std::vector<TColor> global;  // of the destination image
        bool takesTable;
    } cases[] = {
        {"other colours", {clWhite, clBlack}, true},
        {"no global table", {}, true},
        {"the same colours", TestColors, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage dest;
        StartImage(dest, 4, 2, c.global);
        auto* copy = new TGIFSubImage(&dest);
        dest.Frames()->Add(copy);
        copy->Assign(original);
        EXPECT_EQ(std::memcmp(copy->Descriptor, original->Descriptor, sizeof copy->Descriptor), 0);
        EXPECT_EQ(FramePixels(*copy), FramePixels(*original));
        EXPECT_EQ(dest.FramePixelBytes(), 3u);
        EXPECT_EQ(copy->LocalColorMap()->ColorCount(), c.takesTable ? 4 : 0);
        // The effective table is the local one if the copy has it and otherwise the global one, so
        // all three cases must give the source's colours.
        EXPECT_EQ(TableOf(copy->EffectiveColorMap()), TestColors);
        ASSERT_TRUE(copy->IsTransparent());
        EXPECT_EQ(copy->ControlExtension->TransparentIndex(), 2);
        EXPECT_EQ(copy->ControlExtension->DelayTime(), 7);
        // The extension has to be a new one that belongs to the destination image, not the
        // original's object shared between two images.
        EXPECT_EQ(copy->ControlExtension->OwnerImage(), &dest);
        // Both render alike.
        auto a = TestCanvas(4, 2), b = TestCanvas(4, 2);
        original->Draw(a->Canvas(), Rect(0, 0, 4, 2), true, false);
        copy->Draw(b->Canvas(), Rect(0, 0, 4, 2), true, false);
        // Row 1 is the frame's one row. Column 0 lies left of the frame and column 2 is its
        // transparent pixel, so the comparison covers background as well as painted pixels.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(ColorAt(*a, x, 1), ColorAt(*b, x, 1)) << x;
    }
    // A smaller logical screen grows to hold the copy.
    TGIFImage small;
    StartImage(small, 1, 1);
    auto* copy = new TGIFSubImage(&small);
    small.Frames()->Add(copy);
    copy->Assign(original);
    // The frame is 3 x 1 at (1, 1), so the screen must reach 1 + 3 = 4 across and 1 + 1 = 2 down.
    EXPECT_EQ(small.Width(), 4);
    EXPECT_EQ(small.Height(), 2);
}

}  // namespace
}  // namespace glim
