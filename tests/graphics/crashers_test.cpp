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

#include "../base/hostile_files.h"
#include "../base/test_helpers.h"
#include "base/memory.h"
#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/icon.h"
#include "graphics/jpeg.h"
#include "graphics/metafile.h"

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

// Each file through the fuzz targets' own run of the reader its extension names.
TEST(GraphicsCrashers, EveryFileEndsAsItsRowSays) {
    test::PictureCeiling ceiling(uint64_t(16) << 20);
    const fs::path crashers = GLIMMORA_GRAPHICS_CRASHERS_DIR;
    test::ExpectOutcomes(test::RunHostileFiles<TJPEGImage>(crashers, ".jpg"), {
        // The scans the decoder walks stay within the ceiling's bound (see below).
        {"jpeg-300-empty-progressive-scans.jpg", "EJPEG: JPEG error #" + std::to_string(JERR_BAD_PROGRESSION)},
    });
    const std::string invalidMetafile = std::string("EInvalidGraphic: ") + SInvalidMetafile;
    test::ExpectOutcomes(test::RunHostileFiles<TMetafile>(crashers, ".emf"), {
        // A description offset past the header, with no null after it: the player read on
        // past the end of the file looking for one.
        {"emf-description-without-its-null.emf", invalidMetafile},
    });
    test::ExpectOutcomes(test::RunHostileFiles<TMetafile>(crashers, ".wmf"), {
        // A bitmap header claiming far more pixels than its record holds: the player walked
        // them all, for minutes.
        {"wmf-bitmap-larger-than-its-record.wmf", invalidMetafile},
        // An end record longer than an end record: the player did not stop there and walked
        // the bitmap of the bytes after it.
        {"wmf-records-after-a-long-end-record.wmf", invalidMetafile},
    });
}

// The pictures of picture-dump's tests, which the fuzzers start from, through the same runs.
TEST(GraphicsCrashers, FuzzSeedsEndAsTheirRowsSay) {
    test::PictureCeiling ceiling(uint64_t(16) << 20);
    const fs::path seeds = fs::path(GLIMMORA_GRAPHICS_CRASHERS_DIR) / "../../tools/data";
    test::ExpectOutcomes(test::RunHostileFiles<TBitmap>(seeds, ".bmp"), {{"red_blue.bmp", "2 x 1"}});
    test::ExpectOutcomes(test::RunHostileFiles<TIcon>(seeds, ".ico"), {
        {"broken.ico", "EInvalidGraphic: Icon image is not valid"},
        {"checker.ico", "2 x 2"},
    });
    test::ExpectOutcomes(test::RunHostileFiles<TJPEGImage>(seeds, ".jpg"), {
        // Cut inside the entropy-coded data: the decoder's warning ends the decode.
        {"cut.jpg", "EJPEG: JPEG error #" + std::to_string(JWRN_HIT_MARKER)},
        {"garbage.jpg", "EJPEG: JPEG error #" + std::to_string(JERR_NO_SOI)},
        {"red_blue.jpg", "16 x 8"},
    });
    test::ExpectOutcomes(test::RunHostileFiles<TMetafile>(seeds, ".emf"), {{"lines.emf", "8 x 6"}});
    test::ExpectOutcomes(test::RunHostileFiles<TMetafile>(seeds, ".wmf"), {{"lines.wmf", "8 x 6"}});
}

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
    test::PictureCeiling ceiling(uint64_t(16) << 20);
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
