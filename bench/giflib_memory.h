// giflib reading from bytes in memory, for the benchmarks that compare with it.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

struct TMemoryInput {
    const std::vector<uint8_t>* Data;
    size_t Pos;
};

// giflib's input function over a TMemoryInput in the file's UserData.
inline int ReadMemory(GifFileType* gif, GifByteType* buf, int n) {
    auto* in = static_cast<TMemoryInput*>(gif->UserData);
    const size_t k = std::min<size_t>(n, in->Data->size() - in->Pos);
    std::memcpy(buf, in->Data->data() + in->Pos, k);
    in->Pos += k;
    return static_cast<int>(k);
}
