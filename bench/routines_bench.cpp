// The viewer's image routines on a 6000 x 4000 24-bit picture, in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "graphics/bitmap.h"
#include "viewer/image_routines.h"

namespace {

using namespace glim;

// Times image routines on one generated picture with Google Benchmark. The initialiser of
// registered enters the routines into the library's list before main starts, and BENCHMARK_MAIN
// then calls Run for those selected. Run gives the routine a bitmap of its own, set from the
// shared picture. Unless fresh is set, an iteration works on what the previous one left, so the
// pixels can change from round to round.
constexpr int Width = 6000;
constexpr int Height = 4000;

// A picture with some detail in every channel.
std::unique_ptr<TBitmap> Photo() {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(Width, Height);
    uint32_t seed = 12345;
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < Width; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same picture in
            // every run. The top bits serve as noise: a shift by 29 leaves 0 to 7, by 26 leaves 0
            // to 63, by 30 leaves 0 to 3.
            seed = seed * 1664525u + 1013904223u;
            row[3 * x] = uint8_t(x + (seed >> 29));
            row[3 * x + 1] = uint8_t(y + (seed >> 26));
            row[3 * x + 2] = uint8_t((x ^ y) + (seed >> 30));
        }
    }
    return bitmap;
}

const TBitmap& Original() {
    // Built on the first call, which Run makes before its timing loop, so generating the picture
    // is not measured.
    static const std::unique_ptr<TBitmap> photo = Photo();
    return *photo;
}

// Runs the routine on the picture; with fresh set, every run starts from the original
// (the copy is not timed), for routines that grow the picture.
void Run(benchmark::State& state, const std::function<void(TBitmap*)>& routine, bool fresh) {
    TBitmap bitmap;
    bitmap.Assign(const_cast<TBitmap*>(&Original()));
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            bitmap.Assign(const_cast<TBitmap*>(&Original()));
            state.ResumeTiming();
        }
        routine(&bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    // Counts 24 megapixels per iteration, whatever size the output has, and kIsRate divides by the
    // elapsed time: ten iterations in 2 seconds give 240 / 2 = 120 MP/s.
    state.counters["MP/s"] =
        benchmark::Counter(double(Width) * Height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void Register(const char* name, std::function<void(TBitmap*)> routine, bool fresh = false) {
    // The lambda captures by value because the routine parameter is gone by the time the benchmark
    // runs.
    benchmark::RegisterBenchmark(name, [=](benchmark::State& state) { Run(state, routine, fresh); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

const bool registered = [] {
    Register("Sharpen", [](TBitmap* b) { SharpenImg(b, b, 3.0f); });
    Register("SharpenIntoATarget", [](TBitmap* b) {
        static TBitmap target;
        SharpenImg(b, &target, 3.0f);
    });
    Register("ColorChannel", [](TBitmap* b) { ColorChannelImg(b, b, RGB(255, 128, 64)); });
    Register("Emboss", [](TBitmap* b) { EmbossImg(b, 1); }, true);
    Register("Gamma", [](TBitmap* b) { GammaImg(b, 0.8); });
    Register("Invert", [](TBitmap* b) { InvertImg(b); });
    Register("Contrast", [](TBitmap* b) { ContrastImg(b, 5, true); });
    Register("ContrastAboutTheMean", [](TBitmap* b) { ContrastImg(b, -5, false); });
    Register("Waves", [](TBitmap* b) { WaveImg(b, Width / 50, Width / 40, true, clWhite); });
    Register("Skew", [](TBitmap* b) { SkewImg(b, clWhite, 3.0, -3.0); }, true);
    Register("Rotate90", [](TBitmap* b) { RotateBmp(b, clWhite, 90); });
    Register("Rotate180", [](TBitmap* b) { RotateBmp(b, clWhite, 180); });
    Register("Rotate1", [](TBitmap* b) { RotateBmp(b, clWhite, 1); }, true);
    Register("Rotate45", [](TBitmap* b) { RotateBmp(b, clWhite, 45); }, true);
    Register("Rotate80", [](TBitmap* b) { RotateBmp(b, clWhite, 80); }, true);
    Register("ResizeSameSize", [](TBitmap* b) { ResizeBmp(b, Width, Height); });
    Register("Blocks", [](TBitmap* b) { BlocksImg(b, Width / 10, Height / 10, 4, clWhite); });
    Register("Frost", [](TBitmap* b) { FrostImg(b, 5, 5, clWhite); });
    Register("Mosaic", [](TBitmap* b) { MosaicImg(b, 8, 8); });
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
