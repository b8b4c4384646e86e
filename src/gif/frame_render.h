// The pieces of frame rendering that stand on their own: the new bitmap of a frame and the
// monochrome mask of its transparent pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/gdi.h"

namespace glim {

class TBitmap;

// The bitmap a frame of Width x Height is rendered into; one of more than 500000 pixels starts
// as pf1bit, so that no large picture of the default format is ever made on the way.
std::unique_ptr<TBitmap> NewFrameBitmap(int Width, int Height);

// The bits of a frame's mask: rows top to bottom, each ((Width + 15) / 16) * 2 bytes long,
// pixel x at bit 0x80 >> (x % 8) of byte x / 8; a set bit is a transparent pixel.
class TFrameMask {
public:
    TFrameMask(int Width, int Height);
    int RowBytes() const { return rowBytes_; }
    uint8_t* Row(int Y) { return bits_.data() + static_cast<size_t>(Y) * static_cast<size_t>(rowBytes_); }
    const std::vector<uint8_t>& Bits() const { return bits_; }
    // Marks the pixels of row Y equal to Transparent.
    void MarkRow(int Y, const uint8_t* Pixels, uint8_t Transparent);
    // Marks pixel X of row Y.
    void Mark(int X, int Y) {
        Row(Y)[X >> 3] |= static_cast<uint8_t>(0x80 >> (X & 7));
        any_ = true;
    }
    bool AnyTransparent() const { return any_; }
    // A monochrome bitmap of the bits (EOutOfResources when none can be made).
    HBITMAP CreateHandle() const;

private:
    int width_;
    int height_;
    int rowBytes_;
    std::vector<uint8_t> bits_;
    bool any_ = false;
};

}  // namespace glim
