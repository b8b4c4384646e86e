#include "graphics/ico_file.h"

#include <cstring>

#include "base/streams.h"
#include "graphics/gdi_internal.h"
#include "graphics/icon.h"

namespace glim {

namespace {

[[noreturn]] void RaiseInvalidIcon() { throw EInvalidGraphic(SInvalidIcon); }

using gdi::Put16;
using gdi::Put32;
using gdi::U16;
using gdi::U32;

constexpr size_t IconDirSize = 6;
constexpr size_t IconDirEntrySize = 16;
constexpr size_t InfoHeaderSize = 40;
constexpr uint16_t IconResourceType = 1;  // 2 would be a cursor

// One image of the file, coded as a device-independent bitmap: its header, colour table, the
// colour rows and then the AND mask rows, both bottom-up.
struct IconEntry {
    int width = 0;
    int height = 0;
    int bits = 0;
    uint32_t colors = 0;  // colour-table entries in the file
    size_t table = 0;     // offsets into the file
    size_t xorRows = 0;
    size_t andRows = 0;
    bool hasMask = false;
    uint64_t xorStride = 0;
    uint64_t andStride = 0;
};

// False for an image this reader does not take (PNG-coded, compressed, cut short).
bool ParseEntry(const std::vector<uint8_t>& file, uint32_t offset, IconEntry& e) {
    const uint64_t size = file.size();
    if (uint64_t(offset) + InfoHeaderSize > size) return false;
    const uint8_t* h = file.data() + offset;
    const uint32_t headerSize = U32(h);
    const int32_t width = static_cast<int32_t>(U32(h + 4));
    const int32_t doubleHeight = static_cast<int32_t>(U32(h + 8));
    const uint16_t bits = U16(h + 14);
    const uint32_t compression = U32(h + 16);
    const uint32_t clrUsed = U32(h + 32);
    if (headerSize < InfoHeaderSize || uint64_t(offset) + headerSize > size) return false;
    if (width <= 0 || doubleHeight < 2 || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    uint32_t colors;
    if (bits <= 8) colors = (clrUsed != 0 && clrUsed < (1u << bits)) ? clrUsed : (1u << bits);
    else colors = clrUsed;
    if (colors > 256) return false;

    e.width = width;
    e.height = doubleHeight / 2;
    e.bits = bits;
    e.colors = colors;
    e.xorStride = gdi::RowBytes(static_cast<uint64_t>(width), bits);
    e.andStride = gdi::RowBytes(static_cast<uint64_t>(width), 1);
    if (e.xorStride > size) return false;  // also keeps the products below within 64 bits
    const uint64_t table = uint64_t(offset) + headerSize;
    const uint64_t xorRows = table + uint64_t(colors) * 4;
    const uint64_t andRows = xorRows + e.xorStride * static_cast<uint64_t>(e.height);
    const uint64_t end = andRows + e.andStride * static_cast<uint64_t>(e.height);
    if (andRows > size) return false;
    e.table = static_cast<size_t>(table);
    e.xorRows = static_cast<size_t>(xorRows);
    e.andRows = static_cast<size_t>(andRows);
    e.hasMask = end <= size;
    // Without its mask only an image with an alpha channel can say where it is transparent.
    return e.hasMask || bits == 32;
}

// The images of the file that can be shown; EInvalidGraphic when it is no ICO file.
std::vector<IconEntry> ReadDirectory(const std::vector<uint8_t>& file) {
    if (file.size() < IconDirSize) RaiseInvalidIcon();
    const uint8_t* p = file.data();
    const uint16_t count = U16(p + 4);
    if (U16(p) != 0 || U16(p + 2) != IconResourceType || count == 0) RaiseInvalidIcon();
    if (IconDirSize + size_t(count) * IconDirEntrySize > file.size()) RaiseInvalidIcon();
    std::vector<IconEntry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* d = p + IconDirSize + size_t(i) * IconDirEntrySize;
        IconEntry e;
        if (ParseEntry(file, U32(d + 12), e)) entries.push_back(e);
    }
    if (entries.empty()) RaiseInvalidIcon();
    return entries;
}

constexpr int SystemIconSize = 32;

// The system's icon size first, else the largest; then the most colours; then file order.
const IconEntry& ChooseEntry(const std::vector<IconEntry>& entries) {
    auto better = [](const IconEntry& a, const IconEntry& b) {
        const bool aSystem = a.width == SystemIconSize && a.height == SystemIconSize;
        const bool bSystem = b.width == SystemIconSize && b.height == SystemIconSize;
        if (aSystem != bSystem) return aSystem;
        const uint64_t aArea = uint64_t(a.width) * uint64_t(a.height);
        const uint64_t bArea = uint64_t(b.width) * uint64_t(b.height);
        if (aArea != bArea) return aArea > bArea;
        return a.bits > b.bits;
    };
    const IconEntry* best = &entries.front();
    for (const IconEntry& e : entries)
        if (better(e, *best)) best = &e;
    return *best;
}

// Reads a device-independent bitmap through the bitmap class's BMP reader: a file header in
// front of the info header, colour table and rows.
std::unique_ptr<TBitmap> ReadDIB(int width, int height, int bits, const uint8_t* colorTable, uint32_t colors,
                                 const uint8_t* rows, uint64_t stride) {
    const uint64_t pixelBytes = stride * static_cast<uint64_t>(height);
    const uint32_t offBits = static_cast<uint32_t>(14 + InfoHeaderSize + colors * 4);
    std::vector<uint8_t> bmp(14 + InfoHeaderSize, 0);  // the fields not set below are 0 (BI_RGB)
    bmp.reserve(offBits + pixelBytes);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(&bmp[2], static_cast<uint32_t>(offBits + pixelBytes));
    Put32(&bmp[10], offBits);
    uint8_t* h = &bmp[14];
    Put32(h, InfoHeaderSize);
    Put32(h + 4, static_cast<uint32_t>(width));
    Put32(h + 8, static_cast<uint32_t>(height));
    Put16(h + 12, 1);
    Put16(h + 14, static_cast<uint32_t>(bits));
    Put32(h + 20, static_cast<uint32_t>(pixelBytes));
    Put32(h + 32, colors);
    bmp.insert(bmp.end(), colorTable, colorTable + colors * 4);
    bmp.insert(bmp.end(), rows, rows + pixelBytes);

    TMemoryStream stream;
    stream.Bytes() = std::move(bmp);
    auto bitmap = std::make_unique<TBitmap>();
    try {
        bitmap->LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
        RaiseInvalidIcon();
    }
    return bitmap;
}

bool HasAlpha(const std::vector<uint8_t>& file, const IconEntry& e) {
    for (int y = 0; y < e.height; ++y) {
        const uint8_t* row = file.data() + e.xorRows + e.xorStride * static_cast<uint64_t>(y);
        for (int x = 0; x < e.width; ++x)
            if (row[4 * x + 3] != 0) return true;
    }
    return false;
}

// The AND rows of an image with an alpha channel: 1 where the pixel is more transparent than
// opaque. Such pixels lose their colour so that the exclusive or leaves the background.
std::vector<uint8_t> MaskFromAlpha(std::vector<uint8_t>& file, const IconEntry& e) {
    std::vector<uint8_t> mask(static_cast<size_t>(e.andStride * static_cast<uint64_t>(e.height)), 0);
    for (int y = 0; y < e.height; ++y) {
        uint8_t* row = file.data() + e.xorRows + e.xorStride * static_cast<uint64_t>(y);
        uint8_t* bits = mask.data() + e.andStride * static_cast<uint64_t>(y);
        for (int x = 0; x < e.width; ++x) {
            if (row[4 * x + 3] >= 128) continue;
            bits[x >> 3] = static_cast<uint8_t>(bits[x >> 3] | (0x80 >> (x & 7)));
            std::memset(row + 4 * x, 0, 4);
        }
    }
    return mask;
}

}  // namespace

TIconBitmaps ReadIconFile(const std::vector<uint8_t>& File) {
    const IconEntry e = ChooseEntry(ReadDirectory(File));
    // The colour rows of an image with alpha are changed below: work on a copy of the file.
    std::vector<uint8_t> work = File;
    std::vector<uint8_t> maskRows;
    const uint8_t* andRows = work.data() + e.andRows;
    if (e.bits == 32 && (HasAlpha(work, e) || !e.hasMask)) {
        maskRows = MaskFromAlpha(work, e);
        andRows = maskRows.data();
    }
    TIconBitmaps result;
    result.Color = ReadDIB(e.width, e.height, e.bits, work.data() + e.table, e.colors, work.data() + e.xorRows,
                           e.xorStride);
    static const uint8_t blackAndWhite[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    result.Mask = ReadDIB(e.width, e.height, 1, blackAndWhite, 2, andRows, e.andStride);
    return result;
}

}  // namespace glim
