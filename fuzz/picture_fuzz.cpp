// Files of every registered format through TPicture.LoadFromFile, as picture-dump and the
// viewer open them: the first byte picks the extension, the rest is the file.
#include <iterator>

#include "gif/gif_image.h"
#include "graphics/formats.h"
#include "png/pngimage.h"
#include "readers.h"

using namespace glim;

namespace {

const char* const Extensions[] = {"bmp", "ico", "jpg", "png", "gif", "emf", "wmf"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const bool registered = [] {
        RegisterPlatformFormats();
        RegisterPNGFormat();
        RegisterGIFFormat();
        return true;
    }();
    if (Size == 0 || !registered) return 0;
    TPicture picture;
    return fuzz::Report(fuzz::Run(picture, Extensions[Data[0] % std::size(Extensions)], Data + 1, Size - 1));
}
