// BMP files through TBitmap: load, save and load again, draw, convert to 24 bits and back.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    return glim::fuzz::FuzzOne<glim::TBitmap>(Data, Size);
}
