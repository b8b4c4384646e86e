/*
 * Runs worker threads and passes calls from them to the main thread, and supplies events, a
 * millisecond clock and random numbers. Synchronize queues a pointer to a request on its own stack
 * and sleeps until CheckSynchronize, on the main thread, has run it; a worker's OnTerminate takes
 * the same path, so the main thread has to keep serving the queue for workers to finish. Waits and
 * clock reads go through the installed time source, and draws through the installed random source,
 * each an atomic pointer where null selects the built-in one.
 */
#include "base/threads.h"

#include <atomic>
#include <chrono>
#include <deque>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/exceptions.h"

namespace glim {

// ---- the main thread and the hand-over queue ------------------------------------------------

namespace {

// Lives on the stack of the thread waiting in Synchronize; the queue only borrows it. Once done is
// set and the lock released, that thread may return and the request is gone.
struct SyncRequest {
    std::function<void()> method;
    std::exception_ptr error;
    bool done = false;
};

// One lock guards all the fields, and also the done flag of each queued request.
struct SyncQueue {
    std::mutex lock;
    std::condition_variable queued;   // a request came in
    std::condition_variable served;   // a request was run
    std::deque<SyncRequest*> pending;
    std::function<void()> wakeHook;
    std::function<bool()> pump;
};

SyncQueue& Queue() {
    static SyncQueue queue;
    return queue;
}

std::thread::id& MainThreadId() {
    // Set by whichever thread gets here first; the initialiser of g_initialMain below makes that
    // happen at start-up.
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

// Touch the main thread's identity during static initialisation, on the main thread.
[[maybe_unused]] const std::thread::id g_initialMain = MainThreadId();

}  // namespace

// The id is read and written without a lock, so this belongs before other threads start asking
// IsMainThread.
void SetMainThread() { MainThreadId() = std::this_thread::get_id(); }

bool IsMainThread() { return std::this_thread::get_id() == MainThreadId(); }

uint64_t CurrentThreadID() {
    // A hash of the standard library's thread id, not the number the operating system shows for
    // the thread.
    return static_cast<uint64_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

void SetWakeMainThreadHook(std::function<void()> hook) {
    SyncQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.wakeHook = std::move(hook);
}

void SetMessagePumpHook(std::function<bool()> pump) {
    SyncQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.pump = std::move(pump);
}

bool ProcessWaitingMessages() {
    std::function<bool()> pump;
    {
        SyncQueue& q = Queue();
        std::lock_guard<std::mutex> guard(q.lock);
        // Copied so that the pump runs without the lock: it may serve the queue or install another
        // pump, and both take the same non-recursive mutex.
        pump = q.pump;
    }
    if (pump) return pump();
    while (CheckSynchronize(0)) {
    }
    return true;
}

bool CheckSynchronize(uint32_t timeoutMs) {
    if (!IsMainThread()) return false;
    SyncQueue& q = Queue();
    bool ran = false;
    std::unique_lock<std::mutex> guard(q.lock);
    if (q.pending.empty() && timeoutMs > 0) {
        // INFINITE needs its own branch, since as a number it would be a timed wait of about 49.7
        // days.
        if (timeoutMs == INFINITE) q.queued.wait(guard, [&] { return !q.pending.empty(); });
        else q.queued.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !q.pending.empty(); });
    }
    // One request at a time, without the lock, so that a call may serve the queue itself.
    while (!q.pending.empty()) {
        SyncRequest* request = q.pending.front();
        q.pending.pop_front();
        guard.unlock();
        try {
            request->method();
        } catch (...) {
            request->error = std::current_exception();
        }
        guard.lock();
        // Set under the lock and after error is stored, so a waiter that sees done also sees the
        // exception. This is the last touch of the request.
        request->done = true;
        ran = true;
        // All callers of Synchronize share this condition and each tests its own request, so
        // waking just one could wake the wrong one.
        q.served.notify_all();
    }
    return ran;
}

void TThread::Synchronize(const std::function<void()>& method) {
    if (IsMainThread()) {
        method();
        return;
    }
    SyncQueue& q = Queue();
    SyncRequest request;
    request.method = method;
    std::function<void()> hook;
    {
        std::unique_lock<std::mutex> guard(q.lock);
        q.pending.push_back(&request);
        // Taken under the lock but called after its release, so the hook can itself enter code
        // that locks the queue.
        hook = q.wakeHook;
    }
    q.queued.notify_all();
    if (hook) hook();
    {
        std::unique_lock<std::mutex> guard(q.lock);
        q.served.wait(guard, [&] { return request.done; });
    }
    // The exception was caught on the main thread and continues here, in the thread that asked for
    // the call.
    if (request.error) std::rethrow_exception(request.error);
}

// ---- TThread --------------------------------------------------------------------------------

TThread::TThread(bool CreateSuspended) {
    if (!CreateSuspended) throw EInvalidOperation("A thread is created suspended and started with Start");
}

TThread::~TThread() {
    if (thread_.joinable()) {
        // A thread cannot join itself, and destroying a std::thread that is still joinable ends
        // the program, so here it is detached.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            Terminate();
            WaitFor();
            thread_.join();
        }
    }
}

