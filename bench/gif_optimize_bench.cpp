// GIF frame optimisation against gifsicle -O2 and -O3, on animations made when the benchmark
// starts (make_animations.py: Pillow draws the frames, ImageMagick joins them unoptimised).
// First ImageMagick plays every file, the original and each optimised one, and every screen
// with its delay must be the same; then the sizes, and the times taken alternating: gifsicle
// as a program (its start included), ours in the process (read the file, optimise, write the
// file). Times are the median of the runs with the spread (min .. max).
//
//   bench_gif_optimize [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/streams.h"
#include "gif/gif_image.h"
#include "bench_tools.h"

namespace {

namespace fs = std::filesystem;
using namespace glim;

using bench::Convert;
using bench::Run;
using bench::Seconds;
using bench::Spread;
using bench::TSpread;
// A full path, as Run starts programs without searching the path.
const char* const Gifsicle = "/usr/bin/gifsicle";

// A file that cannot be opened gives an empty string, which Play turns into an empty list.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a player shows: each screen (RGBA, transparent pixels all zero) with its delay, runs of
// equal screens joined.
struct TShown {
    std::string Screen;
    long Delay;
};

// Gets pixels, delays and screen size from three ImageMagick runs. Every call overwrites the same
// three files in Work, so calls must follow one another. A failed run gives an empty list.
std::vector<TShown> Play(const fs::path& File, const fs::path& Work) {
    const fs::path raw = Work / "screens.rgba", delays = Work / "delays.txt", size = Work / "size.txt";
    if (Run({Convert, File.string(), "-coalesce", "-depth", "8", "rgba:" + raw.string()}) != 0 ||
        Run({Convert, File.string(), "-format", "%T\n", "info:"}, delays.string()) != 0 ||
        Run({Convert, File.string() + "[0]", "-format", "%W %H", "info:"}, size.string()) != 0)
        return {};
    std::istringstream sizes(ReadText(size));
    long w = 0, h = 0;
    sizes >> w >> h;
    const std::string pixels = ReadText(raw);
    std::istringstream times(ReadText(delays));
    // Four bytes a pixel: a 320 x 240 screen takes 307200 bytes of the raw file, where the screens
    // follow each other with nothing between.
    const size_t frame = size_t(w) * size_t(h) * 4;
    std::vector<TShown> shown;
    // The test for a frame size above 0 prevents an endless loop when no size was read; an
    // incomplete screen at the end is left out.
    for (size_t at = 0; frame > 0 && at + frame <= pixels.size(); at += frame) {
        std::string screen = pixels.substr(at, frame);
        for (size_t p = 0; p < screen.size(); p += 4)
            if (screen[p + 3] == 0) std::memset(&screen[p], 0, 4);
        long delay = 0;
        // Read for every screen, joined or not, to keep delays and screens in step.
        times >> delay;
        // An optimiser may merge frames that change nothing, so equal neighbours count as one:
        // screens A, A, B with delays 5, 5, 10 become A for 10 and B for 10.
        if (!shown.empty() && shown.back().Screen == screen)
            shown.back().Delay += delay;
        else
            shown.push_back({std::move(screen), delay});
    }
    return shown;
}

// Empty lists are never equal, since they mean that playing failed; two failures must not pass as
// a match.
bool SameShow(const std::vector<TShown>& a, const std::vector<TShown>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Screen != b[i].Screen || a[i].Delay != b[i].Delay) return false;
    return true;
}

// Loading and saving belong to the measured work because gifsicle also reads and writes files.
void OptimizeFile(const fs::path& In, const fs::path& Out) {
    TGIFImage image;
    image.LoadFromFile(In.string());
    image.OptimizeFrames(AllFrameOptimizations, pmKeepTrueColor, 8, dfNone);
    image.SaveToFile(Out.string());
}

}  // namespace

