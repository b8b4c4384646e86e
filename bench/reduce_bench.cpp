// Colour reduction: ReduceBitmapColors in every palette mode and every diffusion mode on a
// 4000 x 3000 photo made at start, beside ImageMagick (convert -colors 256, one thread) and
// libimagequant reducing the same picture to 256 colours, in one run.
//
// First every result is checked: ours uses only its palette's entries, the peers' at most 256
// colours. The quality figure is the mean error against the original: the mean over the
// pixels of the RGB distance sqrt(dr^2 + dg^2 + db^2) (0 .. 441). It is also given for a
// screenshot of the same size. Then the times: ours in the process (bitmap in, bitmap out),
// ImageMagick as a program (its start, reading and writing a PPM file included; a plain
// read-and-write run is shown beside it), libimagequant in the process on RGBA pixels with
// OpenMP held to one thread. The reductions compared with the peers are timed alternating;
// times are the median of the runs with the spread (min .. max).
//
//   bench_reduce [RUNS]
#include <libimagequant.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "gif/color_reduction.h"
#include "gif/palettes.h"
#include "graphics/bitmap.h"

namespace {

namespace fs = std::filesystem;
using namespace glim;
using bench::Convert;
using bench::Run;
using bench::Seconds;
using bench::Spread;
using bench::TSpread;

constexpr int W = 4000, H = 3000;
constexpr double Megapixels = W * double(H) / 1e6;

// RGB pixels, row 0 at the top.
using Pixels = std::vector<uint8_t>;

// Smooth noise: random values on a lattice `cell` pixels apart, blended with smoothstep.
class ValueNoise {
public:
    ValueNoise(int cell, unsigned seed) : cell_(cell), gw_(W / cell + 2), gh_(H / cell + 2), v_(size_t(gw_) * gh_) {
        std::mt19937 random(seed);
        for (float& f : v_) f = static_cast<float>(random() % 10000) / 5000.0f - 1.0f;
    }
    float At(int x, int y) const {
        const float fx = float(x) / cell_, fy = float(y) / cell_;
        const int ix = int(fx), iy = int(fy);
        float tx = fx - ix, ty = fy - iy;
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        const float* r0 = &v_[size_t(iy) * gw_ + ix];
        const float* r1 = r0 + gw_;
        return (r0[0] * (1 - tx) + r0[1] * tx) * (1 - ty) + (r1[0] * (1 - tx) + r1[1] * tx) * ty;
    }

private:
    int cell_, gw_, gh_;
    std::vector<float> v_;
};

uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// A landscape-like photo: a sky gradient over textured ground, objects with edges, and grain.
Pixels MakePhoto() {
    const ValueNoise l1(700, 1), l2(160, 2), l3(40, 3), l4(9, 4), l5(3, 5);
    const ValueNoise c1(500, 6), c2(120, 7), c3(450, 8), c4(90, 9);
    std::mt19937 grain(10);
    Pixels p(size_t(W) * H * 3);
    for (int y = 0; y < H; ++y) {
        const float horizon = 1100 + 250 * l1.At(0, y / 3);
        for (int x = 0; x < W; ++x) {
            float r, g, b;
            const float texture = 40 * l2.At(x, y) + 22 * l3.At(x, y) + 12 * l4.At(x, y) + 6 * l5.At(x, y);
            if (y < horizon + 60 * l2.At(x, 0)) {  // sky with clouds
                const float t = y / horizon, cloud = std::max(0.0f, l2.At(x, y) + 0.5f * l3.At(x, y)) * 160;
                r = 90 + 80 * t + cloud;
                g = 140 + 60 * t + cloud;
                b = 230 - 20 * t + cloud * 0.8f;
            } else {  // fields and trees
                const float lum = 95 + 50 * l1.At(x, y) + texture;
                r = lum + 45 * c1.At(x, y) + 20 * c2.At(x, y) - 10;
                g = lum + 25 * c3.At(x, y) + 15 * c4.At(x, y) + 20;
                b = lum * 0.6f - 20 * c1.At(x, y);
            }
            // A red barn and a white wall: hard edges.
            if (x > 2600 && x < 3100 && y > 1500 && y < 1900) r = 170 + texture * 0.5f, g = 40 + texture * 0.3f, b = 35;
            if (x > 700 && x < 1300 && y > 1700 && y < 2100) r = g = b = 225 + texture * 0.3f;
            const float n = static_cast<float>(grain() % 9) - 4;
            uint8_t* out = &p[(size_t(y) * W + x) * 3];
            out[0] = Byte(r + n);
            out[1] = Byte(g + n);
            out[2] = Byte(b + n);
        }
    }
    return p;
}

// A desktop: windows with title bars, text, icons, a gradient and a photo inside one window.
Pixels MakeScreenshot(const Pixels& photo) {
    Pixels p(size_t(W) * H * 3);
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* o = &p[(size_t(y) * W + x) * 3];
        o[0] = r, o[1] = g, o[2] = b;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool window = x > 200 && x < 3800 && y > 150 && y < 2850;
            if (!window) {
                put(x, y, Byte(30 + 40.0f * y / H), Byte(60 + 50.0f * y / H), Byte(110 + 60.0f * x / W));  // wallpaper
            } else if (y < 210) {
                put(x, y, Byte(40 + 60.0f * (x - 200) / 3600), 90, 170);  // title bar
            } else if (x > 2000 && x < 3600 && y > 400 && y < 2600) {
                const uint8_t* s = &photo[(size_t(y) * W + x) * 3];
                put(x, y, s[0], s[1], s[2]);
            } else if (x < 500) {
                put(x, y, 240, 240, 240);  // side panel
            } else if ((y - 210) % 28 < 14 && ((x * 7 + y) / 9) % 5 != 0 && x < 1900) {
                const bool link = (y / 28) % 7 == 3;
                put(x, y, link ? 0 : 32, link ? 102 : 32, link ? 204 : 32);  // text
            } else {
                put(x, y, 255, 255, 255);
            }
        }
    return p;
}

