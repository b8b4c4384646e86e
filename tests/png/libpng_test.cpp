// Against libpng: what it writes we decode to the same samples, and what we write
// it reads without a single warning.
#include <gtest/gtest.h>

#include <random>

#include "base/sysutils.h"
#include "png/pngimage.h"
#include "libpng_ref.h"
#include "png_fixtures.h"

namespace glim {
namespace {

using namespace fixtures;
using libpngref::Image;

// What this decoder shows for a sample of the reference: 16 bits by the high byte,
// lower depths scaled to 8 bits; colours of palette pictures from their palette.
uint32_t Shown(const Image& img, size_t pixel) {
    // Samples hold one value per element, so a pixel starts at pixel times the channel count;
    // palette pictures have a single channel, the index.
    const int ch = libpngref::Channels(img.colorType);
    const uint16_t* s = img.samples.data() + pixel * ch;
    auto eight = [&](uint16_t v) -> uint32_t {
        if (img.depth == 16) return v >> 8;
        // The divisor is the largest value of the depth, so the top sample becomes 255 and zero
        // stays zero: at 2 bits, 1 gives 255 / 3 = 85. At 8 bits the value comes back unchanged.
        return static_cast<uint32_t>(MulDiv(v, 255, (1 << img.depth) - 1));
    };
    if (img.colorType == 3) {
        // Three palette bytes per entry. The index is not checked here; Random masks its samples
        // to the depth and fills an entry for every value they can take.
        const uint8_t* p = img.palette.data() + 3 * s[0];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // The multiplication copies one byte into all three colours, 0x55 becoming 0x555555. The alpha
    // in s[1] is left out because the decoder drops it too.
    if (img.colorType == 0 || img.colorType == 4) return eight(s[0]) * 0x010101u;
    return eight(s[0]) << 16 | eight(s[1]) << 8 | eight(s[2]);
}

// The same seed gives the same picture on every run, so a failing combination can be repeated.
Image Random(uint32_t w, uint32_t h, int depth, int colorType, int interlace, uint32_t seed) {
    std::mt19937 rng(seed);
    Image img;
    img.width = w;
    img.height = h;
    img.depth = depth;
    img.colorType = colorType;
    img.interlace = interlace;
    // Serves as the mask for samples and as the last palette index: 3 at depth 2, 65535 at depth
    // 16.
    const uint32_t max = (1u << depth) - 1;
    img.samples.resize(size_t(w) * h * libpngref::Channels(colorType));
    // Runs of repeated pixels among noise, so that every filter gets chosen somewhere.
    for (size_t i = 0; i < img.samples.size(); ++i) img.samples[i] = uint16_t(rng() % 3 == 0 && i ? img.samples[i - 1] : rng() & max);
    // One entry for each possible index, max + 1 in all, so depth 4 gives 16 entries in 48 bytes.
    if (colorType == 3)
        for (uint32_t i = 0; i <= max; ++i) img.palette.insert(img.palette.end(), {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    return img;
}

// Fifteen pairs of colour type and depth, each plain and interlaced in four sizes, make 120
// pictures. The small sizes leave some interlace passes empty, and odd widths end rows inside a
// byte at low depths.
TEST(AgainstLibpng, DecodesEveryColourTypeAndDepthAsLibpngWroteIt) {
    const struct {
        int colorType;
        std::vector<int> depths;
    } kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    uint32_t seed = 1;
    for (const auto& kind : kinds)
        for (int depth : kind.depths)
            for (int interlace : {0, 1})
                for (auto [w, h] : {std::pair{13u, 11u}, std::pair{1u, 1u}, std::pair{9u, 2u}, std::pair{64u, 33u}}) {
                    const Image ref = Random(w, h, depth, kind.colorType, interlace, seed++);
                    Bytes file;
                    std::string error;
                    ASSERT_TRUE(libpngref::Write(ref, file, error)) << error;
                    TPNGImage img;
                    TMemoryStream s = StreamOf(file);
                    img.LoadFromStream(s);
                    ASSERT_EQ(img.Width(), int(w));
                    ASSERT_EQ(img.Height(), int(h));
                    // Colours resolves indices through the bitmap's palette. The raw pixels could
                    // not be compared, as a 2-bit file is held as a 4-bit bitmap with other
                    // indices.
                    const auto colours = Colours(img);
                    // Mismatches are counted, so a broken picture gives one message instead of one
                    // for each pixel.
                    size_t wrong = 0;
                    for (size_t i = 0; i < colours.size(); ++i) wrong += colours[i] != Shown(ref, i);
                    EXPECT_EQ(wrong, 0u) << "type " << kind.colorType << " depth " << depth << " interlace " << interlace
                                         << " " << w << "x" << h;
                }
}

// Saves the picture, has libpng read it back and compares with the bitmap still in memory. A
// failing ASSERT leaves only this helper, and the calling test goes on.
void ExpectLibpngReadsWhatWeWrote(TPNGImage& img, const char* what) {
    TMemoryStream out;
    img.SaveToStream(out);
    Image ref;
    std::string error;
    ASSERT_TRUE(libpngref::Read(out.Bytes(), ref, error)) << what << ": " << error;
    ASSERT_EQ(ref.width, uint32_t(img.Width())) << what;
    const TPixelFormat f = img.PixelFormat();
    if (f == pf24bit) {
        EXPECT_EQ(ref.colorType, 2) << what;
    } else {
        EXPECT_EQ(ref.colorType, 3) << what;
        // Indexed bitmaps must keep their own depth in the file: pf4bit gives depth 4, not 8.
        EXPECT_EQ(ref.depth, PixelFormatBits(f)) << what;
        const auto pal = Entries(img.Palette());
        // This has to stop the helper on a mismatch, because the loop below indexes both palettes
        // by the bitmap's entry count.
        ASSERT_EQ(ref.palette.size(), 3 * pal.size()) << what;
        if (!ref.hasGamma)
            for (size_t i = 0; i < pal.size(); ++i) {
                EXPECT_EQ(ref.palette[3 * i], pal[i].peRed) << what << " entry " << i;
                EXPECT_EQ(ref.palette[3 * i + 1], pal[i].peGreen) << what << " entry " << i;
                EXPECT_EQ(ref.palette[3 * i + 2], pal[i].peBlue) << what << " entry " << i;
            }
    }
    // Without a gamma chunk, libpng's samples are the bitmap's indices and colours.
    if (ref.hasGamma) return;
    size_t wrong = 0;
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x) {
            const size_t i = size_t(y) * ref.width + x;
            // PixelAt gives an index for palette formats and 0xRRGGBB for 24 bits, so the libpng
            // side is put together in the same two forms.
            const uint32_t ours = PixelAt(img, int(x), int(y));
            uint32_t theirs = ref.colorType == 3 ? ref.samples[i]
                                                 : uint32_t(ref.samples[3 * i]) << 16 | uint32_t(ref.samples[3 * i + 1]) << 8 |
                                                       ref.samples[3 * i + 2];
            wrong += ours != theirs;
        }
    EXPECT_EQ(wrong, 0u) << what;
    // With the widths already equal, an equal pixel count means that the heights agree as well.
    EXPECT_EQ(Colours(img).size(), size_t(ref.width) * ref.height);
}

TEST(AgainstLibpng, ReadsEveryFileWeWriteWithoutWarnings) {
    std::mt19937 rng(5);
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit})
        for (auto [w, h] : {std::pair{1, 1}, std::pair{17, 5}, std::pair{300, 40}}) {
            TPNGImage img;
            img.SetPixelFormat(format);
            img.SetSize(w, h);
            const int bpp = PixelFormatBits(format);
            for (int y = 0; y < h; ++y) {
                uint8_t* row = img.ScanLine(y);
                // Every fourth row is noise and the rows between are filled with 7, so both kinds
                // of content meet the filters. The first nine bytes are set directly, which keeps
                // i - 3 inside the row. The byte count rounds up: 17 pixels at 4 bits take 9
                // bytes.
                for (int i = 0; i < (w * bpp + 7) / 8; ++i) row[i] = uint8_t(y % 4 == 0 ? rng() : (i < 9 ? 7 : row[i - 3]));
            }
            img.SetFilters(AllRowFilters);
            ExpectLibpngReadsWhatWeWrote(img, "fresh");
            // The same picture is saved again, so turning transparency on must not alter its
            // pixels or palette.
            img.SetTransparent(true);
            ExpectLibpngReadsWhatWeWrote(img, "transparent");
        }
    // A grey file with ancillary chunks becomes a palette picture: chunk order stays valid.
    TPNGImage grey;
    TMemoryStream s = StreamOf(Picture(3, 2, 8, 0, {0, 1, 2, 3, 0, 4, 5, 6},
                                       {Chunk("gAMA", {0, 0, 0xB1, 0x8F}), Chunk("cHRM", {0, 0, 0x7A, 0x26, 0, 0, 0x80, 0x84, 0, 0, 0xFA, 0, 0, 0, 0x80, 0xE8, 0, 0, 0x75, 0x30, 0, 0, 0xEA, 0x60, 0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x6F}),
                                        Chunk("tIME", {0x07, 0xE8, 1, 2, 3, 4, 5})}));
    grey.LoadFromStream(s);
    ExpectLibpngReadsWhatWeWrote(grey, "grey with ancillary chunks");
    // An RGB picture with a gamma chunk added by code and a transparent colour.
    TPNGImage rgb;
    rgb.SetPixelFormat(pf24bit);
    rgb.SetSize(5, 5);
    static_cast<TChunkGAMA*>(rgb.Chunks().AddNew(&TChunkGAMA::Class))->SetGamma(100000);
    // Count() - 1 is the chunk just appended, so the move has to come before anything else adds
    // one. Index 1 puts it right behind the header and ahead of the image data, where libpng
    // accepts a gamma chunk without a warning.
    rgb.Chunks().Move(rgb.Chunks().Count() - 1, 1);
    rgb.SetTransparent(true);
    ExpectLibpngReadsWhatWeWrote(rgb, "gamma and transparency");
}

}  // namespace
}  // namespace glim
