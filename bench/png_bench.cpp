// PNG decode and encode timed side by side with libpng on the same pictures, with the
// ratio to libpng's time, the peak memory of each operation and the file sizes.
//
//   bench_png [repeats [picture [op]]]
//
// picture: run only the pictures whose name contains it; op: decode or encode only.
//
// Each operation runs in a child process of its own, so that its peak memory (the
// growth of the resident set while it runs) is not mixed with the others.
#include <malloc.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/streams.h"
#include "png/adam7.h"
#include "png/pngimage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- libpng, from and to memory --------------------------------------------------------------

struct Io {
    const Bytes* in = nullptr;
    size_t pos = 0;
    Bytes* out = nullptr;
};

void Fail(png_structp png, png_const_charp msg) {
    std::fprintf(stderr, "libpng: %s\n", msg);
    png_longjmp(png, 1);
}
void Warn(png_structp, png_const_charp) {}
void ReadData(png_structp png, png_bytep d, size_t n) {
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    if (io->pos + n > io->in->size()) png_error(png, "short file");
    std::memcpy(d, io->in->data() + io->pos, n);
    io->pos += n;
}
void WriteData(png_structp png, png_bytep d, size_t n) {
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    io->out->insert(io->out->end(), d, d + n);
}
void Flush(png_structp) {}

struct Raw {
    uint32_t w = 0, h = 0;
    int depth = 8, colorType = 2, interlace = 0;
    Bytes pixels;  // rows in the file's layout, tightly packed
    Bytes palette;
    size_t RowBytes() const { return size_t(glim::PNGRowBytes(w, uint8_t(depth), uint8_t(colorType))); }
};

bool EncodeCore(png_structp png, png_infop info, Io* io, const Raw* raw, png_bytep* rows, png_color* pal, int npal) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, io, WriteData, Flush);
    png_set_IHDR(png, info, raw->w, raw->h, raw->depth, raw->colorType, raw->interlace, 0, 0);
    if (npal) png_set_PLTE(png, info, pal, npal);
    png_write_info(png, info);
    if (raw->interlace) png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

Bytes LibpngEncode(const Raw& raw) {
    Bytes out;
    Io io;
    io.out = &out;
    std::vector<png_bytep> rows(raw.h);
    for (uint32_t y = 0; y < raw.h; ++y) rows[y] = const_cast<uint8_t*>(raw.pixels.data()) + y * raw.RowBytes();
    std::vector<png_color> pal(raw.palette.size() / 3);
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = {raw.palette[3 * i], raw.palette[3 * i + 1], raw.palette[3 * i + 2]};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Warn);
    png_infop info = png_create_info_struct(png);
    const bool ok = EncodeCore(png, info, &io, &raw, rows.data(), pal.data(), int(pal.size()));
    png_destroy_write_struct(&png, &info);
    if (!ok) out.clear();
    return out;
}

// Decodes into 8-bit samples, blue first for colour (the form our bitmap holds).
bool DecodeCore(png_structp png, png_infop info, Io* io, Bytes* pixels) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, io, ReadData);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const uint32_t h = png_get_image_height(png, info);
    const size_t rb = png_get_rowbytes(png, info);
    pixels->resize(rb * h);
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; ++y) rows[y] = pixels->data() + y * rb;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

bool LibpngDecode(const Bytes& file, Bytes& pixels) {
    Io io;
    io.in = &file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Warn);
    png_infop info = png_create_info_struct(png);
    const bool ok = DecodeCore(png, info, &io, &pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// ---- pictures ----------------------------------------------------------------------------------

Raw Blank(uint32_t w, uint32_t h, int colorType, int depth, int interlace = 0) {
    Raw r;
    r.w = w;
    r.h = h;
    r.colorType = colorType;
    r.depth = depth;
    r.interlace = interlace;
    r.pixels.resize(r.RowBytes() * h);
    return r;
}

// Smooth shapes with sensor-like noise: compresses about as a photograph does.
Raw Photo(uint32_t w, uint32_t h, int interlace) {
    Raw r = Blank(w, h, 2, 8, interlace);
    std::mt19937 rng(1);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const double base[3] = {128 + 100 * std::sin(6 * fx + 2 * fy), 128 + 90 * std::cos(5 * fy - 3 * fx * fy),
                                    110 + 80 * std::sin(9 * fx * fy + 1)};
            for (int c = 0; c < 3; ++c) {
                const int v = int(base[c]) + int(rng() % 9) - 4;
                r.pixels[(size_t(y) * w + x) * 3 + c] = uint8_t(std::clamp(v, 0, 255));
            }
        }
    return r;
}