void ToBitmap(const Pixels& p, TBitmap& b) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(W, H);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = b.ScanLine(y);
        const uint8_t* in = &p[size_t(y) * W * 3];
        for (int x = 0; x < W; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
    }
}

void WritePPM(const Pixels& p, const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << W << " " << H << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
}

// A binary PPM of W x H; empty when it is not one.
Pixels ReadPPM(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || w != W || h != H || max != 255) return {};
    Pixels p(size_t(W) * H * 3);
    in.read(reinterpret_cast<char*>(p.data()), static_cast<std::streamsize>(p.size()));
    return in ? p : Pixels{};
}

double MeanError(const Pixels& original, const Pixels& reduced) {
    double sum = 0;
    for (size_t i = 0; i < original.size(); i += 3) {
        const int dr = original[i] - reduced[i], dg = original[i + 1] - reduced[i + 1],
                  db = original[i + 2] - reduced[i + 2];
        sum += std::sqrt(double(dr * dr + dg * dg + db * db));
    }
    return sum / (original.size() / 3);
}

size_t ColorCount(const Pixels& p) {
    std::vector<bool> seen(1 << 24);
    size_t n = 0;
    for (size_t i = 0; i < p.size(); i += 3) {
        const uint32_t c = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
        if (!seen[c]) seen[c] = true, ++n;
    }
    return n;
}

// The pixels of an 8-bit result through its colour table; empty when an index lies past the
// entries the palette mode offers.
Pixels Expand(TBitmap& reduced, int offered) {
    if (reduced.PixelFormat() != pf8bit || reduced.Width() != W || reduced.Height() != H) return {};
    PALETTEENTRY table[256] = {};
    GetPaletteEntries(reduced.Palette(), 0, 256, table);
    Pixels p(size_t(W) * H * 3);
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = reduced.ScanLine(y);
        uint8_t* out = &p[size_t(y) * W * 3];
        for (int x = 0; x < W; ++x) {
            if (row[x] >= offered) return {};
            out[3 * x] = table[row[x]].peRed;
            out[3 * x + 1] = table[row[x]].peGreen;
            out[3 * x + 2] = table[row[x]].peBlue;
        }
    }
    return p;
}

