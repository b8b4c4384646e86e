// Loading a graphic from bytes and saving it into bytes, for the format tests.
#pragma once

#include <cstdint>
#include <vector>

#include "base/streams.h"
#include "graphics/graphic.h"

namespace glim::test {

inline void LoadBytes(TGraphic& graphic, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream;
    stream.Bytes() = bytes;
    graphic.LoadFromStream(stream);
}

inline std::vector<uint8_t> SaveBytes(TGraphic& graphic) {
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return stream.Bytes();
}

}  // namespace glim::test
