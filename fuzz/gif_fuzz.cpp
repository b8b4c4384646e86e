// GIF files through TGIFImage: load (warnings go to no one), draw, save and load again.
#include "gif/gif_image.h"
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    return glim::fuzz::FuzzOne<glim::TGIFImage>(Data, Size);
}
