// The saved hostile files (and the fuzzer's corpus): each loads, fails or warns cleanly.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz_load.h"

namespace glim {
namespace {

TEST(GIFHostileFiles, LoadWithoutMemoryFaults) {
    namespace fs = std::filesystem;
    // The fuzzer's ceiling, so no saved input takes long to decode and write back.
    const uint64_t limit = PictureMemoryLimit();
    SetPictureMemoryLimit(uint64_t(16) << 20);
    int files = 0;
    for (const char* folder : {"hostile", "corpus"}) {
        const fs::path dir = fs::path(GLIMMORA_GIF_TEST_DIR) / folder;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().filename().string());
            const auto bytes = ReadWholeFile(entry.path().string());
            FuzzLoadGIF(bytes.data(), bytes.size());
            ++files;
        }
    }
    SetPictureMemoryLimit(limit);
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace glim
