// GIF decoding: giflib's DGifSlurp and Wuffs' GIF decoder against TGIFImage.LoadFromStream,
// on the same files in one run, from memory. Before it times, it checks that every decoder
// sees the same frames and that Wuffs' indices equal ours. The decoders alternate round by
// round; it prints the median time of each with its spread, the ratios (peer / ours, above 1
// means ours is faster) and the peak memory a decoding takes: how far a process that decodes
// the file once grows past its size before decoding. The still pictures from 1 to 64 MP show
// whether our time per megapixel stays flat, beside the bytes of data a pixel takes.
#include <gif_lib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/streams.h"
#include "bench_tools.h"
#include "gif/gif_image.h"
#include "giflib_memory.h"
#ifdef GLIMMORA_BENCH_PEERS
#include "wuffs_gif_peer.h"
#endif

namespace {

using namespace glim;

// A frame of W x H indices below 1 << Bits: smooth shading with some noise.
void FillFrame(TGIFSubImage* f, int W, int H, int Bits, int Seed) {
    f->SetFrameBounds(0, 0, W, H);
    std::mt19937 rng(Seed);
    const int colors = 1 << Bits;
    for (int y = 0; y < H; ++y) {
        uint8_t* row = f->RowPixels(y);
        for (int x = 0; x < W; ++x) {
            double v = colors / 2.0 + colors / 4.0 * std::sin((x + Seed) / 170.0) * std::cos(y / 130.0) +
                       colors / 5.0 * std::sin((x + y) / 410.0);
            row[x] = uint8_t(std::clamp(int(v) + int(rng() % 5) - 2, 0, colors - 1));
        }
    }
}

std::vector<uint8_t> MakeGIF(int W, int H, int Frames, int Bits) {
    TGIFImage image;
    for (int i = 0; i < (1 << Bits); ++i) image.GlobalColorMap()->AddColor(RGB(i, 255 - i, i / 2));
    for (int i = 0; i < Frames; ++i) {
        auto* f = new TGIFSubImage(&image);
        image.Frames()->Add(f);
        FillFrame(f, W, H, Bits, i * 13);
    }
    TMemoryStream s;
    image.SaveToStream(s);
    return s.Bytes();
}

// The same file with every image's data in sub-blocks of one byte.
std::vector<uint8_t> OneByteSubBlocks(const std::vector<uint8_t>& in) {
    // Every data byte at most doubles, so the output is written into one block of that size
    // (growing a vector here trips GCC 12's bounds warnings at -O3).
    std::vector<uint8_t> out(2 * in.size() + 1);
    size_t o = 0;
    auto copy = [&](size_t from, size_t n) {
        std::memcpy(out.data() + o, in.data() + from, n);
        o += n;
    };
    copy(0, 13);
    size_t pos = 13;
    if (in[10] & 0x80) {
        const size_t n = 3u * (2u << (in[10] & 7));
        copy(pos, n);
        pos += n;
    }
    while (pos < in.size() && in[pos] == 0x2C) {
        copy(pos, 10);
        const uint8_t packed = in[pos + 9];
        pos += 10;
        if (packed & 0x80) {
            const size_t n = 3u * (2u << (packed & 7));
            copy(pos, n);
            pos += n;
        }
        out[o++] = in[pos++];
        while (in[pos] != 0) {
            const size_t n = in[pos++];
            for (size_t i = 0; i < n; ++i) {
                out[o++] = 1;
                out[o++] = in[pos + i];
            }
            pos += n;
        }
        out[o++] = 0;
        ++pos;
    }
    out[o++] = 0x3B;
    out.resize(o);
    return out;
}

size_t DecodeGiflib(const std::vector<uint8_t>& file) {
    TMemoryInput in{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, ReadMemory, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        std::fprintf(stderr, "giflib failed\n");
        std::exit(1);
    }
    const size_t frames = size_t(gif->ImageCount);
    DGifCloseFile(gif, &error);
    return frames;
}

// The file stands in a memory stream made before the clock starts, as giflib reads from memory.
size_t DecodeOurs(TMemoryStream& file) {
    file.SetPosition(0);
    TGIFImage image;
    image.LoadFromStream(file);
    return size_t(image.Frames()->Count());
}

#ifdef GLIMMORA_BENCH_PEERS
size_t DecodeWuffs(const std::vector<uint8_t>& file) {
    const int frames = PeerWuffsGifDecode(file.data(), file.size(), nullptr, nullptr);
    if (frames < 0) {
        std::fprintf(stderr, "Wuffs failed\n");
        std::exit(1);
    }
    return size_t(frames);
}

// Whether Wuffs leaves every frame's indices where ours are (frames inside the screen).
bool SameAsWuffs(const std::vector<uint8_t>& file, TMemoryStream& stream) {
    stream.SetPosition(0);
    TGIFImage image;
    image.LoadFromStream(stream);
    struct TCheck {
        TGIFImage* Image;
        int Index = 0;
        bool Same = true;
    } check{&image};
    auto frame = [](void* context, int X, int Y, int W, int H, const uint8_t* screen, size_t stride) {
        auto& c = *static_cast<TCheck*>(context);
        TGIFSubImage* f = c.Index < c.Image->Frames()->Count() ? c.Image->Frames()->FrameAt(c.Index) : nullptr;
        ++c.Index;
        if (!f || f->Left() != X || f->Top() != Y || f->Width() != W || f->Height() != H) {
            c.Same = false;
            return;
        }
        for (int y = 0; y < H; ++y)
            if (std::memcmp(f->RowPixels(y), screen + size_t(Y + y) * stride + X, size_t(W)) != 0) c.Same = false;
    };
    const int frames = PeerWuffsGifDecode(file.data(), file.size(), frame, &check);
    return check.Same && frames == image.Frames()->Count();
}
#endif

// The peak memory a decoding takes is measured in a fresh process (a forked one would inherit
// this one's peak): the bench runs itself with "--peak giflib|ours FILE", which reads the
// file, decodes it once and prints its resident size before decoding and its peak, in kB
// (the peak of the process image, which starts afresh with the program).
// A "Vm...:" line of /proc/self/status, in kB.
long StatusKB(const char* field) {
    long kb = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t len = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, len) == 0) kb = std::atol(line + len);
        std::fclose(f);
    }
    return kb;
}