// Flat panels, frames and lines of text-like marks in a handful of colours.
Raw Screenshot(uint32_t w, uint32_t h) {
    Raw r = Blank(w, h, 3, 8);
    const uint8_t colours[16][3] = {{255, 255, 255}, {0, 0, 0},     {240, 240, 240}, {200, 200, 200}, {0, 120, 215},
                                    {51, 51, 51},    {230, 230, 250}, {255, 0, 0},   {0, 128, 0},     {128, 128, 128},
                                    {255, 200, 0},   {30, 30, 30},  {100, 149, 237}, {245, 245, 220}, {0, 0, 128},
                                    {220, 220, 220}};
    for (auto& c : colours) r.palette.insert(r.palette.end(), c, c + 3);
    std::mt19937 rng(2);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t v = (x < 240) ? 2 : (y < 60 ? 4 : 0);
            if (x % 400 < 3 || y % 300 < 2) v = 3;
            const bool textLine = (y % 24) >= 6 && (y % 24) < 18 && x > 260 && x % 400 > 20 && x % 400 < 380;
            if (textLine && ((x / 7 + y / 24) % 5) != 0) {
                const uint32_t g = (x * 2654435761u) ^ ((y % 24) * 40503u) ^ (y / 24 * 7919u);
                if ((g >> 13) % 3 == 0) v = (y / 24) % 7 == 3 ? 7 : 1;
            }
            if (x > 1500 && y > 700 && x < 1800 && y < 900) v = uint8_t(rng() % 16);
            r.pixels[size_t(y) * w + x] = v;
        }
    return r;
}

Raw Grey16(uint32_t w, uint32_t h) {
    Raw r = Blank(w, h, 0, 16);
    std::mt19937 rng(3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int v = int(30000 + 25000 * std::sin(4.0 * x / w) * std::cos(3.0 * y / h)) + int(rng() % 64);
            r.pixels[(size_t(y) * w + x) * 2] = uint8_t(v >> 8);
            r.pixels[(size_t(y) * w + x) * 2 + 1] = uint8_t(v);
        }
    return r;
}

// ---- measuring ---------------------------------------------------------------------------------

long StatusKB(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

struct Measure {
    double seconds = 0;  // the best of the repeats
    double peakMB = 0;   // resident growth while the operation ran
    size_t bytes = 0;    // the size of the file it made, for encoders
};

// Runs op repeats times in a child process; op gives the size of what it made.
Measure Run(const std::function<size_t()>& op, int repeats) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Measure m;
        m.seconds = 1e9;
        for (int i = 0; i < repeats; ++i) {
            malloc_trim(0);  // freed memory goes back, so that reusing it counts again
            {
                std::ofstream clear("/proc/self/clear_refs");
                clear << "5";  // resets the peak to the current resident set
            }
            const long before = StatusKB("VmRSS:");
            const auto t0 = std::chrono::steady_clock::now();
            m.bytes = op();
            const auto t1 = std::chrono::steady_clock::now();
            m.seconds = std::min(m.seconds, std::chrono::duration<double>(t1 - t0).count());
            // The first run only: later ones reuse memory the allocator kept.
            if (i == 0) m.peakMB = (StatusKB("VmHWM:") - before) / 1024.0;
        }
        if (write(fds[1], &m, sizeof m) != sizeof m) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Measure m;
    if (read(fds[0], &m, sizeof m) != sizeof m) std::fprintf(stderr, "a measurement failed\n");
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return m;
}

