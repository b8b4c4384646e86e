// Frames: descriptor, bounds, pixels, and image data decoded in the frame.
#include "gif/sub_image.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../base/test_helpers.h"
#include "gif/extensions.h"
#include "gif_builder.h"

namespace glim {
namespace {

Bytes OneFrame(const Bytes& Frame, int W = 4, int H = 4) {
    Bytes b = GifHeader(W, H);
    b << Frame << Bytes{0x3B};
    return b;
}

TEST(Frame, ExtensionsWithoutImage) {
    Bytes b = GifHeader(2, 1);
    b << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({1, 2})) << Gce(0, 5, 0) << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    ASSERT_EQ(w.Image.Frames()->Count(), 2);
    EXPECT_TRUE(w.Frame(1)->IsEmpty());
    EXPECT_EQ(w.Frame(1)->ExtensionBlocks()->Count(), 1);
    // Written back as its extension alone.
    Bytes out = w.Save();
    Bytes tail(out.end() - 9, out.end());
    EXPECT_EQ(tail, (Gce(0, 5, 0) << Bytes{0x3B}));
}

TEST(Frame, PixelsOfSmallAndLargeFrames) {
    // A frame of up to 64 pixels keeps them in the frame itself, a larger one apart: sizes on
    // both sides of that, read from a file, then given new bounds across it and written to the
    // last pixel.
    for (auto [fw, fh] : {std::pair{1, 1}, {8, 8}, {1, 64}, {65, 1}, {13, 5}, {9, 8}}) {
        SCOPED_TRACE(testing::Message() << fw << " x " << fh);
        Bytes pixels(size_t(fw) * fh);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 + 1) % 4);
        TWatchedImage w;
        w.Load(OneFrame(Descriptor(0, 0, fw, fh) << ImageData(2, PixelCodes(pixels)), fw, fh));
        TGIFSubImage* f = w.Frame(0);
        ASSERT_EQ(f->PixelDataSize(), pixels.size());
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), f->PixelData()));
        for (auto [nw, nh] : {std::pair{2, 3}, {65, 1}, {8, 8}}) {
            f->SetFrameBounds(0, 0, nw, nh);
            ASSERT_EQ(f->PixelDataSize(), uint64_t(nw) * nh);
            EXPECT_TRUE(std::all_of(f->PixelData(), f->PixelData() + nw * nh, [](uint8_t v) { return v == 0; }));
            f->RowPixels(nh - 1)[nw - 1] = 3;
            EXPECT_EQ(f->PixelAt(nw - 1, nh - 1), 3);
        }
    }
}

TEST(Frame, ZeroSizeTakesTheLogicalScreen) {
    for (auto [w0, h0] : {std::pair{0, 2}, std::pair{3, 0}, std::pair{0, 0}}) {
        Bytes pixels(12, 1);
        TWatchedImage w;
        w.Load(OneFrame(Descriptor(0, 0, w0, h0) << ImageData(2, PixelCodes(pixels)), 4, 3));
        EXPECT_EQ(w.Frame(0)->Width(), 4);
        EXPECT_EQ(w.Frame(0)->Height(), 3);
        EXPECT_EQ(w.Frame(0)->PixelAt(3, 2), 1);
        EXPECT_TRUE(w.Warned("Image exceeds Logical Screen size"));
    }
}

TEST(Frame, StrayByteBetweenExtensions) {
    Bytes b = GifHeader(2, 1);
    b << Gce(0, 1, 0) << Bytes{0} << Gce(0, 2, 0) << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({1, 2}))
      << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    EXPECT_TRUE(w.Warned("Invalid extension introducer"));
    ASSERT_EQ(w.Image.Frames()->Count(), 2);
    EXPECT_TRUE(w.Frame(0)->IsEmpty());
    EXPECT_EQ(w.Frame(1)->ControlExtension->DelayTime(), 2);
}

TEST(Frame, InterlacedRowOrder) {
    // Row r holds the value r; the data carries the rows in interlaced order.
    const std::vector<std::vector<int>> orders = {{0}, {0, 1}, {0, 2, 1}, {0, 2, 1, 3}, {0, 4, 2, 1, 3},
                                                  {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}};
    for (const auto& order : orders) {
        const int h = static_cast<int>(order.size());
        Bytes data;
        for (int r : order) data.push_back(uint8_t(r & 3));
        TWatchedImage w;
        w.Load(OneFrame(Descriptor(0, 0, 1, h, 0x40) << ImageData(2, PixelCodes(data)), 1, h));
        for (int y = 0; y < h; ++y) EXPECT_EQ(w.Frame(0)->PixelAt(0, y), y & 3) << h << " row " << y;
    }
}

