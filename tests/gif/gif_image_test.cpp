// The GIF graphic: loading and saving, logical screen, palette and registration.
#include "gif/gif_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "graphics/clipboard.h"
#include "graphics/picture.h"
#include "gif/palettes.h"
#include "gif_builder.h"
#include "../base/test_helpers.h"

namespace glim {
namespace {

// Checks the GIF graphic as a whole by feeding it files built in memory and comparing what it
// holds and writes back. Many tests load the two-frame file made here, often through
// TWatchedImage, which collects warnings; others build frames by hand or use frames large enough
// to meet a memory ceiling. The two-frame file has a 4 x 2 screen, four grey colours, a loop
// block, a control extension for the first frame and a comment ahead of the second, which is 2 x 1
// at (1, 1). Later expectations rely on these numbers.
Bytes TwoFrames() {
    Bytes b = GifHeader(4, 2);
    b << NSLoopBlock() << Gce(0x09, 10, 3) << Descriptor(0, 0, 4, 2) << ImageData(2, PixelCodes({0, 1, 2, 3, 3, 2, 1, 0}))
      << Bytes{0x21, 0xFE, 2, 'h', 'i', 0} << Descriptor(1, 1, 2, 1) << ImageData(2, PixelCodes({2, 1}))
      << Bytes{0x3B};
    return b;
}

TEST(GIFImage, NewImageIsEmpty) {
    TGIFImage image;
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.RequiredVersion(), gvNone);
    EXPECT_EQ(image.PaintOptions(), 0x068F);
    EXPECT_EQ(image.ShownFrame(), -1);
    EXPECT_EQ(image.BackdropColor(), clNone);
    EXPECT_EQ(image.AnimationRate(), 100);
    EXPECT_FALSE(image.ShouldDither());  // a true-colour display
    EXPECT_EQ(image.Palette(), 0u);
    TMemoryStream s;
    // FAIL returns from the test at once, so the size check below is reached only when saving
    // threw. With no frames there is no version to write, and the refusal has to come before the
    // first byte goes out.
    try {
        image.SaveToStream(s);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Unsupported GIF version");
    }
    EXPECT_EQ(s.Size(), 0);
}

TEST(GIFImage, LoadsFramesAndRoundTrips) {
    TWatchedImage w;
    w.Load(TwoFrames());
    ASSERT_EQ(w.Image.Frames()->Count(), 2);
    EXPECT_EQ(w.Image.RequiredVersion(), gv89a);
    EXPECT_EQ(w.Frame(1)->Left(), 1);
    EXPECT_EQ(w.Frame(1)->PixelAt(1, 0), 1);
    Bytes saved = w.Save();
    TWatchedImage again;
    again.Load(saved);
    // Two saves are compared, not a save with the hand-made input, because the encoder need not
    // choose the same codes: PixelCodes puts a clear code after each pixel.
    EXPECT_EQ(again.Save(), saved);
    EXPECT_EQ(Bytes(again.Frame(0)->PixelData(), again.Frame(0)->PixelData() + 8),
              (Bytes{0, 1, 2, 3, 3, 2, 1, 0}));
    EXPECT_TRUE(w.Warnings.empty());
}

TEST(GIFImage, ProgressAndPositionOnFailure) {
    Bytes good = TwoFrames();
    Bytes bad = good;
    bad.resize(bad.size() - 8);  // cut inside the second frame's descriptor
    bad[bad.size() - 1] = 0x2C;
    for (bool fail : {false, true}) {
        TWatchedImage w;
        std::vector<std::pair<TProgressStage, int>> stages;
        w.Image.OnProgress = [&](TObject*, TProgressStage st, uint8_t pct, bool, const TRect&, const std::string& m) {
            EXPECT_EQ(m, "Loading...");
            stages.push_back({st, pct});
        };
        Bytes prefix{9, 9, 9};
        Bytes data = prefix;
        // The failing input loses three more bytes on top of the eight, so it ends after the
        // second descriptor has begun and before it is complete.
        data << (fail ? Bytes(bad.begin() + 0, bad.end() - 3) : good);
        TMemoryStream s = StreamOf(data);
        // Loading starts behind three foreign bytes, so the failure check can tell a return to the
        // starting position from a return to 0.
        s.SetPosition(3);
        if (fail) {
            EXPECT_THROW(w.Image.LoadFromStream(s), GIFException);
            EXPECT_EQ(s.Position(), 3);
            EXPECT_EQ(w.Image.Frames()->Count(), 1);  // what was complete stays
        } else {
            w.Image.LoadFromStream(s);
        }
        ASSERT_GE(stages.size(), 2u);
        EXPECT_EQ(stages.front(), std::make_pair(psStarting, 0));
        // Both outcomes end with psEnding; the percentage tells them apart, 100 for a finished
        // load and 0 for one that threw.
        EXPECT_EQ(stages.back(), std::make_pair(psEnding, fail ? 0 : 100));
    }
}

TEST(GIFImage, ScreenGrowsToHoldTheFrames) {
    Bytes b = GifHeader(2, 2);
    b << Descriptor(3, 4, 2, 2) << ImageData(2, PixelCodes({1, 1, 1, 1})) << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    EXPECT_EQ(w.Image.Width(), 5);
    EXPECT_EQ(w.Image.Height(), 6);

    // Past 65535 the screen is clamped with a warning.
    Bytes far = GifHeader(2, 2);
    // 65000 + 1000 = 66000, past what a 16-bit width can hold. The data covers one pixel of the
    // thousand, and the load still has to finish.
    far << Descriptor(65000, 0, 1000, 1) << ImageData(2, PixelCodes({1})) << Bytes{0x3B};
    TWatchedImage c;
    c.Load(far);
    EXPECT_EQ(c.Image.Width(), 65535);
    EXPECT_TRUE(c.Warned("Image exceeds Logical Screen size"));
}

TEST(GIFImage, SetWidthAndHeight) {
    TWatchedImage w;
    w.Load(TwoFrames());
    int changes = 0;
    w.Image.OnChange = [&](TObject*) { ++changes; };
    try {
        // The first frame reaches x = 4 and y = 2, so a width of 3 or a height of 1 would cut it
        // off.
        w.Image.SetWidth(3);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Image width too small for contained frames");
    }
    EXPECT_THROW(w.Image.SetHeight(1), GIFException);
    w.Image.SetWidth(4);
    EXPECT_EQ(changes, 0);
    w.Image.SetWidth(100);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(w.Image.Width(), 100);
    for (int bad : {-1, 65536, 1 << 20}) {
        EXPECT_THROW(w.Image.SetWidth(bad), GIFException);
        EXPECT_THROW(w.Image.SetHeight(bad), GIFException);
    }
    EXPECT_EQ(w.Image.Width(), 100);
}

TEST(GIFImage, EqualsOnlyItself) {
    TWatchedImage a, b;
    a.Load(TwoFrames());
    b.Load(TwoFrames());
    EXPECT_TRUE(a.Image.Equals(&a.Image));
    EXPECT_FALSE(a.Image.Equals(&b.Image));
}

TEST(GIFImage, Palettes) {
    // From the global table, cached.
    TWatchedImage w;
    w.Load(TwoFrames());
    HPALETTE p = w.Image.Palette();
    ASSERT_NE(p, 0u);
    EXPECT_EQ(w.Image.Palette(), p);
    PALETTEENTRY e[4];
    EXPECT_EQ(GetPaletteEntries(p, 0, 4, e), 4u);
    EXPECT_EQ(e[3].peRed, 3);

    // Dithered: the web palette.
    w.Image.SetPaintOptions(poDither);
    // The palette made above came from the global table; it is dropped before asking again, so the
    // answer has to follow the new option. With no buffer and a count of 0, GetPaletteEntries
    // returns the number of entries, 6 x 6 x 6 = 216.
    w.Image.SetPalette(0);
    EXPECT_EQ(GetPaletteEntries(w.Image.Palette(), 0, 0, nullptr), 216u);

    // No colours at all: an error, not a loop.
    Bytes b = GifHeader(1, 1, 0);
    b << Descriptor(0, 0, 1, 1) << ImageData(2, PixelCodes({0})) << Bytes{0x3B};
    TWatchedImage none;
    none.Load(b);
    try {
        none.Image.Palette();
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "No global or local color table defined");
    }
}

