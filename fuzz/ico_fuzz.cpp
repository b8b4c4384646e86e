// ICO files through TIcon: load, draw through the mask, save as read and load again.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    return glim::fuzz::FuzzOne<glim::TIcon>(Data, Size);
}