TEST(Frame, InterlacedDataThatStopsEarly) {
    // 1 x 10, transparent index 3: the data stops after the third row sent (rows 0, 8 and 4)
    // and the frame shows those rows in their places and the fill in every other.
    Bytes b = GifHeader(1, 10);
    b << Gce(1, 0, 3) << Descriptor(0, 0, 1, 10, 0x40) << ImageData(2, PixelCodes({1, 2, 0})) << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    Bytes rows;
    for (int y = 0; y < 10; ++y) rows.push_back(w.Frame(0)->PixelAt(0, y));
    EXPECT_EQ(rows, (Bytes{1, 3, 3, 3, 0, 3, 3, 3, 2, 3}));
}

TEST(Frame, UnreachedPixelsKeepTheFill) {
    // Transparent index 7 fills what the data does not reach; without a control block, 0.
    Bytes data = PixelCodes({1, 2}, 3);
    {
        Bytes b = GifHeader(4, 1, 8);
        b << Gce(1, 0, 7) << Descriptor(0, 0, 4, 1) << ImageData(3, data) << Bytes{0x3B};
        TWatchedImage w;
        w.Load(b);
        EXPECT_EQ(w.Frame(0)->PixelAt(1, 0), 2);
        EXPECT_EQ(w.Frame(0)->PixelAt(2, 0), 7);
        EXPECT_EQ(w.Frame(0)->PixelAt(3, 0), 7);
    }
    {
        TWatchedImage w;
        w.Load(OneFrame(Descriptor(0, 0, 4, 1) << ImageData(3, data), 4, 1));
        EXPECT_EQ(w.Frame(0)->PixelAt(3, 0), 0);
    }
}

TEST(Frame, EarlyEndCodeLeavesTheNextBlockReadable) {
    Bytes b = GifHeader(4, 1);
    b << Descriptor(0, 0, 4, 1) << ImageData(2, PixelCodes({1, 2}), 1)
      << Descriptor(0, 0, 4, 1) << ImageData(2, PixelCodes({3, 3, 3, 3})) << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    ASSERT_EQ(w.Image.Frames()->Count(), 2);
    EXPECT_EQ(w.Frame(0)->PixelAt(2, 0), 0);
    EXPECT_EQ(w.Frame(1)->PixelAt(3, 0), 3);
    EXPECT_TRUE(w.Warnings.empty());
}

TEST(Frame, FullFrameSkipsTheRestOfItsData) {
    // Eight pixels of data for a frame of four, no end code until much later: the rest of the
    // data is passed over through its terminator, and the next frame still loads.
    Bytes b = GifHeader(4, 1);
    b << Descriptor(0, 0, 4, 1) << ImageData(2, PixelCodes({1, 1, 1, 1, 2, 2, 2, 2}), 2)
      << Descriptor(0, 0, 4, 1) << ImageData(2, PixelCodes({3, 2, 1, 0})) << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    ASSERT_EQ(w.Image.Frames()->Count(), 2);
    EXPECT_EQ(w.Frame(0)->PixelAt(3, 0), 1);
    EXPECT_EQ(w.Frame(1)->PixelAt(0, 0), 3);
}

TEST(Frame, OneByteSubBlocksDecodeLikeLongOnes) {
    Bytes pixels;
    for (int i = 0; i < 64; ++i) pixels.push_back(uint8_t((i * 7) & 3));
    TWatchedImage a, b;
    a.Load(OneFrame(Descriptor(0, 0, 8, 8) << ImageData(2, PixelCodes(pixels), 255), 8, 8));
    b.Load(OneFrame(Descriptor(0, 0, 8, 8) << ImageData(2, PixelCodes(pixels), 1), 8, 8));
    ASSERT_FALSE(b.Frame(0)->IsEmpty());
    EXPECT_EQ(Bytes(b.Frame(0)->PixelData(), b.Frame(0)->PixelData() + 64), pixels);
    EXPECT_EQ(Bytes(a.Frame(0)->PixelData(), a.Frame(0)->PixelData() + 64), pixels);
    EXPECT_TRUE(b.Warnings.empty());
}

