// ICO files through TIcon: load, draw through the mask, save as read and load again.
#include "graphics/icon.h"
#include "readers.h"

using namespace glim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TIcon icon;
    if (!fuzz::Load(icon, Data, Size)) return 0;
    fuzz::DrawOnWhite(icon);
    fuzz::Succeeds([&] {
        ICONINFO info;
        if (GetIconInfo(icon.Handle(), &info)) {
            DeleteObject(info.hbmMask);
            DeleteObject(info.hbmColor);
        }
    });
    fuzz::SaveAndReload(icon);
    return 0;
}
