// Hostile files, each through the fuzz targets' own run (load, draw, save, load again), each
// ending as its row says.
#include <gtest/gtest.h>

#include "../base/hostile_files.h"
#include "png/pngimage.h"
#include "png_fixtures.h"

namespace glim {
namespace {

std::string Refused(const char* message) { return "EPNGImageException: " + fixtures::PNGText(message); }

TEST(HostileFiles, EndAsTheirRowsSay) {
    const std::string corrupted = Refused(SPNGCorruptedData);
    const std::string colorType = Refused(SPNGUnknownColorType);
    const std::string palette = Refused(SPNGInvalidPalette);
    const std::string cutShort = std::string("EReadError: ") + SReadError;
    test::TOutcomes outcomes = test::RunHostileFiles<TPNGImage>(PNG_CRASHERS_DIR, ".png");
    // Files too large to keep, built here: a gamma chunk costs a reader little when it does
    // not take effect, yet each is still checked.
    for (const bool lastIsZero : {false, true}) {
        std::vector<fixtures::Bytes> chunks;
        for (uint32_t i = 0; i < 262000; ++i) {
            fixtures::Bytes gamma;
            fixtures::Put32(gamma, lastIsZero && i == 261999 ? 0 : 30000 + i);
            chunks.push_back(fixtures::Chunk("gAMA", gamma));
        }
        test::RunHostileBytes<TPNGImage>(outcomes, lastIsZero ? "many-gama-last-zero" : "many-gama",
                                         fixtures::Picture(4, 4, 8, 0, fixtures::Bytes(4 * 5, 0), chunks));
    }
    test::ExpectOutcomes(outcomes, {
        {"chunk-length-above-2gb.png", corrupted},
        {"chunk-length-beyond-file.png", cutShort},
        {"crc-wrong.png", corrupted},
        {"critical-unknown.png", Refused(SPNGUnknownCriticalChunk)},
        {"filter-type-5.png", Refused(SPNGUnknownFilter)},
        {"gama-after-idat.png", "1 x 1"},
        // Four bytes or no gamma value at all.
        {"gama-empty.png", "4 x 4"},
        {"gama-zero.png", std::string("EZeroDivide: ") + SZeroDivide},
        {"idat-ends-mid-row.png", corrupted},
        {"idat-garbage.png", "EZDecompressionError: incorrect header check"},
        {"idat-missing.png", Refused(SPNGNoImageData)},
        {"idat-one-byte-chunks.png", "4 x 4"},
        {"idat-preset-dictionary.png", "EZDecompressionError: need dictionary"},
        {"idat-stream-ends-early-interlaced.png", corrupted},
        {"idat-zlib-cut-short.png", corrupted},
        {"ihdr-five-bytes.png", colorType},
        {"ihdr-huge-dimensions.png", std::string("EOutOfMemory: ") + SOutOfMemory},
        {"ihdr-missing.png", Refused(SPNGNoHeaderChunk)},
        {"ihdr-palette-depth-16.png", colorType},
        {"ihdr-rgb-depth-4.png", colorType},
        {"ihdr-width-over-31-bits.png", corrupted},
        {"interlace-method-7.png", Refused(SPNGUnknownInterlace)},
        {"many-gama", "4 x 4"},
        {"many-gama-last-zero", std::string("EZeroDivide: ") + SZeroDivide},
        // An index past the palette shows black.
        {"palette-index-beyond-plte.png", "4 x 4"},
        {"plte-empty.png", palette},
        {"plte-missing-for-palette-picture.png", Refused(SPNGMissingPalette)},
        {"plte-seven-bytes.png", palette},
        // Entries past what the depth can index are never used.
        {"plte-too-long-for-1-bit.png", "8 x 2"},
        {"signature-only.png", cutShort},
        {"signature-short.png", Refused(SPNGInvalidFileHeader)},
        {"trns-short.png", "1 x 1"},
    });
}

}  // namespace
}  // namespace glim
