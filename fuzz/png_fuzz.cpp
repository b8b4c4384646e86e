// PNG files through TPNGImage: load, draw, save and load again.
#include "png/pngimage.h"
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    return glim::fuzz::FuzzOne<glim::TPNGImage>(Data, Size);
}
