// PNG decode timed against libpng, libspng, stb_image and Wuffs on the same files in memory,
// and PNG encode against libpng, with peak memory and file sizes.
//
//   bench_png [rounds [picture [op]]]
//
// picture: run only the pictures whose name contains it; op: decode or encode only.
//
// Every decoder's pixels are first checked equal to ours (in one common form: red, green and
// blue bytes a pixel). Then each round times every decoder once, in an order that turns round
// by round, so that a change of the machine's load falls on all of them alike; a small picture
// is decoded many times a sample. Printed: the median of the rounds with the lowest and the
// highest, and peer time / ours (above 1 we are faster). The peak memory of one operation (the
// growth of the resident set) is measured in a child process of its own.
#include <malloc.h>
#include <png.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/streams.h"
#include "bench_tools.h"
#include "png/adam7.h"
#include "png/pngimage.h"
#if GLIMMORA_BENCH_PEERS
#include "png_peers.h"
#include "stb_image.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// ---- libpng, from and to memory --------------------------------------------------------------

struct Io {
    // Reading uses in and pos, writing uses out. Io owns neither vector, so both must outlive the
    // libpng call that works on them.
    const Bytes* in = nullptr;
    size_t pos = 0;
    Bytes* out = nullptr;
};

// libpng requires that an error handler does not return. The jump lands at the setjmp in
// EncodeCore or DecodeCore, which then returns false.
void Fail(png_structp png, png_const_charp msg) {
    std::fprintf(stderr, "libpng: %s\n", msg);
    png_longjmp(png, 1);
}
void Warn(png_structp, png_const_charp) {}
void ReadData(png_structp png, png_bytep d, size_t n) {
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    // There are no partial reads: png_error ends in Fail, which jumps away, so the copy below runs
    // only when all n bytes are there.
    if (io->pos + n > io->in->size()) png_error(png, "short file");
    std::memcpy(d, io->in->data() + io->pos, n);
    io->pos += n;
}
void WriteData(png_structp png, png_bytep d, size_t n) {
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    io->out->insert(io->out->end(), d, d + n);
}
// The vector has nothing to flush, but the function must be given: in its place libpng would use a
// default that takes the io pointer for a FILE.
void Flush(png_structp) {}

// A picture in the PNG's own sample layout, so 16-bit samples stand high byte first. Empty pixels
// mean that only the header is known, and main then skips the encode.
struct Raw {
    uint32_t w = 0, h = 0;
    int depth = 8, colorType = 2, interlace = 0;
    Bytes pixels;  // rows in the file's layout, tightly packed
    Bytes palette;
    size_t RowBytes() const { return size_t(glim::PNGRowBytes(w, uint8_t(depth), uint8_t(colorType))); }
};

// Takes plain pointers and has no locals with destructors, so the jump out of an error skips no
// cleanup here; the vectors belong to LibpngEncode, which outlives the jump.
bool EncodeCore(png_structp png, png_infop info, Io* io, const Raw* raw, png_bytep* rows, png_color* pal, int npal) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, io, WriteData, Flush);
    png_set_IHDR(png, info, raw->w, raw->h, raw->depth, raw->colorType, raw->interlace, 0, 0);
    // The palette has to be set before png_write_info, which writes it out ahead of the image
    // data.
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
    // libpng wants an array of row pointers; they point straight into the packed pixels, so y *
    // RowBytes() must match how the picture was filled.
    for (uint32_t y = 0; y < raw.h; ++y) rows[y] = const_cast<uint8_t*>(raw.pixels.data()) + y * raw.RowBytes();
    std::vector<png_color> pal(raw.palette.size() / 3);
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = {raw.palette[3 * i], raw.palette[3 * i + 1], raw.palette[3 * i + 2]};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Warn);
    png_infop info = png_create_info_struct(png);
    const bool ok = EncodeCore(png, info, &io, &raw, rows.data(), pal.data(), int(pal.size()));
    png_destroy_write_struct(&png, &info);
    // A failed encode yields an empty vector and not the part written before the error.
    if (!ok) out.clear();
    return out;
}

