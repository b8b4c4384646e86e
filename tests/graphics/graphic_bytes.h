// Loading a graphic (or anything else with LoadFromStream) from bytes and saving it into bytes,
// for the format tests.
#pragma once

#include <cstdint>
#include <vector>

#include "base/streams.h"

namespace glim::test {

template <class T>
void LoadBytes(T& object, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream;
    stream.Bytes() = bytes;
    object.LoadFromStream(stream);
}

template <class T>
std::vector<uint8_t> SaveBytes(T& object) {
    TMemoryStream stream;
    object.SaveToStream(stream);
    return stream.Bytes();
}

}  // namespace glim::test
