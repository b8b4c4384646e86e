// BMP files.
#include "graphics/bmp_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/exceptions.h"
#include "base/memory.h"
#include "graphics/graphic.h"

namespace glim {

using gdi::Surface;

namespace {

// Compression codes as stored at byte 16 of the info header. DecodeRle handles the two RLE codes,
// and BI_BITFIELDS means that three channel masks come with the header.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// The size a header gives for itself in its first four bytes is the only mark of its kind, so
// ReadBitmapFile picks the field layout by these values.
constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kV4Header = 108;
constexpr uint32_t kV5Header = 124;

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidBitmap); }

using gdi::Put16;
using gdi::Put32;
using gdi::U16;
using gdi::U32;

// Reads exactly count bytes or fails as a damaged file.
void ReadExactly(TStream& stream, void* buffer, int64_t count) {
    // A count of zero or less reads nothing and succeeds; a short read is treated as damage, so
    // callers can use the buffer without checking.
    if (count > 0 && stream.Read(buffer, count) != count) Invalid();
}

// Run-length coded rows, bottom row first. Data that ends before every row was reached, or
// before the end-of-picture mark, is damaged; runs past the right edge are cut there.
void DecodeRle(const std::vector<uint8_t>& data, Surface& s, bool four) {
    // i is the next unread byte of data. Each branch checks that its bytes are there before it
    // reads them and moves i past them.
    size_t i = 0;
    int x = 0, row = 0;  // row counts from the bottom
    // x stops at the right edge, so no run of moves and runs, however long, can overflow it.
    auto put = [&](uint32_t v) {
        if (x >= s.width) return;
        if (row < s.height) gdi::WritePixel(s.Row(s.height - 1 - row), x, s.bpp, v);
        ++x;
    };
    while (true) {
        // Reaching the top row's end-of-line is enough to finish, even with no end-of-picture mark
        // after it. The check also bounds row: a move adds at most 255 to a row still inside the
        // picture.
        if (row >= s.height) return;
        if (i + 2 > data.size()) Invalid();
        const uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            // In RLE4 the value byte holds two pixels that alternate, high half first: count 5
            // with value 0x3A gives 3, A, 3, A, 3. In RLE8 the whole byte is repeated.
            for (int k = 0; k < count && x < s.width; ++k) put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        switch (value) {
            case 0: x = 0, ++row; break;  // end of line
            case 1: return;               // end of picture
            case 2:                       // move right and up
                if (i + 2 > data.size()) Invalid();
                x = static_cast<int>(std::min<int64_t>(int64_t(x) + data[i], s.width)), row += data[i + 1];
                i += 2;
                break;
            default: {  // a literal run, padded to 16 bits
                // Values 0 to 2 are the escapes above, so a literal run has 3 to 255 pixels. Five
                // 4-bit pixels take (5 + 1) / 2 = 3 bytes.
                const size_t bytes = four ? (value + 1u) / 2 : value;
                if (i + bytes > data.size()) Invalid();
                for (int k = 0; k < value; ++k) {
                    const uint8_t b = data[i + (four ? k / 2 : k)];
                    put(four ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
                }
                // An odd byte count is followed by one padding byte, so 3 bytes move i by 4. The
                // check above covers just the pixel bytes; if the padding is cut off, the next
                // pass finds too little data and fails.
                i += bytes + (bytes & 1);
                break;
            }
        }
    }
}

}  // namespace

