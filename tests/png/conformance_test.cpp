// The public PNG suite: every valid file loads to the colours this decoder is meant
// to show, each interlaced file equals its twin, and every corrupted file is refused.
//
// Expected colours come from the suite's RGBA values, in this decoder's form:
// - alpha is dropped, not composited (the colour under a transparent pixel shows);
// - 16-bit samples keep their high byte;
// - colours go through the gamma table of the file's gAMA (display gamma 2.2), grey
//   and palette pictures through their palettes; nearly every file of the suite says
//   gamma 1.0, which brightens mid-tones.
// Deliberate differences from the suite's values: none beyond these three.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "png/pngimage.h"
#include "png/zstreams.h"
#include "png_fixtures.h"

namespace glim {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

const fs::path Suite = fs::path(GLIMMORA_TESTDATA_DIR) / "pngsuite";

std::vector<uint32_t> Numbers(const fs::path& p) {
    std::ifstream f(p);
    std::vector<uint32_t> out;
    std::string text((std::istreambuf_iterator<char>(f)), {});
    uint32_t v = 0;
    bool in = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            v = v * 10 + uint32_t(c - '0');
            in = true;
        } else if (in) {
            out.push_back(v);
            v = 0;
            in = false;
        }
    }
    return out;
}

// Read[i] = 255 * (i / 255) ^ (1 / (gamma * 2.2)), to nearest with halves to even.
std::vector<uint8_t> GammaTable(uint32_t raw) {
    std::vector<uint8_t> t(256);
    const long double e = 1.0L / ((long double)raw / 100000 * 2.2L);
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(std::nearbyintl(std::pow((long double)i / 255, e) * 255));
    return t;
}

// The raw gAMA value of a file, 0 when it has none.
uint32_t GammaOf(const Bytes& file) {
    const Bytes g = DataOf(file, "gAMA");
    return g.size() == 4 ? uint32_t(g[0]) << 24 | uint32_t(g[1]) << 16 | uint32_t(g[2]) << 8 | g[3] : 0;
}

std::vector<fs::path> Files(char first, bool wanted) {
    std::vector<fs::path> out;
    if (!fs::exists(Suite / "png")) return out;
    for (const auto& e : fs::directory_iterator(Suite / "png"))
        if (e.path().extension() == ".png" && (e.path().filename().string()[0] == first) == wanted) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

#define SKIP_WITHOUT_SUITE()                                                                    \
    if (!fs::exists(Suite / "png")) GTEST_SKIP() << "PNG suite not found at " << Suite.string(); \
    static_assert(true)

TEST(PNGSuite, EveryValidFileShowsTheExpectedColours) {
    SKIP_WITHOUT_SUITE();
    int checked = 0;
    for (const auto& path : Files('x', false)) {
        const std::string name = path.stem().string();
        const Bytes file = ReadWholeFile(path.string());
        TPNGImage img;
        TMemoryStream s = StreamOf(file);
        ASSERT_NO_THROW(img.LoadFromStream(s)) << name;
        const fs::path json = Suite / "json" / (name + ".json");
        if (!fs::exists(json)) continue;
        const auto rgba = Numbers(json);
        const Bytes header = DataOf(file, "IHDR");
        const bool sixteen = header[8] == 16;
        const uint32_t raw = GammaOf(file);
        const auto table = raw ? GammaTable(raw) : std::vector<uint8_t>{};
        auto expect = [&](uint32_t v) -> uint32_t {
            if (sixteen) v >>= 8;
            return table.empty() ? v : table[v];
        };
        const auto colours = Colours(img);
        ASSERT_EQ(rgba.size(), 4 * colours.size()) << name;
        size_t wrong = 0;
        for (size_t i = 0; i < colours.size(); ++i) {
            const uint32_t e = expect(rgba[4 * i]) << 16 | expect(rgba[4 * i + 1]) << 8 | expect(rgba[4 * i + 2]);
            wrong += colours[i] != e;
        }
        EXPECT_EQ(wrong, 0u) << name;
        ++checked;
    }
    EXPECT_GT(checked, 150);
}

TEST(PNGSuite, InterlacedFilesEqualTheirTwins) {
    SKIP_WITHOUT_SUITE();
    int pairs = 0;
    for (const auto& path : Files('x', false)) {
        std::string twin = path.filename().string();
        if (twin.size() < 4 || twin[3] != 'i') continue;
        twin[3] = 'n';
        if (!fs::exists(path.parent_path() / twin)) continue;
        TPNGImage a, b;
        a.LoadFromFile(path.string());
        b.LoadFromFile((path.parent_path() / twin).string());
        EXPECT_EQ(a.PixelFormat(), b.PixelFormat()) << path.filename();
        EXPECT_EQ(Colours(a), Colours(b)) << path.filename();
        ++pairs;
    }
    EXPECT_GE(pairs, 30);
}

TEST(PNGSuite, CorruptedFilesAreRefused) {
    SKIP_WITHOUT_SUITE();
    const auto bad = Files('x', true);
    EXPECT_EQ(bad.size(), 14u);
    for (const auto& path : bad) {
        TPNGImage img;
        TMemoryStream s = StreamOf(ReadWholeFile(path.string()));
        try {
            img.LoadFromStream(s);
            ADD_FAILURE() << path.filename() << " loaded";
        } catch (const EPNGImageException&) {
        } catch (const EZLibError&) {
        }
    }
}

}  // namespace
}  // namespace glim
