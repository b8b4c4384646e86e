// Test helper: GIF files byte by byte, and loading them with the warnings kept.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/streams.h"
#include "gif/gif_image.h"
#include "lzw_codes.h"

namespace glim {

using Bytes = std::vector<uint8_t>;

// Bytes from int values (each taken modulo 256).
inline Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}
inline Bytes& operator<<(Bytes& b, const Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return b;
}
inline Bytes& operator<<(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
inline Bytes operator<<(Bytes&& b, const Bytes& v) { return std::move(b << v); }
inline Bytes operator<<(Bytes&& b, const std::string& s) { return std::move(b << s); }

// "GIF89a", the logical screen and, when Colors > 0, a global table of Colors grey entries
// (Colors must be a power of two, 2 .. 256).
inline Bytes GifHeader(int Width, int Height, int Colors = 4, const char* Version = "GIF89a") {
    // Built from the version in one step: GCC 12 at -O3 takes an insert into the empty vector
    // for an overflow (a false -Wstringop-overflow).
    const std::string version(Version);
    Bytes b(version.begin(), version.end());
    int packed = 0;
    if (Colors > 0) {
        int size = 0;
        while ((2 << size) < Colors) ++size;
        packed = 0x80 | size;
    }
    b << B({Width & 0xFF, Width >> 8, Height & 0xFF, Height >> 8, packed, 0, 0});
    for (int i = 0; i < Colors; ++i) b << B({i, i, i});
    return b;
}

inline Bytes Descriptor(int Left, int Top, int Width, int Height, int Packed = 0) {
    return Bytes{0x2C,
                 uint8_t(Left), uint8_t(Left >> 8), uint8_t(Top), uint8_t(Top >> 8),
                 uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height), uint8_t(Height >> 8),
                 uint8_t(Packed)};
}

// Code size byte, the data in sub-blocks of at most SubBlock bytes, the terminator.
inline Bytes ImageData(int CodeSize, const Bytes& Data, int SubBlock = 255, bool Terminate = true) {
    Bytes b{uint8_t(CodeSize)};
    for (size_t i = 0; i < Data.size(); i += SubBlock) {
        const size_t n = std::min<size_t>(SubBlock, Data.size() - i);
        b.push_back(uint8_t(n));
        b.insert(b.end(), Data.begin() + i, Data.begin() + i + n);
    }
    if (Terminate) b.push_back(0);
    return b;
}

// Raw codes: clear, one root code per pixel (code size 2, pixels below 4), end.
inline Bytes PixelCodes(const Bytes& Pixels, int CodeSize = 2, bool End = true) {
    std::vector<int> codes{1 << CodeSize};
    // A clear code after every pixel keeps every code a root code of the initial width.
    for (uint8_t p : Pixels) {
        codes.push_back(p);
        codes.push_back(1 << CodeSize);
    }
    if (End) codes.push_back((1 << CodeSize) + 1);
    return PackLZWCodes(CodeSize, codes);
}

inline Bytes Gce(int Packed, int Delay, int Transparent) {
    return Bytes{0x21, 0xF9, 4, uint8_t(Packed), uint8_t(Delay), uint8_t(Delay >> 8), uint8_t(Transparent), 0};
}

inline Bytes NSLoopBlock(int Loops = 0) {
    Bytes b{0x21, 0xFF, 11};
    b << std::string("NETSCAPE2.0") << Bytes{3, 1, uint8_t(Loops), uint8_t(Loops >> 8), 0};
    return b;
}

inline TMemoryStream StreamOf(const Bytes& b) {
    TMemoryStream s;
    s.Write(b.data(), static_cast<int64_t>(b.size()));
    s.SetPosition(0);
    return s;
}

inline Bytes BytesOf(TMemoryStream& s) { return s.Bytes(); }

// An image that records its warnings.
struct TWatchedImage {
    std::vector<std::string> Warnings;
    TGIFImage Image;
    TWatchedImage() {
        Image.OnWarningMessage = [this](TObject*, uint8_t, const std::string& m) { Warnings.push_back(m); };
    }
    void Load(const Bytes& b) {
        TMemoryStream s = StreamOf(b);
        Image.LoadFromStream(s);
    }
    Bytes Save() {
        TMemoryStream s;
        Image.SaveToStream(s);
        return s.Bytes();
    }
    bool Warned(const std::string& m) const {
        for (const auto& w : Warnings)
            if (w == m) return true;
        return false;
    }
    TGIFSubImage* Frame(int i) { return Image.Frames()->FrameAt(i); }
};

}  // namespace glim
