// Pixel-format conversion and block transfers of a 4000 x 3000 picture.
#include <benchmark/benchmark.h>

#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/gdi.h"

namespace glim {
namespace {

// Measures bitmap depth conversion, stretching and raster blits on one large picture. Each body
// fills its source once through Fill before the timed loop, then works through the bitmap or its
// canvas. After each pass the first scan line goes to DoNotOptimize, so that the result counts as
// used. Throughput is counted in bytes of the destination format. The registrations at the end
// supply the arguments that the bodies read through range().
constexpr int kWidth = 4000, kHeight = 3000;

// A picture of the format with every row written through its scan line.
void Fill(TBitmap& b, TPixelFormat format) {
    b.SetPixelFormat(format);
    b.SetSize(kWidth, kHeight);
    // Rounds the bits up to whole bytes: 4000 pixels make 12000 bytes at 24 bits and 4000 at 8
    // bits.
    const int bytes = (kWidth * PixelFormatBits(format) + 7) / 8;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13);
    }
}

void Convert(benchmark::State& state, TPixelFormat from, TPixelFormat to) {
    TBitmap source, b;
    Fill(source, from);
    for (auto _ : state) {
        state.PauseTiming();
        // SetPixelFormat converts b in place, so each pass needs a fresh copy of the source;
        // without it the second pass would convert from the target format to itself. The copy is
        // kept out of the time.
        b.Assign(&source);
        state.ResumeTiming();
        b.SetPixelFormat(to);
        benchmark::DoNotOptimize(b.ScanLine(0));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * PixelFormatBits(to) / 8);
}

void BM_Convert8To24(benchmark::State& state) { Convert(state, pf8bit, pf24bit); }
void BM_Convert24To32(benchmark::State& state) { Convert(state, pf24bit, pf32bit); }
void BM_Convert24To8(benchmark::State& state) { Convert(state, pf24bit, pf8bit); }

// StretchDraw of the picture into a rectangle of range(0) x range(1), 24 bits both sides.
void BM_StretchDraw(benchmark::State& state) {
    TBitmap source, target;
    Fill(source, pf24bit);
    target.SetPixelFormat(pf24bit);
    target.SetSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        target.Canvas()->StretchDraw(Rect(0, 0, target.Width(), target.Height()), &source);
        benchmark::DoNotOptimize(target.ScanLine(0));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1) * 3);
}

// BitBlt of the whole picture with a raster operation, source format range(0) bits.
void BitBltWith(benchmark::State& state, DWORD rop) {
    // Any argument other than 8 selects 24 bits.
    const TPixelFormat format = state.range(0) == 8 ? pf8bit : pf24bit;
    TBitmap source, target;
    Fill(source, format);
    Fill(target, pf24bit);
    for (auto _ : state) {
        // The target is not refilled between passes, so with SRCINVERT each pass XORs the source
        // into what the last one left.
        BitBlt(target.Canvas()->Handle(), 0, 0, kWidth, kHeight, source.Canvas()->Handle(), 0, 0, rop);
        benchmark::DoNotOptimize(target.ScanLine(0));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 3);
}

void BM_BitBltCopy(benchmark::State& state) { BitBltWith(state, SRCCOPY); }
void BM_BitBltInvert(benchmark::State& state) { BitBltWith(state, SRCINVERT); }

BENCHMARK(BM_Convert8To24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert24To32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert24To8)->Unit(benchmark::kMillisecond);
// The three sizes shrink the 4000 x 3000 source, keep its size, and enlarge it one and a half
// times.
BENCHMARK(BM_StretchDraw)->Args({1600, 1200})->Args({4000, 3000})->Args({6000, 4500})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBltCopy)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBltInvert)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glim

BENCHMARK_MAIN();