int MeasurePeak(const char* decoder, const char* path) {
    TMemoryStream stream;
    stream.LoadFromFile(path);
    const std::vector<uint8_t>& file = stream.Bytes();
    const long before = StatusKB("VmRSS:");
    if (std::strcmp(decoder, "giflib") == 0)
        DecodeGiflib(file);
#ifdef GLIMMORA_BENCH_PEERS
    else if (std::strcmp(decoder, "wuffs") == 0)
        DecodeWuffs(file);
#endif
    else
        DecodeOurs(stream);
    std::printf("%ld %ld\n", before, StatusKB("VmHWM:"));
    return 0;
}

// Peak memory (MB) that decoding File with the decoder takes, past the size of the process
// that holds the file.
double PeakMB(const std::vector<uint8_t>& file, const char* decoder) {
    char path[] = "/tmp/gif_decode_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    const bool written = write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
    close(fd);
    int pipeFds[2];
    if (!written || pipe(pipeFds) != 0) {
        unlink(path);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl("/proc/self/exe", "bench_gif_decode", "--peak", decoder, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    char text[64] = {};
    const ssize_t got = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    unlink(path);
    long before = 0, peak = 0;
    if (got <= 0 || std::sscanf(text, "%ld %ld", &before, &peak) != 2) return -1;
    return (peak - before) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return MeasurePeak(argv[2], argv[3]);
    struct TCase {
        std::string name;
        std::vector<uint8_t> file;
        int rounds = 0;
        double megapixels = 0;  // of a still picture: its time per megapixel is printed
        TMemoryStream stream;
    };
    std::vector<TCase> cases;
    // An argument picks the cases whose names hold it.
    auto add = [&](const std::string& name, const std::function<std::vector<uint8_t>()>& make, int rounds,
                   double megapixels = 0) {
        if (argc == 2 && name.find(argv[1]) == std::string::npos) return;
        TCase c;
        c.name = name;
        c.file = make();
        c.rounds = rounds;
        c.megapixels = megapixels;
        cases.push_back(std::move(c));
    };
    add("animation 100 x 320x240", [] { return MakeGIF(320, 240, 100, 8); }, 15);
    add("animation 20000 x 8x8", [] { return MakeGIF(8, 8, 20000, 4); }, 15);
    add("still 4000x3000", [] { return MakeGIF(4000, 3000, 1, 8); }, 9);
    add("one-byte sub-blocks 1000x1000", [] { return OneByteSubBlocks(MakeGIF(1000, 1000, 1, 8)); }, 15);
    for (int side : {1000, 2000, 4000, 8000})
        add("still " + std::to_string(side) + "x" + std::to_string(side), [=] { return MakeGIF(side, side, 1, 8); },
            side >= 8000 ? 5 : 9, side * double(side) / 1e6);
    // The wider the square, the more data a pixel takes (the shading changes faster along the
    // stretch of row one code table covers); stills 4000 wide (with 4000x4000 above) take the
    // same at every size.
    for (int rows : {250, 1000, 16000})
        add("still 4000x" + std::to_string(rows), [=] { return MakeGIF(4000, rows, 1, 8); }, rows >= 16000 ? 5 : 9,
            4000 * double(rows) / 1e6);
    for (TCase& c : cases) c.stream.Bytes() = c.file;

    struct TPeer {
        const char* name;
        std::function<size_t(TCase&)> decode;
    };
    std::vector<TPeer> peers = {{"ours", [](TCase& c) { return DecodeOurs(c.stream); }},
                                {"giflib", [](TCase& c) { return DecodeGiflib(c.file); }}};
#ifdef GLIMMORA_BENCH_PEERS
    peers.push_back({"wuffs", [](TCase& c) { return DecodeWuffs(c.file); }});
#else
    std::printf("no Wuffs source beside the project: Wuffs left out\n");
#endif
    std::printf("median ms [low-high] of alternating rounds; ratio = peer / ours\n");
    for (TCase& c : cases) {
        const size_t frames = peers[0].decode(c);
        for (TPeer& p : peers)
            if (p.decode(c) != frames) {
                std::fprintf(stderr, "%s: %s sees another number of frames\n", c.name.c_str(), p.name);
                return 1;
            }
#ifdef GLIMMORA_BENCH_PEERS
        if (!SameAsWuffs(c.file, c.stream)) {
            std::fprintf(stderr, "%s: Wuffs decodes other indices\n", c.name.c_str());
            return 1;
        }
#endif
        std::vector<std::vector<double>> times(peers.size());
        for (int r = 0; r < c.rounds; ++r)
            for (size_t k = 0; k < peers.size(); ++k) {
                // Each round starts with another decoder.
                const size_t i = (k + size_t(r)) % peers.size();
                times[i].push_back(bench::Seconds([&] { peers[i].decode(c); }));
            }
        const bench::TSpread ours = bench::Spread(times[0]);
        std::printf("%s (%zu frames, %d rounds)\n", c.name.c_str(), frames, c.rounds);
        for (size_t i = 0; i < peers.size(); ++i) {
            const bench::TSpread t = bench::Spread(times[i]);
            std::printf("  %-7s %9.2f ms [%.2f-%.2f]", peers[i].name, t.median * 1e3, t.low * 1e3, t.high * 1e3);
            if (i > 0) std::printf("  ratio %5.2f", t.median / ours.median);
            if (i == 0 && c.megapixels > 0)
                std::printf("  %6.2f ms/MP (data %.3f bytes a pixel)", t.median * 1e3 / c.megapixels,
                            double(c.file.size()) / (c.megapixels * 1e6));
            std::printf("  peak %.1f MB\n", PeakMB(c.file, peers[i].name));
        }
    }
    return 0;
}