// Decodes into 8-bit samples without alpha, blue first for colour (the form our bitmap holds).
bool DecodeCore(png_structp png, png_infop info, Io* io, Bytes* pixels) {
    // Returns 0 on the direct call; a jump from Fail comes back here with 1.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, io, ReadData);
    png_read_info(png, info);
    // The transformations must be requested between png_read_info and png_read_update_info. No
    // palette expansion is asked for, so palette pictures come out as indices.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const uint32_t h = png_get_image_height(png, info);
    // Read after the update, so it counts the transformed row: a 32-pixel RGBA row gives 96 bytes,
    // not 128.
    const size_t rb = png_get_rowbytes(png, info);
    pixels->resize(rb * h);
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; ++y) rows[y] = pixels->data() + y * rb;
    png_read_image(png, rows.data());
    // Reads the chunks after the image data too, so the time covers the file to its end.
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
    // Must follow the assignments above, since RowBytes works from width, depth and colour type.
    // The new bytes are zero.
    r.pixels.resize(r.RowBytes() * h);
    return r;
}

// Smooth shapes with sensor-like noise: compresses about as a photograph does.
Raw Photo(uint32_t w, uint32_t h, int interlace) {
    Raw r = Blank(w, h, 2, 8, interlace);
    // The fixed seed gives the same noise in each run, which keeps file sizes and times comparable
    // between runs.
    std::mt19937 rng(1);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            // The curves stay within 28 to 228 for red, 38 to 218 for green and 30 to 190 for
            // blue. The noise below adds -4 to 4, so clamping does not flatten any area.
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
            // Values are palette indices: a left panel 240 pixels wide, a title bar of 60 rows
            // beside it, and white elsewhere. The later tests override this in order.
            uint8_t v = (x < 240) ? 2 : (y < 60 ? 4 : 0);
            // Frame lines, three pixels wide every 400 columns and two rows high every 300 rows.
            if (x % 400 < 3 || y % 300 < 2) v = 3;
            // Text takes 12 rows of every 24 and keeps clear of the left panel and the vertical
            // frame lines.
            const bool textLine = (y % 24) >= 6 && (y % 24) < 18 && x > 260 && x % 400 > 20 && x % 400 < 380;
            // Leaves one in five 7-pixel cells blank as a word gap, moved by one cell from each
            // text line to the next.
            if (textLine && ((x / 7 + y / 24) % 5) != 0) {
                // A hash of the position in wrapping 32-bit arithmetic, so the marks do not depend
                // on the random generator. About a third of the pixels are set; every seventh
                // line, such as rows 72 to 95, uses index 7 (red) and the others index 1 (black).
                const uint32_t g = (x * 2654435761u) ^ ((y % 24) * 40503u) ^ (y / 24 * 7919u);
                if ((g >> 13) % 3 == 0) v = (y / 24) % 7 == 3 ? 7 : 1;
            }
            // One block of random indices from 0 to 15, an area that hardly compresses amid the
            // flat ones.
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
            // The wave runs from 5000 to 55000 and the noise adds up to 63, so the value always
            // fits 16 bits.
            const int v = int(30000 + 25000 * std::sin(4.0 * x / w) * std::cos(3.0 * y / h)) + int(rng() % 64);
            // PNG stores the high byte first: 0x1234 becomes 0x12, 0x34.
            r.pixels[(size_t(y) * w + x) * 2] = uint8_t(v >> 8);
            r.pixels[(size_t(y) * w + x) * 2 + 1] = uint8_t(v);
        }
    return r;
}

// An icon: a shaded disc on a transparent ground, RGB and alpha.
Raw Icon(uint32_t size) {
    Raw r = Blank(size, size, 6, 8);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // Measured from pixel centres: at size 32 the offsets run from -15.5 to 15.5, which
            // makes the disc symmetric.
            const double dx = x - size / 2.0 + 0.5, dy = y - size / 2.0 + 0.5;
            const double d = std::sqrt(dx * dx + dy * dy) / (size / 2.0);
            uint8_t* p = &r.pixels[(size_t(y) * size + x) * 4];
            p[0] = uint8_t(40 + 150 * x / size);
            p[1] = uint8_t(200 - 120 * y / size);
            // In the corners of a 32-pixel icon d is about 1.37, so the factor stays positive and
            // the cast is in range.
            p[2] = uint8_t(230 * (1 - d / 2));
            // Opaque up to d = 0.875, then falling to 0 at d = 1; at d = 0.95 alpha is about 102.
            // With a radius of 16 the soft edge is two pixels wide.
            p[3] = d >= 1 ? 0 : uint8_t(255 * std::min(1.0, (1 - d) * 8));
        }
    return r;
}

