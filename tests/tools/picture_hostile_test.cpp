// Every hostile file the layers keep, opened by its extension through a picture as the viewer and
// picture-dump open it (the picture fuzz target's run), ends as it does through its own reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "../base/hostile_files.h"
#include "../base/test_helpers.h"
#include "gif/gif_image.h"
#include "graphics/formats.h"
#include "png/pngimage.h"

namespace glim {
namespace {

namespace fs = std::filesystem;

class PictureHostileFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterPlatformFormats();
        RegisterPNGFormat();
        RegisterGIFFormat();
    }

    // Each file of folder with the extension (all for none), opened as *.pictureExtension, ends
    // as the run of its own reader G ends.
    template <class G>
    static void ExpectSameEnds(const fs::path& folder, const std::string& extension,
                               const std::string& pictureExtension) {
        SCOPED_TRACE(folder.string() + " " + pictureExtension);
        // The small ceiling of a quick fuzz run, so no input takes long to decode.
        test::PictureCeiling ceiling(uint64_t(16) << 20);
        test::ExpectOutcomes(test::RunHostilePictures(folder, extension, pictureExtension),
                             test::RunHostileFiles<G>(folder, extension));
    }
};

const fs::path Tests = GLIMMORA_TESTS_DIR;

TEST_F(PictureHostileFiles, EndAsThroughTheirOwnReaders) {
    ExpectSameEnds<TPNGImage>(Tests / "png/crashers", ".png", "png");
    for (const char* folder : {"gif/crashers", "gif/hostile", "gif/corpus"})
        ExpectSameEnds<TGIFImage>(Tests / folder, "", "gif");
    for (const fs::path& folder : {Tests / "graphics/crashers", Tests / "tools/data"}) {
        ExpectSameEnds<TJPEGImage>(folder, ".jpg", "jpg");
        ExpectSameEnds<TMetafile>(folder, ".emf", "emf");
        ExpectSameEnds<TMetafile>(folder, ".wmf", "wmf");
    }
    ExpectSameEnds<TBitmap>(Tests / "tools/data", ".bmp", "bmp");
    ExpectSameEnds<TIcon>(Tests / "tools/data", ".ico", "ico");
}

}  // namespace
}  // namespace glim