void TThread::Start() {
    // Held until thread_ is assigned. Run needs the same lock to set finished_, so even a thread
    // that ends at once finds thread_ filled in when it comes to detach it.
    std::lock_guard<std::mutex> guard(startLock_);
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

void TThread::SetPriority(TThreadPriority value) { priority_ = value; }

void TThread::DoTerminate() {
    if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

// The body of the new thread. No exception may leave it, as that would end the program, so both
// stages are caught. finished_ is set after DoTerminate, so whoever waits for the thread also
// waits for OnTerminate.
void TThread::Run() {
    threadId_ = CurrentThreadID();
    try {
        Execute();
    } catch (...) {
        fatal_ = std::current_exception();
    }
    try {
        DoTerminate();
    } catch (...) {
        // An exception from Execute takes precedence over a later one from the termination work.
        if (!fatal_) fatal_ = std::current_exception();
    }
    const bool freeSelf = freeOnTerminate_;
    {
        std::lock_guard<std::mutex> guard(startLock_);
        finished_ = true;
    }
    doneCv_.notify_all();
    if (freeSelf) {
        thread_.detach();
        // Nothing may touch a member after this. The detach has to come first, because the
        // destructor would otherwise find a joinable thread.
        delete this;
    }
}

int TThread::WaitFor() {
    // A thread that was never started has nothing to wait for; blocking here would last for ever.
    if (!started_) return returnValue_;
    if (IsMainThread()) {
        // Keep serving hand-over calls: the thread may be waiting in Synchronize.
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(startLock_);
                if (finished_) break;
            }
            // Finishing does not signal the queue's condition, so the wait is cut into slices of 1
            // ms and finished_ is looked at between them. startLock_ is free meanwhile, as Run
            // needs it to finish.
            CheckSynchronize(1);
        }
    } else {
        std::unique_lock<std::mutex> guard(startLock_);
        doneCv_.wait(guard, [&] { return finished_.load(); });
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    return returnValue_;
}

// ---- clock and waits ------------------------------------------------------------------------

namespace {

class RealClock : public TTimeSource {
public:
    uint32_t NowMs() override {
        using namespace std::chrono;
        // The cut to 32 bits wraps about every 49.7 days. Unsigned differences stay right across a
        // wrap: 5 - 0xFFFFFFFB gives 10.
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(uint32_t ms) override {
        if (ms == 0) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    TWaitResult Wait(TEvent& event, uint32_t timeoutMs) override { return event.WaitReal(timeoutMs); }
};

std::atomic<TTimeSource*> g_timeSource{nullptr};

}  // namespace

TTimeSource& RealTimeSource() {
    static RealClock clock;
    return clock;
}

// Only the pointer is kept, so the source has to outlive its use here.
void SetTimeSource(TTimeSource* source) { g_timeSource.store(source); }

TTimeSource& TimeSource() {
    TTimeSource* source = g_timeSource.load();
    return source ? *source : RealTimeSource();
}

uint32_t timeGetTime() { return TimeSource().NowMs(); }
void Sleep(uint32_t ms) { TimeSource().SleepMs(ms); }

uint32_t TFakeTimeSource::NowMs() {
    std::lock_guard<std::mutex> guard(lock_);
    return now_;
}

void TFakeTimeSource::SleepMs(uint32_t ms) { Advance(ms); }

void TFakeTimeSource::Advance(uint32_t ms) {
    std::lock_guard<std::mutex> guard(lock_);
    now_ += ms;
}

TWaitResult TFakeTimeSource::Wait(TEvent& event, uint32_t timeoutMs) {
    // A signal already set is taken without moving the clock. Otherwise a finite wait moves it by
    // the whole timeout and returns at once, without blocking.
    if (event.TryTake()) return wrSignaled;
    if (timeoutMs == INFINITE) return event.WaitReal(INFINITE);
    Advance(timeoutMs);
    return wrTimeout;
}

void TEvent::SetEvent() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        signaled_ = true;
    }
    // A manual-reset event lets every waiter through, while an auto-reset signal can satisfy just
    // one. With nobody waiting the signal stays set, and setting it twice still counts once.
    if (manualReset_) cv_.notify_all();
    else cv_.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard<std::mutex> guard(lock_);
    signaled_ = false;
}

bool TEvent::TryTake() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!signaled_) return false;
    if (!manualReset_) signaled_ = false;
    return true;
}