// ---- the peers, decoding a file in memory ------------------------------------------------------

// What a decoder gives, before it is brought to the common form.
enum TLayout { lyRGB, lyBGR, lyRGBA, lyBGRA, lyY, lyY16Host, lyIndex };

// Carries its own layout and stride, so each decoder can hand over its native form and the
// conversion in Common stays outside the timed work.
struct Pixels {
    Bytes bytes;
    TLayout layout = lyRGB;
    uint32_t w = 0, h = 0;
    size_t stride = 0;  // bytes from one row to the next
};

// Red, green and blue bytes a pixel, rows packed; alpha dropped, grey repeated, indices looked up.
Bytes Common(const Pixels& p, const Bytes& palette) {
    Bytes out(size_t(p.w) * p.h * 3);
    for (uint32_t y = 0; y < p.h; ++y)
        for (uint32_t x = 0; x < p.w; ++x) {
            const uint8_t* s = p.bytes.data() + y * p.stride;
            uint8_t* t = &out[(size_t(y) * p.w + x) * 3];
            switch (p.layout) {
                case lyRGB: t[0] = s[3 * x], t[1] = s[3 * x + 1], t[2] = s[3 * x + 2]; break;
                case lyBGR: t[0] = s[3 * x + 2], t[1] = s[3 * x + 1], t[2] = s[3 * x]; break;
                case lyRGBA: t[0] = s[4 * x], t[1] = s[4 * x + 1], t[2] = s[4 * x + 2]; break;
                case lyBGRA: t[0] = s[4 * x + 2], t[1] = s[4 * x + 1], t[2] = s[4 * x]; break;
                case lyY: t[0] = t[1] = t[2] = s[x]; break;
                case lyY16Host: {
                    // Copied with memcpy because the byte buffer promises no alignment for
                    // uint16_t. Only the high byte is kept, so the comparison does not see
                    // differences in the low one.
                    uint16_t v;
                    std::memcpy(&v, s + 2 * x, 2);
                    t[0] = t[1] = t[2] = uint8_t(v >> 8);
                    break;
                }
                case lyIndex: {
                    const size_t i = size_t(s[x]) * 3;
                    // An index beyond the palette leaves the pixel black, as out starts zeroed.
                    if (i + 2 < palette.size()) t[0] = palette[i], t[1] = palette[i + 1], t[2] = palette[i + 2];
                    break;
                }
            }
        }
    return out;
}

// Ours: through the PNG graphic class, from a memory stream as the picture container hands it.
bool OursDecode(glim::TMemoryStream& file, Pixels* out) {
    // The same stream serves many decodes, and each one leaves the position moved.
    file.SetPosition(0);
    glim::TPNGImage img;
    img.LoadFromStream(file);
    // Timed calls pass no out and end here, so they pay for the decode but not for the copy below.
    if (!out) return img.Width() > 0;
    out->w = uint32_t(img.Width());
    out->h = uint32_t(img.Height());
    Bytes palette;
    const bool colour = img.PixelFormat() == glim::pf24bit;
    // Pictures that are not 24-bit are looked up in their palette in this function, so the result
    // is always three bytes a pixel and Common needs no palette for it.
    out->layout = colour ? lyBGR : lyRGB;
    out->stride = size_t(out->w) * 3;
    out->bytes.assign(out->stride * out->h, 0);
    // Zeroed, so entries that the palette does not have read as black.
    glim::PALETTEENTRY e[256] = {};
    if (!colour) glim::GetPaletteEntries(img.Palette(), 0, 256, e);
    for (uint32_t y = 0; y < out->h; ++y) {
        // Rows are fetched one by one and only the pixel bytes are taken, so the bitmap's row
        // padding and row order do not matter.
        const uint8_t* row = img.ScanLine(int(y));
        uint8_t* t = out->bytes.data() + y * out->stride;
        if (colour) std::memcpy(t, row, out->stride);
        else
            for (uint32_t x = 0; x < out->w; ++x) t[3 * x] = e[row[x]].peRed, t[3 * x + 1] = e[row[x]].peGreen, t[3 * x + 2] = e[row[x]].peBlue;
    }
    return true;
}

