// Frame drawing: where a frame lands, tiles, and the two ways of the masked transfer.
#include <gtest/gtest.h>

#include "gif/frame_draw.h"
#include "gif/sub_image.h"
#include "frame_fixture.h"

namespace glim {
namespace {

// Each edge is scaled by destination size over screen size and then moved by the destination's
// corner. In the third case x grows by 300 / 100 and y by 100 / 50, so (10, 10, 60, 30) becomes
// (30, 20, 180, 60). In the 3 x 3 case, scaling the width instead of the far edge would end at 33
// + 33 = 66, not 67, and could open gaps between neighbouring frames.
TEST(FrameDraw, MapFrameRect) {
    struct Case {
        const char* name;
        int screenW, screenH;
        TRect frame;  // left, top, right, bottom on the screen
        TRect dest;
        TRect expected;
    } cases[] = {
        {"whole screen", 100, 100, {0, 0, 100, 100}, {7, 9, 57, 209}, {7, 9, 57, 209}},
        {"offset frame, twice the size", 100, 100, {10, 20, 60, 60}, {0, 0, 200, 200}, {20, 40, 120, 120}},
        {"each axis on its own", 100, 50, {10, 10, 60, 30}, {0, 0, 300, 100}, {30, 20, 180, 60}},
        // Far edges are scaled themselves: 1/3 and 2/3 of 100 round to 33 and 67.
        {"far edge scaled", 3, 3, {1, 1, 2, 2}, {0, 0, 100, 100}, {33, 33, 67, 67}},
        {"moved destination", 10, 10, {5, 0, 10, 10}, {100, 200, 110, 210}, {105, 200, 110, 210}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        StartImage(image, c.screenW, c.screenH);
        TGIFSubImage* frame = AddFilledFrame(image, c.frame.Left, c.frame.Top, c.frame.Width(), c.frame.Height(), 1);
        EXPECT_EQ(frame->MapFrameRect(c.dest), c.expected);
    }
}

TEST(FrameDraw, TileWalk) {
    std::vector<TRect> tiles;
    // The first tile is at (5, 5), each tile is 30 x 30 and the period is 40 x 40. Starts are 5,
    // 45 and 85, since 125 lies past 100. The last tile runs on to 115: tiles are not clipped to
    // the rectangle.
    WalkTiles(Rect(0, 0, 100, 100), 5, 5, 30, 30, 40, 40, [&](const TRect& t) { tiles.push_back(t); });
    std::vector<TRect> expected;
    // The vectors are compared in order, so this also fixes the walk to go down each column before
    // moving right.
    for (int x : {5, 45, 85})
        for (int y : {5, 45, 85}) expected.push_back(Bounds(x, y, 30, 30));
    EXPECT_EQ(tiles, expected);
    // No period: no tile, and no endless walk.
    tiles.clear();
    // A zero period on one axis is enough to stop the walk, hence a call for each axis.
    WalkTiles(Rect(0, 0, 100, 100), 0, 0, 30, 30, 0, 40, [&](const TRect& t) { tiles.push_back(t); });
    WalkTiles(Rect(0, 0, 100, 100), 0, 0, 30, 30, 40, 0, [&](const TRect& t) { tiles.push_back(t); });
    EXPECT_TRUE(tiles.empty());
}

// A 30 x 30 frame at (5, 5) of a 40 x 40 screen, tiled over (0, 0, 100, 100) of a 120 x 120 canvas.
TEST(FrameDraw, TilesKeepTheFrameSizeAndReachPastTheRectangle) {
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        TGIFImage image;
        StartImage(image, 40, 40);
        std::vector<uint8_t> pixels(30 * 30, 1);
        pixels[0] = 3;  // the top left pixel of every tile is transparent
        TGIFSubImage* frame = AddTestFrame(image, 5, 5, 30, 30, pixels, 3);
        auto canvas = TestCanvas(120, 120);
        // With tiling on, the rectangle does not scale the frame. The 40 x 40 screen is the
        // period, so tiles start at 5, 45 and 85 as in TileWalk.
        frame->Draw(canvas->Canvas(), Rect(0, 0, 100, 100), transparent, true);
        for (int x : {5, 45, 85})
            for (int y : {5, 45, 85}) {
                EXPECT_EQ(ColorAt(*canvas, x + 1, y), RGB(255, 0, 0)) << x << "," << y;
                // The last pixel of a tile. For the tile at 85 it is at 114, outside the rectangle
                // but still painted.
                EXPECT_EQ(ColorAt(*canvas, x + 29, y + 29), RGB(255, 0, 0)) << x << "," << y;
                EXPECT_EQ(ColorAt(*canvas, x, y), transparent ? RGB(255, 255, 255) : RGB(0, 0, 255));
            }
        // Gaps between tiles, and past the last ones.
        for (auto [x, y] : {std::pair{2, 2}, {36, 10}, {10, 40}, {116, 116}})
            EXPECT_EQ(ColorAt(*canvas, x, y), RGB(255, 255, 255)) << x << "," << y;
    }
}

TEST(FrameDraw, TransparentDrawingFallsBackToOpaque) {
    struct Case {
        const char* name;
        // With -1 the frame gets no graphic control extension. With 2 it has one, but the pixels
        // are 1 and 3, so a mask would hide nothing; both cases must end with no mask handle.
        int transparent;
    } cases[] = {{"frame not transparent", -1}, {"no pixel transparent", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        StartImage(image, 2, 2);
        TGIFSubImage* frame = AddTestFrame(image, 0, 0, 2, 2, {3, 1, 1, 3}, c.transparent);
        auto canvas = TestCanvas(4, 4);
        frame->Draw(canvas->Canvas(), Rect(0, 0, 4, 4), true, false);
        EXPECT_EQ(frame->TransparencyMask(), 0u);
        EXPECT_EQ(ColorAt(*canvas, 0, 0), RGB(0, 0, 255));
        // The 2 x 2 frame is doubled, so column 3 shows the frame's pixel (1, 0), which is red.
        EXPECT_EQ(ColorAt(*canvas, 3, 0), RGB(255, 0, 0));
    }
}

// A canvas whose every pixel differs, so that a kept pixel shows where it was.
std::unique_ptr<TBitmap> PatternCanvas(int W, int H) {
    // Blue is 77 here, while the test colours have 0 or 255, so a kept pixel can't be mistaken for
    // a painted one. The canvases are at most 10 x 8, so x * 20 stays within a byte.
    auto canvas = TestCanvas(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) canvas->Canvas()->SetPixels(x, y, RGB(uint8_t(x * 20), uint8_t(y * 20), 77));
    return canvas;
}

TEST(FrameDraw, BothWaysOfTheMaskedTransferAgreeAtOwnSize) {
    TGIFImage image;
    StartImage(image, 6, 5);
    std::vector<uint8_t> pixels(30);
    // Gives each row all four values and shifts the pattern from row to row: the first is 0 3 2 1
    // 0 3, the second 3 2 1 0 3 2. A mask off by a row or column would therefore show.
    for (int i = 0; i < 30; ++i) pixels[i] = uint8_t((i * 7 + i / 6) % 4);
    TGIFSubImage* frame = AddTestFrame(image, 0, 0, 6, 5, pixels, 2);
    ASSERT_TRUE(frame->EnsureMask());
    TBitmap* source = frame->RenderBitmap();
    HDC maskDC = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(maskDC, frame->TransparencyMask());

    auto viaMaskBlt = PatternCanvas(10, 8), viaAndOr = PatternCanvas(10, 8), before = PatternCanvas(10, 8);
    const HDC dest = viaAndOr->Canvas()->Handle();
    // GDI uses the text and background colours when it copies a monochrome bitmap to a colour one,
    // so the mask way has to set them for its own use. Unusual values make a missed restore
    // visible.
    SetTextColor(dest, 0x123456);
    SetBkColor(dest, 0x654321);
    MaskedBlockTransfer(viaMaskBlt->Canvas()->Handle(), 2, 1, source->Canvas()->Handle(), 0, 0, 6, 5, maskDC, 0, 0);
    MaskAndOrStretch(dest, 2, 1, 6, 5, source->Canvas()->Handle(), 0, 0, 6, 5, maskDC);
    // The colours the mask way borrows are given back.
    EXPECT_EQ(GetTextColor(dest), 0x123456u);
    EXPECT_EQ(GetBkColor(dest), 0x654321u);
    const TColor colors[4] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 8 && y >= 1 && y < 6;
            // Goes back from canvas to frame coordinates by the offset (2, 1). Outside the frame p
            // is -1, and there, as at the transparent value 2, the old pattern must remain.
            const int p = inside ? pixels[(y - 1) * 6 + (x - 2)] : -1;
            const TColor expected = (p < 0 || p == 2) ? ColorAt(*before, x, y) : colors[p];
            EXPECT_EQ(ColorAt(*viaMaskBlt, x, y), expected) << x << "," << y;
            EXPECT_EQ(ColorAt(*viaAndOr, x, y), expected) << x << "," << y;
        }
    // The mask belongs to the frame. It is taken out of the device context first, because GDI does
    // not delete a bitmap that is still selected into one.
    SelectObject(maskDC, old);
    DeleteDC(maskDC);
}

TEST(FrameDraw, TransparentStretch) {
    // 2 x 1 frame, its left pixel transparent, stretched to 4 x 2 at (1, 1).
    TGIFImage image;
    StartImage(image, 2, 1);
    TGIFSubImage* frame = AddTestFrame(image, 0, 0, 2, 1, {3, 1}, 3);
    auto canvas = PatternCanvas(6, 4), before = PatternCanvas(6, 4);
    const HDC dest = canvas->Canvas()->Handle();
    SetTextColor(dest, 0x0000FF);
    SetBkColor(dest, 0x00FF00);
    // The frame's own caches first; the drawing itself keeps no handle.
    ASSERT_TRUE(frame->EnsureMask());
    frame->RenderBitmap()->Canvas()->Handle();
    const size_t handles = GdiObjectCount();
    frame->Draw(canvas->Canvas(), Rect(1, 1, 5, 3), true, false);
    EXPECT_EQ(GdiObjectCount(), handles);
    EXPECT_EQ(GetTextColor(dest), 0x0000FFu);
    EXPECT_EQ(GetBkColor(dest), 0x00FF00u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // Each frame pixel covers 2 x 2 canvas pixels from (1, 1). The transparent one takes
            // columns 1 and 2, the red one columns 3 and 4, both on rows 1 and 2.
            const bool red = x >= 3 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(ColorAt(*canvas, x, y), red ? RGB(255, 0, 0) : ColorAt(*before, x, y)) << x << "," << y;
        }
}

TEST(FrameDraw, ScreenWithoutAreaDrawsNothing) {
    for (bool tile : {false, true}) {
        TGIFImage image;
        StartImage(image, 4, 4);
        TGIFSubImage* frame = AddFilledFrame(image, 0, 0, 4, 4, 1);
        // The screen width divides when the frame is stretched and is the period when it is tiled,
        // so zero has to be caught on both ways.
        image.Header()->SetScreenWidth(0);
        auto canvas = TestCanvas(8, 8);
        EXPECT_EQ(frame->MapFrameRect(Rect(0, 0, 8, 8)).Width(), 0);
        frame->Draw(canvas->Canvas(), Rect(0, 0, 8, 8), false, tile);
        EXPECT_EQ(ColorAt(*canvas, 1, 1), RGB(255, 255, 255));
    }
}

TEST(FrameDraw, CancelledRenderingDrawsNothing) {
    for (bool transparent : {false, true}) {
        TGIFImage image;
        StartImage(image, 2, 2);
        TGIFSubImage* frame = AddFilledFrame(image, 0, 0, 2, 2, 1, 3);
        TProgressLog log(image);
        // Rendering for the first draw is broken off from inside the progress event. Nothing here
        // catches EAbort, so Draw itself must absorb it, stretched and tiled, and must not report
        // a change to the canvas.
        log.Abort = [](const TProgressStep&) { throw EAbort("Operation aborted"); };
        auto canvas = TestCanvas(2, 2);
        int changes = 0;
        canvas->Canvas()->OnChange = [&](TObject*) { ++changes; };
        frame->Draw(canvas->Canvas(), Rect(0, 0, 2, 2), transparent, false);
        frame->Draw(canvas->Canvas(), Rect(0, 0, 2, 2), transparent, true);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(ColorAt(*canvas, 0, 0), RGB(255, 255, 255));
    }
}

}  // namespace
}  // namespace glim
