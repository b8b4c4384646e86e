// Frame rendering: the bitmap and the mask of a frame, progress, cancelling, and rendering from
// two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "gif/frame_render.h"
#include "gif/sub_image.h"
#include "frame_fixture.h"

namespace glim {
namespace {

// The pixel of a monochrome bitmap: true for a set bit.
bool MaskBit(HBITMAP Mask, int X, int Y) {
    // GetPixel on a monochrome bitmap gives white, 0xFFFFFF, for a set bit. A point outside the
    // bitmap gives CLR_INVALID, 0xFFFFFFFF, which differs from white and so reads as false.
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, Mask);
    const bool set = GetPixel(dc, X, Y) == 0xFFFFFF;
    // A bitmap can be selected into only one DC at a time and cannot be deleted while selected, so
    // the mask is taken out before the DC goes.
    SelectObject(dc, old);
    DeleteDC(dc);
    return set;
}

// The frame is 100 rows high, so the percentage equals the row number: reports come at rows 0, 32,
// 64 and 96, between one start and one end.
TEST(FrameRender, ProgressEveryThirtyTwoRows) {
    TGIFImage image;
    StartImage(image, 1, 100);
    TGIFSubImage* frame = AddFilledFrame(image, 0, 0, 1, 100, 1);
    TProgressLog log(image);
    ASSERT_NE(frame->RenderBitmap(), nullptr);
    EXPECT_EQ(log.Steps, (std::vector<TProgressStep>{{psStarting, 0},
                                                      {psRunning, 0},
                                                      {psRunning, 32},
                                                      {psRunning, 64},
                                                      {psRunning, 96},
                                                      {psEnding, 100}}));
    // Messages and Senders run parallel to Steps, one entry for each report, so one index serves
    // the three lists.
    for (size_t i = 0; i < log.Steps.size(); ++i) {
        EXPECT_EQ(log.Messages[i], "Rendering...");
        EXPECT_EQ(log.Senders[i], frame);
    }
    // Rendered once: asking again reports nothing.
    frame->RenderBitmap();
    EXPECT_EQ(log.Steps.size(), 6u);
}

TEST(FrameRender, BitmapHoldsTheIndicesOverTheFramePalette) {
    TGIFImage image;
    StartImage(image, 3, 2);
    // The indices run row by row from the top: row 0 is 0, 1, 2 and row 1 is 3, 2, 1. Index 3 is
    // therefore at x 0, y 1 and index 2 at x 2, y 0, the two points whose colours are checked
    // below.
    TGIFSubImage* frame = AddTestFrame(image, 0, 0, 3, 2, {0, 1, 2, 3, 2, 1});
    TBitmap* bitmap = frame->RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap->Width(), 3);
    EXPECT_EQ(bitmap->Height(), 2);
    EXPECT_EQ(bitmap->ScanLine(0)[1], 1);
    EXPECT_EQ(bitmap->ScanLine(1)[0], 3);
    EXPECT_EQ(ColorAt(*bitmap, 0, 1), RGB(0, 0, 255));
    EXPECT_EQ(ColorAt(*bitmap, 2, 0), RGB(0, 255, 0));
}

