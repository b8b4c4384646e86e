// The saved hostile files, the fuzz findings and the fuzzer's corpus, each through the fuzz
// targets' own run: load, draw, save, load again. Each hostile file and finding ends as its
// row says.
#include <gtest/gtest.h>

#include "../base/hostile_files.h"
#include "../base/test_helpers.h"
#include "gif/gif_image.h"

namespace glim {
namespace {

namespace fs = std::filesystem;
using test::TOutcomes;

const fs::path GIFTests = GLIMMORA_GIF_TEST_DIR;

std::string FramesOf(TGIFImage& gif) {
    return std::to_string(gif.Frames()->Count()) + " frames, " + test::SizeOf(gif);
}

TOutcomes RunFolder(const char* folder) {
    // The small ceiling of a quick fuzz run, so no input takes long to decode and write back.
    test::PictureCeiling ceiling(uint64_t(16) << 20);
    return test::RunHostileFiles<TGIFImage>(GIFTests / folder, "", FramesOf);
}

const char* const Truncated = "GIFException: Premature end of data";
const char* const OutOfMemory = "EOutOfMemory: Out of memory";
const char* const Circular = "GIFException: Circular decoder table entry";

TEST(GIFHostileFiles, EndAsTheirRowsSay) {
    test::ExpectOutcomes(RunFolder("hostile"), {
        // An application block of another size than 11, whole or cut.
        {"app-block-size-12.gif", "1 frames, 4 x 4"},
        {"app-block-size-255.gif", Truncated},
        {"frame-4gb-descriptor.gif", OutOfMemory},
        {"frames-past-65535.gif", OutOfMemory},
        // Cut short after a control block: a warning, and the picture as far as it goes.
        {"gce-cut.gif", "1 frames, 4 x 4"},
        {"interlaced-one-row.gif", "1 frames, 3 x 1"},
        {"loop-subblock-short.gif", "GIFException: Invalid GIF data"},
        {"lzw-clears-only.gif", "1 frames, 64 x 64"},
        // The code size is taken as the largest there is.
        {"lzw-code-size-255.gif", "1 frames, 4 x 4"},
        {"lzw-cycle-of-two.gif", Circular},
        {"lzw-self-cycle.gif", Circular},
        {"lzw-one-byte-blocks-no-end.gif", "1 frames, 16 x 16"},
        // Empty comments by the thousand and no image: one frame holds them.
        {"many-empty-frames.gif", "1 frames, 4 x 4"},
        {"trunc-descriptor.gif", Truncated},
        {"trunc-local-table.gif", Truncated},
        // Cut inside the image data: the same.
        {"trunc-subblock.gif", "1 frames, 4 x 4"},
        // A screen of 0 x 0 grows to hold an empty frame at (5, 5).
        {"zero-screen-zero-frame.gif", "1 frames, 5 x 5"},
    });
}

TEST(GIFHostileFiles, FuzzFindingsEndAsTheirRowsSay) {
    test::ExpectOutcomes(RunFolder("crashers"), {
        {"app-block-14-bytes-saved-unreadable.gif", "1 frames, 31 x 164"},
        {"frames-together-past-the-ceiling.gif", OutOfMemory},
    });
}

TEST(GIFHostileFiles, CorpusRunsWithoutFindings) { RunFolder("corpus"); }

}  // namespace
}  // namespace glim
