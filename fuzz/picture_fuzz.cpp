// Files of every registered format through TPicture.LoadFromFile, as picture-dump and the
// viewer open them: the first byte picks the extension, the rest is the file. The loaded
// graphic is decoded, copied into a bitmap and drawn.
#include <string>
#include <unistd.h>

#include "gif/gif_image.h"
#include "graphics/formats.h"
#include "graphics/jpeg.h"
#include "graphics/picture.h"
#include "png/pngimage.h"
#include "readers.h"

using namespace glim;

namespace {

const char* const Extensions[] = {"bmp", "ico", "jpg", "png", "gif", "emf", "wmf"};

std::string FileFor(const char* extension) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/glimmora-fuzz-" +
           std::to_string(getpid()) + "." + extension;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const bool registered = [] {
        RegisterPlatformFormats();
        RegisterPNGFormat();
        RegisterGIFFormat();
        return true;
    }();
    if (Size == 0 || !registered) return 0;
    const std::string file = FileFor(Extensions[Data[0] % std::size(Extensions)]);
    WriteFileAtomically(file, Data + 1, Size - 1);
    TPicture picture;
    fuzz::TOutcome outcome;
    const bool loaded = fuzz::Succeeds(outcome, [&] { picture.LoadFromFile(file); });
    std::remove(file.c_str());
    if (!loaded || picture.Graphic() == nullptr) return fuzz::Report(outcome);
    TGraphic& graphic = *picture.Graphic();
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic); jpeg && !fuzz::Succeeds(outcome, [&] { jpeg->DIBNeeded(); }))
        return fuzz::Report(outcome);
    if (fuzz::Usable(graphic)) {
        fuzz::Succeeds(outcome, [&] {
            TBitmap copy;
            copy.Assign(&graphic);
        });
    }
    graphic.SetTransparent(false);
    fuzz::DrawOnWhite(outcome, graphic);
    return fuzz::Report(outcome);
}
