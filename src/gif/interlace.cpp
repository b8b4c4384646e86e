#include "gif/interlace.h"

#include <cstring>
#include <vector>

namespace glim {

void PlaceInterlacedRows(uint8_t* Pixels, size_t Width, int Height) {
    // sent[r]: the position in the data of frame row r.
    std::vector<int> sent(Height);
    int64_t row = 0;
    int pass = 0;
    for (int i = 0; i < Height; ++i) {
        sent[row] = i;
        NextInterlacedRow(row, pass, Height);
    }
    // Each cycle of the permutation with one spare row.
    std::vector<uint8_t> spare(Width);
    std::vector<bool> placed(Height);
    auto at = [&](int r) { return Pixels + uint64_t(r) * Width; };
    for (int first = 0; first < Height; ++first) {
        if (placed[first] || sent[first] == first) continue;
        std::memcpy(spare.data(), at(first), Width);
        int r = first;
        for (;;) {
            placed[r] = true;
            const int from = sent[r];
            if (from == first) {
                std::memcpy(at(r), spare.data(), Width);
                break;
            }
            std::memcpy(at(r), at(from), Width);
            r = from;
        }
    }
}

}  // namespace glim
