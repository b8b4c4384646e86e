// Conformance of drawing: the first frame as picture-dump draws it (as the image control does,
// on white), against the public decoder suite and against giflib's frame 0 of files that other
// tools made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fixture_tools.h"

#include <gif_lib.h>

namespace glim {
namespace {

namespace fs = std::filesystem;

struct TPicture24 {
    int Width = 0, Height = 0;
    std::vector<uint8_t> RGB;  // red, green, blue a pixel, rows top to bottom
    const uint8_t* At(int X, int Y) const { return RGB.data() + (size_t(Y) * Width + X) * 3; }
};

// The picture picture-dump draws of File; fails the test when it cannot.
std::optional<TPicture24> Dump(const fs::path& File, const fs::path& Out) {
    const TToolRun run = RunTool({GLIMMORA_PICTURE_DUMP, File.string(), Out.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    if (run.status != 0) return std::nullopt;
    std::istringstream in(ReadText(Out));
    std::string magic;
    int maxval = 0;
    TPicture24 p;
    in >> magic >> p.Width >> p.Height >> maxval;
    in.get();
    EXPECT_EQ(magic, "P6");
    p.RGB.resize(size_t(p.Width) * p.Height * 3);
    in.read(reinterpret_cast<char*>(p.RGB.data()), std::streamsize(p.RGB.size()));
    EXPECT_TRUE(in) << "short picture";
    fs::remove(Out);
    return p;
}

fs::path TempFolder(const char* Name) {
    const fs::path dir = fs::path(::testing::TempDir()) / (std::string(Name) + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

// Cases where the first frame drawn deliberately differs from the suite's first frame.
const std::map<std::string, const char*> DrawingDifferences = {
    {"image-outside-bg", "the logical screen grows to hold every frame"},
    {"image-overlap-bg", "the logical screen grows to hold every frame"},
    {"image-zero-height", "a frame of zero size takes the screen's size"},
    {"image-zero-size", "a frame of zero size takes the screen's size"},
    {"invalid-code", "codes beyond the table are decoded as the previous string plus its first index"},
    {"overflow-codes-max", "codes beyond the table are decoded as the previous string plus its first index"},
    {"unknown-extension", "an unregistered extension label fails the whole image"},
    {"plain-text", "a plain text block is kept, not drawn"},
    // The suite's first frame is every image up to the first one with a delay; drawing shows the
    // first image, and the painter shows the next ones each after its predecessor's delay.
    {"images-combine", "four images without delay make the suite's first frame"},
    {"images-overlap", "two images without delay make the suite's first frame"},
    {"high-color", "four images without delay make the suite's first frame"},
    {"dispose-restore-previous", "a background image without delay is part of the suite's first frame"},
};

TEST(GIFDrawingConformance, FirstFrameOfThePublicSuite) {
    const fs::path suite = fs::path(GLIMMORA_TESTDATA_DIR) / "gifsuite";
    if (!fs::exists(suite / "TESTS")) GTEST_SKIP() << "no GIF suite at " << suite;
    const fs::path dir = TempFolder("glimmora_suite_draw_");
    std::ifstream tests(suite / "TESTS");
    int compared = 0;
    for (std::string name; std::getline(tests, name);) {
        if (name.empty() || DrawingDifferences.count(name)) continue;
        auto conf = ReadConf(suite / (name + ".conf"));
        auto& config = conf["config"];
        const std::string first = config["frames"].substr(0, config["frames"].find(','));
        if (first.empty()) continue;
        SCOPED_TRACE(name);
        const std::string expectedFile = conf[first]["pixels"];
        ASSERT_FALSE(expectedFile.empty());
        const std::string rgba = ReadText(suite / expectedFile);
        const int w = std::stoi(config["width"]), h = std::stoi(config["height"]);
        ASSERT_EQ(rgba.size(), size_t(w) * h * 4);
        const auto drawn = Dump(suite / config["input"], dir / (name + ".ppm"));
        if (!drawn) continue;
        ASSERT_EQ(drawn->Width, w);
        ASSERT_EQ(drawn->Height, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto* e = reinterpret_cast<const uint8_t*>(rgba.data()) + (size_t(y) * w + x) * 4;
                if (e[3] != 255) continue;
                const uint8_t* d = drawn->At(x, y);
                if (d[0] != e[0] || d[1] != e[1] || d[2] != e[2]) {
                    if (wrong++ == 0)
                        ADD_FAILURE() << "first difference at " << x << "," << y << ": drawn " << int(d[0]) << " "
                                      << int(d[1]) << " " << int(d[2]) << ", expected " << int(e[0]) << " "
                                      << int(e[1]) << " " << int(e[2]);
                }
            }
        EXPECT_EQ(wrong, 0);
        ++compared;
    }
    EXPECT_GT(compared, 40);
    fs::remove_all(dir);
}

// Frame 0 as giflib reads it, composed here on white: its colour table entry for every pixel
// inside the frame, white for transparent pixels and outside the frame, black for values past
// the table.
TPicture24 GiflibFirstFrameOnWhite(GifFileType* Gif) {
    TPicture24 p;
    p.Width = Gif->SWidth;
    p.Height = Gif->SHeight;
    p.RGB.assign(size_t(p.Width) * p.Height * 3, 255);
    const SavedImage& s = Gif->SavedImages[0];
    const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : Gif->SColorMap;
    GraphicsControlBlock gcb;
    int transparent = NO_TRANSPARENT_COLOR;
    if (DGifSavedExtensionToGCB(Gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    for (int y = 0; y < s.ImageDesc.Height; ++y)
        for (int x = 0; x < s.ImageDesc.Width; ++x) {
            const int X = s.ImageDesc.Left + x, Y = s.ImageDesc.Top + y;
            if (X >= p.Width || Y >= p.Height) continue;
            const int index = s.RasterBits[size_t(y) * s.ImageDesc.Width + x];
            if (index == transparent) continue;
            uint8_t* out = p.RGB.data() + (size_t(Y) * p.Width + X) * 3;
            if (map && index < map->ColorCount) {
                out[0] = map->Colors[index].Red, out[1] = map->Colors[index].Green, out[2] = map->Colors[index].Blue;
            } else {
                out[0] = out[1] = out[2] = 0;
            }
        }
    return p;
}

TEST(GIFDrawingConformance, FirstFrameEqualsGiflibsComposedOnWhite) {
    const fs::path dir = TempFolder("glimmora_gif_draw_fixtures_");
    const std::optional<std::vector<fs::path>> corpus = MakeFixtureCorpus(dir);
    if (!corpus) GTEST_SKIP() << "the fixture tools (/usr/bin/python3 with Pillow) are not available";
    int transparent = 0, interlaced = 0, local = 0;
    for (const fs::path& path : *corpus) {
        SCOPED_TRACE(path.filename().string());
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.string().c_str(), &error);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK);
        const TPicture24 expected = GiflibFirstFrameOnWhite(gif);
        GraphicsControlBlock gcb;
        transparent += DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK && gcb.TransparentColor != NO_TRANSPARENT_COLOR;
        interlaced += gif->SavedImages[0].ImageDesc.Interlace;
        local += gif->SavedImages[0].ImageDesc.ColorMap != nullptr;
        DGifCloseFile(gif, &error);
        const auto drawn = Dump(path, dir / (path.stem().string() + ".ppm"));
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn->Width, expected.Width);
        ASSERT_EQ(drawn->Height, expected.Height);
        size_t wrong = 0;
        for (size_t i = 0; i < expected.RGB.size(); ++i) wrong += drawn->RGB[i] != expected.RGB[i];
        EXPECT_EQ(wrong, 0u);
    }
    // The corpus holds what this test is about.
    EXPECT_GT(transparent, 0);
    EXPECT_GT(interlaced, 0);
    EXPECT_GT(local, 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace glim