TEST(Frame, DataThatStopsAtItsTerminator) {
    TWatchedImage w;
    w.Load(OneFrame(Descriptor(0, 0, 4, 1) << ImageData(2, PixelCodes({1, 2}, 2, false)), 4, 1));
    EXPECT_TRUE(w.Warned("Decoder bit buffer under-run"));
    EXPECT_EQ(w.Frame(0)->PixelAt(1, 0), 2);
}

TEST(Frame, SubBlockLongerThanTheStream) {
    Bytes pixels(40, 2);
    Bytes data = PixelCodes(pixels);
    Bytes b = GifHeader(40, 1);
    b << Descriptor(0, 0, 40, 1) << Bytes{2, 255} << data;  // announces 255, holds fewer
    TWatchedImage w;
    w.Load(b);
    EXPECT_TRUE(w.Warned("Premature end of data"));
    EXPECT_EQ(w.Frame(0)->PixelAt(39, 0), 2);
}

TEST(Frame, CircularTableIsAnError) {
    TWatchedImage w;
    try {
        w.Load(OneFrame(Descriptor(0, 0, 4, 4) << ImageData(2, PackLZWCodes(2, {4, 0, 1, 2, 10, 9, 0, 9, 5}))));
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Circular decoder table entry");
    }
}

// Count pixels of 1, each followed by a clear code, then Tail (code size 2).
Bytes OnesThen(int Count, const std::vector<int>& Tail) {
    std::vector<int> codes{4};
    for (int i = 0; i < Count; ++i) codes.insert(codes.end(), {1, 4});
    codes.insert(codes.end(), Tail.begin(), Tail.end());
    return PackLZWCodes(2, codes);
}

TEST(Frame, WhatFollowsTheLastPixelCountsOnlyUpToTheNextIndex) {
    // Small frames are read whole with what follows them, large ones pixels first and then one
    // index more: both find the same. Clear, 0, 7, 0, 7 gives 0, 0 0, 0 and then a cycle.
    const std::vector<int> cycle{0, 7, 0, 7, 5};
    struct TCase {
        const char* name;
        int ones;  // pixels of 1 before the tail, counted from the frame's width
        std::vector<int> tail;
        bool terminated;
        int underruns;      // "Decoder bit buffer under-run" warnings
        bool circular;      // the load fails
        Bytes lastPixels;   // the frame's last four pixels
    };
    const TCase cases[] = {
        {"end code after the last pixel", 0, {5}, true, 0, false, {1, 1, 1, 1}},
        {"cycle just after the last pixel", -4, cycle, true, 0, true, {}},
        {"cycle after one more index", -3, cycle, true, 0, false, {1, 0, 0, 0}},
        // 4k or 4k + 1 codes of three bits: no padding bits at the end to read as a code.
        {"data ends right after the last pixel", -1, {1}, true, 1, false, {1, 1, 1, 1}},
        {"data ends three pixels early", -4, {1}, true, 2, false, {1, 0, 0, 0}},
        {"stream ends right after the last pixel", -1, {1}, false, 0, false, {1, 1, 1, 1}},
    };
    for (int width : {4, 300}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
            Bytes file = GifHeader(width, 1);
            file << Descriptor(0, 0, width, 1) << ImageData(2, OnesThen(width + c.ones, c.tail), 255, c.terminated);
            if (c.terminated) file << Bytes{0x3B};
            TWatchedImage w;
            if (c.circular) {
                EXPECT_THROW(w.Load(file), GIFException);
                continue;
            }
            w.Load(file);
            ASSERT_EQ(w.Image.Frames()->Count(), 1);
            const uint8_t* pixels = w.Frame(0)->PixelData();
            EXPECT_EQ(Bytes(pixels + width - 4, pixels + width), c.lastPixels);
            EXPECT_EQ(std::count(w.Warnings.begin(), w.Warnings.end(), "Decoder bit buffer under-run"), c.underruns);
        }
    }
}

TEST(Frame, HugeDescriptorIsRefusedWithoutAllocating) {
    // A ten-byte descriptor asking for 65535 x 65535 pixels (4 GB).
    TWatchedImage w;
    EXPECT_THROW(w.Load(OneFrame(Descriptor(0, 0, 65535, 65535) << ImageData(2, PixelCodes({1})))), EOutOfMemory);
    EXPECT_EQ(w.Image.Frames()->Count(), 0);
}

