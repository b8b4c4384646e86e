// Small PNG files built byte by byte in the tests, and helpers to load them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/streams.h"

namespace glim::fixtures {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// One chunk with its length and CRC (the CRC can be spoiled on purpose).
inline Bytes Chunk(const char* type, const Bytes& data, bool goodCRC = true) {
    Bytes b;
    Put32(b, static_cast<uint32_t>(data.size()));
    Bytes crcInput(type, type + 4);
    crcInput.insert(crcInput.end(), data.begin(), data.end());
    b.insert(b.end(), crcInput.begin(), crcInput.end());
    uint32_t crc = static_cast<uint32_t>(crc32(0, crcInput.data(), static_cast<uInt>(crcInput.size())));
    Put32(b, goodCRC ? crc : crc ^ 1);
    return b;
}

inline Bytes HeaderData(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
    Bytes d;
    Put32(d, w);
    Put32(d, h);
    d.insert(d.end(), {depth, colorType, 0, 0, interlace});
    return d;
}

inline Bytes Zlib(const Bytes& raw, int level = 6) {
    Bytes out(compressBound(static_cast<uLong>(raw.size())));
    uLongf len = static_cast<uLongf>(out.size());
    compress2(out.data(), &len, raw.data(), static_cast<uLong>(raw.size()), level);
    out.resize(len);
    return out;
}

inline const Bytes& Signature() {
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
    std::vector<Bytes> chunks = {Chunk("IHDR", HeaderData(w, h, depth, colorType, interlace))};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back(Chunk("IDAT", Zlib(rawRows)));
    chunks.push_back(Chunk("IEND", {}));
    return File(chunks);
}

inline TMemoryStream StreamOf(const Bytes& bytes) {
    TMemoryStream s;
    if (!bytes.empty()) s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    return s;
}

// The message of the exception of class E that f raises, or a note that it raised none.
template <typename E>
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return "(no exception)";
}

inline std::string PNGText(const char* msg) {
    return std::string("Portable Graphics Network format handler error\r\n\r\n") + msg;
}

}  // namespace glim::fixtures
