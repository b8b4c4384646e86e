// Drawing a GIF image: still and animated drawing, the screen bitmap, and the starting and
// stopping of painters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gif/painter.h"
#include "gif/sub_image.h"
#include "frame_fixture.h"
#include "painter_fixture.h"

namespace glim {
namespace {

// Serves hand-over calls until the image has no painter left.
void DrainPainters(TGIFImage& Image) {
    for (int i = 0; i < 10000 && Image.Painters().Count() > 0; ++i) CheckSynchronize(1);
    ASSERT_EQ(Image.Painters().Count(), 0);
}

// An animation of two 4 x 4 frames: red with a transparent top left pixel, then green.
void MakeAnimation(TGIFImage& Image) {
    StartImage(Image, 4, 4);
    std::vector<uint8_t> first(16, 1);
    first[0] = 3;
    AddTestFrame(Image, 0, 0, 4, 4, first, 3);
    AddFilledFrame(Image, 0, 0, 4, 4, 2);
}

TEST(ImageDraw, EmptyImageDrawsNothing) {
    TGIFImage image;
    auto canvas = TestCanvas(4, 4);
    canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &image);
    EXPECT_EQ(ColorAt(*canvas, 1, 1), RGB(255, 255, 255));
    EXPECT_EQ(image.ScreenBitmap(), nullptr);
}

TEST(ImageDraw, DrawEnteredAgainDrawsNothing) {
    TGIFImage image;
    StartImage(image, 2, 2);
    AddFilledFrame(image, 0, 0, 2, 2, 1);
    auto outer = TestCanvas(2, 2), inner = TestCanvas(2, 2);
    bool sawInDraw = false;
    TProgressLog log(image);
    log.Abort = [&](const TProgressStep& s) {
        if (s.Stage != psStarting) return;
        sawInDraw = image.InDraw();
        inner->Canvas()->StretchDraw(Rect(0, 0, 2, 2), &image);
    };
    outer->Canvas()->StretchDraw(Rect(0, 0, 2, 2), &image);
    EXPECT_TRUE(sawInDraw);
    EXPECT_FALSE(image.InDraw());
    EXPECT_EQ(ColorAt(*outer, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(ColorAt(*inner, 0, 0), RGB(255, 255, 255));
}

TEST(ImageDraw, StillDrawingChoosesTheShownFrame) {
    struct Case {
        const char* name;
        int frames;
        TGIFPaintOptions options;
        int shown;
        TColor expected;
    } cases[] = {
        {"one frame is still even when animated", 1, DefaultPaintOptions, -1, RGB(255, 0, 0)},
        {"shown frame", 3, TGIFPaintOptions(DefaultPaintOptions & ~poAnimate), 2, RGB(0, 0, 255)},
        {"shown frame -1 is frame 0", 3, TGIFPaintOptions(DefaultPaintOptions & ~poAnimate), -1, RGB(255, 0, 0)},
        {"shown frame past the last is frame 0", 3, TGIFPaintOptions(DefaultPaintOptions & ~poAnimate), 3, RGB(255, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        StartImage(image, 2, 2);
        for (int i = 0; i < c.frames; ++i) AddFilledFrame(image, 0, 0, 2, 2, uint8_t(i + 1));
        image.SetPaintOptions(c.options);
        image.SetShownFrame(c.shown);
        auto canvas = TestCanvas(4, 4);
        canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &image);
        EXPECT_EQ(ColorAt(*canvas, 3, 3), c.expected);
        EXPECT_EQ(image.ScreenBitmap(), nullptr);
        EXPECT_EQ(image.Painters().Count(), 0);
    }
}

TEST(ImageDraw, FirstAnimatedDrawShowsTheFirstFramePainted) {
    const TFakeClock clock;
    TGIFImage image;
    MakeAnimation(image);
    auto canvas = TestCanvas(8, 8, RGB(10, 20, 30));
    canvas->Canvas()->StretchDraw(Rect(0, 0, 8, 8), &image);
    // The painter painted frame 0 over what the canvas showed, and the bitmap was stretched.
    ASSERT_NE(image.ScreenBitmap(), nullptr);
    EXPECT_EQ(ColorAt(*canvas, 7, 7), RGB(255, 0, 0));
    EXPECT_EQ(ColorAt(*canvas, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(ColorAt(*canvas, 1, 1), RGB(10, 20, 30));
    DrainPainters(image);
    EXPECT_EQ(image.DrawPainter(), nullptr);

    // Later draws stretch the same bitmap, which the painter left on the last frame, and start
    // no painter.
    TBitmap* screen = image.ScreenBitmap();
    auto other = TestCanvas(4, 2);
    other->Canvas()->StretchDraw(Rect(0, 0, 4, 2), &image);
    EXPECT_EQ(image.ScreenBitmap(), screen);
    EXPECT_EQ(image.Painters().Count(), 0);
    EXPECT_EQ(ColorAt(*other, 3, 1), RGB(0, 255, 0));
}

TEST(ImageDraw, UnthreadedAnimationPaintsTheScreenBitmap) {
    const TFakeClock clock;
    TGIFImage image;
    MakeAnimation(image);
    image.SetPaintOptions(DefaultPaintOptions & ~poThreaded);
    std::vector<std::pair<TColor, TColor>> shown;
    image.OnFramePainted = [&](TObject*) {
        shown.push_back({ColorAt(*image.ScreenBitmap(), 2, 2), ColorAt(*image.ScreenBitmap(), 0, 0)});
    };
    auto canvas = TestCanvas(4, 4, RGB(1, 2, 3));
    canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &image);
    // The whole run happened inside the draw, over what the canvas showed.
    EXPECT_EQ(image.Painters().Count(), 0);
    ASSERT_NE(image.ScreenBitmap(), nullptr);
    const std::vector<std::pair<TColor, TColor>> expected = {{RGB(255, 0, 0), RGB(1, 2, 3)},
                                                             {RGB(0, 255, 0), RGB(0, 255, 0)}};
    EXPECT_EQ(shown, expected);
    // The next draw shows where it ended.
    canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &image);
    EXPECT_EQ(ColorAt(*canvas, 2, 2), RGB(0, 255, 0));
}

TEST(ImageDraw, PaintDirectPaintsOntoTheCanvas) {
    const TFakeClock clock;
    TGIFImage image;
    MakeAnimation(image);
    image.SetPaintOptions(DefaultPaintOptions | poPaintDirect);
    auto canvas = TestCanvas(4, 4);
    TColor firstShown = clNone;
    image.OnFramePainted = [&](TObject*) {
        if (firstShown == clNone) firstShown = ColorAt(*canvas, 0, 0);
    };
    canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &image);
    DrainPainters(image);
    EXPECT_EQ(image.ScreenBitmap(), nullptr);
    EXPECT_EQ(firstShown, RGB(255, 255, 255));
    EXPECT_EQ(ColorAt(*canvas, 2, 2), RGB(0, 255, 0));
}

TEST(ImageDraw, PaintDirectKeepsOrReplacesItsPainter) {
    const TFakeClock clock;
    // A painter paints only when this thread serves it, so each step below is seen before it.
    TGIFImage image;
    MakeAnimation(image);
    image.SetPaintOptions(DefaultPaintOptions | poPaintDirect);
    auto canvas = TestCanvas(8, 4);
    canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &image);
    TGIFPainter* first = image.DrawPainter();
    ASSERT_NE(first, nullptr);
    // The same canvas and rectangle: nothing more.
    canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &image);
    EXPECT_EQ(image.DrawPainter(), first);
    EXPECT_EQ(image.Painters().Count(), 1);
    // Another rectangle: the first painter is halted (and paints nothing), a new one starts.
    canvas->Canvas()->StretchDraw(Rect(4, 0, 8, 4), &image);
    ASSERT_NE(image.DrawPainter(), nullptr);
    EXPECT_EQ(image.Painters().Count(), 1);
    DrainPainters(image);
    // The new painter played the animation to its last frame.
    EXPECT_EQ(ColorAt(*canvas, 2, 2), RGB(255, 255, 255));
    EXPECT_EQ(ColorAt(*canvas, 6, 2), RGB(0, 255, 0));
}

TEST(ImageDraw, EarlierScreenBitmapDoesNotStopAnimation) {
    const TFakeClock clock;
    // A screen bitmap made for copying (frame 0 as it is, its transparent pixel in its table
    // colour) is no animation: the first animated draw still starts a painter.
    TGIFImage image;
    MakeAnimation(image);
    ASSERT_NE(image.GetScreenBitmap(), nullptr);
    EXPECT_EQ(ColorAt(*image.GetScreenBitmap(), 0, 0), RGB(0, 0, 255));
    auto canvas = TestCanvas(4, 4, RGB(9, 9, 9));
    canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &image);
    EXPECT_EQ(ColorAt(*canvas, 0, 0), RGB(9, 9, 9));
    EXPECT_EQ(ColorAt(*canvas, 3, 3), RGB(255, 0, 0));
    DrainPainters(image);
}

