// picture-dump --save turns any picture into a GIF file that giflib reads, showing the colours
// the frame import gives the picture.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture_tools.h"

namespace glim {
namespace {

namespace fs = std::filesystem;

// Each picture goes through the command-line tool once, which writes a PPM of what it shows and a
// GIF, and giflib then reads the GIF back. Size and frame count come from the tool's printed line
// and are checked first, then palette colours are compared pixel by pixel with a PPM. ReadPPM
// supplies that reference, and an empty Pixels means there is nothing to compare. A counter kept
// across the loop proves at the end that enough pictures really were compared.
struct TPPM {
    int Width = 0, Height = 0;
    std::string Pixels;  // red, green, blue
};

// The %n conversion is not counted by sscanf and is stored after the literal 255 has matched, so
// header > 0 is what proves the maximum value. For "P6 4 4 255" and a newline, header is 10 and
// the pixels start at byte 11, past the one separator. A mismatch leaves Pixels empty.
TPPM ReadPPM(const fs::path& File) {
    TPPM ppm;
    const std::string text = ReadText(File);
    int header = 0;
    if (std::sscanf(text.c_str(), "P6 %d %d 255%n", &ppm.Width, &ppm.Height, &header) == 2 && header > 0)
        ppm.Pixels = text.substr(static_cast<size_t>(header) + 1);
    return ppm;
}

// The pictures to convert: every readable PNG of the suite and the tools' own fixtures (bitmap,
// JPEG, icon and metafiles).
std::vector<fs::path> Pictures() {
    std::vector<fs::path> files;
    const fs::path suite = fs::path(GLIMMORA_TESTDATA_DIR) / "pngsuite" / "png";
    // Without the suite the list holds the five fixtures alone, which the test recognises by the
    // count and skips.
    if (fs::is_directory(suite))
        for (const auto& entry : fs::directory_iterator(suite))
            if (entry.path().extension() == ".png" && entry.path().filename().string()[0] != 'x')
                files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps runs comparable. The fixtures come after it,
    // in the order listed.
    std::sort(files.begin(), files.end());
    const fs::path tools = fs::path(GLIMMORA_GIF_TEST_DIR) / ".." / "tools" / "data";
    for (const char* name : {"red_blue.bmp", "red_blue.jpg", "checker.ico", "lines.emf", "lines.wmf"}) files.push_back(tools / name);
    return files;
}

TEST(PictureConversion, EveryPictureBecomesAGIFThatGiflibReads) {
    const std::vector<fs::path> files = Pictures();
    if (files.size() < 100) GTEST_SKIP() << "the PNG suite is not in " << GLIMMORA_TESTDATA_DIR;
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path dir = fs::path(::testing::TempDir()) / ("glimmora_convert_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string tool = GLIMMORA_PICTURE_DUMP;
    int compared = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // The old extension stays in the name so that red_blue.bmp and red_blue.jpg do not write
        // the same GIF.
        const fs::path gifFile = dir / (file.stem().string() + file.extension().string() + ".gif");
        const fs::path shown = dir / "shown.ppm", reduced = dir / "reduced.ppm";
        const TToolRun save = RunTool({tool, file.string(), shown.string(), "--save", gifFile.string()});
        ASSERT_EQ(save.status, 0) << save.err;
        // The widths in the scan format, 31 and 15, leave room for the terminating zero.
        char className[32] = {}, format[16] = {};
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(save.out.c_str(), "%31s %d %d %15s", className, &width, &height, format), 4);

        int error = 0;
        GifFileType* gif = DGifOpenFileName(gifFile.c_str(), &error);
        ASSERT_NE(gif, nullptr) << GifErrorString(error);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
        EXPECT_EQ(gif->SWidth, width);
        EXPECT_EQ(gif->SHeight, height);
        ASSERT_EQ(gif->ImageCount, 1);
        const SavedImage& frame = gif->SavedImages[0];
        ASSERT_EQ(frame.ImageDesc.Width, width);
        ASSERT_EQ(frame.ImageDesc.Height, height);
        // A frame's own colour table takes precedence over the global one.
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        ASSERT_NE(map, nullptr);
        GraphicsControlBlock control{};
        // A zero here would be a real palette index. NO_TRANSPARENT_COLOR is -1, which no raster
        // byte equals, so without a control block no pixel is left out.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &control);

        // The colours: an indexed picture keeps its own, any other shows them reduced to the web
        // palette; pixels of the transparent colour are left out.
        const std::string f = format;
        // Stays empty for pfCustom: such a picture gets the size and frame checks but does not
        // count as compared.
        TPPM expected;
        if (f == "pf1bit" || f == "pf4bit" || f == "pf8bit") {
            expected = ReadPPM(shown);
        } else if (f != "pfCustom") {
            ASSERT_EQ(RunTool({tool, file.string(), reduced.string(), "--reduce", "websafe,none"}).status, 0);
            expected = ReadPPM(reduced);
        }
        if (!expected.Pixels.empty()) {
            ASSERT_EQ(expected.Pixels.size(), size_t(width) * height * 3);
            // Mismatches are counted so that a wrong picture gives one failure instead of one per
            // pixel.
            int wrong = 0;
            for (size_t i = 0; i < size_t(width) * height; ++i) {
                const int index = frame.RasterBits[i];
                // Must come before the index is used in the colour table.
                ASSERT_LT(index, map->ColorCount);
                if (index == control.TransparentColor) continue;
                const GifColorType& c = map->Colors[index];
                // char may be signed: a red of 200 would read as -56 without the cast.
                if (c.Red != uint8_t(expected.Pixels[3 * i]) || c.Green != uint8_t(expected.Pixels[3 * i + 1]) ||
                    c.Blue != uint8_t(expected.Pixels[3 * i + 2]))
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0);
            ++compared;
        }
        // The loop above passes over transparent pixels, so it cannot tell whether the right ones
        // are transparent; this picture settles that.
        if (file.filename() == "checker.ico") {
            // Red on the diagonal, the icon's transparent pixels transparent.
            ASSERT_NE(control.TransparentColor, NO_TRANSPARENT_COLOR);
            EXPECT_EQ(frame.RasterBits[1], control.TransparentColor);
            EXPECT_EQ(frame.RasterBits[2], control.TransparentColor);
            for (int i : {0, 3}) {
                const GifColorType& c = map->Colors[frame.RasterBits[i]];
                EXPECT_EQ((std::vector<int>{c.Red, c.Green, c.Blue}), (std::vector<int>{255, 0, 0})) << i;
            }
        }
        // frame and map point into gif, so it is closed after their last use.
        DGifCloseFile(gif, &error);
    }
    // Guards against a run that passes because the reference pictures could not be read.
    EXPECT_GT(compared, 150);
    // Reached when no ASSERT has returned early; after such a failure the files remain for
    // inspection.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace glim
