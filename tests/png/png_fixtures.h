// Small PNG files built byte by byte in the tests, and helpers to load them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/streams.h"
#include "../base/test_helpers.h"
#include "../graphics/graphic_bytes.h"

namespace glim::fixtures {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as PNG stores its integers: 45455 is written as 00 00 B1 8F.
inline void Put32(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// One chunk with its length and CRC (the CRC can be spoiled on purpose).
inline Bytes Chunk(const char* type, const Bytes& data, bool goodCRC = true) {
    // The length counts the data alone, while the CRC covers type and data but not the length. The
    // type must have at least four characters. Flipping one bit of the right CRC makes sure that
    // the spoiled one differs.
    Bytes b;
    Put32(b, static_cast<uint32_t>(data.size()));
    Bytes crcInput(type, type + 4);
    crcInput.insert(crcInput.end(), data.begin(), data.end());
    b.insert(b.end(), crcInput.begin(), crcInput.end());
    uint32_t crc = static_cast<uint32_t>(crc32(0, crcInput.data(), static_cast<uInt>(crcInput.size())));
    Put32(b, goodCRC ? crc : crc ^ 1);
    return b;
}

// Gives 13 bytes: the depth is at offset 8, the colour type at 9, compression and filter method at
// 10 and 11, interlace at 12. Nothing is checked, so tests can ask for headers that must be
// refused.
inline Bytes HeaderData(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
    Bytes d;
    Put32(d, w);
    Put32(d, h);
    d.insert(d.end(), {depth, colorType, 0, 0, interlace});
    return d;
}

inline Bytes Zlib(const Bytes& raw, int level = 6) {
    // The buffer has the worst-case size; len goes in as that capacity and comes back as the bytes
    // used. Level 0 stores the data as it is, which lets tests cut the stream at a known row.
    Bytes out(compressBound(static_cast<uLong>(raw.size())));
    uLongf len = static_cast<uLongf>(out.size());
    compress2(out.data(), &len, raw.data(), static_cast<uLong>(raw.size()), level);
    out.resize(len);
    return out;
}

inline const Bytes& Signature() {
    // Built once and shared, so callers that add to it work on a copy.
    static const Bytes s = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return s;
}

// Signature followed by the chunks.
inline Bytes File(const std::vector<Bytes>& chunks) {
    Bytes b = Signature();
    for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

// A whole picture: header, optional extra chunks before the data, data, end.
inline Bytes Picture(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, const Bytes& rawRows,
                     const std::vector<Bytes>& before = {}, uint8_t interlace = 0) {
    // The rows must already carry their filter bytes: {0, 5} is filter 0 and one 8-bit sample.
    // They are not compared with the header, so tests can supply too few or too many.
    std::vector<Bytes> chunks = {Chunk("IHDR", HeaderData(w, h, depth, colorType, interlace))};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back(Chunk("IDAT", Zlib(rawRows)));
    chunks.push_back(Chunk("IEND", {}));
    return File(chunks);
}

inline TMemoryStream StreamOf(const Bytes& bytes) {
    TMemoryStream s;
    if (!bytes.empty()) s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end; without going back, a load would find nothing to
    // read.
    s.SetPosition(0);
    return s;
}

using test::LoadBytes;
using test::MessageOf;
using test::SaveBytes;

// The complete text of the exception, since the tests compare messages for equality.
inline std::string PNGText(const char* msg) {
    return std::string("Portable Graphics Network format handler error\r\n\r\n") + msg;
}

}  // namespace glim::fixtures

#include "graphics/bitmap.h"

namespace glim::fixtures {

inline std::vector<PALETTEENTRY> Entries(HPALETTE palette) {
    // The first call, without a buffer, only asks for the number of entries. If it is 0, the
    // result is empty and the second call is skipped.
    std::vector<PALETTEENTRY> e(GetPaletteEntries(palette, 0, 0, nullptr));
    if (!e.empty()) GetPaletteEntries(palette, 0, static_cast<unsigned>(e.size()), e.data());
    return e;
}

// The pixel value of a 1, 4, 8 or 24-bit scan line (an index, or 0xRRGGBB).
inline uint32_t PixelAt(TBitmap& bmp, int x, int y) {
    const uint8_t* row = bmp.ScanLine(y);
    switch (bmp.PixelFormat()) {
        case pf1bit:
            // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
            return (row[x / 8] >> (7 - x % 8)) & 1;
        case pf4bit:
            // Even pixels take the high half of the byte, odd ones the low half.
            return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
        case pf8bit:
            return row[x];
        default:
            // Rows store blue, green, red, so the bytes 30, 20, 10 give 0x0A141E. Any format not
            // listed above is read as three bytes a pixel.
            return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
    }
}

// The colours shown, as 0xRRGGBB, row by row; an index beyond the palette shows black.
inline std::vector<uint32_t> Colours(TBitmap& bmp) {
    std::vector<uint32_t> out;
    const bool indexed = bmp.PixelFormat() == pf1bit || bmp.PixelFormat() == pf4bit || bmp.PixelFormat() == pf8bit;
    // Fetched once for the whole picture; 24-bit pixels are colours already and need no palette.
    const auto pal = indexed ? Entries(bmp.Palette()) : std::vector<PALETTEENTRY>{};
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            uint32_t v = PixelAt(bmp, x, y);
            if (indexed) {
                const PALETTEENTRY e = v < pal.size() ? pal[v] : PALETTEENTRY{};
                v = uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
            }
            out.push_back(v);
        }
    return out;
}

}  // namespace glim::fixtures

namespace glim::fixtures {

struct ParsedChunk {
    std::string type;
    Bytes data;
};

// The chunks of a PNG file (after its signature), trusting the lengths.
inline std::vector<ParsedChunk> ParseChunks(const Bytes& file) {
    std::vector<ParsedChunk> out;
    size_t p = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC. Fewer bytes left over end the
    // loop, and the CRC is skipped without a comparison.
    while (p + 12 <= file.size()) {
        const uint32_t n = uint32_t(file[p]) << 24 | uint32_t(file[p + 1]) << 16 | uint32_t(file[p + 2]) << 8 | file[p + 3];
        ParsedChunk c;
        c.type.assign(file.begin() + p + 4, file.begin() + p + 8);
        c.data.assign(file.begin() + p + 8, file.begin() + p + 8 + n);
        out.push_back(std::move(c));
        p += 12 + n;
    }
    return out;
}

inline std::string TypesOf(const Bytes& file) {
    std::string s;
    // Types in file order with single spaces between them, such as "IHDR IDAT IEND", so one string
    // comparison checks the chunk order.
    for (const auto& c : ParseChunks(file)) s += (s.empty() ? "" : " ") + c.type;
    return s;
}

inline Bytes DataOf(const Bytes& file, const char* type) {
    // Only the first chunk of the type is given, and a missing chunk looks the same as an empty
    // one.
    for (const auto& c : ParseChunks(file))
        if (c.type == type) return c.data;
    return {};
}

inline Bytes Inflate(const Bytes& z, size_t expected) {
    // The 16 spare bytes let slightly longer output show up as a wrong size. Output beyond them,
    // like damaged data, makes uncompress fail and gives an empty result.
    Bytes out(expected + 16);
    uLongf len = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &len, z.data(), static_cast<uLong>(z.size())) != Z_OK) return {};
    out.resize(len);
    return out;
}

}  // namespace glim::fixtures
