// The fuzzed operation: load any bytes as a GIF image, then save what loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/memory.h"
#include "base/streams.h"
#include "gif/gif_image.h"

namespace glim {

inline void FuzzLoadGIF(const uint8_t* Data, size_t Size) {
    TMemoryStream in;
    in.Write(Data, static_cast<int64_t>(Size));
    in.SetPosition(0);
    TGIFImage image;
    image.OnWarningMessage = [](TObject*, uint8_t, const std::string&) {};
    try {
        image.LoadFromStream(in);
    } catch (const Exception&) {
    }
    try {
        TMemoryStream out;
        image.SaveToStream(out);
    } catch (const Exception&) {
    }
}

}  // namespace glim
