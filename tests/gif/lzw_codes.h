// Test helper: packs LZW codes into GIF image-data bytes, with the code widths a
// decoder expects (it follows the table growth and the clear and end codes).
#pragma once

#include <cstdint>
#include <vector>

namespace glim {

inline std::vector<int> LZWCodeWidths(int codeSize, const std::vector<int>& codes) {
    const int clear = 1 << codeSize;
    int width = codeSize + 1, nextFree = clear + 2, limit = 2 * clear;
    bool afterClear = true;
    std::vector<int> widths;
    for (int code : codes) {
        widths.push_back(width);
        if (code == clear) {
            width = codeSize + 1;
            nextFree = clear + 2;
            limit = 2 * clear;
            afterClear = true;
        } else if (code == clear + 1) {
            break;
        } else if (afterClear) {
            afterClear = false;
        } else if (nextFree < 4096) {
            ++nextFree;
            if (nextFree >= limit && limit < 4096) {
                limit *= 2;
                ++width;
            }
        }
    }
    return widths;
}

inline std::vector<uint8_t> PackLZWCodes(int codeSize, const std::vector<int>& codes) {
    const auto widths = LZWCodeWidths(codeSize, codes);
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        acc |= static_cast<uint32_t>(codes[i]) << bits;
        bits += widths[i];
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

}  // namespace glim
