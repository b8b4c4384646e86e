// Small writers of enhanced (EMF) and Windows (WMF) metafiles for the tests: a few drawing
// records in the units of a picture of the given size, one logical unit a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glim::test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (uint32_t(b) << 16); }

// A bottom-up 24-bit DIB (header and rows) of w x h pixels of the colours (COLORREF, rows top first).
inline Bytes Dib24(int w, int h, const std::vector<uint32_t>& colors) {
    Bytes b;
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(w));
    Put32(b, static_cast<uint32_t>(h));
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    const int stride = (w * 3 + 3) & ~3;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colors[static_cast<size_t>(y * w + x)];
            b.push_back(static_cast<uint8_t>(c >> 16));
            b.push_back(static_cast<uint8_t>(c >> 8));
            b.push_back(static_cast<uint8_t>(c));
        }
        for (int p = w * 3; p < stride; ++p) b.push_back(0);
    }
    return b;
}

// An enhanced metafile of width x height pixels at 96 pixels an inch.
class EmfWriter {
public:
    EmfWriter(int width, int height) : width_(width), height_(height) {
        // The header is written by Bytes() once the records are known.
    }

    void MoveTo(int x, int y) { Record(27, {u(x), u(y)}); }
    void LineTo(int x, int y) { Record(54, {u(x), u(y)}); }
    // Object slots start at 1.
    void CreatePen(int slot, int width, uint32_t color) { Record(38, {u(slot), 0, u(width), 0, color}); }
    void CreateBrush(int slot, uint32_t color) { Record(39, {u(slot), 0, color, 0}); }
    void SelectObject(int slot) { Record(37, {u(slot)}); }
    void SelectStock(int stock) { Record(37, {0x80000000u | u(stock)}); }
    void Rectangle(int l, int t, int r, int b) { Record(43, {u(l), u(t), u(r), u(b)}); }
    void Ellipse(int l, int t, int r, int b) { Record(42, {u(l), u(t), u(r), u(b)}); }
    void SetTextColor(uint32_t color) { Record(24, {color}); }
    void SetBkMode(int mode) { Record(18, {u(mode)}); }
    // A font of the height in pixels, in the face named.
    void CreateFont(int slot, int height, const std::string& face) {
        Bytes d;
        Put32(d, u(slot));
        Put32(d, u(-height));
        for (int i = 0; i < 3; ++i) Put32(d, 0);
        Put32(d, 700);  // bold
        Put32(d, 0);    // italic, underline, strike-out, character set
        Put32(d, 0);    // precisions, quality, pitch and family
        for (size_t i = 0; i < 32; ++i) Put16(d, i < face.size() ? static_cast<uint8_t>(face[i]) : 0);
        Raw(82, d);
    }
    // ASCII text with its reference point (top left by default) at (x, y), each letter
    // advance pixels on from the last.
    void TextOut(int x, int y, const std::string& text, int advance) {
        const uint32_t n = static_cast<uint32_t>(text.size());
        const uint32_t stringOffset = 8 + 16 + 12 + 40;
        const uint32_t stringBytes = (n * 2 + 3) & ~3u;
        Bytes d;
        for (int i = 0; i < 4; ++i) Put32(d, 0);  // bounds (not used)
        Put32(d, 1);                             // compatible graphics mode
        Put32(d, 0);
        Put32(d, 0);  // scales
        Put32(d, u(x));
        Put32(d, u(y));
        Put32(d, n);
        Put32(d, stringOffset);
        Put32(d, 0);  // options
        for (int i = 0; i < 4; ++i) Put32(d, 0);
        Put32(d, stringOffset + stringBytes);  // the advances follow the string
        for (char c : text) Put16(d, static_cast<uint8_t>(c));
        while (d.size() + 8 < stringOffset + stringBytes) d.push_back(0);
        for (uint32_t i = 0; i < n; ++i) Put32(d, u(advance));
        Raw(84, d);
    }
    // A 24-bit picture stretched into the rectangle at (x, y).
    void StretchDIBits(int x, int y, int w, int h, int srcW, int srcH, const std::vector<uint32_t>& colors) {
        const Bytes dib = Dib24(srcW, srcH, colors);
        Bytes d;
        Put32(d, u(x));
        Put32(d, u(y));
        Put32(d, u(x + w - 1));
        Put32(d, u(y + h - 1));
        for (uint32_t v : {u(x), u(y), 0u, 0u, u(srcW), u(srcH), 80u, 40u, 120u, static_cast<uint32_t>(dib.size() - 40),
                           0u, 0x00CC0020u, u(w), u(h)})
            Put32(d, v);
        d.insert(d.end(), dib.begin(), dib.end());
        Raw(81, d);
    }
    // Any record, as it stands.
    void Raw(uint32_t type, const Bytes& data) {
        Put32(records_, type);
        Put32(records_, static_cast<uint32_t>(8 + data.size()));
        records_.insert(records_.end(), data.begin(), data.end());
        ++count_;
    }

    Bytes File() const {
        Bytes b;
        Put32(b, 1);
        Put32(b, 108);
        for (int v : {0, 0, width_ - 1, height_ - 1}) Put32(b, u(v));  // bounds, in pixels
        for (int v : {0, 0, Hundredths(width_), Hundredths(height_)}) Put32(b, u(v));  // frame, 0.01 mm
        Put32(b, 0x464D4520);                                   // " EMF"
        Put32(b, 0x10000);
        const size_t sizeAt = b.size();
        Put32(b, 0);  // file size, below
        Put32(b, count_ + 2);
        Put16(b, 16);  // handles
        Put16(b, 0);
        Put32(b, 0);
        Put32(b, 0);  // no description
        Put32(b, 0);
        Put32(b, 960);
        Put32(b, 960);  // the reference device: 960 pixels in 254 mm, 96 an inch
        Put32(b, 254);
        Put32(b, 254);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 254000);
        Put32(b, 254000);
        b.insert(b.end(), records_.begin(), records_.end());
        Put32(b, 14);  // end of file
        Put32(b, 20);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 20);
        Set32(b, sizeAt, static_cast<uint32_t>(b.size()));
        return b;
    }

    static int Hundredths(int pixels) { return pixels * 2540 / 96; }

