// GIF drawing: a rendered 4000 x 3000 still drawn scaled onto 1920 x 1080, and at its own size
// through its transparency mask, beside the plain StretchDraw of a bitmap; and the first frame
// of a 24-megapixel still GIF from the file's bytes to the screen bitmap, beside giflib
// decoding the same bytes alone. Each pair is first checked to give the same pixels, then
// timed alternately; the medians are printed with the spread (lowest to highest) and the
// ratio peer / ours (above 1: ours is faster).
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "giflib_memory.h"

namespace {

using namespace glim;

// Times of one side in seconds, in the order they were run. The three figures need at least one
// entry; Median sorts a copy, so the order is kept.
struct TTimes {
    std::vector<double> Seconds;
    double Median() const {
        std::vector<double> s = Seconds;
        std::sort(s.begin(), s.end());
        // With 9 runs this is index 4, the fifth of nine; with an even count, such as 8, index 4
        // is the upper of the two middle values.
        return s[s.size() / 2];
    }
    double Low() const { return *std::min_element(Seconds.begin(), Seconds.end()); }
    double High() const { return *std::max_element(Seconds.begin(), Seconds.end()); }
};

// The steady clock never steps back when the system time is set, so a difference cannot come out
// negative.
double Time(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs both alternately, Runs times each, after one warm-up run of each.
void Alternate(const std::function<void()>& peer, const std::function<void()>& ours, int runs, TTimes& peerTimes,
               TTimes& ourTimes) {
    // Not timed: first-run costs such as cold caches and first touches of memory stay out of the
    // samples.
    peer();
    ours();
    // Taking turns spreads a slow drift of the machine, such as a change of clock speed, over both
    // sides alike.
    for (int i = 0; i < runs; ++i) {
        peerTimes.Seconds.push_back(Time(peer));
        ourTimes.Seconds.push_back(Time(ours));
    }
}

// The rate is the work of one run over the median time: 12 megapixels in 0.010 s print as 1200
// MP/s. The ratio divides the two medians, not run by run.
void Report(const char* what, const char* peerName, const TTimes& peer, const TTimes& ours, double megapixels) {
    std::printf("%s\n", what);
    std::printf("  %-28s %8.2f ms (%.2f .. %.2f)  %8.1f MP/s\n", peerName, peer.Median() * 1e3, peer.Low() * 1e3,
                peer.High() * 1e3, megapixels / peer.Median());
    std::printf("  %-28s %8.2f ms (%.2f .. %.2f)  %8.1f MP/s\n", "ours", ours.Median() * 1e3, ours.Low() * 1e3,
                ours.High() * 1e3, megapixels / ours.Median());
    std::printf("  peer / ours: %.2f\n", peer.Median() / ours.Median());
}

// A frame of W x H indices over 256 colours: smooth shading with some noise; every index 0
// is made transparent when Transparent is set.
TGIFSubImage* AddFrame(TGIFImage& image, int W, int H, bool Transparent) {
    // The frame is handed to image.Frames(); callers use the returned pointer only while the image
    // lives and do not delete it.
    auto* f = new TGIFSubImage(&image);
    image.Frames()->Add(f);
    f->SetFrameBounds(0, 0, W, H);
    std::mt19937 rng(7);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = f->RowPixels(y);
        for (int x = 0; x < W; ++x) {
            // The shading stays within 18 to 238 and the noise adds -2 to 2. The lower bound of 1
            // below keeps index 0 free for the transparent squares.
            const double v = 128 + 60 * std::sin(x / 170.0) * std::cos(y / 130.0) + 50 * std::sin((x + y) / 410.0);
            row[x] = uint8_t(std::clamp(int(v) + int(rng() % 5) - 2, 1, 255));
            // Squares of 16 x 16 form diagonal bands, a third of them transparent: at x = 40, y =
            // 16 the sum 2 + 1 divides by 3, at x = 0, y = 16 it is 1 and the pixel stays. The
            // random number is drawn either way, so the opaque pixels match those of an unmasked
            // frame.
            if (Transparent && (x / 16 + y / 16) % 3 == 0) row[x] = 0;
        }
    }
    if (Transparent) {
        auto* gce = new TGIFGraphicControlExtension(f);
        f->ExtensionBlocks()->Add(gce);
        gce->SetTransparentIndex(0);
        gce->SetTransparencyFlag(true);
    }
    return f;
}

void StartImage(TGIFImage& image) {
    // Red alone tells all 256 entries apart, so equal colours in the checks mean equal indices.
    // Entry 40 is (40, 215, 24), as 280 & 255 is 24.
    for (int i = 0; i < 256; ++i) image.GlobalColorMap()->AddColor(RGB(i, 255 - i, (i * 7) & 255));
}

std::unique_ptr<TBitmap> Target(int W, int H) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(W, H);
    return b;
}

