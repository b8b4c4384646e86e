// Hostile files found by fuzzing the graphics readers. Each small one is kept in crashers/,
// named for what it broke; each loads or is refused with the reader's own error, and a picture
// that loads also draws and saves. Under the sanitizer build this proves no memory fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "base/memory.h"
#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/icon.h"
#include "graphics/jpeg.h"

namespace glim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void LoadBytes(TGraphic& graphic, const Bytes& bytes) {
    TMemoryStream s;
    s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    graphic.LoadFromStream(s);
}

void Put32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// An 8-bit RLE bitmap with the two colours black and white and the given coded rows.
Bytes Rle8Bitmap(int width, int height, const Bytes& rle) {
    Bytes b = {'B', 'M'};
    const uint32_t offset = 14 + 40 + 8;
    Put32(b, offset + static_cast<uint32_t>(rle.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(width));
    Put32(b, static_cast<uint32_t>(height));
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, 1);  // RLE8
    Put32(b, static_cast<uint32_t>(rle.size()));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 2);
    Put32(b, 0);
    for (uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0}) b.push_back(v);
    b.insert(b.end(), rle.begin(), rle.end());
    return b;
}

// Moves to the right add up past the largest int long before the data ends; the reader stops
// at the right edge instead, and the next line starts at its left as usual. (The file is some
// 34 MB, so it is made here rather than kept.)
TEST(BitmapCrashers, RleMovesPastTheLargestColumnStopAtTheRightEdge) {
    Bytes rle;
    const size_t moves = (size_t(1) << 31) / 255 + 1000;
    rle.reserve(moves * 4 + 8);
    for (size_t k = 0; k < moves; ++k)
        for (uint8_t v : {0, 2, 255, 0}) rle.push_back(v);
    // A run of white that falls beyond the edge, then the top line: two white pixels.
    for (uint8_t v : {3, 1, 0, 0, 2, 1, 0, 1}) rle.push_back(v);
    TBitmap b;
    LoadBytes(b, Rle8Bitmap(2, 2, rle));
    ASSERT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.ScanLine(0)[0], 1);
    EXPECT_EQ(b.ScanLine(0)[1], 1);
    EXPECT_EQ(b.ScanLine(1)[0], 0);
    EXPECT_EQ(b.ScanLine(1)[1], 0);
}

Bytes Fixture(const std::string& name) {
    return ReadWholeFile((fs::path(GLIMMORA_GRAPHICS_CRASHERS_DIR) / name).string());
}

// Every fixture through the reader of its extension: it loads (a JPEG also decodes) and saves,
// or it is refused with one of the system's exceptions.
TEST(GraphicsCrashers, EveryFixtureLoadsOrFailsCleanly) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(GLIMMORA_GRAPHICS_CRASHERS_DIR)) {
        const std::string ext = entry.path().extension().string();
        std::unique_ptr<TGraphic> graphic;
        if (ext == ".bmp") graphic = std::make_unique<TBitmap>();
        else if (ext == ".ico") graphic = std::make_unique<TIcon>();
        else if (ext == ".jpg") graphic = std::make_unique<TJPEGImage>();
        else continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        try {
            LoadBytes(*graphic, ReadWholeFile(entry.path().string()));
            if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic.get())) jpeg->DIBNeeded();
            TMemoryStream saved;
            graphic->SaveToStream(saved);
        } catch (const Exception&) {
        }
    }
    EXPECT_GT(files, 0);
}

struct PictureCeiling {
    explicit PictureCeiling(uint64_t bytes) { SetPictureMemoryLimit(bytes); }
    ~PictureCeiling() { SetPictureMemoryLimit(old); }
    uint64_t old = PictureMemoryLimit();
};

// 300 progressive scans of a 1024 x 1024 grey picture, each one end-of-band run over all its
// blocks: a valid file, cheap at this size, but the same scans over a picture near the ceiling
// kept the decoder busy for minutes. The blocks all scans walk together are bounded by a
// quarter of the ceiling, so under a 16 MiB ceiling this file stops at its 257th scan.
TEST(JPEGCrashers, ScansAreBoundedByTheBlocksTheyWalkTogether) {
    const Bytes file = Fixture("jpeg-300-empty-progressive-scans.jpg");
    {
        TJPEGImage jpeg;
        LoadBytes(jpeg, file);
        EXPECT_NO_THROW(jpeg.DIBNeeded());
    }
    PictureCeiling ceiling(uint64_t(16) << 20);
    TJPEGImage jpeg;
    LoadBytes(jpeg, file);
    try {
        jpeg.DIBNeeded();
        ADD_FAILURE() << "all 300 scans decoded";
    } catch (const EJPEG& e) {
        EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(JERR_BAD_PROGRESSION));
    }
}

}  // namespace
}  // namespace glim