TWaitResult TEvent::WaitReal(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    const auto ready = [&] { return signaled_; };
    if (timeoutMs == INFINITE) cv_.wait(guard, ready);
    else if (!cv_.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) return wrTimeout;
    // Cleared under the lock that the wait returned with, so no second waiter can take the same
    // signal.
    if (!manualReset_) signaled_ = false;
    return wrSignaled;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) { return TimeSource().Wait(*this, timeoutMs); }

// ---- random numbers -------------------------------------------------------------------------

namespace {

constexpr uint32_t LcgMultiplier = 0x08088405u;
constexpr uint32_t LcgIncrement = 1u;

inline uint32_t NextSeed(uint32_t seed) { return seed * LcgMultiplier + LcgIncrement; }

// Takes the high 32 bits of seed * range, which is always below range: seed 0x80000000 with range
// 6 gives 3. The 64-bit product is needed, as 32 bits would drop the very part used.
inline int Scaled(uint32_t seed, int range) {
    if (range <= 0) return 0;
    return static_cast<int>((static_cast<uint64_t>(seed) * static_cast<uint32_t>(range)) >> 32);
}

// n steps of the sequence in one: seed -> multiplier * seed + increment (modulo 2^32).
struct TLeap {
    uint32_t multiplier = 1;
    uint32_t increment = 0;
};

// Starts from the identity (1, 0) and applies one more step each round. Two steps give multiplier
// m * m and increment m + 1, where m is LcgMultiplier.
constexpr TLeap LeapOf(int steps) {
    TLeap leap;
    for (int i = 0; i < steps; ++i) {
        leap.multiplier *= LcgMultiplier;
        leap.increment = leap.increment * LcgMultiplier + LcgIncrement;
    }
    return leap;
}

#if defined(__SSE2__)
// Two seeds, in the low halves of 64-bit lanes, leap on; the high halves are left undefined.
inline __m128i LeapPair(__m128i seeds, __m128i multiplier, __m128i increment) {
    // The multiply reads only the low half of each lane, so leftovers in the high halves never
    // reach a later seed.
    return _mm_add_epi32(_mm_mul_epu32(seeds, multiplier), increment);
}

// Four draws from four successive seeds, the first and third in even (the low halves of its
// 64-bit lanes), the second and fourth in odd; ranges of 0 or less give 0.
inline __m128i ScaledLanes(__m128i even, __m128i odd, const int* ranges) {
    __m128i range = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges));
    // The arithmetic shift turns a negative range into all ones and others into 0; and-not then
    // clears the negative ones.
    range = _mm_andnot_si128(_mm_srai_epi32(range, 31), range);
    const __m128i first = _mm_srli_epi64(_mm_mul_epu32(even, range), 32);
    // The odd ranges move down to where the multiply reads them. The high halves of these products
    // already sit in result lanes 1 and 3, so they are masked, not shifted.
    const __m128i second = _mm_mul_epu32(odd, _mm_srli_epi64(range, 32));
    return _mm_or_si128(first, _mm_and_si128(second, _mm_set_epi32(-1, 0, -1, 0)));
}
#endif

}  // namespace

int TLinearRandom::Random(int range) {
    seed_ = NextSeed(seed_);
    return Scaled(seed_, range);
}

void TLinearRandom::Randomize() {
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    // Folds the upper half of the tick count into the lower, so both affect the seed.
    seed_ = static_cast<uint32_t>(ticks ^ (ticks >> 32));
}

