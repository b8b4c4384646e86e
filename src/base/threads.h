// Threads with hand-over of calls to the main thread, events, waits, the
// millisecond clock, and the random source.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/classes.h"

namespace glim {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// ---- the main thread and hand-over of calls -------------------------------------------------

// The thread that called this (main() calls it first thing; by default the thread that first
// touched the base layer's statics) is the main thread.
void SetMainThread();
bool IsMainThread();
uint64_t CurrentThreadID();

// Runs calls queued by TThread::Synchronize. Only the main thread serves; from another thread
// it returns false at once. Waits up to timeoutMs (0 = no wait) for a call when none is queued.
// Re-entrant: a call it runs may itself call CheckSynchronize. Gives true when it ran a call.
bool CheckSynchronize(uint32_t timeoutMs = 0);

// Called (from the queuing thread) each time a call is queued, so that an event loop can wake
// and call CheckSynchronize. Empty by default.
void SetWakeMainThreadHook(std::function<void()> hook);

// The message loop of the main thread, lent by the layer that owns it to code that keeps the
// loop alive while it works (an animation played inside the call that started it). The pump
// hands out the messages waiting now and gives false when one of them asked the loop to end; that
// request stays in place for the loop itself. Empty by default.
void SetMessagePumpHook(std::function<bool()> pump);
// Runs the lent pump, or without one serves the hand-over queue. False: the loop is to end.
bool ProcessWaitingMessages();

// ---- threads ---------------------------------------------------------------------------------

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread : public TObject {
public:
    // A C++ object cannot run Execute before its derived part is built, so every thread is
    // made suspended and runs from Start(); CreateSuspended = false raises EInvalidOperation.
    explicit TThread(bool CreateSuspended = true);
    // Terminates and waits for a running thread. Must not run on the thread itself
    // (a free-on-terminate thread deletes itself after it finished).
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();                     // starts a suspended thread once; later calls do nothing
    void Resume() { Start(); }
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }
    bool Started() const { return started_; }
    // Waits until Execute and the termination work have finished. On the main thread it keeps
    // serving hand-over calls while it waits. Gives ReturnValue.
    int WaitFor();
    // The exception that left Execute, if any (the thread itself catches it).
    std::exception_ptr FatalException() const { return fatal_; }

    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }
    TThreadPriority Priority() const { return priority_; }
    void SetPriority(TThreadPriority value);  // recorded; applied as a nice value where allowed
    uint64_t ThreadID() const { return threadId_; }
    int ReturnValue() const { return returnValue_; }
    void SetReturnValue(int v) { returnValue_ = v; }

    // Runs after Execute, on the main thread (through Synchronize), with this thread as Sender.
    std::function<void(TThread* Sender)> OnTerminate;

    // Runs method on the main thread and waits until it ran; an exception it raises is raised
    // again here. Called on the main thread, it runs method directly.
    static void Synchronize(const std::function<void()>& method);

protected:
    virtual void Execute() = 0;
    // Hands OnTerminate to the main thread when it is set.
    virtual void DoTerminate();

private:
    void Run();

    std::thread thread_;
    std::exception_ptr fatal_;
    std::mutex startLock_;
    std::condition_variable doneCv_;
    bool started_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> freeOnTerminate_{false};
    TThreadPriority priority_ = tpNormal;
    uint64_t threadId_ = 0;
    int returnValue_ = 0;
};

// ---- the clock and waits (replaceable in tests) ---------------------------------------------

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TEvent;

// Where time comes from. The real one reads the monotonic clock; tests install a fake.
class TTimeSource {
public:
    virtual ~TTimeSource() = default;
    virtual uint32_t NowMs() = 0;                 // a 32-bit millisecond clock
    virtual void SleepMs(uint32_t ms) = 0;        // 0 yields the processor
    // Waits for the event (already locked state handled by the event); the real source blocks
    // on the condition, a fake may advance its clock instead.
    virtual TWaitResult Wait(TEvent& event, uint32_t timeoutMs) = 0;
};

TTimeSource& RealTimeSource();
// Installs a source (nullptr: the real one again). Not thread-safe against running waits.
void SetTimeSource(TTimeSource* source);
TTimeSource& TimeSource();

uint32_t timeGetTime();           // TimeSource().NowMs()
void Sleep(uint32_t ms);          // TimeSource().SleepMs(ms)

// A fake clock for tests: time moves only when told, or by the length of a wait that
// times out (an infinite wait on an unset event blocks for real until it is set).
class TFakeTimeSource : public TTimeSource {
public:
    explicit TFakeTimeSource(uint32_t start = 0) : now_(start) {}
    uint32_t NowMs() override;
    void SleepMs(uint32_t ms) override;
    TWaitResult Wait(TEvent& event, uint32_t timeoutMs) override;
    void Advance(uint32_t ms);

private:
    std::mutex lock_;
    uint32_t now_;
};

// A Win32-style event: auto-reset unless ManualReset.
class TEvent {
public:
    explicit TEvent(bool ManualReset = false, bool InitialState = false)
        : manualReset_(ManualReset), signaled_(InitialState) {}
    void SetEvent();
    void ResetEvent();
    // Through the installed time source; INFINITE waits for ever.
    TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

    // Used by time sources: try to take the signal without waiting.
    bool TryTake();
    // Blocks up to timeoutMs of real time (INFINITE for ever) for the signal.
    TWaitResult WaitReal(uint32_t timeoutMs);

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool manualReset_;
    bool signaled_;
};

// ---- random numbers (replaceable in tests) ---------------------------------------------------

class TRandomSource {
public:
    virtual ~TRandomSource() = default;
    virtual int Random(int range) = 0;   // 0 .. range-1, 0 when range <= 0
    virtual void Randomize() = 0;
    // count draws in order, draw i from 0 .. ranges[i]-1: the same as count calls of Random.
    virtual void RandomBatch(const int* ranges, int* values, size_t count) {
        for (size_t i = 0; i < count; ++i) values[i] = Random(ranges[i]);
    }
};

// The run time's own generator: a 32-bit linear congruential sequence, each draw taken from
// the high bits of seed * range (a draw of range 0 or less is 0 and still takes its step).
// Not locked: the default source is one of these behind a lock.
class TLinearRandom : public TRandomSource {
public:
    explicit TLinearRandom(uint32_t seed = 0) : seed_(seed) {}
    int Random(int range) override;
    void Randomize() override;  // a seed from the clock
    void RandomBatch(const int* ranges, int* values, size_t count) override;
    uint32_t Seed() const { return seed_; }
    void SetSeed(uint32_t seed) { seed_ = seed; }

private:
    uint32_t seed_;
};

// Installs a source (nullptr: the default generator again).
void SetRandomSource(TRandomSource* source);
int Random(int range);
void Randomize();
// Many draws at once (one lock of the default generator for all of them).
void RandomBatch(const int* ranges, int* values, size_t count);

// A scripted source: hands out the given values in order (each taken modulo the range),
// and counts the draws and the reseeds.
class TScriptedRandom : public TRandomSource {
public:
    explicit TScriptedRandom(std::vector<int> values) : values_(std::move(values)) {}
    int Random(int range) override;
    void Randomize() override { ++reseeds_; }
    int Draws() const { return draws_; }
    int Reseeds() const { return reseeds_; }
    std::vector<int> Ranges() const { return ranges_; }

private:
    std::vector<int> values_;
    std::vector<int> ranges_;
    size_t next_ = 0;
    int draws_ = 0;
    int reseeds_ = 0;
};

}  // namespace glim
