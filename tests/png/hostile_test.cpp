// Hostile files: each either loads or fails with one of the system's exceptions,
// and what it saves afterwards loads again. Run under the sanitizers to prove no
// memory fault along the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "png/pngimage.h"
#include "png_fixtures.h"

namespace glim {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

TEST(HostileFiles, LoadOrFailCleanly) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(PNG_CRASHERS_DIR)) {
        if (entry.path().extension() != ".png") continue;
        ++files;
        std::ifstream f(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(f)), {});
        TPNGImage img;
        TMemoryStream s = StreamOf(bytes);
        bool loaded = true;
        try {
            img.LoadFromStream(s);
        } catch (const Exception&) {
            loaded = false;
        } catch (...) {
            ADD_FAILURE() << entry.path().filename() << ": an exception outside the system's tree";
            continue;
        }
        // Loaded or not, the image saves (or refuses to, as for a gamma of 0) and what it
        // writes loads again.
        TMemoryStream out;
        try {
            img.SaveToStream(out);
        } catch (const Exception& e) {
            EXPECT_FALSE(loaded) << entry.path().filename() << ": " << e.Message();
            continue;
        }
        TPNGImage again;
        out.SetPosition(0);
        EXPECT_NO_THROW(again.LoadFromStream(out)) << entry.path().filename() << (loaded ? " (loaded)" : " (refused)");
        EXPECT_EQ(again.Width(), img.Width()) << entry.path().filename();
    }
    EXPECT_GE(files, 30);
}

}  // namespace
}  // namespace glim