int main(int argc, char** argv) {
    // At least one run, as Spread needs a value and the checks need the output files. Text that is
    // not a number gives one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!fs::exists(Convert) || !fs::exists(Gifsicle)) {
        std::fprintf(stderr, "needs ImageMagick (%s) and gifsicle (%s)\n", Convert, Gifsicle);
        // Status 2 means the benchmark could not be run, 1 that an animation differed, 0 that all
        // matched.
        return 2;
    }
    // The process id keeps the folders of benchmarks running at the same time apart.
    const fs::path work = fs::temp_directory_path() / ("glimmora_optimize_bench_" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path list = work / "made.txt";
    // The script's standard output, one file name a line, becomes the list read below.
    // GLIMMORA_BENCH_DIR must be a string literal, as it is joined to the script's name at compile
    // time.
    if (Run({"/usr/bin/python3", GLIMMORA_BENCH_DIR "/make_animations.py", work.string()}, list.string()) != 0) {
        std::fprintf(stderr, "make_animations.py failed (needs /usr/bin/python3 with Pillow)\n");
        return 2;
    }
    std::istringstream names(ReadText(list));
    int failures = 0;
    std::printf("%-18s %10s %10s %10s %10s %8s %8s  %-30s %-30s %-30s\n", "animation", "original", "-O2", "-O3",
                "ours", "ours/O2", "ours/O3", "time -O2 (s) median [spread]", "time -O3", "time ours");
    for (std::string name; std::getline(names, name);) {
        if (name.empty()) continue;
        const fs::path in = work / name, o2 = work / ("O2." + name), o3 = work / ("O3." + name),
                       ours = work / ("ours." + name);
        std::vector<double> t2, t3, tOurs;
        for (int r = 0; r < runs; ++r) {
            // Each round rewrites the three outputs, so the checks and sizes below use the files
            // of the last round.
            t2.push_back(Seconds([&] { Run({Gifsicle, "-O2", in.string(), "-o", o2.string()}); }));
            tOurs.push_back(Seconds([&] { OptimizeFile(in, ours); }));
            t3.push_back(Seconds([&] { Run({Gifsicle, "-O3", in.string(), "-o", o3.string()}); }));
        }
        // Played after the timed rounds, and once only, as the reference for all three outputs.
        const std::vector<TShown> original = Play(in, work);
        bool same = true;
        for (const fs::path& out : {o2, o3, ours}) {
            if (!SameShow(Play(out, work), original)) {
                std::fprintf(stderr, "%s: %s does not show what the original shows\n", name.c_str(),
                             out.filename().c_str());
                same = false;
            }
        }
        // Counts animations, not files: two wrong outputs of one animation add 1. The loop goes
        // on, so the remaining animations are still reported.
        if (!same) ++failures;
        const double s0 = double(fs::file_size(in)), s2 = double(fs::file_size(o2)), s3 = double(fs::file_size(o3)),
                     sOurs = double(fs::file_size(ours));
        const TSpread a = Spread(t2), b = Spread(t3), c = Spread(tOurs);
        // Median and spread are joined into one text first, so that the table can pad them as a
        // single column.
        char ta[64], tb[64], tc[64];
        std::snprintf(ta, sizeof ta, "%.4f [%.4f .. %.4f]", a.median, a.low, a.high);
        std::snprintf(tb, sizeof tb, "%.4f [%.4f .. %.4f]", b.median, b.low, b.high);
        std::snprintf(tc, sizeof tc, "%.4f [%.4f .. %.4f]", c.median, c.low, c.high);
        std::printf("%-18s %10.0f %10.0f %10.0f %10.0f %8.3f %8.3f  %-30s %-30s %-30s\n", name.c_str(), s0, s2, s3,
                    sOurs, sOurs / s2, sOurs / s3, ta, tb, tc);
        // Time ratios are gifsicle's median over ours: 0.0400 s against 0.0200 s prints 2.00, and
        // above 1 ours is faster. In the size columns above, ours stands on top, so below 1 ours
        // is smaller.
        std::printf("%-18s original / -O2 %.1f x; time -O2 / ours %.2f, -O3 / ours %.2f; screens %s\n", "", s0 / s2,
                    a.median / c.median, b.median / c.median, same ? "all equal" : "DIFFER");
    }
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