TEST(Frame, PixelsTheDataNeverReachesStayUntouched) {
    // A file of a few bytes declaring a frame of 32768 x 32767 pixels (1 GB) with three pixels
    // of data: loading it does not make the frame resident.
    const Bytes data = PixelCodes({1, 2, 3});
    TWatchedImage w;
    const uint64_t before = test::ResidentBytes();
    w.Load(OneFrame(Descriptor(0, 0, 32768, 32767) << ImageData(2, data), 1, 1));
    const uint64_t grown = test::ResidentBytes() - std::min(before, test::ResidentBytes());
    ASSERT_EQ(w.Image.Frames()->Count(), 1);
    TGIFSubImage* f = w.Frame(0);
    EXPECT_EQ(f->PixelAt(0, 0), 1);
    EXPECT_EQ(f->PixelAt(2, 0), 3);
    EXPECT_EQ(f->PixelAt(3, 0), 0);
    EXPECT_EQ(f->PixelAt(32767, 32766), 0);
    EXPECT_LT(grown, uint64_t(256) << 20);
}

TEST(Frame, UnknownExtensionLabelFailsTheImage) {
    TWatchedImage w;
    try {
        w.Load(OneFrame(Bytes{0x21, 0x02, 0} << Descriptor(0, 0, 1, 1) << ImageData(2, PixelCodes({1}))));
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Unknown extension type");
    }
}

TEST(Frame, Bounds) {
    TGIFImage image;
    std::vector<std::string> warnings;
    image.OnWarningMessage = [&](TObject*, uint8_t, const std::string& m) { warnings.push_back(m); };
    auto* f = new TGIFSubImage(&image);
    image.Frames()->Add(f);
    f->SetFrameBounds(10, 10, 20, 30);
    EXPECT_EQ(image.Width(), 30);
    EXPECT_EQ(image.Height(), 40);
    EXPECT_TRUE(warnings.empty());
    f->RowPixels(0)[0] = 9;
    f->SetWidth(25);  // a new, all-zero buffer
    EXPECT_EQ(f->PixelAt(0, 0), 0);
    EXPECT_EQ(f->PixelDataSize(), 25u * 30);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                  "Image exceeds Logical Screen size"}));
    EXPECT_EQ(image.Width(), 35);
    EXPECT_THROW(f->PixelAt(-1, 0), GIFException);
    EXPECT_THROW(f->PixelAt(25, 0), GIFException);
    EXPECT_THROW(f->RowPixels(30), GIFException);
    f->ClearFrame();
    EXPECT_EQ(f->Left(), 10);
    EXPECT_EQ(f->Top(), 10);
    EXPECT_TRUE(f->IsEmpty());
    try {
        f->RowPixels(0);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Invalid pixel coordinates");
    }
}

TEST(Frame, WritingFlagsAndSeparator) {
    // An interlaced frame with a local table is written non-interlaced; without one it stays.
    // The second descriptor starts with '-': after an extension the frame takes it as its
    // separator.
    Bytes pixels{0, 1, 2, 3, 3, 2, 1, 0};
    Bytes b = GifHeader(2, 4);
    b << Descriptor(0, 0, 2, 4, 0x40) << ImageData(2, PixelCodes(pixels)) << Gce(0, 0, 0)
      << Bytes{0x2D, 0, 0, 0, 0, 2, 0, 4, 0, 0xC1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}
      << ImageData(2, PixelCodes(pixels)) << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    ASSERT_EQ(w.Image.Frames()->Count(), 2);
    EXPECT_EQ(w.Frame(0)->PixelAt(0, 1), 3);  // row 1 is the fourth row of the data
    Bytes out = w.Save();
    TWatchedImage again;
    again.Load(out);
    ASSERT_EQ(again.Image.Frames()->Count(), 2);
    EXPECT_TRUE(again.Frame(0)->IsInterlaced());
    EXPECT_FALSE(again.Frame(1)->IsInterlaced());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Bytes(again.Frame(i)->PixelData(), again.Frame(i)->PixelData() + 8),
                  Bytes(w.Frame(i)->PixelData(), w.Frame(i)->PixelData() + 8));
    // The separator is written as ',' whatever was read.
    EXPECT_EQ(again.Frame(1)->Descriptor[0], 0x2C);
    EXPECT_EQ(again.Frame(0)->RequiredVersion(), gv87a);
}

}  // namespace
}  // namespace glim
