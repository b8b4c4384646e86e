// The animation painter: waits, loops, events, stopping from anywhere, and the faults of a
// painter that outlives what it paints.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/streams.h"
#include "gif/painter.h"
#include "painter_fixture.h"

namespace glim {
namespace {

// Plays small generated animations on a fake clock and compares what was recorded with expected
// lists: the frames painted, the order of events and the length of each wait. Handlers on the
// image do the recording, and Play or a local serving loop runs the calls a painter thread hands
// over to the main thread. In each test the clock is declared before the image, so it is destroyed
// after it and painters still ending can read it. The message pump hook is shared by all tests, so
// a test that sets one clears it again before the locals it captures go.
constexpr TGIFPaintOptions Unthreaded = DefaultPaintOptions & ~poThreaded;

// What the five events saw, in order: "start", "paint N", "painted N", "repeat", "end".
struct TEventLog {
    // The log has no lock. It relies on the rule that events are raised on the main thread, which
    // OffMain records when it is broken.
    std::vector<std::string> Events;
    std::vector<int> Painted;
    // Both flags are only ever set, never cleared by a handler, so one bad call among many still
    // shows at the end of the run.
    bool OffMain = false;
    bool WrongSender = false;

    // Replaces all five event handlers of the image with ones that hold a pointer to this log. The
    // log must therefore stay at its address while painters can raise events, and a test that
    // wants its own handler has to install it after this call, keeping a copy of the old one if
    // the recording should go on.
    void Hook(TGIFImage& Image) {
        auto note = [this](const char* name, bool frame) {
            return [this, name, frame](TObject* Sender) {
                // The cast is checked so that a wrong sender is recorded as a failure; the frame
                // number is then left out.
                auto* painter = dynamic_cast<TGIFPainter*>(Sender);
                if (!painter) WrongSender = true;
                if (!IsMainThread()) OffMain = true;
                std::string e = name;
                if (frame && painter) {
                    e += ' ';
                    e += std::to_string(painter->CurrentFrame.load());
                }
                Events.push_back(e);
                // Tests for the prefix, since the frame number is already appended: "painted 2"
                // matches and "paint 2" does not. A handler that wraps this one and calls it first
                // gets the frame just painted in the list, even if it then changes CurrentFrame.
                if (painter && e.rfind("painted", 0) == 0) Painted.push_back(painter->CurrentFrame);
            };
        };
        Image.OnPainterStart = note("start", false);
        Image.OnFramePaint = note("paint", true);
        Image.OnFramePainted = note("painted", true);
        Image.OnRepeat = note("repeat", false);
        Image.OnPainterEnd = note("end", false);
    }
    // Compares whole entries, so "repeat" and "end" can be counted by name but a painted frame
    // needs its number, as in "painted 0".
    int Count(const std::string& e) const { return int(std::count(Events.begin(), Events.end(), e)); }
};

// Plays the image onto Target with Options to its end (a threaded painter served from here).
void Play(TGIFImage& Image, TBitmap& Target, TGIFPaintOptions Options) {
    // Covers both ways a run can hang: inside StartPainter, where an unthreaded run plays, and in
    // the serving loop below for a threaded one.
    const TWatchdog watchdog("a painter run");
    TGIFPainter* painter =
        Image.StartPainter(nullptr, Target.Canvas(), Rect(0, 0, Target.Width(), Target.Height()), Options);
    // A threaded painter does nothing until it is resumed. The check lets a start that hands back
    // no painter pass on to the test below.
    if (painter) painter->ResumePainter();
    // Once this holds, no listed painter can still draw, so callers may destroy the target, which
    // they declare after the image and which therefore goes first. A failed ASSERT leaves only
    // this function; the caller carries on.
    ASSERT_TRUE(ServeUntilNoPainters(Image));
}

// Plays frames with Delays at Rate with Options, each paint taking WorkMs of the clock, with a
// message pump lent that only counts its calls. The number of calls.
int PlayDelays(TFakeClock& Clock, const std::vector<int>& Delays, int Rate, TGIFPaintOptions Options, int WorkMs = 0) {
    TGIFImage image;
    MakeFrames(image, Delays);
    image.SetAnimationRate(Rate);
    // Moving the clock inside the paint event makes the paint look slow without any real delay,
    // which is how the overrun cases get their numbers.
    image.OnFramePaint = [&](TObject*) { Clock.Advance(uint32_t(WorkMs)); };
    int pumps = 0;
    SetMessagePumpHook([&] {
        ++pumps;
        return true;
    });
    auto target = TestCanvas(2, 2);
    Play(image, *target, Options);
    // The hook refers to the local pumps, so it must be gone before this function returns.
    SetMessagePumpHook({});
    return pumps;
}

TEST(Painter, WaitsFollowTheDelaysAndTheRate) {
    // At rate 100 a delay unit is 12 ms, so delay 10 gives 120 ms; rate 200 halves that to 60 and
    // rate 50 doubles it to 240. Part of the paint time is then taken off: with 40 ms of work, 120
    // - 40 / 2 = 100 at rate 100, and 60 - 40 / 4 = 50 at rate 200. There is one wait fewer than
    // there are frames, as the last frame's delay is not waited for when the run ends after it.
    struct Case {
        const char* name;
        int rate;
        std::vector<int> delays;
        int work;  // ms each paint takes (the clock moved in OnFramePaint)
        std::vector<uint32_t> waits;
    } cases[] = {
        {"rate 100, delay 10", 100, {10, 10, 10}, 0, {120, 120}},
        {"delay 0 counts as 10", 100, {0, 0}, 0, {120}},
        {"delays 1 and 2 count as 3", 100, {1, 2, 5}, 0, {36, 36}},
        {"rate 200", 200, {10, 10}, 0, {60}},
        {"rate 50", 50, {10, 10}, 0, {240}},
        {"half the overrun is taken off", 100, {10, 10, 10}, 40, {100, 100}},
        {"rate 200, a quarter of the overrun", 200, {10, 10}, 40, {50}},
        {"a long delay stays long in a thread", 100, {5000, 1}, 0, {60000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock for each case starts with an empty log, so waits of one case cannot show up
        // in the next.
        TFakeClock clock;
        PlayDelays(clock, c.delays, c.rate, DefaultPaintOptions, c.work);
        // The first frame of a threaded run comes at once; each later one after its wait.
        EXPECT_EQ(clock.Waits(), c.waits);
        // This has to be an ASSERT, because front() on an empty vector is undefined.
        ASSERT_FALSE(clock.Log().empty());
        // The log of a threaded run opens with a sleep of 0 ms, which Waits() leaves out because
        // it is not a wait on an event.
        EXPECT_EQ(clock.Log().front(), (TFakeClock::TEntry{true, 0}));
    }
}

TEST(Painter, UnthreadedWaitsInSlicesAndCutsLongDelays) {
    // The expected slices for a delay of 5000: 12 ms before the first frame, then the delay cut to
    // 1000 units, which is 12000 ms or 120 slices of 100 ms.
    std::vector<uint32_t> longSleeps = {12};
    longSleeps.insert(longSleeps.end(), 120, 100);
    // At rate 100, delay 10 is 120 ms and so splits into 100 and 20. At rate 0 the longest delay
    // of 12000 ms is used twice, before the first frame and between the two frames, which makes 2
    // x 120 = 240 slices of 100 ms.
    struct Case {
        const char* name;
        int rate;
        std::vector<int> delays;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        // One delay unit before the first frame, then each delay in slices of at most 100 ms.
        {"rate 100", 100, {10, 1}, {12, 100, 20}},
        {"rate 0: the longest delay for every frame", 0, {10, 1}, std::vector<uint32_t>(240, 100)},
        {"5000 units become 1000", 100, {5000, 1}, longSleeps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeClock clock;
        const int pumps = PlayDelays(clock, c.delays, c.rate, Unthreaded);
        std::vector<uint32_t> sleeps;
        for (const auto& e : clock.Log()) {
            // An unthreaded run waits by sleeping only; an event wait in the log would mean it
            // took the threaded path.
            EXPECT_TRUE(e.Sleep);
            sleeps.push_back(e.Ms);
        }
        EXPECT_EQ(sleeps, c.sleeps);
        // The caller's messages are taken after every slice.
        EXPECT_EQ(pumps, int(c.sleeps.size()));
    }
}

TEST(Painter, RateZeroWaitsUntilStoppedAndNegativeNeverBusyLoops) {
    {
        SCOPED_TRACE("rate 0");
        TFakeClock clock;
        TGIFImage image;
        MakeFrames(image, {10, 10, 10});
        image.SetAnimationRate(0);
        TEventLog log;
        log.Hook(image);
        auto target = TestCanvas(2, 2);
        const TWatchdog watchdog("a painter waiting without end");
        TGIFPainter* painter = image.StartPainter(nullptr, target->Canvas(), Rect(0, 0, 2, 2), DefaultPaintOptions);
        // Play cannot be used here, as it serves until the painter has gone and this one stays in
        // its wait until it is stopped.
        painter->ResumePainter();
        // The first frame, then an endless wait that only a stop ends.
        while (clock.Waits().empty()) CheckSynchronize(1);
        EXPECT_EQ(clock.Waits(), std::vector<uint32_t>{INFINITE});
        EXPECT_EQ(log.Painted, std::vector<int>{0});
        image.StopAllPainters();
        // Checked without serving any more calls: the painters must be off the list when
        // StopAllPainters returns.
        EXPECT_EQ(image.Painters().Count(), 0);
        // The end event belongs to runs that finish by themselves, so a stopped run raises none.
        EXPECT_EQ(log.Count("end"), 0);
    }
    {
        SCOPED_TRACE("negative rate");
        TFakeClock clock;
        TGIFImage image;
        MakeFrames(image, {10, 10, 10});
        image.SetAnimationRate(-1);
        TEventLog log;
        log.Hook(image);
        auto target = TestCanvas(2, 2);
        Play(image, *target, DefaultPaintOptions);
        EXPECT_EQ(log.Painted, (std::vector<int>{0, 1, 2}));
        // Three frames give two waits, each at the minimum length. A wait of zero here would let
        // the painter spin.
        EXPECT_EQ(clock.Waits(), (std::vector<uint32_t>{MinimumPainterWaitMs, MinimumPainterWaitMs}));
    }
}

TEST(Painter, LoopCountsAndPasses) {
    // The loop count is the total number of passes and OnRepeat comes between passes, so a count
    // of 3 gives nine paints and two repeats. When the extension sits on frame 1, the second pass
    // leaves out frame 0: 0, 1, 2, then 1, 2.
    struct Case {
        const char* name;
        TGIFPaintOptions options;
        int loopCount;  // -1: no looping extension
        int loopFrame;
        std::vector<int> painted;
        int repeats;
        bool endless;  // stopped by the test after 4 passes
    } cases[] = {
        {"no looping extension: one pass", DefaultPaintOptions, -1, 0, {0, 1, 2}, 0, false},
        {"loop count 3: three passes", DefaultPaintOptions, 3, 0, {0, 1, 2, 0, 1, 2, 0, 1, 2}, 2, false},
        {"loop count 0 repeats until stopped", DefaultPaintOptions, 0, 0, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, 3, true},
        {"loop count 0 plays once unthreaded", Unthreaded, 0, 0, {0, 1, 2}, 0, false},
        {"repeats start at the frame that loops", DefaultPaintOptions, 2, 1, {0, 1, 2, 1, 2}, 1, false},
        {"without poRepeat one pass", TGIFPaintOptions(DefaultPaintOptions & ~poRepeat), 3, 0, {0, 1, 2}, 0, false},
        {"poRepeatForever", TGIFPaintOptions(DefaultPaintOptions | poRepeatForever), -1, 0,
         {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, 3, true},
        {"without poAnimate one frame", TGIFPaintOptions(DefaultPaintOptions & ~poAnimate), 3, 0, {0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeClock clock;
        TGIFImage image;
        MakeFrames(image, {5, 5, 5});
        if (c.loopCount >= 0) AddLoop(image.Frames()->FrameAt(c.loopFrame), c.loopCount);
        TEventLog log;
        log.Hook(image);
        // The capture copies the log's handler before the assignment replaces it, so the repeat is
        // recorded first and the count includes the current one. Cases that end by themselves have
        // at most two repeats and never reach the stop.
        image.OnRepeat = [&, hook = image.OnRepeat](TObject* Sender) {
            hook(Sender);
            if (log.Count("repeat") == 3) static_cast<TGIFPainter*>(Sender)->StopPainter();
        };
        auto target = TestCanvas(2, 2);
        SetMessagePumpHook([] { return true; });
        Play(image, *target, c.options);
        SetMessagePumpHook({});
        if (c.endless) {
            // The stop came in the fourth pass's OnRepeat; its first frame is not painted.
            std::vector<int> expected(c.painted.begin(), c.painted.end() - 1);
            EXPECT_EQ(log.Painted, expected);
            // Stopping from inside OnRepeat counts as a stop like any other, so no end event
            // follows.
            EXPECT_EQ(log.Count("end"), 0);
        } else {
            EXPECT_EQ(log.Painted, c.painted);
            EXPECT_EQ(log.Count("end"), 1);
        }
        EXPECT_EQ(log.Count("repeat"), c.repeats);
    }
}

TEST(Painter, TheFiveEventsInOrderOnTheMainThread) {
    for (TGIFPaintOptions options : {DefaultPaintOptions, Unthreaded}) {
        SCOPED_TRACE(options == DefaultPaintOptions ? "threaded" : "unthreaded");
        TFakeClock clock;
        TGIFImage image;
        MakeFrames(image, {3, 3});
        // A count of 2 is the smallest that brings out all five events: the repeat needs a second
        // pass, and the end needs a finite number of passes.
        AddLoop(image.Frames()->FrameAt(0), 2);
        TEventLog log;
        log.Hook(image);
        auto target = TestCanvas(2, 2);
        SetMessagePumpHook([] { return true; });
        Play(image, *target, options);
        SetMessagePumpHook({});
        const std::vector<std::string> expected = {"start",     "paint 0", "painted 0", "paint 1", "painted 1",
                                                   "repeat",    "paint 0", "painted 0", "paint 1", "painted 1",
                                                   "end"};
        EXPECT_EQ(log.Events, expected);
        EXPECT_FALSE(log.OffMain);
        EXPECT_FALSE(log.WrongSender);
    }
}

TEST(Painter, HandlersChooseTheFrames) {
    TFakeClock clock;
    {
        SCOPED_TRACE("OnFramePainted back to frame 0, then on");
        TGIFImage image;
        MakeFrames(image, {3, 3, 3});
        TEventLog log;
        log.Hook(image);
        int rewinds = 0;
        image.OnFramePainted = [&, hook = image.OnFramePainted](TObject* Sender) {
            hook(Sender);
            auto* painter = static_cast<TGIFPainter*>(Sender);
            // The count goes up only when frame 1 was painted: 0 and 1 are below 2 and send the
            // painter back, then 2 is not and it moves on to frame 2. The value set here is itself
            // the next frame shown, not one to be stepped on from.
            if (painter->CurrentFrame == 1 && rewinds++ < 2) painter->CurrentFrame = 0;
        };
        auto target = TestCanvas(2, 2);
        Play(image, *target, DefaultPaintOptions);
        EXPECT_EQ(log.Painted, (std::vector<int>{0, 1, 0, 1, 0, 1, 2}));
    }
    {
        SCOPED_TRACE("OnPainterStart chooses where passes start");
        TGIFImage image;
        MakeFrames(image, {3, 3, 3});
        AddLoop(image.Frames()->FrameAt(0), 2);
        TEventLog log;
        log.Hook(image);
        // Takes the place of the log's own start handler, so this run records no "start"; only the
        // painted list is compared.
        image.OnPainterStart = [](TObject* Sender) { static_cast<TGIFPainter*>(Sender)->CurrentFrame = 1; };
        auto target = TestCanvas(2, 2);
        Play(image, *target, DefaultPaintOptions);
        // The looping extension sits on frame 0, which is never shown: one pass from frame 1.
        EXPECT_EQ(log.Painted, (std::vector<int>{1, 2}));
    }
    // Covers an index below zero, the first one past the last frame (three frames, so 3) and one
    // far beyond.
    for (int outside : {-5, 3, 1000}) {
        SCOPED_TRACE("a frame outside the image ends the pass: " + std::to_string(outside));
        // (a pass that painted a frame would start again with poRepeatForever, after its wait)
        TGIFImage image;
        MakeFrames(image, {3, 3, 3});
        TEventLog log;
        log.Hook(image);
        image.OnFramePainted = [&, hook = image.OnFramePainted](TObject* Sender) {
            hook(Sender);
            static_cast<TGIFPainter*>(Sender)->CurrentFrame = outside;
        };
        auto target = TestCanvas(2, 2);
        Play(image, *target, DefaultPaintOptions);
        EXPECT_EQ(log.Painted, std::vector<int>{0});
        EXPECT_EQ(log.Count("end"), 1);
    }
}

TEST(Painter, RunsThatShowNothingEnd) {
    TFakeClock clock;
    // Both ways of running are told to repeat for ever, so an end can only come from a pass that
    // painted nothing. Without that rule, the cases marked as ending would loop without end.
    for (TGIFPaintOptions options : {TGIFPaintOptions(DefaultPaintOptions | poRepeatForever),
                                     TGIFPaintOptions(Unthreaded | poRepeatForever)}) {
        struct Case {
            const char* name;
            std::function<void(TGIFImage&)> make;
            std::vector<int> painted;
            bool ends;  // runs to its end (else stopped by the test in the third repeat)
        } cases[] = {
            {"frames without pixels", [](TGIFImage& i) {
                 StartImage(i, 2, 2);
                 for (int k = 0; k < 3; ++k) SetDelay(AddFilledFrame(i, 0, 0, 0, 0, 1), 3);
             }, {}, true},
            {"an empty frame ends each pass", [](TGIFImage& i) {
                 // The frames are 0 and 1 with pixels and 2 without. The first pass paints 0 and
                 // 1; the repeats start at the looping frame 1 and paint it once each. The third
                 // repeat stops the painter before it paints, leaving 0, 1, 1, 1.
                 MakeFrames(i, {3, 3});
                 AddLoop(i.Frames()->FrameAt(1), 0);
                 AddFilledFrame(i, 0, 0, 0, 0, 1);
                 // passes from frame 1 after the first: 1, then the empty frame ends the pass
             }, {0, 1, 1, 1}, false},
            {"the start handler chooses no frame", [](TGIFImage& i) {
                 MakeFrames(i, {3, 3});
                 // There are only two frames, so 7 lies outside the image and the first pass has
                 // nothing to show.
                 i.OnPainterStart = [](TObject* s) { static_cast<TGIFPainter*>(s)->CurrentFrame = 7; };
             }, {}, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TGIFImage image;
            c.make(image);
            TEventLog log;
            // Hook overwrites all five handlers, so a start handler installed by the case is saved
            // first and put back afterwards.
            auto start = image.OnPainterStart;
            log.Hook(image);
            if (start) image.OnPainterStart = start;
            int passes = 0;
            // Replaces the log's repeat handler; passes is a separate count for the stop, which
            // cases that end by themselves never reach.
            image.OnRepeat = [&](TObject* s) {
                if (++passes == 3) static_cast<TGIFPainter*>(s)->StopPainter();
            };
            auto target = TestCanvas(2, 2);
            SetMessagePumpHook([] { return true; });
            Play(image, *target, options);
            SetMessagePumpHook({});
            EXPECT_EQ(log.Painted, c.painted);
            EXPECT_EQ(log.Count("end"), c.ends ? 1 : 0);
        }
    }
}

TEST(Painter, DrawReturnsWhenThePainterEndsWithoutPainting) {
    TFakeClock clock;
    TGIFImage image;
    StartImage(image, 2, 2);
    for (int k = 0; k < 2; ++k) AddFilledFrame(image, 0, 0, 0, 0, 1);
    auto canvas = TestCanvas(2, 2, RGB(7, 7, 7));
    {
        const TWatchdog watchdog("Draw of an animation of empty frames");
        // Drawing starts a painter, and these frames have no pixels, so no first frame will ever
        // come. The call must return because the painter ended, not because something was painted.
        canvas->Canvas()->StretchDraw(Rect(0, 0, 2, 2), &image);
    }
    EXPECT_EQ(image.DrawPainter(), nullptr);
    EXPECT_TRUE(ServeUntilNoPainters(image));
}

TEST(Painter, StoppedBeforeItRanOnlyEnds) {
    TFakeClock clock;
    TGIFImage image;
    MakeFrames(image, {3, 3});
    TEventLog log;
    log.Hook(image);
    // A colour that no frame of the animation uses, so a single painted pixel would show.
    auto target = TestCanvas(2, 2, RGB(5, 5, 5));
    TGIFPainter* slot = nullptr;
    TGIFPainter* painter = image.StartPainter(&slot, target->Canvas(), Rect(0, 0, 2, 2), DefaultPaintOptions);
    ASSERT_EQ(slot, painter);
    // The painter was never resumed, so the stop itself has to let it go through its ending. The
    // painter pointer is not used after this; only the slot is looked at.
    painter->StopPainter();
    EXPECT_TRUE(ServeUntilNoPainters(image));
    // The termination work ran (on this thread, through the hand-over): out of the list and
    // the slot, and nothing was painted or raised.
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(log.Events.empty());
    EXPECT_EQ(ColorAt(*target, 0, 0), RGB(5, 5, 5));
}

// Ways a handler can take the frames away from the painter that called it.
struct TTakeAway {
    // The handlers get the owning pointer by reference so that one of them can free the image
    // while a painter is calling it.
    const char* name;
    std::function<void(std::unique_ptr<TGIFImage>&)> run;
};

std::vector<TTakeAway> TakeAways() {
    return {
        {"StopAllPainters", [](std::unique_ptr<TGIFImage>& i) { i->StopAllPainters(); }},
        {"HaltDrawPainter", [](std::unique_ptr<TGIFImage>& i) { i->HaltDrawPainter(); }},
        {"Clear", [](std::unique_ptr<TGIFImage>& i) { i->Clear(); }},
        {"optimise", [](std::unique_ptr<TGIFImage>& i) { i->OptimizeFrames(AllFrameOptimizations, 0, 8, 0); }},
        {"load another picture",
         [](std::unique_ptr<TGIFImage>& i) {
             TGIFImage other;
             MakeFrames(other, {3, 3, 3});
             TMemoryStream stream;
             other.SaveToStream(stream);
             // Saving leaves the position at the end of the stream, so without this the load would
             // find nothing to read.
             stream.SetPosition(0);
             i->LoadFromStream(stream);
         }},
        {"assign another picture",
         [](std::unique_ptr<TGIFImage>& i) {
             TGIFImage other;
             MakeFrames(other, {3, 3, 3});
             i->Assign(&other);
         }},
        {"free the image", [](std::unique_ptr<TGIFImage>& i) { i.reset(); }},
    };
}

// Crosses each event with each way of taking the frames away. The handler of the chosen event does
// the taking once, and every event raised after that is noted as a failure.
TEST(Painter, StoppingFromInsideEveryEventReturns) {
    const char* events[] = {"start", "paint", "painted", "repeat", "end"};
    for (TGIFPaintOptions options : {DefaultPaintOptions, Unthreaded}) {
        for (const char* event : events) {
            for (const TTakeAway& take : TakeAways()) {
                const std::string name = std::string(options & poThreaded ? "threaded, " : "unthreaded, ") + event +
                                         ", " + take.name;
                SCOPED_TRACE(name);
                TFakeClock clock;
                auto image = std::make_unique<TGIFImage>();
                MakeFrames(*image, {3, 3});
                // Two passes are needed so that the chosen event comes whichever it is: a single
                // pass has no repeat, and an endless loop has no end.
                AddLoop(image->Frames()->FrameAt(0), 2);
                std::vector<std::string> after;
                bool taken = false;
                auto handler = [&, event](const char* which) {
                    // The names are captured by value because the parameter which is gone when
                    // handler returns, long before the event is raised.
                    return [&, event, which](TObject*) {
                        if (taken) after.push_back(which);
                        if (taken || std::string(which) != event) return;
                        // Set before the taking, since events raised during it must already count
                        // as too late. Nothing captured is touched after take.run, which may
                        // destroy the image and the handler stored in it.
                        taken = true;
                        take.run(image);
                    };
                };
                image->OnPainterStart = handler("start");
                image->OnFramePaint = handler("paint");
                image->OnFramePainted = handler("painted");
                image->OnRepeat = handler("repeat");
                image->OnPainterEnd = handler("end");
                auto canvas = TestCanvas(4, 4);
                SetMessagePumpHook([] { return true; });
                {
                    const TWatchdog watchdog("stopping from inside an event");
                    canvas->Canvas()->StretchDraw(Rect(0, 0, 4, 4), image.get());
                    // Served until every painter is gone (the image may go meanwhile); a
                    // painter let go ends by itself.
                    while (TGIFPainter::LiveCount() > 0)
                        if (!CheckSynchronize(0)) std::this_thread::yield();
                }
                SetMessagePumpHook({});
                // Guards against an empty success: if the chosen event never came, the checks
                // below would pass without testing anything.
                EXPECT_TRUE(taken);
                // Once stopped, a painter raises nothing more (the end event of an image taken
                // away in its own end handler aside, which is the last anyway).
                EXPECT_TRUE(after.empty()) << after.front();
                if (image) {
                    EXPECT_EQ(image->Painters().Count(), 0);
                }
            }
        }
    }
}

TEST(Painter, AnUnthreadedPainterTakesTheCallersMessages) {
    TFakeClock clock;
    {
        SCOPED_TRACE("a message that frees the image");
        auto image = std::make_unique<TGIFImage>();
        MakeFrames(*image, {10, 10, 10});
        // The whole animation now plays inside StretchDraw, so the hook runs while that call is
        // still on the stack.
        image->SetPaintOptions(Unthreaded);
        int pumps = 0;
        SetMessagePumpHook([&] {
            // Frees the image during the StretchDraw that is drawing it. The painter has to notice
            // this when the hook returns and leave without touching the image again.
            if (++pumps == 3) image.reset();
            return true;
        });
        auto canvas = TestCanvas(2, 2);
        TGIFImage* raw = image.get();
        canvas->Canvas()->StretchDraw(Rect(0, 0, 2, 2), raw);
        SetMessagePumpHook({});
        EXPECT_EQ(image, nullptr);
        // No fourth call means the painter did not wait again after losing its image.
        EXPECT_EQ(pumps, 3);
    }
    {
        SCOPED_TRACE("a request to end the loop stops the animation and stays");
        TGIFImage image;
        MakeFrames(image, {10, 10, 10});
        TEventLog log;
        log.Hook(image);
        bool quitAsked = false;
        int pumpsAfterQuit = 0;
        // Returning false stands for a request to quit. Calls before the first frame return true;
        // the first call after it returns false, and the painter must not ask again, since that
        // could take more of the caller's messages.
        SetMessagePumpHook([&] {
            if (quitAsked) ++pumpsAfterQuit;
            if (log.Painted.size() == 1) quitAsked = true;
            return !quitAsked;
        });
        auto target = TestCanvas(2, 2);
        Play(image, *target, Unthreaded);
        SetMessagePumpHook({});
        EXPECT_TRUE(quitAsked);
        EXPECT_EQ(pumpsAfterQuit, 0);
        EXPECT_EQ(log.Painted, std::vector<int>{0});
        // Ending because of the quit request is treated like a stop, so there is no end event.
        EXPECT_EQ(log.Count("end"), 0);
    }
}

TEST(Painter, AFailedRunIsReportedWhereItCanBeSeen) {
    TFakeClock clock;
    {
        SCOPED_TRACE("unthreaded: raised to the caller after the painter is gone");
        TGIFImage image;
        MakeFrames(image, {3, 3});
        // Throws from the first painted frame, while the run is still inside StartPainter.
        image.OnFramePainted = [](TObject*) { throw GIFException("handler failed"); };
        auto target = TestCanvas(2, 2);
        SetMessagePumpHook([] { return true; });
        try {
            image.StartPainter(nullptr, target->Canvas(), Rect(0, 0, 2, 2), Unthreaded);
            ADD_FAILURE() << "no exception";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), "handler failed");
            // Checked inside the catch block, so the painter must already be off the list when the
            // exception reaches the caller.
            EXPECT_EQ(image.Painters().Count(), 0);
        }
        SetMessagePumpHook({});
    }
    {
        SCOPED_TRACE("threaded: a warning of the image, on the main thread, from the painter");
        TGIFImage image;
        MakeFrames(image, {3, 3});
        image.OnFramePainted = [](TObject*) { throw GIFException("handler failed"); };
        std::vector<std::string> warnings;
        bool offMain = false, listed = false;
        image.OnWarningMessage = [&](TObject* Sender, uint8_t Severity, const std::string& Message) {
            offMain = offMain || !IsMainThread();
            // The painter must still be listed while it reports, so that a handler can use the
            // sender. The value kept is that of the last warning.
            listed = image.Painters().Count() == 1 && dynamic_cast<TGIFPainter*>(Sender);
            warnings.push_back(std::to_string(Severity) + " " + Message);
        };
        auto target = TestCanvas(2, 2);
        Play(image, *target, DefaultPaintOptions);
        // One entry, although there are two frames: the run ends at the first failure. The leading
        // 1 is the severity.
        EXPECT_EQ(warnings, std::vector<std::string>{"1 handler failed"});
        EXPECT_FALSE(offMain);
        EXPECT_TRUE(listed);
    }
}

TEST(Painter, BackgroundAndDisposalBitmaps) {
    // Frame 0 fills the screen red; frame 1, green at (1, 1), is disposed to the background;
    // frame 2, blue at (0, 0), shows what that left at (1, 1).
    const TGIFPaintOptions opaque = DefaultPaintOptions & ~poTransparent;
    // Frame 2 covers only (0, 0), so the pixel at (1, 1) is exactly what the disposal of frame 1
    // left there. Opaque painting leaves the backdrop colour, or the global background entry when
    // the backdrop is clNone; transparent painting brings back the target's own (50, 60, 70).
    struct Case {
        const char* name;
        TGIFPaintOptions options;
        TColor backdrop;
        bool twoControls;  // frame 1's disposal in its second control extension only
        TColor expected;
    } cases[] = {
        {"opaque: the backdrop colour", opaque, RGB(9, 8, 7), false, RGB(9, 8, 7)},
        {"opaque: the global background entry", opaque, clNone, false, RGB(0, 0, 0)},
        {"transparent: what the target showed", DefaultPaintOptions, RGB(9, 8, 7), false, RGB(50, 60, 70)},
        {"the last of two control extensions counts", TGIFPaintOptions(DefaultPaintOptions & ~poClearOnRepeat),
         clNone, true, RGB(50, 60, 70)},
        {"opaque, two control extensions", TGIFPaintOptions(opaque & ~poClearOnRepeat), RGB(1, 2, 3), true,
         RGB(1, 2, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeClock clock;
        TGIFImage image;
        StartImage(image, 2, 2);
        image.SetBackdropColor(c.backdrop);
        SetDelay(AddFilledFrame(image, 0, 0, 2, 2, 1), 3);
        TGIFSubImage* second = AddFilledFrame(image, 1, 1, 1, 1, 2);
        if (c.twoControls) {
            SetDisposal(second, fdKeep);
            // Made by hand because ControlOf would return the control the frame already has. The
            // first one says keep, so a painter that read it would leave the pixel green and fail
            // the comparison.
            auto* later = new TGIFGraphicControlExtension(second);
            second->ExtensionBlocks()->Add(later);
            later->SetDisposalMethod(fdRestoreBackground);
        } else {
            SetDisposal(second, fdRestoreBackground);
        }
        AddFilledFrame(image, 0, 0, 1, 1, 3);
        std::vector<TColor> shown;
        auto target = TestCanvas(2, 2, RGB(50, 60, 70));
        image.OnFramePainted = [&](TObject*) { shown.push_back(ColorAt(*target, 1, 1)); };
        Play(image, *target, c.options);
        EXPECT_EQ(shown, (std::vector<TColor>{RGB(255, 0, 0), RGB(0, 255, 0), c.expected}));
    }
}

TEST(Painter, DisposalsBeyondThreeAreNotPaintedAndTheAnimationGoesOn) {
    TFakeClock clock;
    // The values above fdRestorePrevious that the three-bit disposal field can hold.
    for (int disposal : {4, 5, 6, 7}) {
        SCOPED_TRACE(disposal);
        TGIFImage image;
        MakeFrames(image, {3, 3, 3});
        SetDisposal(image.Frames()->FrameAt(2), fdRestoreBackground);  // bitmaps in use
        SetDisposal(image.Frames()->FrameAt(1), disposal);
        TEventLog log;
        log.Hook(image);
        std::vector<TColor> shown;
        auto target = TestCanvas(2, 2, RGB(1, 1, 1));
        image.OnFramePainted = [&, hook = image.OnFramePainted](TObject* s) {
            hook(s);
            shown.push_back(ColorAt(*target, 0, 0));
        };
        Play(image, *target, DefaultPaintOptions);
        EXPECT_EQ(log.Painted, (std::vector<int>{0, 1, 2}));
        // Frame 1 is green and its events are raised, yet the pixel stays red from frame 0. The
        // blue of frame 2 then shows that the run went on normally.
        EXPECT_EQ(shown, (std::vector<TColor>{RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255)}));
    }
}

TEST(Painter, TheCanvasCheckKeepsBitmapTargetsAndStopsAtAStaleOne) {
    TFakeClock clock;
    TGIFImage image;
    MakeFrames(image, {3, 3, 3});
    SetDisposal(image.Frames()->FrameAt(1), fdRestoreBackground);
    TEventLog log;
    log.Hook(image);
    const TGIFPaintOptions options = DefaultPaintOptions | poCheckCanvas;
    {
        SCOPED_TRACE("a bitmap's canvas");
        auto target = TestCanvas(2, 2);
        Play(image, *target, options);
        EXPECT_EQ(log.Painted, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(log.Count("end"), 1);
    }
    {
        SCOPED_TRACE("a canvas whose device context has gone");
        // Emptied in place, so the address held by the handlers stays the same and the counts
        // below belong to this run alone.
        log = TEventLog{};
        log.Hook(image);
        auto target = TestCanvas(2, 2);
        TCanvas canvas;
        HDC dc = CreateCompatibleDC(0);
        canvas.SetHandle(dc);
        TGIFPainter* painter = image.StartPainter(nullptr, &canvas, Rect(0, 0, 2, 2), options);
        // The painter was made while the device context was alive and is still suspended. Taking
        // the context away before the resume means its first canvas check meets a canvas without
        // one, at the same point in every run.
        canvas.SetHandle(0);
        DeleteDC(dc);
        painter->ResumePainter();
        EXPECT_TRUE(ServeUntilNoPainters(image));
        EXPECT_TRUE(log.Painted.empty());
        // A canvas that has gone ends the run the way a stop does, without the end event.
        EXPECT_EQ(log.Count("end"), 0);
    }
}

TEST(Painter, ChangesFromAFrameRenderedInThePainterComeOnTheMainThread) {
    TFakeClock clock;
    TGIFImage image;
    MakeFrames(image, {3, 3, 3});
    image.SetPaletteModified(true);
    // Atomic because a change raised on the painter's thread, the very thing tested for, would
    // otherwise race with the main thread.
    std::atomic<int> changes{0}, offMain{0};
    // Installed after the frames are built, so changes made while building them are not counted.
    image.OnChange = [&](TObject*) {
        ++changes;
        if (!IsMainThread()) ++offMain;
    };
    auto target = TestCanvas(2, 2);
    Play(image, *target, DefaultPaintOptions);
    // The count of changes off the main thread means nothing unless there were changes at all.
    EXPECT_GT(changes.load(), 0);
    EXPECT_EQ(offMain.load(), 0);
}

TEST(Painter, StartStopAndDestroyUnderStress) {
    TFakeClock clock;
    const TWatchdog watchdog("the start, stop and destroy loop", std::chrono::seconds(120));
    // The divisors 3, 7 and 5 share no factor, so each mix of repeat option, rate 0 and scenario
    // comes up once in 105 rounds and at least twice in 300.
    for (int round = 0; round < 300; ++round) {
        auto image = std::make_unique<TGIFImage>();
        MakeFrames(*image, {3, 3, 3, 3});
        if (round % 3 == 0) image->SetPaintOptions(DefaultPaintOptions | poRepeatForever);
        if (round % 7 == 0) image->SetAnimationRate(0);
        auto canvas = TestCanvas(2, 2);
        switch (round % 5) {
            case 0:  // drawn, destroyed at once
                canvas->Canvas()->StretchDraw(Rect(0, 0, 2, 2), image.get());
                break;
            case 1:  // made, never started, destroyed
                image->StartPainter(nullptr, canvas->Canvas(), Rect(0, 0, 2, 2), DefaultPaintOptions);
                break;
            case 2:  // several painters, stopped together
                for (int k = 0; k < 3; ++k)
                    image->StartPainter(nullptr, canvas->Canvas(), Rect(0, 0, 2, 2), DefaultPaintOptions)
                        ->ResumePainter();
                // Serves between 0 and 10 rounds of calls, so the stop meets the painters at
                // different points of their runs.
                for (int k = 0; k < round % 11; ++k) CheckSynchronize(0);
                image->StopAllPainters();
                break;
            case 3:  // drawn, halted, drawn again
                canvas->Canvas()->StretchDraw(Rect(0, 0, 2, 2), image.get());
                image->HaltDrawPainter();
                canvas->Canvas()->StretchDraw(Rect(0, 0, 2, 2), image.get());
                break;
            case 4: {  // stopped from another thread, then destroyed
                canvas->Canvas()->StretchDraw(Rect(0, 0, 2, 2), image.get());
                std::thread stopper([&] { image->StopAllPainters(); });
                // The main thread serves no hand-over calls while it waits here, so a stop made
                // from another thread must be able to finish without them.
                stopper.join();
                break;
            }
        }
        // Freed while the canvas still exists. Left to the end of the scope, the canvas, declared
        // later, would go first, and painters still running could draw on it.
        image.reset();
    }
    // Runs calls left over from the rounds while the watchdog is still on; the clock's destructor
    // then serves until the last painter has gone.
    for (int i = 0; i < 1000; ++i) CheckSynchronize(0);
}

}  // namespace
}  // namespace glim