glim::TMemoryStream StreamOf(const Bytes& b) {
    glim::TMemoryStream s;
    s.Write(b.data(), int64_t(b.size()));
    s.SetPosition(0);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    const std::string op = argc > 3 ? argv[3] : "";
    struct Case {
        const char* name;
        Raw raw;
    };
    std::printf("building the pictures...\n");
    std::vector<Case> cases;
    cases.push_back({"photo 4000x3000 RGB", Photo(4000, 3000, 0)});
    cases.push_back({"screenshot 1920x1080 palette", Screenshot(1920, 1080)});
    cases.push_back({"grey 2000x1500 16-bit", Grey16(2000, 1500)});
    cases.push_back({"photo 2000x1500 RGB interlaced", Photo(2000, 1500, 1)});

    std::printf("%-32s %-7s %10s %10s %7s %10s %10s %12s %12s %6s\n", "picture", "op", "ours ms", "libpng ms", "ratio",
                "ours MB", "libpng MB", "ours bytes", "libpng bytes", "size");
    for (auto& c : cases) {
        if (std::string(c.name).find(only) == std::string::npos) continue;
        const Bytes file = LibpngEncode(c.raw);
        // Decode: the same file through both.
        glim::TMemoryStream fileStream = StreamOf(file);
        if (op != "encode") {
        const Measure od = Run(
            [&] {
                glim::TMemoryStream& s = fileStream;
                s.SetPosition(0);
                glim::TPNGImage img;
                img.LoadFromStream(s);
                return size_t(img.Width());
            },
            repeats);
        const Measure ld = Run(
            [&] {
                Bytes pixels;
                LibpngDecode(file, pixels);
                return pixels.size();
            },
            repeats);
        std::printf("%-32s %-7s %10.1f %10.1f %7.2f %10.1f %10.1f\n", c.name, "decode", od.seconds * 1e3,
                    ld.seconds * 1e3, od.seconds / ld.seconds, od.peakMB, ld.peakMB);
        }
        if (op == "decode") continue;

        // Encode: the decoded bitmap through ours; the same pixels, in the same colour type
        // and depth as ours writes them, through libpng.
        glim::TPNGImage src;
        {
            glim::TMemoryStream s = StreamOf(file);
            src.LoadFromStream(s);
        }
        Raw same;
        same.w = uint32_t(src.Width());
        same.h = uint32_t(src.Height());
        if (src.PixelFormat() == glim::pf24bit) {
            same.colorType = 2;
            same.pixels.resize(size_t(same.w) * same.h * 3);
            for (uint32_t y = 0; y < same.h; ++y) {
                const uint8_t* row = src.ScanLine(int(y));
                uint8_t* out = same.pixels.data() + size_t(y) * same.w * 3;
                for (uint32_t x = 0; x < same.w; ++x) {
                    out[3 * x] = row[3 * x + 2];
                    out[3 * x + 1] = row[3 * x + 1];
                    out[3 * x + 2] = row[3 * x];
                }
            }
        } else {
            same.colorType = 3;
            same.pixels.resize(size_t(same.w) * same.h);
            for (uint32_t y = 0; y < same.h; ++y) std::memcpy(same.pixels.data() + size_t(y) * same.w, src.ScanLine(int(y)), same.w);
            glim::PALETTEENTRY e[256];
            const unsigned n = glim::GetPaletteEntries(src.Palette(), 0, 256, e);
            for (unsigned i = 0; i < n; ++i) same.palette.insert(same.palette.end(), {e[i].peRed, e[i].peGreen, e[i].peBlue});
        }
        const Measure oe = Run(
            [&] {
                glim::TMemoryStream out;
                src.SaveToStream(out);
                return size_t(out.Size());
            },
            repeats);
        const Measure le = Run([&] { return LibpngEncode(same).size(); }, repeats);
        std::printf("%-32s %-7s %10.1f %10.1f %7.2f %10.1f %10.1f %12zu %12zu %6.3f\n", c.name, "encode",
                    oe.seconds * 1e3, le.seconds * 1e3, oe.seconds / le.seconds, oe.peakMB, le.peakMB, oe.bytes, le.bytes,
                    double(oe.bytes) / double(le.bytes));
    }
    return 0;
}
