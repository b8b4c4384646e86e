// JPEG files through TJPEGImage: read the header, decode with the settings the input's size
// picks, copy into a bitmap, draw.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    return glim::fuzz::FuzzOne<glim::TJPEGImage>(Data, Size);
}