TEST(GIFImage, PaletteFromTwoThreadsAtOnce) {
    // Frame 0's own table: the image asks the frame, which caches under the image's lock.
    Bytes b = GifHeader(1, 1, 0);
    // 0x81 is the local table flag with size bits 1, so 2 << 1 = 4 colours follow, the twelve
    // bytes 1 to 12.
    b << Descriptor(0, 0, 1, 1, 0x81) << Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12} << ImageData(2, PixelCodes({0}))
      << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    std::atomic<int> failures{0};
    // An exception that left the thread's function would end the process, so it is caught and
    // counted. The counter is atomic because both threads add to it.
    auto ask = [&] {
        for (int i = 0; i < 2000; ++i) {
            try {
                if (w.Image.Palette() == 0) ++failures;
            } catch (const GIFException&) {
                ++failures;
            }
        }
    };
    std::thread other(ask);
    ask();
    other.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(GIFImage, WebSafePalette) {
    HPALETTE p = CreateWebSafePalette();
    PALETTEENTRY e[216];
    ASSERT_EQ(GetPaletteEntries(p, 0, 216, e), 216u);
    // The entries sit at 36 r + 6 g + b, with levels 0 to 5 in steps of 51: index 5 is full blue,
    // 36 is red 51, and 215 = 180 + 30 + 5 is white.
    EXPECT_EQ((std::vector<int>{e[0].peRed, e[0].peGreen, e[0].peBlue}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ((std::vector<int>{e[5].peRed, e[5].peGreen, e[5].peBlue}), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ((std::vector<int>{e[36].peRed, e[36].peGreen, e[36].peBlue}), (std::vector<int>{51, 0, 0}));
    EXPECT_EQ((std::vector<int>{e[215].peRed, e[215].peGreen, e[215].peBlue}), (std::vector<int>{255, 255, 255}));
    for (auto& x : e) EXPECT_EQ(x.peFlags, 0);
    DeleteObject(p);
}

// The image data of a blank frame of Pixels pixels: each code one pixel longer than the last.
Bytes BlankFrameData(int Pixels) {
    // With code size 2, code 4 clears the table, 5 ends the data and 6 is the first free entry.
    // The root code 0 covers the first pixel.
    std::vector<int> codes{4, 0};
    int next = 6;
    // Each pushed code is the entry that it defines itself, the previous run plus one pixel. For 6
    // pixels, 0 covers 1, 6 covers 2 and 7 covers 3, then the loop stops. For 1000 x 1000 the run
    // lengths add up to 1000405, and the last code, 1418, stays below the limit of 4096.
    for (int covered = 1, length = 2; covered < Pixels; covered += length++) codes.push_back(next++);
    codes.push_back(5);
    return ImageData(2, PackLZWCodes(2, codes));
}

TEST(GIFImage, FramesTogetherStayWithinThePictureCeiling) {
    // Under a 4 MiB ceiling, 1000 x 1000 frames of a few kilobytes each: four fit, the fifth
    // does not, as an oversized frame would not.
    test::PictureCeiling ceiling(uint64_t(4) << 20);
    auto file = [](int frames) {
        Bytes b = GifHeader(1000, 1000);
        const Bytes data = BlankFrameData(1000 * 1000);
        for (int i = 0; i < frames; ++i) b << Descriptor(0, 0, 1000, 1000) << data;
        return b << Bytes{0x3B};
    };
    const Bytes many = file(50);
    ASSERT_LT(many.size(), 100000u);
    TWatchedImage w;
    EXPECT_THROW(w.Load(many), EOutOfMemory);
    // 4 MiB is 4194304 bytes: four frames of a million bytes fit, and the fifth would make
    // 5000000. The four complete frames stay after the throw.
    EXPECT_EQ(w.Image.FramePixelBytes(), 4000000u);
    // Clearing gives the budget back: the next load has all of it.
    w.Load(file(4));
    ASSERT_EQ(w.Image.Frames()->Count(), 4);
    EXPECT_EQ(w.Frame(3)->PixelAt(999, 999), 0);
    // Frames made by hand count too; a frame that does not fit is left without pixels.
    auto* extra = new TGIFSubImage(&w.Image);
    w.Image.Frames()->Add(extra);
    EXPECT_THROW(extra->SetFrameBounds(0, 0, 1000, 1000), EOutOfMemory);
    EXPECT_EQ(extra->PixelDataSize(), 0u);
    // A frame that leaves gives its share back.
    delete w.Frame(0);
    // The failed frame kept its bounds, so it can ask for its pixels again once the deleted frame
    // has freed a million bytes.
    extra->RequirePixels();
    EXPECT_EQ(w.Image.FramePixelBytes(), 4000000u);
    w.Image.Clear();
    EXPECT_EQ(w.Image.FramePixelBytes(), 0u);
}

TEST(GIFImage, ClearingManyFrames) {
    TGIFImage image;
    // A deleted frame takes itself out of its list, so clearing by a search through the list for
    // each frame could cost about 200 million steps here.
    for (int i = 0; i < 20000; ++i) image.Frames()->Add(new TGIFSubImage(&image));
    image.Clear();
    EXPECT_TRUE(image.Empty());
}

TEST(GIFImage, RegisteredWithThePicture) {
    RegisterGIFFormat();
    RegisterGIFFormat();  // idempotent
    TGraphicClass cls;
    ASSERT_TRUE(TPicture::FindFileFormat(".GIF", cls));
    EXPECT_EQ(cls.ClassName, "TGIFImage");
    int gifs = 0;
    for (const auto& f : TPicture::FileFormats()) gifs += f.Extension == "gif";
    EXPECT_EQ(gifs, 1);
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(GIFClipboardFormat));
    // The format is the registered one of its name, so other programs find it by the name.
    EXPECT_EQ(GIFClipboardFormat, RegisterClipboardFormat("GIF Image"));
    EXPECT_FALSE(PaletteDisplay);

    const std::string path = ::testing::TempDir() + "/glimmora_two_frames.GIF";
    TMemoryStream s = StreamOf(TwoFrames());
    s.SaveToFile(path);
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(dynamic_cast<TGIFImage*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Height(), 2);
    UnregisterGIFFormat();
    EXPECT_FALSE(TPicture::FindFileFormat("gif", cls));
}

TEST(GIFImage, AFrameSavedToAFileLoadsBackFromIt) {
    TGIFImage image;
    TMemoryStream s = StreamOf(TwoFrames());
    image.LoadFromStream(s);
    TGIFSubImage* frame = image.Frames()->FrameAt(0);
    const std::string path = ::testing::TempDir() + "/glimmora_frame_file.gif";
    frame->SaveToFile(path);

    TGIFImage other;
    auto* copy = new TGIFSubImage(&other);
    other.Frames()->Add(copy);
    copy->LoadFromFile(path);
    EXPECT_EQ(copy->FrameRect(), frame->FrameRect());
    EXPECT_EQ(Bytes(copy->PixelData(), copy->PixelData() + copy->PixelDataSize()),
              Bytes(frame->PixelData(), frame->PixelData() + frame->PixelDataSize()));
    ASSERT_EQ(copy->ExtensionBlocks()->Count(), 2);
    ASSERT_NE(copy->ControlExtension, nullptr);
    EXPECT_EQ(copy->ControlExtension->DelayTime(), 10);
    std::remove(path.c_str());
    EXPECT_THROW(copy->LoadFromFile(path), EFOpenError);
}

TEST(GIFImage, AFrameSaveThatFailsLeavesTheOldFile) {
    TGIFImage image;
    TMemoryStream s = StreamOf(TwoFrames());
    image.LoadFromStream(s);
    TGIFSubImage* frame = image.Frames()->FrameAt(0);
    ASSERT_GT(frame->PixelDataSize(), 0u);
    frame->PixelData()[frame->PixelDataSize() - 1] = 255;  // past every colour table of the file

    const std::string path = ::testing::TempDir() + "/glimmora_frame_save.gif";
    // The old content makes a partial write visible: the bad index is in the last pixel, so a save
    // that wrote straight to the file could have changed it before failing.
    WriteFileAtomically(path, "old", 3);
    EXPECT_THROW(frame->SaveToFile(path), GIFException);
    EXPECT_EQ(ReadWholeFile(path), std::vector<uint8_t>({'o', 'l', 'd'}));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace glim