TEST(ImageDraw, TilingTheImage) {
    const TFakeClock clock;
    // A destination twice as wide and one and a half times as high: 2 columns of 2 tiles, the
    // second row cut by the canvas.
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "still");
        TGIFImage image;
        StartImage(image, 4, 4);
        std::vector<uint8_t> pixels(16, 1);
        pixels[15] = 2;  // bottom right green
        AddTestFrame(image, 0, 0, 4, 4, pixels);
        if (animated) AddFilledFrame(image, 0, 0, 4, 4, 3);
        image.SetPaintOptions(DefaultPaintOptions | poTile);
        auto canvas = TestCanvas(8, 6);
        canvas->Canvas()->StretchDraw(Rect(0, 0, 8, 6), &image);
        for (auto [x, y] : {std::pair{3, 3}, {7, 3}})
            EXPECT_EQ(ColorAt(*canvas, x, y), RGB(0, 255, 0)) << x << "," << y;
        for (auto [x, y] : {std::pair{2, 2}, {6, 2}, {0, 4}, {4, 5}, {7, 5}})
            EXPECT_EQ(ColorAt(*canvas, x, y), RGB(255, 0, 0)) << x << "," << y;
        DrainPainters(image);
    }
}

TEST(ImageDraw, ScreenWithoutAreaDrawsNothing) {
    const TFakeClock clock;
    for (TGIFPaintOptions options : {DefaultPaintOptions, TGIFPaintOptions(DefaultPaintOptions | poTile)}) {
        TGIFImage image;
        MakeAnimation(image);
        image.SetPaintOptions(options);
        image.Header()->SetScreenHeight(0);
        auto canvas = TestCanvas(4, 4);
        canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &image);
        EXPECT_EQ(ColorAt(*canvas, 2, 2), RGB(255, 255, 255));
        EXPECT_EQ(image.Painters().Count(), 0);
    }
}

