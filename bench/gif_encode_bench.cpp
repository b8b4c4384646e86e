// GIF image-data encoding: giflib's EGifPutLine against our LZW and run-length
// encoders, on the same frames in one run. Each benchmark reports the bytes it
// wrote as the counter "bytes". BM_SaveFrames saves whole images of many one-pixel frames: its
// time a frame should not grow with the number of frames.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/streams.h"
#include "gif/gif_encoder.h"
#include "gif/gif_image.h"

namespace {

using glim::TMemoryStream;

// Indices row by row without padding: pixel (x, y) is at y * width + x, and each value is below 1
// << bits.
struct TFrame {
    int width, height, bits;
    std::vector<uint8_t> pixels;
};

// A photograph reduced to 256 colours: smooth shading with dither noise.
TFrame Photo() {
    TFrame f{4000, 3000, 8, {}};
    f.pixels.resize(size_t(f.width) * f.height);
    // A fixed seed gives the same picture in every run, so byte counts can be compared between
    // runs.
    std::mt19937 rng(1);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            double v = 128 + 60 * std::sin(x / 170.0) * std::cos(y / 130.0) + 50 * std::sin((x + y) / 410.0);
            // Noise of -3 to 3 on shading between 18 and 238 stays inside 0..255. It breaks up
            // equal neighbours, which leaves run-length coding little to gain.
            int n = int(rng() % 7) - 3;
            f.pixels[size_t(y) * f.width + x] = uint8_t(std::clamp(int(v) + n, 0, 255));
        }
    return f;
}

// A screenshot: flat panels, a few lines of "text", 16 colours.
TFrame Screenshot() {
    TFrame f{1920, 1080, 4, {}};
    f.pixels.assign(size_t(f.width) * f.height, 7);
    std::mt19937 rng(2);
    // Clips at the bottom and right edges; x0 must lie inside the frame, or the width passed to
    // memset would go negative.
    auto fill = [&](int x0, int y0, int w, int h, uint8_t c) {
        for (int y = y0; y < y0 + h && y < f.height; ++y)
            std::memset(&f.pixels[size_t(y) * f.width + x0], c, std::min(w, f.width - x0));
    };
    fill(0, 0, 1920, 40, 1);
    fill(0, 40, 300, 1040, 3);
    fill(320, 60, 1580, 1000, 15);
    // The last line starts at row 80 + 59 * 16 = 1024 and ends at 1033, inside the 1080 rows.
    // About one pixel in five of a line turns to 0, which cuts the long runs of the panel.
    for (int line = 0; line < 60; ++line) {
        int y = 80 + line * 16;
        for (int x = 340; x < 1800; ++x)
            for (int dy = 0; dy < 10; ++dy)
                if (rng() % 5 == 0) f.pixels[size_t(y + dy) * f.width + x] = 0;
    }
    return f;
}

// An animation: 100 frames of 320 x 240 with shapes moving over a gradient, 64 colours.
std::vector<TFrame> Animation() {
    std::vector<TFrame> frames;
    for (int i = 0; i < 100; ++i) {
        TFrame f{320, 240, 6, {}};
        f.pixels.resize(size_t(f.width) * f.height);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                uint8_t c = uint8_t((y / 8) % 32);
                // A disc of radius 30 whose centre moves two pixels a frame, from x = 40 to 238.
                // The square tested after it moves left by one and covers the disc where they
                // meet. The values used, 0..29, 40..47 and 60, all fit in 6 bits.
                int dx = x - (40 + 2 * i), dy = y - 120;
                if (dx * dx + dy * dy < 900) c = uint8_t(40 + (x + i) % 8);
                if (x > 200 - i && x < 260 - i && y > 30 && y < 90) c = 60;
                f.pixels[size_t(y) * f.width + x] = c;
            }
        frames.push_back(std::move(f));
    }
    return frames;
}

// Built on the first call and kept until the program ends, so the reference stays valid and the
// picture is made once for all encoders.
const TFrame& PhotoFrame() {
    static const TFrame f = Photo();
    return f;
}
const TFrame& ScreenFrame() {
    static const TFrame f = Screenshot();
    return f;
}
const std::vector<TFrame>& AnimationFrames() {
    static const std::vector<TFrame> f = Animation();
    return f;
}

