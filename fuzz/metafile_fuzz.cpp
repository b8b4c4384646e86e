// EMF and WMF files through TMetafile: load, play onto a white bitmap, save as read and load again.
#include "graphics/metafile.h"
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    return glim::fuzz::FuzzOne<glim::TMetafile>(Data, Size);
}