private:
    static uint32_t u(int v) { return static_cast<uint32_t>(v); }
    void Record(uint32_t type, std::initializer_list<uint32_t> values) {
        Bytes d;
        for (uint32_t v : values) Put32(d, v);
        Raw(type, d);
    }
    int width_;
    int height_;
    Bytes records_;
    uint32_t count_ = 0;
};

// A Windows metafile of width x height logical units, with the placeable header that gives
// its size at `inch` units an inch (none when inch is 0: then its window extent sets it).
class WmfWriter {
public:
    WmfWriter(int width, int height, int inch) : width_(width), height_(height), inch_(inch) {
        Record(0x020B, {0, 0});                  // window origin (y, x)
        Record(0x020C, {w(height), w(width)});   // window extent (y, x)
    }

    void MoveTo(int x, int y) { Record(0x0214, {w(y), w(x)}); }
    void LineTo(int x, int y) { Record(0x0213, {w(y), w(x)}); }
    // Objects take the lowest free slot, from 0.
    void CreatePen(int width, uint32_t color) { Record(0x02FA, {0, w(width), 0, w(color & 0xFFFF), w(color >> 16)}); ++objects_; }
    void CreateBrush(uint32_t color) { Record(0x02FC, {0, w(color & 0xFFFF), w(color >> 16), 0}); ++objects_; }
    void SelectObject(int slot) { Record(0x012D, {w(slot)}); }
    void Rectangle(int l, int t, int r, int b) { Record(0x041B, {w(b), w(r), w(t), w(l)}); }
    void Ellipse(int l, int t, int r, int b) { Record(0x0418, {w(b), w(r), w(t), w(l)}); }
    void SetTextColor(uint32_t color) { Record(0x0209, {w(color & 0xFFFF), w(color >> 16)}); }
    void SetBkMode(int mode) { Record(0x0102, {w(mode), 0}); }
    void CreateFont(int height, const std::string& face) {
        std::vector<uint16_t> d = {w(-height), 0, 0, 0, 700, 0, 0, 0, 0};
        std::string name = face;
        name.resize(32, '\0');
        for (size_t i = 0; i < name.size(); i += 2)
            d.push_back(static_cast<uint16_t>(static_cast<uint8_t>(name[i]) | (static_cast<uint8_t>(name[i + 1]) << 8)));
        Words(0x02FB, d);
        ++objects_;
    }
    void TextOut(int x, int y, const std::string& text) {
        std::vector<uint16_t> d = {w(static_cast<int>(text.size()))};
        std::string padded = text;
        if (padded.size() % 2) padded.push_back('\0');
        for (size_t i = 0; i < padded.size(); i += 2)
            d.push_back(static_cast<uint16_t>(static_cast<uint8_t>(padded[i]) | (static_cast<uint8_t>(padded[i + 1]) << 8)));
        d.push_back(w(y));
        d.push_back(w(x));
        Words(0x0521, d);
    }
    void StretchDIB(int x, int y, int dw, int dh, int srcW, int srcH, const std::vector<uint32_t>& colors) {
        std::vector<uint16_t> d = {0x0020, 0x00CC, 0, w(srcH), w(srcW), 0, 0, w(dh), w(dw), w(y), w(x)};
        const Bytes dib = Dib24(srcW, srcH, colors);
        for (size_t i = 0; i < dib.size(); i += 2) d.push_back(static_cast<uint16_t>(dib[i] | (dib[i + 1] << 8)));
        Words(0x0F43, d);
    }
    // Any record, as it stands (size in words, function, parameters).
    void Words(uint16_t function, const std::vector<uint16_t>& params) {
        const uint32_t size = static_cast<uint32_t>(3 + params.size());
        Put32(records_, size);
        Put16(records_, function);
        for (uint16_t p : params) Put16(records_, p);
        if (size > maxRecord_) maxRecord_ = size;
    }

    Bytes File() const {
        Bytes b;
        if (inch_ != 0) {
            Put32(b, 0x9AC6CDD7);
            Put16(b, 0);
            for (int v : {0, 0, width_, height_}) Put16(b, w(v));
            Put16(b, static_cast<uint16_t>(inch_));
            Put32(b, 0);
            uint16_t sum = 0;
            for (size_t i = 0; i < b.size(); i += 2) sum ^= static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
            Put16(b, sum);
        }
        const uint32_t words = static_cast<uint32_t>(9 + records_.size() / 2 + 3);
        Put16(b, 1);
        Put16(b, 9);
        Put16(b, 0x0300);
        Put32(b, words);
        Put16(b, static_cast<uint16_t>(objects_));
        Put32(b, maxRecord_);
        Put16(b, 0);
        b.insert(b.end(), records_.begin(), records_.end());
        Put32(b, 3);  // end of file
        Put16(b, 0);
        return b;
    }

private:
    static uint16_t w(int v) { return static_cast<uint16_t>(v); }
    static uint16_t w(uint32_t v) { return static_cast<uint16_t>(v); }
    void Record(uint16_t function, std::initializer_list<uint16_t> params) { Words(function, params); }
    int width_;
    int height_;
    int inch_;
    Bytes records_;
    uint32_t maxRecord_ = 3;
    int objects_ = 0;
};

}  // namespace glim::test