// Both bitmaps must be 24-bit, as Target makes them: three bytes a pixel are compared, row by row,
// so padding at the end of a row does not count.
bool SamePixels(TBitmap& a, TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
    return true;
}

// Does not return, so the code after a check may rely on what was checked.
void Fail(const char* what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::exit(1);
}

void DrawScaled(int runs) {
    TGIFImage image;
    StartImage(image);
    AddFrame(image, 4000, 3000, false);
    // Fetched before any timing, so the peers time only the drawing of a finished bitmap.
    TBitmap* rendered = image.Frames()->FrameAt(0)->RenderBitmap();
    TBitmap plain24;
    // The conversion works on a copy because the first peer draws from the rendered bitmap itself,
    // reported as 8-bit.
    plain24.Assign(rendered);
    plain24.SetPixelFormat(pf24bit);
    auto ours = Target(1920, 1080), peer = Target(1920, 1080), peer24 = Target(1920, 1080);
    const TRect r = Rect(0, 0, 1920, 1080);
    auto drawOurs = [&] { ours->Canvas()->StretchDraw(r, &image); };
    auto drawPlain = [&] { peer->Canvas()->StretchDraw(r, rendered); };
    auto drawPlain24 = [&] { peer24->Canvas()->StretchDraw(r, &plain24); };
    drawOurs();
    drawPlain();
    drawPlain24();
    if (!SamePixels(*ours, *peer) || !SamePixels(*ours, *peer24)) Fail("scaled drawing");
    TTimes p, o, p24, o2;
    Alternate(drawPlain, drawOurs, runs, p, o);
    // Ours is timed afresh beside the second peer, so each ratio comes from runs that took turns
    // with each other.
    Alternate(drawPlain24, drawOurs, runs, p24, o2);
    const double mp = 1920.0 * 1080 / 1e6;
    Report("4000 x 3000 still drawn onto 1920 x 1080 (MP/s of the destination)", "StretchDraw, 8-bit bitmap", p, o,
           mp);
    Report("4000 x 3000 still drawn onto 1920 x 1080 (MP/s of the destination)", "StretchDraw, 24-bit bitmap", p24,
           o2, mp);
}