bool LibpngPeer(const Bytes& file, const Raw& raw, Pixels* out) {
    Pixels p;
    // Decodes into a local buffer even when the caller wants no pixels, so each timed operation
    // includes the allocation.
    if (!LibpngDecode(file, p.bytes)) return false;
    if (!out) return true;
    p.w = raw.w;
    p.h = raw.h;
    const bool colour = raw.colorType == 2 || raw.colorType == 6;
    // DecodeCore has already stripped alpha and 16-bit samples, so RGBA arrives as BGR and 16-bit
    // grey as one byte a pixel.
    p.layout = colour ? lyBGR : raw.colorType == 3 ? lyIndex : lyY;
    p.stride = size_t(p.w) * (colour ? 3 : 1);
    *out = std::move(p);
    return true;
}

bool SpngPeer(const Bytes& file, const Raw& raw, Pixels* out) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (!ctx) return false;
    Pixels p;
    size_t size = 0;
    // SPNG_FMT_PNG keeps the file's own format without conversion; the buffer must be set before
    // the size can be asked for.
    bool ok = spng_set_png_buffer(ctx, file.data(), file.size()) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0;
    if (ok) {
        p.bytes.resize(size);
        ok = spng_decode_image(ctx, p.bytes.data(), size, SPNG_FMT_PNG, 0) == 0;
    }
    // Freed before any of the returns below, so failure and timed calls release it too.
    spng_ctx_free(ctx);
    if (!ok || !out) return ok;
    p.w = raw.w;
    p.h = raw.h;
    p.layout = raw.colorType == 2 ? lyRGB : raw.colorType == 6 ? lyRGBA : raw.colorType == 3 ? lyIndex : raw.depth == 16 ? lyY16Host : lyY;  // its own format has 16-bit samples in the host's order
    // The rows are packed: 2000 x 1500 grey at 16 bits is 6,000,000 bytes, hence 4000 a row.
    p.stride = size / raw.h;
    *out = std::move(p);
    return true;
}

#if GLIMMORA_BENCH_PEERS
bool StbPeer(const Bytes& file, const Raw&, Pixels* out) {
    int w = 0, h = 0, n = 0;
    // The last 0 asks for the file's own number of channels, returned in n; palette pictures come
    // back expanded to colour.
    uint8_t* data = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 0);
    if (!data) return false;
    if (out) {
        out->w = uint32_t(w);
        out->h = uint32_t(h);
        out->layout = n == 3 ? lyRGB : n == 4 ? lyRGBA : lyY;
        out->stride = size_t(w) * size_t(n);
        out->bytes.assign(data, data + out->stride * size_t(h));
    }
    stbi_image_free(data);
    return true;
}

bool WuffsPeer(const Bytes& file, const Raw& raw, Pixels* out) {
    // Its own form nearest to the file's: grey stays grey, alpha stays, palettes become colour.
    const bool grey = raw.colorType == 0;
    const bool alpha = raw.colorType == 6;
    // Must agree with the format chosen on the next line, as the stride below is computed from it.
    const int bpp = grey ? 1 : alpha ? 4 : 3;
    const uint32_t format = grey ? PeerWuffsFormatY() : alpha ? PeerWuffsFormatBGRA() : PeerWuffsFormatBGR();
    uint32_t w = 0, h = 0;
    uint8_t* data = PeerWuffsDecode(file.data(), file.size(), format, bpp, &w, &h);
    if (!data) return false;
    if (out) {
        out->w = w;
        out->h = h;
        out->layout = grey ? lyY : alpha ? lyBGRA : lyBGR;
        out->stride = size_t(w) * size_t(bpp);
        out->bytes.assign(data, data + out->stride * h);
    }
    // The decoded buffer belongs to the caller and is released with free.
    std::free(data);
    return true;
}