// Bit x of a row is 0x80 >> (x % 8) in byte x / 8. For width 10, x = 9 falls in byte 1 as 0x40;
// for width 17, x = 16 falls in byte 2 as 0x80, and byte 3 only fills up the word.
TEST(FrameRender, MaskLayout) {
    // Rows of whole 16-bit words, most significant bit first; bits past the width stay 0.
    struct Case {
        int width, height;
        std::vector<std::pair<int, int>> transparent;
        std::vector<std::vector<uint8_t>> rows;
    } cases[] = {
        {10, 2, {{9, 1}}, {{0x00, 0x00}, {0x00, 0x40}}},
        {17, 1, {{16, 0}}, {{0x00, 0x00, 0x80, 0x00}}},
        {16, 1, {{0, 0}, {15, 0}}, {{0x80, 0x01}}},
        {1, 3, {{0, 2}}, {{0x00, 0x00}, {0x00, 0x00}, {0x80, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Value 1 stands for an opaque pixel; the listed points then get 3, the index passed as
        // transparent both to MarkRow and to the frame.
        std::vector<uint8_t> pixels(size_t(c.width) * c.height, 1);
        for (auto [x, y] : c.transparent) pixels[size_t(y) * c.width + x] = 3;
        TFrameMask mask(c.width, c.height);
        for (int y = 0; y < c.height; ++y) mask.MarkRow(y, pixels.data() + size_t(y) * c.width, 3);
        // The row size is the width rounded up to 16 bits: 1, 10 and 16 pixels take 2 bytes, 17
        // take 4.
        ASSERT_EQ(mask.RowBytes(), int(c.rows[0].size()));
        std::vector<uint8_t> all;
        // Bits() is one unbroken buffer with the top row first, so the expected rows are joined
        // before comparing.
        for (const auto& r : c.rows) all.insert(all.end(), r.begin(), r.end());
        EXPECT_EQ(mask.Bits(), all);
        EXPECT_TRUE(mask.AnyTransparent());

        // The frame's own mask has the same pixels.
        TGIFImage image;
        StartImage(image, c.width, c.height);
        TGIFSubImage* frame = AddTestFrame(image, 0, 0, c.width, c.height, pixels, 3);
        ASSERT_TRUE(frame->EnsureMask());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(MaskBit(frame->TransparencyMask(), x, y), pixels[size_t(y) * c.width + x] == 3) << x << "," << y;
    }
}

TEST(FrameRender, WhenAMaskIsMade) {
    struct Case {
        const char* name;
        // Passed on as the frame's transparent index.
        int transparent;     // -1: no transparency
        uint8_t pixelValue;  // every pixel
        bool mask;
        int renders;         // renderings the first EnsureMask starts
    } cases[] = {
        {"not transparent", -1, 3, false, 0},
        {"no pixel has the transparent index", 2, 3, false, 1},
        {"every pixel transparent", 3, 3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        StartImage(image, 4, 3);
        TGIFSubImage* frame = AddFilledFrame(image, 0, 0, 4, 3, c.pixelValue, c.transparent);
        TProgressLog log(image);
        EXPECT_EQ(frame->EnsureMask(), c.mask);
        // A frame without transparency is settled without reading its pixels. With a transparent
        // index, only a rendering can tell whether some pixel uses it, so one is started even when
        // the answer turns out to be no.
        EXPECT_EQ(log.Starts(), c.renders);
        EXPECT_EQ(frame->TransparencyMask() != 0, c.mask);
        // A missing mask handle does not mean the question is open: with index 2 over pixels of 3
        // there is no handle, yet nothing is pending. Without transparency the pending flag stays
        // set, although EnsureMask answers false.
        EXPECT_EQ(frame->MaskPending(), c.transparent < 0);
        // Decided once: neither asking again nor dropping the bitmap renders for the mask.
        EXPECT_EQ(frame->EnsureMask(), c.mask);
        // Dropping the bitmap must leave the mask, and the finding that none is needed, in place;
        // otherwise the next EnsureMask would start another rendering and raise the count.
        frame->ReleaseBitmap();
        EXPECT_EQ(frame->EnsureMask(), c.mask);
        EXPECT_EQ(log.Starts(), c.renders);
    }
}

TEST(FrameRender, LargeFramesStartTheirBitmapAtOneBit) {
    // The limit lies between 500000 pixels, which do not start at one bit, and 501000, which do.
    EXPECT_EQ(NewFrameBitmap(1000, 501)->PixelFormat(), pf1bit);
    EXPECT_NE(NewFrameBitmap(1000, 500)->PixelFormat(), pf1bit);
    // 65535 x 65535 is 4294836225, which would wrap to -131071 in a signed 32-bit product and fall
    // below the limit.
    EXPECT_EQ(NewFrameBitmap(65535, 65535)->PixelFormat(), pf1bit);
}

TEST(FrameRender, CancelledRenderingKeepsNothing) {
    // EAbort from the progress handler at each stage: no bitmap, no mask, and the mask still to
    // be made, so a later rendering makes it.
    struct Case {
        const char* name;
        TProgressStage stage;
        // A cancel at the start is the last report. A cancel while running is still followed by an
        // end report, at 0 percent because no later row was reported. Four rows are fewer than 32,
        // so there is just one running report.
        std::vector<TProgressStep> steps;
    } cases[] = {
        {"at the start", psStarting, {{psStarting, 0}}},
        {"while running", psRunning, {{psStarting, 0}, {psRunning, 0}, {psEnding, 0}}},
        {"at the end", psEnding, {{psStarting, 0}, {psRunning, 0}, {psEnding, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the image exists and again after the inner block has destroyed it, so a
        // GDI object left behind by the cancelled or the repeated rendering shows as a difference.
        const size_t handles = GdiObjectCount();
        {
            TGIFImage image;
            StartImage(image, 4, 4);
            TGIFSubImage* frame = AddTestFrame(image, 0, 0, 4, 4, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 3, 3, 3, 3}, 3);
            TProgressLog log(image);
            log.Abort = [&](const TProgressStep& s) {
                if (s.Stage == c.stage) throw EAbort("Operation aborted");
            };
            // EAbort is absorbed by RenderBitmap and becomes a null result; other exceptions reach
            // the caller, as the next test shows.
            EXPECT_EQ(frame->RenderBitmap(), nullptr);
            EXPECT_EQ(log.Steps, c.steps);
            EXPECT_FALSE(frame->HasRenderedBitmap());
            EXPECT_EQ(frame->TransparencyMask(), 0u);
            EXPECT_TRUE(frame->MaskPending());
            // The handler would cancel the second attempt too, so it is removed before EnsureMask
            // renders again.
            log.Abort = nullptr;
            EXPECT_TRUE(frame->EnsureMask());
            EXPECT_TRUE(MaskBit(frame->TransparencyMask(), 3, 3));
            EXPECT_FALSE(MaskBit(frame->TransparencyMask(), 0, 0));
        }
        EXPECT_EQ(GdiObjectCount(), handles);
    }
}

TEST(FrameRender, FailingRenderingPassesItsErrorAndLeaksNothing) {
    const size_t handles = GdiObjectCount();
    {
        TGIFImage image;
        StartImage(image, 2, 40);
        TGIFSubImage* frame = AddFilledFrame(image, 0, 0, 2, 40, 3, 3);
        TProgressLog log(image);
        // With 40 rows the second running report comes at row 32, which is 80 percent. The error
        // is thrown there, when part of the frame has already been rendered.
        log.Abort = [](const TProgressStep& s) {
            if (s.Stage == psRunning && s.Percent > 0) throw EOutOfResources("injected");
        };
        EXPECT_THROW(frame->RenderBitmap(), EOutOfResources);
        // The end is reported even when rendering fails, and with 0 percent rather than the 80 it
        // had reached.
        EXPECT_EQ(log.Steps.back(), (TProgressStep{psEnding, 0}));
        EXPECT_FALSE(frame->HasRenderedBitmap());
        EXPECT_TRUE(frame->MaskPending());
        log.Abort = nullptr;
        EXPECT_TRUE(frame->EnsureMask());
    }
    EXPECT_EQ(GdiObjectCount(), handles);
}

TEST(FrameRender, PaletteChangeKeepsTheMask) {
    TGIFImage image;
    StartImage(image, 2, 2);
    TGIFSubImage* frame = AddTestFrame(image, 0, 0, 2, 2, {3, 1, 1, 1}, 3);
    ASSERT_TRUE(frame->EnsureMask());
    const HBITMAP mask = frame->TransparencyMask();
    LOGPALETTE lp;
    lp.palNumEntries = 4;
    lp.palPalEntry[1] = PALETTEENTRY{9, 8, 7, 0};
    frame->SetFramePalette(CreatePalette(&lp));
    EXPECT_FALSE(frame->HasRenderedBitmap());
    // Attached only now, so that the rendering started by EnsureMask above is not counted.
    TProgressLog log(image);
    TBitmap* bitmap = frame->RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(log.Starts(), 1);
    EXPECT_EQ(ColorAt(*bitmap, 1, 0), RGB(9, 8, 7));
    // The mask depends on the pixel indices and the transparent index, not on colours, so the same
    // handle must survive the new palette and the second rendering.
    EXPECT_EQ(frame->TransparencyMask(), mask);
    EXPECT_TRUE(frame->EnsureMask());
}

TEST(FrameRender, IndicesBeyondTheTableAreBlack) {
    // Two colours in the table, values 2 and 255 in the data.
    TGIFImage image;
    StartImage(image, 3, 1, {RGB(200, 100, 50), RGB(10, 20, 30)});
    // Index 1 is the last one in the table, 2 the first past it and 255 the largest a byte can
    // hold.
    TGIFSubImage* frame = AddTestFrame(image, 0, 0, 3, 1, {1, 2, 255});
    TBitmap* bitmap = frame->RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(ColorAt(*bitmap, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(ColorAt(*bitmap, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(ColorAt(*bitmap, 2, 0), RGB(0, 0, 0));
}

TEST(FrameRender, FrameWithoutAnyColourTableIsBlack) {
    TGIFImage image;
    StartImage(image, 2, 2, {});
    TGIFSubImage* frame = AddTestFrame(image, 0, 0, 2, 2, {0, 1, 5, 200});
    TBitmap* bitmap = frame->RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(ColorAt(*bitmap, x, y), RGB(0, 0, 0));
}

TEST(FrameRender, EmptyFrameGivesNoBitmap) {
    TGIFImage image;
    StartImage(image, 2, 2);
    // Built directly instead of through the fixture, so the frame has neither a size nor pixels.
    // RenderBitmap then returns null before it reports even a start.
    auto* frame = new TGIFSubImage(&image);
    image.Frames()->Add(frame);
    TProgressLog log(image);
    EXPECT_EQ(frame->RenderBitmap(), nullptr);
    EXPECT_TRUE(log.Steps.empty());
}

// Dithered rendering: poDither without poAutoDither, whatever the display.
void Dithered(TGIFImage& Image) { Image.SetPaintOptions(TGIFPaintOptions((DefaultPaintOptions | poDither) & ~poAutoDither)); }

TEST(FrameRenderDithered, CubeColoursMapToTheirOwnEntries) {
    TGIFImage image;
    Dithered(image);
    StartImage(image, 3, 2, {RGB(0, 0, 0), RGB(255, 255, 255), RGB(51, 102, 153), RGB(255, 0, 0)});
    TGIFSubImage* frame = AddTestFrame(image, 0, 0, 3, 2, {0, 1, 2, 3, 2, 1});
    TBitmap* bitmap = frame->RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
    // The cube has six levels per channel, 51 apart, and its index is 36 * red + 6 * green + blue.
    // RGB(51, 102, 153) has levels 1, 2 and 3, giving 51. These colours lie exactly on the cube,
    // so no error spreads to their neighbours.
    const uint8_t expected[2][3] = {{0, 215, 1 * 36 + 2 * 6 + 3}, {5 * 36, 1 * 36 + 2 * 6 + 3, 215}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap->ScanLine(y)[x], expected[y][x]) << x << "," << y;
    EXPECT_EQ(ColorAt(*bitmap, 2, 0), RGB(51, 102, 153));
}

TEST(FrameRenderDithered, TransparentPixelsTakeTheCubeEntryOfTheTransparentColour) {
    // The entry is the cube's own index of the colour (0 .. 215): black is 0 and white 215, not
    // the 1 and 216 of a formula one off the cube. A transparent index past the table is black.
    struct Case {
        const char* name;
        TColor transparentColor;
        int transparentIndex;
        // Between levels the choice is not simply the nearest: 30, 200 and 101 are expected at
        // levels 0, 3 and 2, which makes entry 20, although 200 is closer to level 4 (204).
        uint8_t fill;
    } cases[] = {
        {"black", RGB(0, 0, 0), 2, 0},
        {"white", RGB(255, 255, 255), 2, 215},
        {"between levels", RGB(30, 200, 101), 2, 0 * 36 + 3 * 6 + 2},
        {"index past the table", RGB(255, 255, 255), 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        Dithered(image);
        StartImage(image, 3, 2, {RGB(255, 0, 0), RGB(0, 0, 255), c.transparentColor, RGB(0, 255, 0)});
        const uint8_t t = uint8_t(c.transparentIndex);
        TGIFSubImage* frame = AddTestFrame(image, 0, 0, 3, 2, {0, t, 1, t, 3, t}, 2);
        // Byte 4 of the control block holds the transparent index. It is overwritten here to reach
        // index 7, past the four colours, and before EnsureMask, because the mask is decided only
        // once.
        frame->ControlExtension->Block[4] = t;
        ASSERT_TRUE(frame->EnsureMask());
        TBitmap* bitmap = frame->RenderBitmap();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->ScanLine(0)[1], c.fill);
        EXPECT_EQ(bitmap->ScanLine(1)[0], c.fill);
        EXPECT_EQ(bitmap->ScanLine(1)[2], c.fill);
        // The opaque neighbours keep their exact entries, red 180, blue 5 and green 30, so the
        // filled pixels pass no error of their own to them.
        EXPECT_EQ(bitmap->ScanLine(0)[0], 5 * 36);
        EXPECT_EQ(bitmap->ScanLine(0)[2], 5);
        EXPECT_EQ(bitmap->ScanLine(1)[1], 5 * 6);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(MaskBit(frame->TransparencyMask(), x, y), (x + y) % 2 == 1);
    }
}

TEST(FrameRenderDithered, SkippedPixelsPassTheirErrorOn) {
    // A transparent pixel between two greys off the cube: the second grey takes the error the
    // first one left, as if they were neighbours.
    const TColor grey = RGB(120, 120, 120), other = RGB(70, 70, 70);
    auto render = [&](const std::vector<uint8_t>& pixels) {
        auto image = std::make_unique<TGIFImage>();
        Dithered(*image);
        StartImage(*image, int(pixels.size()), 1, {grey, other, RGB(255, 255, 255), RGB(0, 0, 0)});
        TGIFSubImage* frame = AddTestFrame(*image, 0, 0, int(pixels.size()), 1, pixels, 2);
        std::vector<uint8_t> row(pixels.size());
        // ScanLine points into the bitmap of an image that ends with this call, so the row is
        // copied out before returning.
        std::memcpy(row.data(), frame->RenderBitmap()->ScanLine(0), row.size());
        return row;
    };
    const std::vector<uint8_t> skipped = render({0, 2, 1}), together = render({0, 1});
    EXPECT_EQ(skipped[0], together[0]);
    EXPECT_EQ(skipped[2], together[1]);
}

TEST(FrameRenderDithered, ValuesPastTheTableAreBlack) {
    TGIFImage image;
    Dithered(image);
    // Both table entries are white, so a 0 for value 200 can come only from the handling of values
    // past the table.
    StartImage(image, 2, 1, {RGB(255, 255, 255), RGB(255, 255, 255)});
    TGIFSubImage* frame = AddTestFrame(image, 0, 0, 2, 1, {200, 1});
    TBitmap* bitmap = frame->RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->ScanLine(0)[0], 0);
    EXPECT_EQ(bitmap->ScanLine(0)[1], 215);
}

TEST(FrameRender, TwoThreadsRenderingOneFrameStoreOneBitmap) {
    const size_t handles = GdiObjectCount();
    // The outcome depends on how the threads interleave, so the race is run many times.
    for (int round = 0; round < 20; ++round) {
        TGIFImage image;
        StartImage(image, 64, 64);
        std::vector<uint8_t> pixels(64 * 64);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 4);
        TGIFSubImage* frame = AddTestFrame(image, 0, 0, 64, 64, pixels, 2);
        TProgressLog log(image);
        int changes = 0;
        // Runs on the main thread only, as the check inside requires, so the plain counter needs
        // no lock.
        image.OnChange = [&](TObject*) {
            EXPECT_TRUE(IsMainThread());
            ++changes;
        };
        // The palette change that asks rendering for a change notification.
        image.SetPaletteModified(true);
        std::atomic<int> ready{0}, done{0};
        TBitmap* got[2] = {nullptr, nullptr};
        bool masked[2] = {false, false};
        auto render = [&](int i) {
            // Each thread waits until both have arrived, so that they enter EnsureMask as close
            // together as possible.
            ++ready;
            while (ready < 2) std::this_thread::yield();
            masked[i] = frame->EnsureMask();
            got[i] = frame->RenderBitmap();
            ++done;
        };
        // This thread must serve the notifications until both threads are done. Joining first
        // would leave nobody to run them, so the joins come after the loop.
        std::thread a(render, 0), b(render, 1);
        // Their notifications come to this thread.
        while (done < 2) CheckSynchronize(1);
        a.join();
        b.join();
        ASSERT_NE(got[0], nullptr);
        // Whichever thread finishes first, both must get the one stored bitmap; a pointer to a
        // second copy would differ here.
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(got[0], frame->RenderedBitmap());
        EXPECT_TRUE(masked[0]);
        EXPECT_TRUE(masked[1]);
        EXPECT_FALSE(log.OffMainThread);
        EXPECT_GE(changes, 1);
    }
    // Each round's image is gone by now, so a duplicate bitmap or mask that the slower thread
    // failed to free would add to the count.
    EXPECT_EQ(GdiObjectCount(), handles);
}

}  // namespace
}  // namespace glim
