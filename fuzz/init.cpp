// Start-up of every fuzz target. The picture memory ceiling stays at its default, so a run
// also shows what a small file can make a reader allocate; GLIMMORA_FUZZ_PICTURE_LIMIT_MB sets
// a lower one for runs that want more inputs a second rather than big pictures.
#include <cstdint>
#include <cstdlib>

#include "base/memory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* limit = std::getenv("GLIMMORA_FUZZ_PICTURE_LIMIT_MB"); limit != nullptr && *limit != '\0')
        glim::SetPictureMemoryLimit(std::strtoull(limit, nullptr, 10) << 20);
    return 0;
}