size_t GiflibEncode(const std::vector<TFrame>& frames) {
    std::vector<uint8_t> out;
    out.reserve(1 << 20);
    // Without captures the lambda converts to the plain function pointer giflib takes; the output
    // vector travels in UserData. Returning n tells giflib that all bytes were taken.
    auto writeFn = [](GifFileType* g, const GifByteType* b, int n) -> int {
        auto* o = static_cast<std::vector<uint8_t>*>(g->UserData);
        o->insert(o->end(), b, b + n);
        return n;
    };
    int error = 0;
    GifFileType* g = EGifOpen(&out, writeFn, &error);
    const TFrame& first = frames.front();
    ColorMapObject* map = GifMakeMapObject(1 << first.bits, nullptr);
    EGifPutScreenDesc(g, first.width, first.height, first.bits, 0, map);
    for (const TFrame& f : frames) {
        EGifPutImageDesc(g, 0, 0, f.width, f.height, false, nullptr);
        for (int y = 0; y < f.height; ++y)
            EGifPutLine(g, const_cast<GifPixelType*>(&f.pixels[size_t(y) * f.width]), f.width);
    }
    // Closing writes the file's trailer into the vector, so it comes before the size is read. That
    // size also counts the header, colour map and image descriptors, while OurEncode counts only
    // what WriteImageData writes.
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    return out.size();
}

size_t OurEncode(const std::vector<TFrame>& frames, glim::TGIFEncoderKind kind) {
    TMemoryStream out;
    out.Bytes().reserve(1 << 20);
    for (const TFrame& f : frames)
        glim::WriteImageData(out, f.pixels.data(), f.width, f.height, false, f.bits, 1 << f.bits, kind);
    return static_cast<size_t>(out.Size());
}

std::vector<TFrame> Frames(int which) {
    if (which == 0) return {PhotoFrame()};
    if (which == 1) return AnimationFrames();
    return {ScreenFrame()};
}

// Must follow the same numbering as Frames, or results would carry the wrong label.
const char* FrameName(int which) { return which == 0 ? "photo" : which == 1 ? "animation" : "screenshot"; }

size_t OurLZW(const std::vector<TFrame>& frames) { return OurEncode(frames, glim::ekLZW); }
size_t OurRLE(const std::vector<TFrame>& frames) { return OurEncode(frames, glim::ekRunLength); }

void BM_Encode(benchmark::State& state, size_t (*encode)(const std::vector<TFrame>&)) {
    // The frames are copied before the loop, so only encoding is timed.
    const auto frames = Frames(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) bytes = encode(frames);
    state.SetLabel(FrameName(int(state.range(0))));
    state.counters["bytes"] = double(bytes);
}

// DenseRange(0, 2) runs arguments 0, 1 and 2: photo, animation, screenshot.
BENCHMARK_CAPTURE(BM_Encode, giflib, GiflibEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, lzw, OurLZW)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, rle, OurRLE)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

void BM_SaveFrames(benchmark::State& state) {
    glim::TGIFImage image;
    for (int i = 0; i < 4; ++i) image.GlobalColorMap()->AddColor(glim::RGB(i * 80, 0, 0));
    for (int64_t i = 0; i < state.range(0); ++i) {
        auto* f = new glim::TGIFSubImage(&image);
        image.Frames()->Add(f);
        f->SetFrameBounds(0, 0, 1, 1);
        f->RowPixels(0)[0] = uint8_t(i & 3);
    }
    // A new stream for each pass makes every save start from an empty output.
    for (auto _ : state) {
        TMemoryStream s;
        image.SaveToStream(s);
        state.counters["bytes"] = double(s.Size());
    }
    // The rate is frames times iterations over the time; inverted, it gives seconds per frame. A
    // save of 40000 frames in 20 ms shows as 500 ns, and a steady figure over the three sizes
    // below means linear growth.
    state.counters["per frame"] = benchmark::Counter(double(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveFrames)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
