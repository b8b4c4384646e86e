/*
 * Reduces a picture's colours to a limited palette by sorting its pixels into a tree with eight
 * branches per level, one bit each of red, green and blue choosing the branch. Pixels are counted
 * and summed in leaves; whenever a new leaf passes the limit, deep nodes are folded into leaves,
 * so the tree stays small during the scan. The leaves' means then become palette entries, so
 * collecting has to follow scanning. The root owns the nodes, while the per-level lists only point
 * at those that can still be folded.
 */
#include "gif/octree.h"

#include <algorithm>

#include "gif/gif_items.h"

namespace glim {

TOctreeNode::TOctreeNode(int Level, int TreeDepth, int& LeafTotal, TOctreeNode** ReducibleLists)
    : LeafFlag(Level == TreeDepth) {
    if (LeafFlag) {
        ++LeafTotal;
    } else {
        NextReducible = ReducibleLists[Level];
        ReducibleLists[Level] = this;
    }
}

TColorQuantizer::TColorQuantizer(int ColorLimit, int TreeDepth)
    : colorLimit_(ColorLimit), treeDepth_(std::clamp(TreeDepth, 1, 8)) {}

TColorQuantizer::~TColorQuantizer() { FreeTree(); }

void TColorQuantizer::FreeTree() {
    root_.reset();
    leafTotal_ = 0;
    std::fill(std::begin(reducibleLists_), std::end(reducibleLists_), nullptr);
}

// Walks down from the root, creating missing nodes, until it meets a leaf, which after a merge may
// lie above the full depth.
void TColorQuantizer::InsertColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
    std::unique_ptr<TOctreeNode>* slot = &root_;
    for (int level = 0;; ++level) {
        if (!*slot) *slot = std::make_unique<TOctreeNode>(level, treeDepth_, leafTotal_, reducibleLists_);
        TOctreeNode* node = slot->get();
        if (node->LeafFlag) {
            ++node->PixelTotal;
            node->RedTotal += Red;
            node->GreenTotal += Green;
            node->BlueTotal += Blue;
            return;
        }
        // A node below TreeDepth (at most 8) is no leaf, so level stays below 8 here.
        const uint8_t m = OctreeBitMasks[level];
        const int s = 7 - level;
        // Red gives bit 2, green bit 1, blue bit 0. For red 0xC0, green 0x40, blue 0x80, level 0
        // gives 1, 0, 1, so child 5; level 1 gives 1, 1, 0, so child 6.
        const int index = (((Red & m) >> s) << 2) | (((Green & m) >> s) << 1) | ((Blue & m) >> s);
        slot = &node->Children[index];
    }
}

bool TColorQuantizer::MergeDeepest() {
    // No deeper level has a reducible node, so the children of the node found are all leaves and
    // their sums are complete.
    int level = treeDepth_ - 1;
    while (level > 0 && !reducibleLists_[level]) --level;
    TOctreeNode* node = reducibleLists_[level];
    if (!node) return false;
    // Unlinked first: a leaf must not stay in a list, or it would be merged again.
    reducibleLists_[level] = node->NextReducible;
    node->NextReducible = nullptr;
    int64_t red = 0, green = 0, blue = 0;
    int merged = 0;
    for (auto& child : node->Children) {
        if (!child) continue;
        node->PixelTotal += child->PixelTotal;
        red += child->RedTotal;
        green += child->GreenTotal;
        blue += child->BlueTotal;
        child.reset();
        ++merged;
    }
    node->LeafFlag = true;
    node->RedTotal = red;
    node->GreenTotal = green;
    node->BlueTotal = blue;
    // The children go and one leaf comes: three children lower the total by 2, a single child by
    // 0, which is why ScanImage calls this in a loop.
    leafTotal_ -= merged - 1;
    return true;
}

void TColorQuantizer::ScanImage(TDIBReader& Reader) {
    if (Reader.PixelFormat() != pf24bit) RaiseGIFError(SGIFUnsupportedPixelFormat);
    const int width = Reader.Width(), height = Reader.Height();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = Reader.ScanLineAt(y);
        for (int x = 0; x < width; ++x, row += 3) {
            // The rows store blue, green, red.
            InsertColor(row[2], row[1], row[0]);
            while (leafTotal_ > colorLimit_ && MergeDeepest()) {
            }
        }
    }
}

namespace {

void Collect(const TOctreeNode* node, RGBQUAD* colors, int& count) {
    if (node->LeafFlag) {
        // Keeps within the caller's 256 entries when the colour limit is higher.
        if (count >= 256) return;
        RGBQUAD& c = colors[count++];
        c = RGBQUAD{};
        if (node->PixelTotal > 0) {
            c.rgbBlue = static_cast<uint8_t>(node->BlueTotal / node->PixelTotal);
            c.rgbGreen = static_cast<uint8_t>(node->GreenTotal / node->PixelTotal);
            c.rgbRed = static_cast<uint8_t>(node->RedTotal / node->PixelTotal);
        }
        return;
    }
    for (const auto& child : node->Children)
        if (child) Collect(child.get(), colors, count);
}

}  // namespace

int TColorQuantizer::CollectColors(RGBQUAD* Colors) const {
    int count = 0;
    if (root_) Collect(root_.get(), Colors, count);
    return count;
}

HPALETTE BuildOctreePalette(TDIBReader& Reader, int Limit, int Depth, bool WithSystemColors) {
    // The record has room for 256 entries.
    Limit = std::clamp(Limit, 0, 256);
    TMaxLogPalette pal;
    pal.palVersion = 0x300;
    pal.palNumEntries = static_cast<uint16_t>(Limit);
    std::fill(std::begin(pal.palPalEntry), std::end(pal.palPalEntry), PALETTEENTRY{0, 0, 0, PC_NOCOLLAPSE});
    int first = 0, room = 256;
    if (WithSystemColors) {
        PALETTEENTRY system[20];
        const unsigned got = GetPaletteEntries(GetStockObject(DEFAULT_PALETTE), 0, 20, system);
        // System entries 0 to 9 keep their index; 10 to 19 go to 246 to 255.
        for (unsigned i = 0; i < got; ++i) pal.palPalEntry[i < 10 ? i : 236 + i] = system[i];
        Limit = 236;
        first = 10;
        room = 236;
        pal.palNumEntries = 256;
    }
    RGBQUAD colors[256];
    int count;
    {
        // The inner scope frees the whole tree before the palette is made.
        TColorQuantizer quantizer(Limit, Depth);
        quantizer.ScanImage(Reader);
        count = std::min(quantizer.CollectColors(colors), room);
    }
    for (int i = 0; i < count; ++i)
        pal.palPalEntry[first + i] =
            PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, colors[i].rgbReserved};
    // The caller owns the palette handle.
    return CreatePalette(&pal);
}

HPALETTE BuildBitmapPalette(TBitmap* Bitmap, int Limit, int Depth, bool WithSystemColors) {
    TDIBReader reader(Bitmap, pf24bit);
    return BuildOctreePalette(reader, Limit, Depth, WithSystemColors);
}

}  // namespace glim
