/*
 * Exercises worker threads that hand calls to the main thread, events, and the replaceable clock
 * and random sources. A call handed over by Synchronize runs while the main thread pumps, either
 * in CheckSynchronize or inside WaitFor, and the worker stays blocked until then. Tests that
 * install a hook or a source point it at their own locals, so they take it out again before they
 * end.
 */
#include "base/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "base/exceptions.h"

namespace glim {
namespace {

class LambdaThread : public TThread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}
    // The wait belongs in this class: body_ is destroyed before the base destructor runs, and the
    // thread may still be executing it.
    ~LambdaThread() override { WaitFor(); }
    using TThread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(LambdaThread&)> body_;
};

TEST(SynchronizeTest, RunsOnTheMainThreadWhileItPumps) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    // The loop below waits for returned, not for ranOnMain, so it also proves that the worker got
    // out of Synchronize.
    LambdaThread worker([&](LambdaThread&) {
        TThread::Synchronize([&] { ranOnMain = IsMainThread(); });
        returned = true;
    });
    worker.Start();
    while (!returned) CheckSynchronize(10);
    EXPECT_TRUE(ranOnMain);
    EXPECT_FALSE(CheckSynchronize(0));  // the queue is empty again
}

TEST(SynchronizeTest, AnExceptionCrossesBackToTheCaller) {
    std::string caught;
    LambdaThread worker([&](LambdaThread&) {
        try {
            TThread::Synchronize([] { throw EAbort("stopped on the main thread"); });
        } catch (const EAbort& e) {
            // Written on the worker without a lock; the main thread reads it after WaitFor has
            // seen the thread end.
            caught = e.Message();
        }
    });
    worker.Start();
    worker.WaitFor();  // WaitFor on the main thread serves the hand-over queue
    EXPECT_EQ(caught, "stopped on the main thread");
}

TEST(SynchronizeTest, CheckSynchronizeIsReentrant) {
    std::atomic<int> order{0};
    std::atomic<bool> firstStarted{false};
    int first = -1, second = -1;
    LambdaThread a([&](LambdaThread&) {
        TThread::Synchronize([&] {
            // While this call runs on the main thread, it serves the other thread's call.
            firstStarted = true;
            // The outer call is still on the stack here. The loop ends once the nested pump has
            // served b's call, which takes order 0 and leaves 1 for first.
            while (!CheckSynchronize(10)) {
            }
            first = order++;
        });
    });
    // Waiting for firstStarted keeps b's call from being served before a's; otherwise the loop in
    // a's call would find nothing to serve and spin forever.
    LambdaThread b([&](LambdaThread&) {
        while (!firstStarted) Sleep(1);
        TThread::Synchronize([&] { second = order++; });
    });
    a.Start();
    b.Start();
    a.WaitFor();
    b.WaitFor();
    EXPECT_EQ(second, 0);
    EXPECT_EQ(first, 1);
}

TEST(SynchronizeTest, OnTheMainThreadRunsDirectlyAndWakeHookFires) {
    bool ran = false;
    // Nobody else could pump for the main thread, so the call must have run by the time
    // Synchronize returns.
    TThread::Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);

    std::atomic<int> wakes{0};
    SetWakeMainThreadHook([&] { ++wakes; });
    LambdaThread worker([](LambdaThread&) { TThread::Synchronize([] {}); });
    worker.Start();
    worker.WaitFor();
    SetWakeMainThreadHook(nullptr);
    EXPECT_EQ(wakes.load(), 1);
}

TEST(ThreadTest, TerminateOnTerminateAndFreeOnTerminate) {
    std::atomic<bool> sawTerminated{false};
    bool terminateOnMain = false;
    TEvent go;
    auto* worker = new LambdaThread([&](LambdaThread& self) {
        // Holds the body until Terminate has been called; without it the worker could read the
        // flag too early. Terminate does not stop the body, which still runs to its end.
        go.WaitFor(INFINITE);
        sawTerminated = self.Terminated();
    });
    worker->OnTerminate = [&](TThread*) { terminateOnMain = IsMainThread(); };
    worker->Start();
    worker->Terminate();
    go.SetEvent();
    worker->WaitFor();
    EXPECT_TRUE(sawTerminated);
    EXPECT_TRUE(terminateOnMain);
    // The destructor waits once more, so WaitFor has to accept a thread that has already finished.
    delete worker;


}