// Works in stages that depend on each other: headers, masks, format checks, colour table, position
// of the pixels, size checks, and only then the surface and its pixels. The stream is read in
// sequence up to the table, so its position then serves as the start of the pixels when the file
// gives none.
std::shared_ptr<Surface> ReadBitmapFile(TStream& stream) {
    const int64_t start = stream.Position();
    // Offsets in the file count from start, so a picture that begins in the middle of a stream is
    // read correctly. All that remains of the stream is taken to belong to it.
    const int64_t available = stream.Size() - start;

    uint8_t fileHeader[14];
    ReadExactly(stream, fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') Invalid();
    const uint32_t pixelOffset = U32(fileHeader + 10);

    uint8_t info[kV5Header] = {};
    ReadExactly(stream, info, 4);
    const uint32_t headerSize = U32(info);
    // This check must come before the next read: info has room for the largest of the four sizes,
    // and headerSize - 4 would wrap round for a size below 4.
    if (headerSize != kCoreHeader && headerSize != kInfoHeader && headerSize != kV4Header && headerSize != kV5Header)
        Invalid();
    ReadExactly(stream, info + 4, headerSize - 4);

    // 64 bits wide so that a stored height of -2147483648 can be negated without overflow.
    int64_t width, height;
    unsigned planes, bpp;
    uint32_t compression = BI_RGB, colorsUsed = 0;
    uint32_t masks[3] = {0, 0, 0};
    size_t entrySize = 4;
    int64_t tableBytesBefore = 0;  // bit masks after a 40-byte header
    // The 12-byte header has unsigned 16-bit sizes, so it cannot describe a top-down picture. It
    // has no compression field either, and its colour entries are three bytes instead of four.
    if (headerSize == kCoreHeader) {
        width = U16(info + 4);
        height = U16(info + 6);
        planes = U16(info + 8);
        bpp = U16(info + 10);
        entrySize = 3;
    } else {
        width = static_cast<int32_t>(U32(info + 4));
        height = static_cast<int32_t>(U32(info + 8));
        planes = U16(info + 12);
        bpp = U16(info + 14);
        compression = U32(info + 16);
        colorsUsed = U32(info + 32);
        // With a 40-byte header the masks are 12 extra bytes after it, and reading them moves the
        // stream on. The longer headers hold them at byte 40 of the header itself, which is
        // already in info.
        if (compression == BI_BITFIELDS) {
            if (headerSize == kInfoHeader) {
                uint8_t m[12];
                ReadExactly(stream, m, sizeof m);
                tableBytesBefore = sizeof m;
                for (int k = 0; k < 3; ++k) masks[k] = U32(m + 4 * k);
            } else {
                for (int k = 0; k < 3; ++k) masks[k] = U32(info + 40 + 4 * k);
            }
        }
    }
    // A negative height means that the top row is stored first. The sign is kept here because the
    // rest of the code needs a positive height.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (planes != 1 || width <= 0 || height <= 0) Invalid();

    bool rgb565 = false;
    // Pairs each depth with the compressions it may have. Masks are matched against fixed layouts,
    // not interpreted, so unusual channel orders are refused. For 16 bits, rgb565 stays false both
    // for the 555 masks and for BI_RGB.
    switch (bpp) {
        case 1: case 24:
            if (compression != BI_RGB) Invalid();
            break;
        case 4:
            if (compression != BI_RGB && compression != BI_RLE4) Invalid();
            break;
        case 8:
            if (compression != BI_RGB && compression != BI_RLE8) Invalid();
            break;
        case 16:
            if (compression == BI_BITFIELDS) {
                if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) rgb565 = true;
                else if (!(masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)) Invalid();
            } else if (compression != BI_RGB) {
                Invalid();
            }
            break;
        case 32:
            if (compression == BI_BITFIELDS) {
                if (!(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF)) Invalid();
            } else if (compression != BI_RGB) {
                Invalid();
            }
            break;
        default: Invalid();
    }
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    if (rle && topDown) Invalid();

    // The colour table.
    std::vector<RGBQUAD> colors;
    const int64_t tableStart = 14 + headerSize + tableBytesBefore;
    if (bpp <= 8) {
        const uint32_t capacity = 1u << bpp;
        // Zero means a full table. The cap keeps the allocation small and the indexes within the
        // depth: 300 colours claimed at 8 bits become 256.
        uint32_t count = colorsUsed == 0 ? capacity : std::min(colorsUsed, capacity);
        // A table cut short by the start of the pixels holds only what fits before them.
        if (pixelOffset > tableStart && (pixelOffset - tableStart) / entrySize < count)
            count = static_cast<uint32_t>((pixelOffset - tableStart) / entrySize);
        if (count == 0) Invalid();
        std::vector<uint8_t> table(count * entrySize);
        ReadExactly(stream, table.data(), static_cast<int64_t>(table.size()));
        colors.resize(count);
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* e = table.data() + k * entrySize;
            // Entries are stored blue, green, red. A fourth byte, where there is one, is ignored.
            colors[k] = RGBQUAD{e[0], e[1], e[2], 0};
        }
    }

    // Where the pixels begin: the file's offset, or right after the table when it gives none.
    int64_t dataStart = pixelOffset ? static_cast<int64_t>(pixelOffset) : stream.Position() - start;
    // The upper bound keeps dataBytes from going negative, which the unsigned casts below rely on.
    if (dataStart < 14 + static_cast<int64_t>(headerSize) || dataStart > available) Invalid();
    const int64_t dataBytes = available - dataStart;

    const uint64_t stride = gdi::RowBytes(static_cast<uint64_t>(width), bpp);
    // Run-length data has no size that follows from the dimensions, so it is left out here and
    // DecodeRle finds out whether it is too short.
    if (!rle && stride * static_cast<uint64_t>(height) > static_cast<uint64_t>(dataBytes)) Invalid();
    CheckedPictureSize(stride, static_cast<uint64_t>(height));  // the gate, before allocating

    auto s = gdi::NewSurface(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp));
    s->rgb565 = rgb565;
    s->colors = std::move(colors);
    stream.SetPosition(start + dataStart);
    if (rle) {
        std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
        ReadExactly(stream, data.data(), dataBytes);
        DecodeRle(data, *s, compression == BI_RLE4);
    } else if (!topDown) {
        // The surface keeps its bottom row first, as the file does, so one read fills it. Row(y)
        // counts from the top, which is why the top-down case goes row by row.
        ReadExactly(stream, s->bits.Data(), static_cast<int64_t>(stride * height));
    } else {
        for (int y = 0; y < s->height; ++y) ReadExactly(stream, s->Row(y), static_cast<int64_t>(stride));
    }
    if (bpp == 32)  // the unused byte of each pixel is 0
        for (int y = 0; y < s->height; ++y) {
            uint8_t* row = s->Row(y);
            for (int x = 0; x < s->width; ++x) row[4 * x + 3] = 0;
        }
    // Leaves the stream at its end, past anything that follows the pixels.
    stream.SetPosition(start + available);
    return s;
}

