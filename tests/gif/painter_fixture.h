// Test helper for painters: a clock that takes no real time and keeps a log of the waits, a
// watchdog against hangs, and animations made in code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/threads.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/painter.h"
#include "gif/sub_image.h"
#include "frame_fixture.h"

namespace glim {

// A fake clock installed for the life of the object: sleeps and timed waits move it at once; an
// endless wait on an unset event blocks for real until the event is set. Every timed wait and
// every sleep is kept in the log.
class TFakeClock : public TFakeTimeSource {
public:
    struct TEntry {
        bool Sleep;        // a sleep, else a wait on an event
        uint32_t Ms;       // INFINITE for an endless wait
        bool operator==(const TEntry&) const = default;
    };
    TFakeClock() { SetTimeSource(this); }
    // Painters let go end by themselves, on their own threads, through this thread: they are
    // served until every one has gone, so that none reads a clock that is no more.
    ~TFakeClock() override {
        for (int i = 0; i < 1000000 && TGIFPainter::LiveCount() > 0; ++i)
            if (!CheckSynchronize(0)) std::this_thread::yield();
        SetTimeSource(nullptr);
    }
    TFakeClock(const TFakeClock&) = delete;
    TFakeClock& operator=(const TFakeClock&) = delete;

    void SleepMs(uint32_t ms) override {
        Note({true, ms});
        TFakeTimeSource::SleepMs(ms);
    }
    TWaitResult Wait(TEvent& event, uint32_t timeoutMs) override {
        Note({false, timeoutMs});
        return TFakeTimeSource::Wait(event, timeoutMs);
    }
    std::vector<TEntry> Log() const {
        std::lock_guard<std::mutex> guard(lock_);
        return log_;
    }
    // The lengths of the waits on events, in order.
    std::vector<uint32_t> Waits() const {
        std::vector<uint32_t> waits;
        for (const TEntry& e : Log())
            if (!e.Sleep) waits.push_back(e.Ms);
        return waits;
    }

private:
    void Note(TEntry e) {
        std::lock_guard<std::mutex> guard(lock_);
        log_.push_back(e);
    }
    mutable std::mutex lock_;
    std::vector<TEntry> log_;
};

// Ends the test program when the scope is not left within the time: a hang is a failure that
// must not stall the whole run.
class TWatchdog {
public:
    explicit TWatchdog(const char* What, std::chrono::seconds Limit = std::chrono::seconds(20))
        : thread_([this, What, Limit] {
              std::unique_lock<std::mutex> guard(lock_);
              if (!done_cv_.wait_for(guard, Limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s did not return\n", What);
                  std::abort();
              }
          }) {}
    ~TWatchdog() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

// Serves hand-over calls until the image has no painter left (false when it still has one after
// many rounds).
inline bool ServeUntilNoPainters(TGIFImage& Image) {
    for (int i = 0; i < 200000 && Image.Painters().Count() > 0; ++i)
        if (!CheckSynchronize(0)) std::this_thread::yield();
    return Image.Painters().Count() == 0;
}

// The control extension of a frame (made when it has none yet).
inline TGIFGraphicControlExtension* ControlOf(TGIFSubImage* Frame) {
    if (Frame->ControlExtension) return Frame->ControlExtension;
    auto* gce = new TGIFGraphicControlExtension(Frame);
    Frame->ExtensionBlocks()->Add(gce);
    return gce;
}

inline void SetDelay(TGIFSubImage* Frame, int Delay) { ControlOf(Frame)->SetDelayTime(uint16_t(Delay)); }
inline void SetDisposal(TGIFSubImage* Frame, int Disposal) { ControlOf(Frame)->SetDisposalMethod(uint8_t(Disposal)); }

// A looping extension with Count in front of the frame.
inline void AddLoop(TGIFSubImage* Frame, int Count) {
    auto* loop = new TGIFAppExtNSLoop(Frame);
    loop->LoopCount = uint16_t(Count);
    Frame->ExtensionBlocks()->Add(loop);
}

// Frames of 2 x 2, filled with colour index 1, 2, 3, 1, ... in turn, each with a delay.
inline void MakeFrames(TGIFImage& Image, const std::vector<int>& Delays) {
    StartImage(Image, 2, 2);
    for (size_t i = 0; i < Delays.size(); ++i) SetDelay(AddFilledFrame(Image, 0, 0, 2, 2, uint8_t(1 + i % 3)), Delays[i]);
}

}  // namespace glim