struct PaletteMode {
    TGIFPaletteMode mode;
    const char* name;
    int offered;  // entries of its palette
};
const PaletteMode PaletteModes[] = {
    {pmSystem20, "System20", 20},       {pmHalftone, "Halftone", 256},    {pmGray4, "Gray4", 4},
    {pmMonochrome, "Monochrome", 2},    {pmGray256, "Gray256", 256},      {pmWebSafe, "WebSafe", 216},
    {pmQuantize, "Quantize", 256},      {pmQuantizeWithSystem, "QuantizeWithSystem", 256},
    {pmCustom, "Custom(web)", 216},
};
const char* const DiffusionNames[] = {"None",   "FloydSteinberg", "Stucki", "Sierra",
                                      "JarvisJudiceNinke", "StevensonArce", "Burkes"};

// ImageMagick reduces the PPM file to 256 colours; false when it failed.
bool ImageMagick(const fs::path& in, const fs::path& out, const char* dither) {
    std::vector<std::string> args{Convert, "-limit", "thread", "1", in.string()};
    if (dither) args.insert(args.end(), {"-dither", dither, "-colors", "256"});
    args.push_back(out.string());
    return Run(args) == 0;
}

// libimagequant to 256 colours at the dithering level; the remapped pixels as RGB.
Pixels ImageQuant(const std::vector<uint8_t>& rgba, float dithering) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), W, H, 0);
    liq_result* result = nullptr;
    Pixels rgb;
    if (liq_image_quantize(image, attr, &result) == LIQ_OK) {
        liq_set_dithering_level(result, dithering);
        std::vector<uint8_t> indexes(size_t(W) * H);
        if (liq_write_remapped_image(result, image, indexes.data(), indexes.size()) == LIQ_OK) {
            const liq_palette* palette = liq_get_palette(result);
            rgb.resize(indexes.size() * 3);
            for (size_t i = 0; i < indexes.size(); ++i) {
                const liq_color c = palette->entries[indexes[i]];
                rgb[3 * i] = c.r, rgb[3 * i + 1] = c.g, rgb[3 * i + 2] = c.b;
            }
        }
        liq_result_destroy(result);
    }
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    return rgb;
}