void DrawMasked(int runs) {
    TGIFImage image;
    StartImage(image);
    TGIFSubImage* frame = AddFrame(image, 4000, 3000, true);
    // The mask is prepared ahead, outside the timed drawing.
    frame->EnsureMask();
    TBitmap* rendered = frame->RenderBitmap();
    auto ours = Target(4000, 3000), peer = Target(4000, 3000);
    const TRect r = Rect(0, 0, 4000, 3000);
    auto drawOurs = [&] { ours->Canvas()->StretchDraw(r, &image); };
    auto drawPlain = [&] { peer->Canvas()->StretchDraw(r, rendered); };
    // Same pixels where the frame is opaque; the background where it is transparent.
    ours->Canvas()->Brush()->SetColor(RGB(1, 2, 3));
    // No map entry has this background colour: the entry with red 1 has green 254. A transparent
    // pixel that was painted over would therefore show.
    ours->Canvas()->FillRect(r);
    drawOurs();
    drawPlain();
    // Samples 429 rows by 800 columns. Steps of 7 and 5 share no factor with 16, so the samples
    // reach every position inside the squares, their edges included.
    for (int y = 0; y < 3000; y += 7)
        for (int x = 0; x < 4000; x += 5) {
            const bool transparent = frame->RowPixels(y)[x] == 0;
            const TColor want = transparent ? RGB(1, 2, 3) : peer->Canvas()->Pixels(x, y);
            if (ours->Canvas()->Pixels(x, y) != want) Fail("masked drawing");
        }
    TTimes p, o;
    Alternate(drawPlain, drawOurs, runs, p, o);
    Report("4000 x 3000 transparent still drawn at 1:1 through its mask", "StretchDraw without mask", p, o, 12.0);
}

void FileToScreen(int runs) {
    std::vector<uint8_t> file;
    {
        // The block ends the source image's life before the timing; only the bytes of the file
        // remain.
        TGIFImage image;
        StartImage(image);
        AddFrame(image, 6000, 4000, false);
        TMemoryStream s;
        image.SaveToStream(s);
        file = s.Bytes();
    }
    TMemoryStream stream;
    stream.Write(file.data(), int64_t(file.size()));
    std::vector<uint8_t> giflibColours;
    auto giflib = [&](bool keep) {
        TMemoryInput in{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&in, ReadMemory, &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) Fail("giflib decoding");
        // Turning indices into colours serves the check alone; timed runs pass false, so giflib's
        // time holds only its decoding.
        if (keep) {
            const SavedImage& s = gif->SavedImages[0];
            const ColorMapObject* map = gif->SColorMap;
            giflibColours.resize(size_t(s.ImageDesc.Width) * s.ImageDesc.Height * 3);
            for (size_t i = 0; i < giflibColours.size() / 3; ++i) {
                const GifColorType& c = map->Colors[s.RasterBits[i]];
                // Blue comes first, the byte order of the 24-bit rows compared below.
                giflibColours[3 * i] = c.Blue, giflibColours[3 * i + 1] = c.Green, giflibColours[3 * i + 2] = c.Red;
            }
        }
        DGifCloseFile(gif, &error);
    };
    auto ours = [&](bool check) {
        // Each run reads the stream to its end, and the first Write left it there too, so it must
        // be rewound.
        stream.SetPosition(0);
        TGIFImage image;
        image.LoadFromStream(stream);
        TBitmap* screen = image.GetScreenBitmap();
        if (!screen || screen->Width() != 6000 || screen->Height() != 4000) Fail("screen bitmap");
        if (check) {
            TBitmap copy;
            copy.Assign(screen);
            copy.SetPixelFormat(pf24bit);
            for (int y = 0; y < 4000; ++y)
                if (std::memcmp(copy.ScanLine(y), giflibColours.data() + size_t(y) * 6000 * 3, 6000 * 3) != 0)
                    Fail("screen bitmap against giflib");
        }
    };
    // Must run before ours(true), which compares its screen with the colours stored here.
    giflib(true);
    ours(true);
    TTimes p, o;
    Alternate([&] { giflib(false); }, [&] { ours(false); }, runs, p, o);
    std::printf("24 MP still GIF (%.1f MB): file to screen bitmap against giflib's decoding alone\n",
                file.size() / 1e6);
    Report("", "giflib DGifSlurp", p, o, 24.0);
    // The goal is ours within 1.3 x giflib's time, so the ratio, peer / ours as everywhere, at least 1 / 1.3.
    std::printf("  giflib / ours: %.2f (at least %.2f wanted)\n", p.Median() / o.Median(), 1 / 1.3);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    DrawScaled(runs);
    DrawMasked(runs);
    FileToScreen(runs);
    return 0;
}
