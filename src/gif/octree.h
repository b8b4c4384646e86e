// Adaptive palettes: an octree quantiser over a picture's own colours.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/dib.h"
#include "graphics/gdi.h"

namespace glim {

// The colour bit examined at each level of the tree (level 0 looks at bit 7).
inline constexpr uint8_t OctreeBitMasks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

class TOctreeNode {
public:
    // A node at TreeDepth is a leaf and counts itself into LeafTotal; any other goes on the
    // front of ReducibleLists[Level].
    TOctreeNode(int Level, int TreeDepth, int& LeafTotal, TOctreeNode** ReducibleLists);

    bool LeafFlag;
    // The pixels that reached this leaf and the sums of their components (64 bits: a large
    // picture of one colour passes 32).
    int64_t PixelTotal = 0;
    int64_t RedTotal = 0;
    int64_t GreenTotal = 0;
    int64_t BlueTotal = 0;
    TOctreeNode* NextReducible = nullptr;
    std::unique_ptr<TOctreeNode> Children[8];  // freed from 7 down to 0
};

class TColorQuantizer {
public:
    // TreeDepth is held to 1 .. 8, the bits of a component.
    TColorQuantizer(int ColorLimit, int TreeDepth);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // Adds every pixel of the reader's 24-bit rows, rows from the top, merging the deepest
    // nodes as soon as the leaves exceed the colour limit. Other formats: GIFException
    // "Unsupported PixelFormat".
    void ScanImage(TDIBReader& Reader);
    // Writes the leaves' mean colours into Colors from entry 0, depth first with the children
    // in index order (red bit before green before blue, most significant bits first); a leaf
    // without pixels gives black. Gives the number written (at most 256).
    int CollectColors(RGBQUAD* Colors) const;
    int LeafTotal() const { return leafTotal_; }

private:
    void InsertColor(uint8_t Red, uint8_t Green, uint8_t Blue);
    // Merges the first node of the deepest level that has reducible ones into a leaf; false
    // when none is left.
    bool MergeDeepest();
    void FreeTree();

    std::unique_ptr<TOctreeNode> root_;
    int leafTotal_ = 0;
    TOctreeNode* reducibleLists_[8] = {};
    int colorLimit_;
    int treeDepth_;
};

// A palette of the octree's colours for the reader's picture (24-bit rows). Limit colours at
// most (held to 0 .. 256), as the entry count; entries past the colours found are black with
// PC_NOCOLLAPSE. With WithSystemColors the 20 system colours take entries 0 .. 9 and 246 .. 255
// and at most 236 found colours lie between; the entry count is then 256.
HPALETTE BuildOctreePalette(TDIBReader& Reader, int Limit, int Depth, bool WithSystemColors);
// The same for a bitmap, read through a copy of its own (the bitmap is not changed).
HPALETTE BuildBitmapPalette(TBitmap* Bitmap, int Limit, int Depth, bool WithSystemColors);

}  // namespace glim