TEST(ImageDraw, StartPainterWithEmptyRectangle) {
    const TFakeClock clock;
    TGIFImage image;
    MakeAnimation(image);
    auto canvas = TestCanvas(4, 4);
    for (TRect r : {Rect(0, 0, 0, 4), Rect(0, 0, 4, 0), Rect(3, 3, 1, 1)}) {
        TGIFPainter* slot = reinterpret_cast<TGIFPainter*>(&image);
        EXPECT_EQ(image.StartPainter(&slot, canvas->Canvas(), r, DefaultPaintOptions), nullptr);
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_EQ(image.Painters().Count(), 0);
}

TEST(ImageDraw, CancelledRenderingGivesNoScreenBitmap) {
    TGIFImage image;
    MakeAnimation(image);
    TProgressLog log(image);
    log.Abort = [](const TProgressStep&) { throw EAbort("Operation aborted"); };
    EXPECT_EQ(image.GetScreenBitmap(), nullptr);
    EXPECT_EQ(image.ScreenBitmap(), nullptr);
    log.Abort = nullptr;
    ASSERT_NE(image.GetScreenBitmap(), nullptr);
    EXPECT_EQ(ColorAt(*image.GetScreenBitmap(), 2, 2), RGB(255, 0, 0));
}

TEST(ImageDraw, StopAllPaintersWithoutPaintersDropsTheScreenBitmap) {
    const TFakeClock clock;
    TGIFImage image;
    MakeAnimation(image);
    ASSERT_NE(image.GetScreenBitmap(), nullptr);
    image.StopAllPainters();
    EXPECT_EQ(image.ScreenBitmap(), nullptr);
}

TEST(ImageDraw, StoppingPaintersOffTheMainThreadOnlySignals) {
    const TFakeClock clock;
    TGIFImage image;
    MakeAnimation(image);
    auto canvas = TestCanvas(4, 4);
    TGIFPainter* painter = image.StartPainter(nullptr, canvas->Canvas(), Rect(0, 0, 4, 4), DefaultPaintOptions);
    ASSERT_NE(painter, nullptr);
    ASSERT_EQ(image.Painters().Count(), 1);
    // The painter can only end through this thread; a worker that waited for it would never
    // return while this thread does not serve hand-over calls.
    for (int which = 0; which < 2; ++which) {
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            if (which == 0) image.StopAllPainters();
            else image.HaltDrawPainter();
            returned = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!returned && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(returned);
        worker.join();
    }
    EXPECT_TRUE(painter->Terminated());
    DrainPainters(image);
}

TEST(ImageDraw, ChangingTheFramesWaitsForThePainters) {
    const TFakeClock clock;
    TGIFImage image;
    MakeAnimation(image);
    auto canvas = TestCanvas(4, 4);
    TGIFPainter* slot = nullptr;
    TGIFPainter* painter = image.StartPainter(&slot, canvas->Canvas(), Rect(0, 0, 4, 4), DefaultPaintOptions);
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(slot, painter);
    painter->ResumePainter();
    AddFilledFrame(image, 0, 0, 4, 4, 1);
    // Stopped and gone before the list changed.
    EXPECT_EQ(image.Painters().Count(), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(image.Frames()->Count(), 3);
}

TEST(ImageDraw, NoHandleOutlivesTheImage) {
    const TFakeClock clock;
    const size_t handles = GdiObjectCount();
    {
        TGIFImage image;
        MakeAnimation(image);
        auto canvas = TestCanvas(8, 8);
        canvas->Canvas()->StretchDraw(Rect(0, 0, 8, 8), &image);
        image.SetPaintOptions(DefaultPaintOptions & ~poAnimate);
        canvas->Canvas()->StretchDraw(Rect(0, 0, 5, 3), &image);
        image.Frames()->FrameAt(1)->RenderBitmap();
    }
    EXPECT_EQ(GdiObjectCount(), handles);
}

}  // namespace
}  // namespace glim