TEST(EventTest, SetBeforeTheWaitIsKeptAndAutoResets) {
    TEvent event;
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);  // auto-reset
    // Signaled from construction and manual-reset: both waits succeed without a SetEvent, and the
    // state lasts until ResetEvent.
    TEvent manual(true, true);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(5), wrTimeout);
}

TEST(FakeClockTest, WaitsAndSleepsMoveTheClockWithoutRealTime) {
    // Starts 16 ms before the 32-bit wrap, so the 60000 ms wait ends at 59984. Unsigned
    // subtraction of the start still gives the true elapsed time.
    TFakeTimeSource fake(0xFFFFFFF0u);
    SetTimeSource(&fake);
    TEvent event;
    EXPECT_EQ(event.WaitFor(60000), wrTimeout);  // a minute, at once
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u + 60000u);  // wraps modulo 2^32
    Sleep(10);
    EXPECT_EQ(timeGetTime() - 0xFFFFFFF0u, 60010u);
    event.SetEvent();
    // A wait that is satisfied at once takes no time: the elapsed total stays at 60010.
    EXPECT_EQ(event.WaitFor(60000), wrSignaled);
    EXPECT_EQ(timeGetTime() - 0xFFFFFFF0u, 60010u);
    SetTimeSource(nullptr);
}

TEST(RandomTest, ScriptedSourceGivesItsValuesInOrder) {
    TScriptedRandom script({3, 7, 12});
    SetRandomSource(&script);
    Randomize();
    EXPECT_EQ(Random(10), 3);
    EXPECT_EQ(Random(10), 7);
    EXPECT_EQ(Random(10), 2);  // 12 taken modulo the range
    EXPECT_EQ(Random(0), 0);
    // Random(0) counts as a draw as well, though the script holds three values.
    EXPECT_EQ(script.Draws(), 4);
    EXPECT_EQ(script.Reseeds(), 1);
    SetRandomSource(nullptr);
    for (int i = 0; i < 1000; ++i) {
        const int r = Random(5);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 5);
    }
}

TEST(RandomTest, TheGeneratorKeepsItsSequence) {
    // A 32-bit linear congruential sequence, each draw the high bits of seed * range.
    TLinearRandom random(0);
    std::vector<int> draws;
    for (int i = 0; i < 6; ++i) draws.push_back(random.Random(1000));
    EXPECT_EQ(draws, (std::vector<int>{0, 31, 861, 202, 272, 671}));
    random.SetSeed(0x9E3779B9u);
    // Range 1 gives 0 for any seed, because a 32-bit seed times 1 has no high bits. The last draw
    // comes from the final seed 3610056209: times 0x7FFFFFFF and divided by 2^32 it is
    // 1805028103.66, cut to 1805028103.
    const int ranges[] = {2, 5, 2, 5, 0, -7, 1, 0x7FFFFFFF};
    int batch[8];
    random.RandomBatch(ranges, batch, 8);
    EXPECT_EQ(std::vector<int>(batch, batch + 8), (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 1805028103}));
    EXPECT_EQ(random.Seed(), 0xD72D1611u) << "draws of range 0 or less take their step too";
}

TEST(RandomTest, ABatchGivesTheDrawsOfSingleCalls) {
    // Ranges of every kind, in runs that end at every place of the batch's groups of draws.
    const std::vector<int> kinds = {2, 5, 2, 5, 1, 0, -3, 0x7FFFFFFF, INT32_MIN, 1000, 2, 3, 0x40000001, 7};
    const uint32_t seeds[] = {0, 1, 0xFFFFFFFFu, 0x9E3779B9u};
    // Counts just below, on and above multiples of eight, and 0, which must leave the seed
    // unmoved.
    const size_t counts[] = {0, 1, 7, 8, 9, 15, 16, 17, 1001};
    for (uint32_t seed : seeds) {
        for (size_t count : counts) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << count << " draws");
            std::vector<int> ranges(count), batch(count), single(count);
            // A step of 5 shares no factor with the 14 kinds, so 14 draws in a row use each kind
            // once; i / 14 shifts the next run by one, which puts the kinds in new places.
            for (size_t i = 0; i < count; ++i) ranges[i] = kinds[(i * 5 + i / kinds.size()) % kinds.size()];
            TLinearRandom batched(seed), plain(seed);
            batched.RandomBatch(ranges.data(), batch.data(), count);
            for (size_t i = 0; i < count; ++i) single[i] = plain.Random(ranges[i]);
            ASSERT_EQ(batch, single);
            ASSERT_EQ(batched.Seed(), plain.Seed()) << "the next draw goes on from the same place";
        }
    }
}

}  // namespace
}  // namespace glim
