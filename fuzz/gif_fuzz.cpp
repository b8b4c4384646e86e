// GIF files through TGIFImage: load (warnings go to no one), draw, save and load again.
#include "gif/gif_image.h"
#include "readers.h"

using namespace glim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TGIFImage gif;
    if (!fuzz::Load(gif, Data, Size)) return 0;
    fuzz::DrawOnWhite(gif);
    fuzz::SaveAndReload(gif);
    return 0;
}