// Builds the headers and the masks or colour table in one zero-filled buffer, then writes it and
// the pixel rows. Fields not set below stay 0. The output is uncompressed and has a positive
// height, meaning bottom-up.
void WriteBitmapFile(TStream& stream, const Surface& s) {
    // Only 565 needs masks: ReadBitmapFile takes 16 bits without masks as 555.
    const bool bitfields = s.bpp == 16 && s.rgb565;
    const uint32_t tableCount = s.Indexed() ? static_cast<uint32_t>(s.colors.size()) : 0;
    const uint32_t extra = bitfields ? 12 : tableCount * 4;
    // Gives 54 for 24 bits, 54 + 12 = 66 for 565, and 54 + 1024 = 1078 for 256 colours.
    const uint32_t offset = 14 + kInfoHeader + extra;
    const uint64_t imageSize = static_cast<uint64_t>(s.stride) * static_cast<uint64_t>(s.height);
    std::vector<uint8_t> head(offset, 0);
    head[0] = 'B';
    head[1] = 'M';
    // Sizes too large for 32 bits are held at the maximum instead of wrapping. ReadBitmapFile uses
    // neither this field nor the image size at h + 20.
    Put32(&head[2], static_cast<uint32_t>(std::min<uint64_t>(offset + imageSize, 0xFFFFFFFFu)));
    Put32(&head[10], offset);
    uint8_t* h = &head[14];
    Put32(h, kInfoHeader);
    Put32(h + 4, static_cast<uint32_t>(s.width));
    Put32(h + 8, static_cast<uint32_t>(s.height));
    Put16(h + 12, 1);
    Put16(h + 14, static_cast<uint32_t>(s.bpp));
    Put32(h + 16, bitfields ? BI_BITFIELDS : BI_RGB);
    Put32(h + 20, static_cast<uint32_t>(std::min<uint64_t>(imageSize, 0xFFFFFFFFu)));
    Put32(h + 32, tableCount);
    uint8_t* t = h + kInfoHeader;
    if (bitfields) {
        Put32(t, 0xF800);
        Put32(t + 4, 0x07E0);
        Put32(t + 8, 0x001F);
    } else {
        for (uint32_t k = 0; k < tableCount; ++k) {
            t[4 * k] = s.colors[k].rgbBlue;
            t[4 * k + 1] = s.colors[k].rgbGreen;
            t[4 * k + 2] = s.colors[k].rgbRed;
        }
    }
    stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    stream.WriteBuffer(s.bits.Data(), static_cast<int64_t>(imageSize));  // rows are bottom-up already
}

}  // namespace glim