void TLinearRandom::RandomBatch(const int* ranges, int* values, size_t count) {
    // The seed in a local: the stores into values could alias the member and would send
    // every draw through memory.
    uint32_t seed = seed_;
    size_t i = 0;
#if defined(__SSE2__)
    // The sequence is one long chain of multiplications, but the seed k steps on is an affine
    // function of this one: eight lanes hold eight successive seeds and all leap eight steps
    // at once, giving the very draws of the chain. Each seed sits in the low half of a 64-bit
    // lane, where the SSE2 multiply takes it, the odd seeds in vectors of their own.
    if (count >= 8) {
        uint32_t first[8];
        for (uint32_t& s : first) s = seed = NextSeed(seed);
        __m128i even0 = _mm_set_epi32(0, int(first[2]), 0, int(first[0]));
        __m128i odd0 = _mm_set_epi32(0, int(first[3]), 0, int(first[1]));
        __m128i even1 = _mm_set_epi32(0, int(first[6]), 0, int(first[4]));
        __m128i odd1 = _mm_set_epi32(0, int(first[7]), 0, int(first[5]));
        constexpr TLeap eight = LeapOf(8);
        const __m128i multiplier = _mm_set1_epi32(static_cast<int>(eight.multiplier));
        const __m128i increment = _mm_set1_epi32(static_cast<int>(eight.increment));
        __m128i last = odd1;
        for (; i + 8 <= count; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), ScaledLanes(even0, odd0, ranges + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i + 4), ScaledLanes(even1, odd1, ranges + i + 4));
            // Remembered before the leap, because after the final round the vectors hold seeds
            // that no draw has used.
            last = odd1;
            even0 = LeapPair(even0, multiplier, increment);
            odd0 = LeapPair(odd0, multiplier, increment);
            even1 = LeapPair(even1, multiplier, increment);
            odd1 = LeapPair(odd1, multiplier, increment);
        }
        // Element 2 of last is the eighth seed of the final round, the one a plain chain would
        // have reached. With count 19, two rounds make 16 draws and the loop below continues from
        // the 16th seed for the other 3.
        seed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(last, _MM_SHUFFLE(2, 2, 2, 2))));
    }
#endif
    for (; i < count; ++i) {
        seed = NextSeed(seed);
        values[i] = Scaled(seed, ranges[i]);
    }
    seed_ = seed;
}

namespace {

// The lock is not recursive, so the base versions are called by name and must not call back into
// these overrides; the base RandomBatch steps the seed itself. The seed starts at 0, so draws
// repeat from run to run until Randomize is called.
class DefaultRandom : public TLinearRandom {
public:
    int Random(int range) override {
        std::lock_guard<std::mutex> guard(lock_);
        return TLinearRandom::Random(range);
    }
    void RandomBatch(const int* ranges, int* values, size_t count) override {
        std::lock_guard<std::mutex> guard(lock_);
        TLinearRandom::RandomBatch(ranges, values, count);
    }
    void Randomize() override {
        std::lock_guard<std::mutex> guard(lock_);
        TLinearRandom::Randomize();
    }

private:
    std::mutex lock_;
};

DefaultRandom& DefaultGenerator() {
    static DefaultRandom generator;
    return generator;
}

std::atomic<TRandomSource*> g_randomSource{nullptr};

TRandomSource& RandomSource() {
    TRandomSource* source = g_randomSource.load();
    return source ? *source : DefaultGenerator();
}

}  // namespace

void SetRandomSource(TRandomSource* source) { g_randomSource.store(source); }
int Random(int range) { return RandomSource().Random(range); }
void Randomize() { RandomSource().Randomize(); }
void RandomBatch(const int* ranges, int* values, size_t count) { RandomSource().RandomBatch(ranges, values, count); }

int TScriptedRandom::Random(int range) {
    ++draws_;
    ranges_.push_back(range);
    // Such a draw is counted and its range recorded, but it uses up no scripted value.
    if (range <= 0) return 0;
    const int v = values_.empty() ? 0 : values_[next_++ % values_.size()];
    // The remainder of a negative value is negative in C++, so range is added before the second
    // modulo: -1 with range 6 gives 5.
    return ((v % range) + range) % range;
}

}  // namespace glim
