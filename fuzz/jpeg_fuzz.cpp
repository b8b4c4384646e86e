// JPEG files through TJPEGImage: read the header, decode with the settings the input's size
// picks (colour or grey, 24 bits or 8 with a palette, quality or speed), copy into a bitmap,
// draw.
#include "graphics/jpeg.h"
#include "readers.h"

using namespace glim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TJPEGImage jpeg;
    if (!fuzz::Load(jpeg, Data, Size)) return 0;
    jpeg.SetGrayscale((Size & 1) != 0);
    jpeg.SetPixelFormat((Size & 2) != 0 ? jf8Bit : jf24Bit);
    jpeg.SetPerformance((Size & 4) != 0 ? jpBestSpeed : jpBestQuality);
    if (!fuzz::Succeeds([&] { jpeg.DIBNeeded(); })) return 0;
    fuzz::Succeeds([&] {
        TBitmap copy;
        copy.Assign(&jpeg);
    });
    fuzz::DrawOnWhite(jpeg);
    return 0;
}
