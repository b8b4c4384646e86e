// The viewer's step from a file to the picture it shows, without a window: the file loaded
// through the picture container, then drawn fitted (proportional, centred) into a bitmap of
// the panel's size, as the image control renders it. Beside it the bare decode of the same
// file by the library the format rests on (libjpeg-turbo, libpng) into a buffer of its own.
// It checks first that our decoded picture equals the bare decode, then alternates the two
// round by round and prints the medians with their spread and bare / step (the step's goal is
// at most 1.2 x the bare decode, a ratio of at least 0.83).
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "base/streams.h"
#include "forms/image.h"
#include "graphics/bitmap.h"
#include "graphics/formats.h"
#include "graphics/jpeg.h"
#include "graphics/picture.h"
#include "png/pngimage.h"

namespace {

using namespace glim;

// The panel of a maximised window on a 1920 x 1080 screen.
constexpr int PanelWidth = 1600, PanelHeight = 1000;

std::unique_ptr<TBitmap> Photo(int W, int H) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(W, H);
    uint32_t seed = 12345;
    for (int y = 0; y < H; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[3 * x] = uint8_t(x / 24 + y / 40 + (seed >> 30));
            row[3 * x + 1] = uint8_t(y / 16 + (seed >> 30));
            row[3 * x + 2] = uint8_t((x + y) / 32 + (seed >> 30));
        }
    }
    return bitmap;
}

// Blue, green, red rows, top to bottom.
std::vector<uint8_t> BareJPEG(const std::vector<uint8_t>& file, int& W, int& H) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    W = int(cinfo.output_width);
    H = int(cinfo.output_height);
    std::vector<uint8_t> out(size_t(W) * H * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * W * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

std::vector<uint8_t> BarePNG(const std::vector<uint8_t>& file, int& W, int& H) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = PNG_FORMAT_BGR;
    W = int(image.width);
    H = int(image.height);
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    return out;
}

struct TShown {
    std::unique_ptr<TPicture> Picture;
    std::unique_ptr<TBitmap> Shown;
};

TShown Step(const std::string& path) {
    TShown s{std::make_unique<TPicture>(), nullptr};
    s.Picture->LoadFromFile(path);
    const TRect r = ImageDestRect(s.Picture->Width(), s.Picture->Height(), PanelWidth, PanelHeight, false, true, true);
    s.Shown = RenderGraphic(s.Picture->Graphic(), r.Width(), r.Height(), clBtnFace);
    return s;
}

// Whether the picture's own pixels equal the bare decode.
bool SameAsBare(TGraphic* graphic, const std::vector<uint8_t>& bare, int W, int H) {
    TBitmap full;
    full.Assign(graphic);
    full.SetPixelFormat(pf24bit);
    if (full.Width() != W || full.Height() != H) return false;
    for (int y = 0; y < H; ++y)
        if (std::memcmp(full.ScanLine(y), bare.data() + size_t(y) * W * 3, size_t(W) * 3) != 0) return false;
    return true;
}

}  // namespace

int main() {
    RegisterPlatformFormats();
    RegisterPNGFormat();
    struct TCase {
        std::string name, path;
        std::vector<uint8_t> (*bare)(const std::vector<uint8_t>&, int&, int&);
        int rounds;
    };
    const std::string dir = "/tmp/glimmora_viewer_step_" + std::to_string(getpid());
    std::vector<TCase> cases = {{"JPEG 6000x4000", dir + ".jpg", BareJPEG, 11},
                                {"PNG 4000x3000", dir + ".png", BarePNG, 7}};
    {
        auto jpegPhoto = Photo(6000, 4000);
        TJPEGImage jpeg;
        jpeg.Assign(jpegPhoto.get());
        jpeg.SaveToFile(cases[0].path);
        auto pngPhoto = Photo(4000, 3000);
        TPNGImage png;
        png.Assign(pngPhoto.get());
        png.SaveToFile(cases[1].path);
    }
    std::printf("panel %d x %d; median ms [low-high] of alternating rounds; ratio = bare / step\n", PanelWidth,
                PanelHeight);
    int status = 0;
    for (TCase& c : cases) {
        TMemoryStream file;
        file.LoadFromFile(c.path);
        const std::vector<uint8_t>& bytes = file.Bytes();
        int w = 0, h = 0;
        const std::vector<uint8_t> bare = c.bare(bytes, w, h);
        TShown shown = Step(c.path);
        if (!SameAsBare(shown.Picture->Graphic(), bare, w, h)) {
            std::fprintf(stderr, "%s: our picture differs from the bare decode\n", c.name.c_str());
            status = 1;
            continue;
        }
        std::vector<double> tBare, tStep;
        for (int r = 0; r < c.rounds; ++r) {
            auto bareRound = [&] { tBare.push_back(bench::Seconds([&] { c.bare(bytes, w, h); })); };
            auto stepRound = [&] { tStep.push_back(bench::Seconds([&] { Step(c.path); })); };
            if (r % 2) bareRound(), stepRound();
            else stepRound(), bareRound();
        }
        const bench::TSpread b = bench::Spread(tBare), s = bench::Spread(tStep);
        std::printf("%s, shown %d x %d\n  bare %8.1f ms [%.1f-%.1f]\n  step %8.1f ms [%.1f-%.1f]  ratio %.2f\n",
                    c.name.c_str(), shown.Shown->Width(), shown.Shown->Height(), b.median * 1e3, b.low * 1e3,
                    b.high * 1e3, s.median * 1e3, s.low * 1e3, s.high * 1e3, b.median / s.median);
    }
    for (TCase& c : cases) std::remove(c.path.c_str());
    return status;
}
