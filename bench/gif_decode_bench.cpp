// GIF decoding: giflib's DGifSlurp against TGIFImage.LoadFromStream, on the same files in
// one run, from memory. Prints the best time of each, the ratio (giflib / ours, above 1
// means ours is faster) and the peak memory a decoding takes: how far a process that decodes
// the file once grows past its size before decoding.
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
#include "gif/gif_image.h"
#include "giflib_memory.h"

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
    std::vector<uint8_t> out(in.begin(), in.begin() + 13);
    size_t pos = 13;
    if (in[10] & 0x80) {
        const size_t n = 3u * (2u << (in[10] & 7));
        out.insert(out.end(), in.begin() + pos, in.begin() + pos + n);
        pos += n;
    }
    while (pos < in.size() && in[pos] == 0x2C) {
        out.insert(out.end(), in.begin() + pos, in.begin() + pos + 10);
        const uint8_t packed = in[pos + 9];
        pos += 10;
        if (packed & 0x80) {
            const size_t n = 3u * (2u << (packed & 7));
            out.insert(out.end(), in.begin() + pos, in.begin() + pos + n);
            pos += n;
        }
        out.push_back(in[pos++]);
        while (in[pos] != 0) {
            const size_t n = in[pos++];
            for (size_t i = 0; i < n; ++i) {
                out.push_back(1);
                out.push_back(in[pos + i]);
            }
            pos += n;
        }
        out.push_back(0);
        ++pos;
    }
    out.push_back(0x3B);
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

double BestSeconds(const std::function<size_t()>& decode, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        decode();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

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
        const char* name;
        std::vector<uint8_t> file;
        int runs;
        TMemoryStream stream;
    };
    std::vector<TCase> cases;
    cases.push_back({"animation 100 x 320x240", MakeGIF(320, 240, 100, 8), 10, {}});
    cases.push_back({"still 4000x3000", MakeGIF(4000, 3000, 1, 8), 5, {}});
    cases.push_back({"one-byte sub-blocks 1000x1000", OneByteSubBlocks(MakeGIF(1000, 1000, 1, 8)), 10, {}});
    for (TCase& c : cases) c.stream.Bytes() = c.file;
    std::printf("%-32s %10s %10s %8s %10s %10s\n", "file", "giflib ms", "ours ms", "ratio", "giflib MB", "ours MB");
    for (TCase& c : cases) {
        auto g = [&] { return DecodeGiflib(c.file); };
        auto o = [&] { return DecodeOurs(c.stream); };
        if (g() != o()) {
            std::fprintf(stderr, "%s: frame counts differ\n", c.name);
            return 1;
        }
        const double tg = BestSeconds(g, c.runs), to = BestSeconds(o, c.runs);
        std::printf("%-32s %10.2f %10.2f %8.2f %10.1f %10.1f\n", c.name, tg * 1e3, to * 1e3, tg / to, PeakMB(c.file, "giflib"),
                    PeakMB(c.file, "ours"));
    }
    return 0;
}
