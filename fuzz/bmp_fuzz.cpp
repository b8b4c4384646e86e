// BMP files through TBitmap: load, convert to 24 bits and back to the file's format, draw,
// save and load again.
#include "readers.h"

using namespace glim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TBitmap bitmap;
    if (!fuzz::Load(bitmap, Data, Size)) return 0;
    fuzz::SaveAndReload(bitmap);
    fuzz::DrawOnWhite(bitmap);
    if (fuzz::Usable(bitmap)) {
        const TPixelFormat format = bitmap.PixelFormat();
        fuzz::Succeeds([&] {
            bitmap.SetPixelFormat(pf24bit);
            if (format != pfCustom) bitmap.SetPixelFormat(format);
        });
    }
    return 0;
}
