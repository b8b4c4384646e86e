// PNG files through TPNGImage: load, draw, save and load again.
#include "png/pngimage.h"
#include "readers.h"

using namespace glim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TPNGImage png;
    if (!fuzz::Load(png, Data, Size)) return 0;
    fuzz::DrawOnWhite(png);
    fuzz::SaveAndReload(png);
    return 0;
}