#endif

// ---- measuring ---------------------------------------------------------------------------------

long StatusKB(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// The growth of the resident set while op runs once, in a child process of its own.
double PeakMB(const std::function<void()>& op) {
    // The child's memory is separate from the parent's, so its figure comes back through a pipe.
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Returns free heap pages to the system; otherwise op could reuse pages already resident
        // and its growth would look too small.
        malloc_trim(0);
        {
            // The inner block closes the stream, which sends the buffered text to the kernel
            // before the first reading is taken.
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";  // resets the peak to the current resident set
        }
        const long before = StatusKB("VmRSS:");
        op();
        // Peak less starting size, in kB: from 50000 to 86000 gives 36000 / 1024, about 35.2 MB.
        const double mb = (StatusKB("VmHWM:") - before) / 1024.0;
        if (write(fds[1], &mb, sizeof mb) != sizeof mb) _exit(1);
        // Leaves without the normal exit work, which would print again any stdio output buffered
        // in the parent at the fork.
        _exit(0);
    }
    // Without this the parent would itself hold the pipe open, and the read below would wait
    // forever if the child died before writing.
    close(fds[1]);
    double mb = 0;
    if (read(fds[0], &mb, sizeof mb) != sizeof mb) std::fprintf(stderr, "a measurement failed\n");
    close(fds[0]);
    // Collects the child, so that no zombie processes pile up over the measurements.
    waitpid(pid, nullptr, 0);
    return mb;
}

// In a list of these the first entry is ours: Time sets its repeat count by it and Print divides
// by its median.
struct Contender {
    std::string name;
    std::function<void()> op;
    std::vector<double> samples;  // seconds for one operation, a round each
    double peakMB = 0;
};

// Every contender once a round, the order turned by one each round; a sample is the mean of
// reps operations so that small pictures are timed above the clock's grain.
void Time(std::vector<Contender>& cs, int rounds) {
    const double one = glim::bench::Seconds(cs[0].op);
    // Aims at about 20 ms a sample by our speed: 3 ms gives 6 repeats, 100 ms gives 1. The floor
    // of 1e-7 avoids division by zero, and all contenders share the count.
    const int reps = std::clamp(int(0.02 / std::max(one, 1e-7)), 1, 20000);
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < cs.size(); ++k) {
            // With three contenders, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
            Contender& c = cs[(k + size_t(r)) % cs.size()];
            c.samples.push_back(glim::bench::Seconds([&] {
                                    for (int i = 0; i < reps; ++i) c.op();
                                }) /
                                reps);
        }
}

void Print(const char* picture, const char* op, std::vector<Contender>& cs) {
    const glim::bench::TSpread ours = glim::bench::Spread(cs[0].samples);
    std::printf("%-34s %-6s %-9s %9.3f ms [%.3f-%.3f] %7.1f MB\n", picture, op, cs[0].name.c_str(), ours.median * 1e3,
                ours.low * 1e3, ours.high * 1e3, cs[0].peakMB);
    for (size_t k = 1; k < cs.size(); ++k) {
        const glim::bench::TSpread s = glim::bench::Spread(cs[k].samples);
        // The spread pairs opposite extremes: a peer at 8-12 ms against ours at 4-5 ms gives 8 / 5
        // = 1.6 up to 12 / 4 = 3.
        std::printf("%-34s %-6s %-9s %9.3f ms [%.3f-%.3f] %7.1f MB   peer/ours %5.2f [%.2f-%.2f]\n", "", "",
                    cs[k].name.c_str(), s.median * 1e3, s.low * 1e3, s.high * 1e3, cs[k].peakMB,
                    s.median / ours.median, s.low / ours.high, s.high / ours.low);
    }
}

