// ICO files: the directory, the entries coded as device-independent bitmaps with their AND
// masks, and the choice of the entry an icon shows. Not for use outside src/graphics.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/bitmap.h"

namespace glim {

// The picture of an icon: its colour image and its AND mask (monochrome, 1 where the icon is
// transparent).
struct TIconBitmaps {
    std::unique_ptr<TBitmap> Color;
    std::unique_ptr<TBitmap> Mask;
};

// Reads the entry of the system's icon size (32 x 32) from the ICO file, else the largest, each
// time of the most colours. Anything but an ICO file with bitmap entries raises EInvalidGraphic
// "Icon image is not valid".
TIconBitmaps ReadIconFile(const std::vector<uint8_t>& File);

}  // namespace glim