std::string Format(const TSpread& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f [%.3f .. %.3f]", s.median, s.low, s.high);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // libimagequant's OpenMP reads its thread count when the program starts.
    if (const char* omp = std::getenv("OMP_NUM_THREADS"); !omp || std::strcmp(omp, "1") != 0) {
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!fs::exists(Convert)) {
        std::fprintf(stderr, "needs ImageMagick (%s)\n", Convert);
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / ("glimmora_reduce_bench_" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path photoFile = work / "photo.ppm", outFile = work / "out.ppm";

    std::printf("making a %d x %d photo and screenshot...\n", W, H);
    const Pixels photo = MakePhoto();
    const Pixels screenshot = MakeScreenshot(photo);
    WritePPM(photo, photoFile);
    std::printf("photo: %zu colours, screenshot: %zu colours\n\n", ColorCount(photo), ColorCount(screenshot));
    TBitmap photoBitmap, screenshotBitmap;
    ToBitmap(photo, photoBitmap);
    ToBitmap(screenshot, screenshotBitmap);
    const HPALETTE custom = CreateWebSafePalette();
    bool allValid = true;

    // Every mode: quality on both pictures, then speed on the photo.
    std::printf("%-20s %-18s %12s %12s %10s  %s\n", "palette mode", "diffusion", "error photo", "error screen",
                "MP/s", "time (s) median [spread]");
    std::vector<double> ourQuantize[2];
    for (const PaletteMode& m : PaletteModes) {
        for (int d = 0; d <= dfBurkes; ++d) {
            const auto mode = static_cast<TGIFDiffusionMode>(d);
            double errors[2];
            TBitmap* sources[2] = {&photoBitmap, &screenshotBitmap};
            const Pixels* originals[2] = {&photo, &screenshot};
            for (int k = 0; k < 2; ++k) {
                auto reduced = ReduceBitmapColors(sources[k], m.mode, mode, 8, custom);
                const Pixels expanded = Expand(*reduced, m.offered);
                if (expanded.empty()) {
                    std::printf("%s %s: a pixel outside the palette\n", m.name, DiffusionNames[d]);
                    allValid = false;
                    errors[k] = NAN;
                } else {
                    errors[k] = MeanError(*originals[k], expanded);
                }
            }
            std::vector<double> times;
            for (int r = 0; r < runs; ++r)
                times.push_back(Seconds([&] { ReduceBitmapColors(&photoBitmap, m.mode, mode, 8, custom); }));
            const TSpread s = Spread(times);
            std::printf("%-20s %-18s %12.2f %12.2f %10.1f  %s\n", m.name, DiffusionNames[d], errors[0], errors[1],
                        Megapixels / s.median, Format(s).c_str());
            std::fflush(stdout);
        }
    }
    DeleteObject(custom);

    // Against the peers, alternating: octree with Floyd-Steinberg and without dithering.
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    for (size_t i = 0; i < size_t(W) * H; ++i) {
        std::memcpy(&rgba[4 * i], &photo[3 * i], 3);
        rgba[4 * i + 3] = 255;
    }
    std::printf("\nagainst the peers on the photo, 256 colours (ratio: peer time / ours, above 1: ours faster)\n");
    std::printf("%-32s %12s %8s  %-28s %s\n", "reduction", "error photo", "colours", "time (s) median [spread]",
                "ratio");
    struct Pair {
        const char* dither;
        TGIFDiffusionMode ours;
        float liq;
    };
    for (const Pair& p : {Pair{"FloydSteinberg", dfFloydSteinberg, 1.0f}, Pair{"None", dfNone, 0.0f}}) {
        // The results first.
        auto reduced = ReduceBitmapColors(&photoBitmap, pmQuantize, p.ours, 8, 0);
        const Pixels ours = Expand(*reduced, 256);
        const bool magickRan = ImageMagick(photoFile, outFile, p.dither);
        const Pixels magick = magickRan ? ReadPPM(outFile) : Pixels{};
        const Pixels quant = ImageQuant(rgba, p.liq);
        if (ours.empty() || magick.empty() || quant.empty() || ColorCount(magick) > 256 || ColorCount(quant) > 256) {
            std::printf("a result is missing or has more than 256 colours\n");
            allValid = false;
            continue;
        }
        std::vector<double> tOurs, tMagick, tQuant;
        for (int r = 0; r < runs; ++r) {
            tOurs.push_back(Seconds([&] { ReduceBitmapColors(&photoBitmap, pmQuantize, p.ours, 8, 0); }));
            tMagick.push_back(Seconds([&] { ImageMagick(photoFile, outFile, p.dither); }));
            tQuant.push_back(Seconds([&] { ImageQuant(rgba, p.liq); }));
        }
        const TSpread so = Spread(tOurs), sm = Spread(tMagick), sq = Spread(tQuant);
        const std::string oursName = std::string("ours Quantize+") + DiffusionNames[p.ours];
        const std::string magickName = std::string("ImageMagick -dither ") + p.dither;
        const std::string quantName = std::string("libimagequant dither ") + (p.liq > 0 ? "1.0" : "0");
        std::printf("%-32s %12.2f %8zu  %-28s\n", oursName.c_str(), MeanError(photo, ours), ColorCount(ours),
                    Format(so).c_str());
        std::printf("%-32s %12.2f %8zu  %-28s %.2f\n", magickName.c_str(), MeanError(photo, magick), ColorCount(magick),
                    Format(sm).c_str(), sm.median / so.median);
        std::printf("%-32s %12.2f %8zu  %-28s %.2f\n", quantName.c_str(), MeanError(photo, quant), ColorCount(quant),
                    Format(sq).c_str(), sq.median / so.median);
        std::fflush(stdout);
    }
    std::vector<double> tPlain;
    for (int r = 0; r < runs; ++r) tPlain.push_back(Seconds([&] { ImageMagick(photoFile, outFile, nullptr); }));
    std::printf("%-32s %12s %8s  %-28s\n", "ImageMagick read and write only", "", "", Format(Spread(tPlain)).c_str());

    fs::remove_all(work);
    if (!allValid) {
        std::printf("\nSOME RESULTS ARE INVALID\n");
        return 1;
    }
    return 0;
}
