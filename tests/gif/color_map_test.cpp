// Colour tables: file form, search, growth and sorting by use.
#include "gif/color_map.h"

#include <gtest/gtest.h>

#include "gif/extensions.h"
#include "gif_builder.h"

namespace glim {
namespace {

// An image with one frame, whose own colour table the tests work on. The image takes the frame
// over through Add, so nothing deletes it here. Image stays declared before Frame, as the frame is
// built with its address.
struct FrameFixture {
    TGIFImage Image;
    TGIFSubImage* Frame;
    std::vector<std::string> Warnings;
    FrameFixture() : Frame(new TGIFSubImage(&Image)) {
        Image.Frames()->Add(Frame);
        Image.OnWarningMessage = [this](TObject*, uint8_t, const std::string& m) { Warnings.push_back(m); };
    }
    TGIFColorMap& Local() { return *Frame->LocalColorMap(); }
};

TEST(ColorMap, WritesPowerOfTwoSizes) {
    // Pairs of colours added and bytes written, three bytes per colour: 5 colours are padded to 8
    // and give 24 bytes, 129 are padded to 256 and give 768. An empty table writes nothing.
    const int cases[][2] = {{0, 0}, {1, 6}, {3, 12}, {5, 24}, {129, 768}, {256, 768}};
    for (auto& c : cases) {
        FrameFixture f;
        for (int i = 0; i < c[0]; ++i) f.Local().AddColor(RGB(i, 1, 2));
        TMemoryStream s;
        f.Local().WriteToStream(s);
        ASSERT_EQ(static_cast<int>(s.Size()), c[1]) << c[0];
        if (c[0] > 0) {
            EXPECT_EQ(s.Bytes()[0], 0);
            EXPECT_EQ(s.Bytes()[1], 1);
            // A full table ends in the blue value of its last colour, 2; a padded one ends in
            // zeros.
            EXPECT_EQ(s.Bytes().back(), c[0] * 3 == c[1] ? 2 : 0);
        }
    }
}

TEST(ColorMap, OverflowAndCapacity) {
    FrameFixture f;
    // Colours in the table and the capacity expected then. The 65th raises it from 64 to 96, so
    // growth is not plain doubling.
    const std::pair<int, int> capacities[] = {{1, 16}, {16, 16}, {17, 32}, {33, 64}, {65, 96}, {256, 256}};
    int added = 0;
    for (auto [count, capacity] : capacities) {
        while (added < count) f.Local().AddColor(RGB(added, 0, 0)), ++added;
        EXPECT_EQ(f.Local().Capacity(), capacity) << count;
    }
    try {
        f.Local().AddColor(clWhite);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Color table overflow");
    }
    EXPECT_EQ(f.Local().ColorCount(), 256);
    // Valid indexes run from 0 to 255 here; removing entry 0 then moves the others down by one.
    EXPECT_THROW(f.Local().RemoveColor(256), GIFException);
    f.Local().RemoveColor(0);
    EXPECT_EQ(f.Local().ColorCount(), 255);
    EXPECT_EQ(f.Local().ColorAt(0), RGB(1, 0, 0));
}

TEST(ColorMap, ReadCountsAreClamped) {
    FrameFixture f;
    Bytes table(3 * 300, 7);
    TMemoryStream s = StreamOf(table);
    f.Local().ReadFromStream(s, 300);
    EXPECT_EQ(f.Local().ColorCount(), 256);
    // 256 * 3 = 768 bytes are read, and the other 132 of the 900 stay in the stream.
    EXPECT_EQ(s.Position(), 768);
    RGBQUAD quads[256] = {};
    // The array holds 256 entries, so the count must be clamped before anything is copied.
    f.Local().SetFromColorTable(quads, 1000);
    EXPECT_EQ(f.Local().ColorCount(), 256);
}

TEST(ColorMap, ColorAtOutsideTheTable) {
    FrameFixture f;
    try {
        f.Local().ColorAt(0);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Color table is empty");
    }
    for (int i = 0; i < 3; ++i) f.Local().AddColor(RGB(10 + i, 0, 0));
    EXPECT_EQ(f.Local().ColorAt(-1), RGB(10, 0, 0));
    // One warning for each bad call: the empty table warns too before it throws, and -1 falls back
    // to the first colour.
    EXPECT_EQ(f.Warnings, (std::vector<std::string>{"Invalid color index", "Invalid color index"}));
}

TEST(ColorMap, PaletteExportAndImport) {
    FrameFixture f;
    EXPECT_EQ(f.Local().MakePalette(), 0u);
    f.Local().AddColor(RGB(1, 2, 3));
    f.Local().AddColor(RGB(4, 5, 6));
    HPALETTE p = f.Local().MakePalette();
    PALETTEENTRY e[2];
    ASSERT_EQ(GetPaletteEntries(p, 0, 2, e), 2u);
    EXPECT_EQ(e[1].peRed, 4);
    EXPECT_EQ(e[1].peFlags, PC_NOCOLLAPSE);
    FrameFixture g;
    g.Local().SetFromPalette(p);
    EXPECT_EQ(g.Local().ColorCount(), 2);
    EXPECT_EQ(g.Local().ColorAt(0), RGB(1, 2, 3));
    DeleteObject(p);
}

// Pixels as given, on a frame as wide as the list.
void SetPixels(TGIFSubImage* Frame, const Bytes& Pixels) {
    // The bounds come first because they size the pixel buffer that the copy fills.
    Frame->SetFrameBounds(0, 0, static_cast<int>(Pixels.size()), 1);
    std::copy(Pixels.begin(), Pixels.end(), Frame->PixelData());
}

TEST(ColorMap, SortByUseExample) {
    // Uses 5, 9, 5, 0, 9 for entries 0 to 4.
    FrameFixture f;
    for (int i = 0; i < 5; ++i) f.Local().AddColor(RGB(100 + i, 0, 0));
    Bytes pixels;
    const int uses[] = {5, 9, 5, 0, 9};
    // insert takes a count and a value: entry 0 fills positions 0 to 4, entry 1 fills 5 to 13,
    // entry 2 fills 14 to 18 and entry 4 fills 19 to 27; entry 3 gets none.
    for (int k = 0; k < 5; ++k) pixels.insert(pixels.end(), uses[k], uint8_t(k));
    pixels.push_back(200);  // beyond the table: stays as it is
    SetPixels(f.Frame, pixels);
    auto* g = new TGIFGraphicControlExtension(f.Frame);
    f.Frame->ExtensionBlocks()->Add(g);
    g->SetTransparentIndex(2);
    g->SetTransparencyFlag(true);

    EXPECT_TRUE(f.Local().SortByUse());
    EXPECT_TRUE(f.Local().Sorted());
    // Entry 3 is unused and dropped. Entries 1 and 4 with nine uses come first, then 2 and 0 with
    // five, so equal counts need not keep their order.
    ASSERT_EQ(f.Local().ColorCount(), 4);
    EXPECT_EQ(f.Local().ColorAt(0), RGB(101, 0, 0));
    EXPECT_EQ(f.Local().ColorAt(1), RGB(104, 0, 0));
    EXPECT_EQ(f.Local().ColorAt(2), RGB(102, 0, 0));
    EXPECT_EQ(f.Local().ColorAt(3), RGB(100, 0, 0));
    const uint8_t* p = f.Frame->PixelData();
    EXPECT_EQ(p[0], 3);    // old 0
    EXPECT_EQ(p[5], 0);    // old 1
    EXPECT_EQ(p[14], 2);   // old 2
    EXPECT_EQ(p[19], 1);   // old 4
    EXPECT_EQ(p[28], 200);
    // The transparent index has to follow its colour; old entry 2 lands at 2 again.
    EXPECT_EQ(g->TransparentIndex(), 2);
    EXPECT_EQ(f.Frame->RequiredVersion(), gv89a);
}

TEST(ColorMap, SortByUseEdgeCases) {
    struct Case {
        const char* what;
        bool global;  // the global table of an image without frames, else a frame's own table
        std::vector<TColor> colors;
        Bytes pixels;  // the frame's pixels; none when empty
        bool sorts;
        bool sorted;
        int count;
    };
    // In the first case the uses 3, 2, 1 and 0 are already in falling order, so the table is
    // marked sorted and the unused entry stays, unlike in the example above.
    const Case cases[] = {
        {"already in order, unused entries at the end: sorted, nothing dropped",
         false, {RGB(0, 0, 0), RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0)}, {0, 0, 0, 1, 1, 2}, true, true, 4},
        {"nobody uses the table: it ends empty", false, {clRed, clBlue}, {}, true, true, 0},
        {"a global table with no frame to count", true, {clRed, clBlue}, {}, false, false, 2},
        {"a single colour has no order", false, {clRed}, {}, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameFixture f;
        TGIFImage frameless;
        TGIFColorMap& map = c.global ? *frameless.GlobalColorMap() : f.Local();
        for (TColor color : c.colors) map.AddColor(color);
        if (!c.pixels.empty()) SetPixels(f.Frame, c.pixels);
        EXPECT_EQ(map.SortByUse(), c.sorts);
        EXPECT_EQ(map.Sorted(), c.sorted);
        EXPECT_EQ(map.ColorCount(), c.count);
    }
}

TEST(ColorMap, FindColorDirectionFollowsSorted) {
    FrameFixture f;
    const TColor colors[] = {clRed, clBlue, clLime, clWhite, clBlack, clLime};
    for (TColor c : colors) f.Local().AddColor(c);
    // clLime is at 2 and at 5; an unsorted table is searched from the end, which finds 5.
    EXPECT_EQ(f.Local().FindColor(clLime), 5);
    SetPixels(f.Frame, {0, 1, 2, 3, 4, 5});
    f.Local().SortByUse();
    // Each entry is used once, so the sort moves nothing; 2 instead of 5 comes from the search now
    // starting at the front.
    EXPECT_EQ(f.Local().FindColor(clLime), 2);
    EXPECT_EQ(f.Local().FindColor(clYellow), -1);
}

TEST(ColorMap, GlobalTableSortsEveryFrameThatUsesIt) {
    TGIFImage image;
    image.GlobalColorMap()->AddColor(clRed);
    image.GlobalColorMap()->AddColor(clBlue);
    auto* a = new TGIFSubImage(&image);
    auto* b = new TGIFSubImage(&image);
    auto* own = new TGIFSubImage(&image);
    for (auto* f : {a, b, own}) image.Frames()->Add(f);
    SetPixels(a, {1, 1});
    SetPixels(b, {1, 0});
    own->LocalColorMap()->AddColor(clWhite);
    own->LocalColorMap()->AddColor(clBlack);
    // These five zeros point into the frame's own table. Counted for the global one, they would
    // give red six uses against three for blue and keep it first.
    SetPixels(own, {0, 0, 0, 0, 0});
    EXPECT_TRUE(image.GlobalColorMap()->SortByUse());
    EXPECT_EQ(image.GlobalColorMap()->ColorAt(0), clBlue);
    EXPECT_EQ(a->PixelAt(0, 0), 0);
    EXPECT_EQ(b->PixelAt(1, 0), 1);
    EXPECT_EQ(own->PixelAt(0, 0), 0);
}

}  // namespace
}  // namespace glim