glim::TMemoryStream StreamOf(const Bytes& b) {
    glim::TMemoryStream s;
    s.Write(b.data(), int64_t(b.size()));
    // Writing leaves the position at the end; callers that pass the stream straight to
    // LoadFromStream rely on this rewind.
    s.SetPosition(0);
    return s;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which main detects by its size.
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The header of a file as a Raw without pixels, and its palette.
Raw Describe(const Bytes& file) {
    Raw r;
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 for length, 4 for type, 13 of
    // data, 4 for the checksum. Width therefore starts at 16 and height at 20.
    if (file.size() < 33) return r;
    // Big-endian, as PNG stores its integers: 00 00 0F A0 is 4000.
    auto be = [&](size_t i) { return uint32_t(file[i]) << 24 | uint32_t(file[i + 1]) << 16 | uint32_t(file[i + 2]) << 8 | file[i + 3]; };
    r.w = be(16);
    r.h = be(20);
    r.depth = file[24];
    r.colorType = file[25];
    r.interlace = file[28];
    return r;
}

double LoadAverage() {
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = 0;
        std::fclose(f);
    }
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 through atoi and so runs one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string only = argc > 2 ? argv[2] : "";
    const std::string op = argc > 3 ? argv[3] : "";
    struct Case {
        std::string name;
        Bytes file;
        Raw raw;  // the pixels when made here (for the encode), else the header only
    };
#if !GLIMMORA_BENCH_PEERS
    std::printf("no peer sources beside the project: stb_image and Wuffs left out\n");
#endif
    std::printf("building the pictures...\n");
    std::vector<Case> cases;
    auto made = [&](const char* name, Raw raw) {
        // Encodes first, because the next line moves raw away.
        Bytes file = LibpngEncode(raw);
        cases.push_back({name, std::move(file), std::move(raw)});
    };
    made("photo 4000x3000 RGB (synthetic)", Photo(4000, 3000, 0));
    const char* photo = std::getenv("GLIMMORA_BENCH_PHOTO");
    // The environment variable takes precedence over the path compiled in.
    const std::string photoPath = photo ? photo : GLIMMORA_BENCH_PHOTO;
    Bytes real = ReadFile(photoPath);
    if (real.size() > 33) {
        // Describe copies the header fields out, so moving the bytes on the next line is harmless.
        // Its pixels stay empty, which limits this picture to decoding.
        Raw r = Describe(real);
        cases.push_back({"photo " + std::to_string(r.w) + "x" + std::to_string(r.h) + " RGB (real)", std::move(real), r});
    } else {
        std::printf("no real photograph at %s (scripts/bench.sh puts one there): left out\n", photoPath.c_str());
    }
    made("screenshot 1920x1080 palette", Screenshot(1920, 1080));
    made("grey 2000x1500 16-bit", Grey16(2000, 1500));
    made("photo 2000x1500 RGB interlaced", Photo(2000, 1500, 1));
    made("icon 32x32 RGBA", Icon(32));

    std::printf("load average %.1f at the start; rounds %d\n", LoadAverage(), rounds);
    std::printf("%-34s %-6s %-9s %9s %-15s %7s   %s\n", "picture", "op", "decoder", "median", "  [low-high]", "peak",
                "peer time / ours [spread]");
    for (auto& c : cases) {
        if (c.name.find(only) == std::string::npos) continue;
        const Bytes& file = c.file;
        const Raw& raw = c.raw;
        // The contenders below capture this stream by reference, so it must live until Print is
        // done.
        glim::TMemoryStream fileStream = StreamOf(file);
        if (op != "encode") {
            std::vector<Contender> cs;
            cs.push_back({"ours", [&] { OursDecode(fileStream, nullptr); }, {}, 0});
            using Peer = bool (*)(const Bytes&, const Raw&, Pixels*);
            std::vector<std::pair<const char*, Peer>> peers = {{"libpng", LibpngPeer}, {"libspng", SpngPeer}};
#if GLIMMORA_BENCH_PEERS
            peers.insert(peers.end(), {{"stb_image", StbPeer}, {"Wuffs", WuffsPeer}});
#endif
            // The check: every decoder's pixels equal ours.
            Pixels mine;
            OursDecode(fileStream, &mine);
            const Bytes expected = Common(mine, {});
            Bytes palette;
            {
                glim::TMemoryStream s = StreamOf(file);
                glim::TPNGImage img;
                img.LoadFromStream(s);
                // Peers that return indices need a palette for Common. It is taken from our
                // decode, so a wrong palette entry on either side shows up as a difference from
                // expected.
                if (img.PixelFormat() != glim::pf24bit) {
                    glim::PALETTEENTRY e[256] = {};
                    const unsigned n = glim::GetPaletteEntries(img.Palette(), 0, 256, e);
                    for (unsigned i = 0; i < n; ++i) palette.insert(palette.end(), {e[i].peRed, e[i].peGreen, e[i].peBlue});
                }
            }
            bool equal = true;
            for (const auto& [name, peer] : peers) {
                Pixels theirs;
                // The peer runs first and fills theirs; a failed decode counts as a difference.
                if (!peer(file, raw, &theirs) || Common(theirs, palette) != expected) {
                    std::printf("%s: %s's pixels differ from ours; not timed\n", c.name.c_str(), name);
                    // The loop goes on after a mismatch, so that each differing decoder is named.
                    equal = false;
                }
                // peer is captured by value because it ends with this turn of the loop, while file
                // and raw outlast the contenders.
                cs.push_back({name, [&file, &raw, peer] { peer(file, raw, nullptr); }, {}, 0});
            }
            // Skips the whole picture, its encode included.
            if (!equal) continue;
            for (auto& k : cs) k.peakMB = PeakMB(k.op);
            Time(cs, rounds);
            Print(c.name.c_str(), "decode", cs);
        }
        // Needs pixels made here, so a picture known only by its header stops at this point.
        if (op == "decode" || raw.pixels.empty()) continue;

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
                    // Swaps blue and red: the bitmap holds blue first, while a Raw is in the
                    // file's order.
                    out[3 * x] = row[3 * x + 2];
                    out[3 * x + 1] = row[3 * x + 1];
                    out[3 * x + 2] = row[3 * x];
                }
            }
        } else {
            // Whatever the bitmap holds as 8-bit pixels, grey pictures included, goes to libpng as
            // indices with a palette.
            same.colorType = 3;
            same.pixels.resize(size_t(same.w) * same.h);
            for (uint32_t y = 0; y < same.h; ++y) std::memcpy(same.pixels.data() + size_t(y) * same.w, src.ScanLine(int(y)), same.w);
            glim::PALETTEENTRY e[256];
            const unsigned n = glim::GetPaletteEntries(src.Palette(), 0, 256, e);
            for (unsigned i = 0; i < n; ++i) same.palette.insert(same.palette.end(), {e[i].peRed, e[i].peGreen, e[i].peBlue});
        }
        // The check: both files decode back to the same pixels.
        glim::TMemoryStream ourFile;
        src.SaveToStream(ourFile);
        const Bytes theirFile = LibpngEncode(same);
        Pixels back1, back2;
        glim::TMemoryStream ourBack = StreamOf(ourFile.Bytes()), theirBack = StreamOf(theirFile);
        OursDecode(ourBack, &back1);
        OursDecode(theirBack, &back2);
        // Both files were read back by our decoder, which already gives three colour bytes a
        // pixel, so no palette is passed.
        if (Common(back1, {}) != Common(back2, {})) {
            std::printf("%s: the encoded files differ in their pixels; not timed\n", c.name.c_str());
            continue;
        }
        std::vector<Contender> cs;
        // A new stream for each operation, so that growing the output is part of the time, as it
        // is in LibpngEncode.
        cs.push_back({"ours", [&] {
                          glim::TMemoryStream out;
                          src.SaveToStream(out);
                      }, {}, 0});
        cs.push_back({"libpng", [&] { LibpngEncode(same); }, {}, 0});
        for (auto& k : cs) k.peakMB = PeakMB(k.op);
        Time(cs, rounds);
        Print(c.name.c_str(), "encode", cs);
        // A ratio below 1 means our file is smaller: 900 bytes against 1000 prints 0.900.
        std::printf("%-34s %-6s file bytes: ours %zu, libpng %zu, ours / libpng %.3f\n", "", "", size_t(ourFile.Size()),
                    theirFile.size(), double(ourFile.Size()) / double(theirFile.size()));
    }
    // Set against the figure at the start, it shows whether the machine's load changed during the
    // run.
    std::printf("load average %.1f at the end\n", LoadAverage());
    return 0;
}
