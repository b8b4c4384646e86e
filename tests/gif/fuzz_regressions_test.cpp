// Hostile files found by fuzzing the GIF reader, kept in crashers/ and named for what they
// break. Each also runs with the hostile files (hostile_test.cpp); the tests below pin what
// each one broke.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../base/test_helpers.h"
#include "base/streams.h"
#include "gif/gif_image.h"

namespace glim {
namespace {

namespace fs = std::filesystem;

const fs::path CrashersDir = fs::path(GLIMMORA_GIF_TEST_DIR) / "crashers";

std::vector<uint8_t> Crasher(const std::string& name) { return ReadWholeFile((CrashersDir / name).string()); }

void Load(TGIFImage& gif, const std::vector<uint8_t>& bytes) {
    TMemoryStream s;
    s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    gif.LoadFromStream(s);
}

// Four frames of 4096 x 1280, each within a 16 MiB ceiling, together past it. The same file
// with frames of 65535 x 16000 is 80 bytes and made the reader hold 4 GB at the default
// ceiling; with more frames, any amount. The frames of one image share the ceiling.
TEST(GIFFuzzRegressions, FramesTogetherStayWithinTheCeiling) {
    test::PictureCeiling ceiling(uint64_t(16) << 20);
    TGIFImage gif;
    EXPECT_THROW(Load(gif, Crasher("frames-together-past-the-ceiling.gif")), EOutOfMemory);
}

// An application extension whose block is 14 bytes long, "ANIMEXTS1.0" and three more bytes,
// loads as an unknown application extension. It was saved with an 11-byte block, so the saved
// file held a looping extension whose sub-block is one byte long, and loading what was saved
// failed with "Invalid GIF data": a picture that loads must save into a file that loads.
// The writer keeps such a block at its own size, with its bytes after the identifier.
TEST(GIFFuzzRegressions, LongApplicationBlockSavesIntoAReadableFile) {
    TGIFImage gif;
    ASSERT_NO_THROW(Load(gif, Crasher("app-block-14-bytes-saved-unreadable.gif")));
    TMemoryStream saved;
    gif.SaveToStream(saved);
    TGIFImage again;
    EXPECT_NO_THROW(Load(again, saved.Bytes()));
    EXPECT_EQ(again.Width(), gif.Width());
    EXPECT_EQ(again.Height(), gif.Height());
    TMemoryStream twice;
    again.SaveToStream(twice);
    EXPECT_EQ(twice.Bytes(), saved.Bytes());
}

}  // namespace
}  // namespace glim
