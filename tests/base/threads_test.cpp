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
            while (!CheckSynchronize(10)) {
            }
            first = order++;
        });
    });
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
    delete worker;


}

TEST(EventTest, SetBeforeTheWaitIsKeptAndAutoResets) {
    TEvent event;
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);  // auto-reset
    TEvent manual(true, true);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(5), wrTimeout);
}

TEST(FakeClockTest, WaitsAndSleepsMoveTheClockWithoutRealTime) {
    TFakeTimeSource fake(0xFFFFFFF0u);
    SetTimeSource(&fake);
    TEvent event;
    EXPECT_EQ(event.WaitFor(60000), wrTimeout);  // a minute, at once
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u + 60000u);  // wraps modulo 2^32
    Sleep(10);
    EXPECT_EQ(timeGetTime() - 0xFFFFFFF0u, 60010u);
    event.SetEvent();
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
    EXPECT_EQ(script.Draws(), 4);
    EXPECT_EQ(script.Reseeds(), 1);
    SetRandomSource(nullptr);
    for (int i = 0; i < 1000; ++i) {
        const int r = Random(5);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 5);
    }
}

}  // namespace
}  // namespace glim
