// The image-data encoders on their own: pixels in, image-data bytes out, read
// back by giflib and by our own decoder.
#include "gif/gif_encoder.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "gif/gif_items.h"
#include "gif/lzw_decoder.h"
#include "gif/rle_encoder.h"
#include "gif_builder.h"

#include <gif_lib.h>

namespace glim {
namespace {

const TGIFEncoderKind Kinds[] = {ekLZW, ekRunLength};
const char* KindName(TGIFEncoderKind kind) { return kind == ekRunLength ? "rle" : "lzw"; }

Bytes Encode(TGIFEncoderKind kind, const Bytes& pixels, int width, int height, int bits,
             bool interlaced = false, int limit = -1) {
    TMemoryStream stream;
    WriteImageData(stream, pixels.empty() ? nullptr : pixels.data(), width, height, interlaced, bits,
                   limit < 0 ? 1 << bits : limit, kind);
    return stream.Bytes();
}

struct TParsed {
    int codeSize = -1;
    Bytes data;                 // the sub-blocks' bytes back to back
    std::vector<int> blocks;    // sub-block sizes
    bool terminated = false;    // a zero-length block ended the data, and nothing follows it
};

TParsed Parse(const Bytes& b) {
    TParsed p;
    if (b.empty()) return p;
    p.codeSize = b[0];
    size_t i = 1;
    while (i < b.size()) {
        int n = b[i++];
        if (n == 0) {
            p.terminated = i == b.size();
            break;
        }
        EXPECT_LE(i + n, b.size()) << "sub-block runs past the data";
        p.blocks.push_back(n);
        p.data.insert(p.data.end(), b.begin() + i, b.begin() + std::min(b.size(), i + n));
        i += n;
    }
    return p;
}

// Every sub-block but the last is full, none is empty, and the terminator ends the data.
void ExpectWellFormed(const Bytes& encoded) {
    TParsed p = Parse(encoded);
    ASSERT_TRUE(p.terminated);
    ASSERT_FALSE(p.blocks.empty());
    for (size_t i = 0; i + 1 < p.blocks.size(); ++i) ASSERT_EQ(p.blocks[i], 255) << "block " << i;
}

// One code as a standard decoder reads it, with the decoder's next free code at that moment.
struct TTracedCode {
    int code, width, nextFree;
};

// Reads the codes the way a GIF decoder does (widths follow the table growth) up to the end code.
std::vector<TTracedCode> TraceCodes(int codeSize, const Bytes& data) {
    const int clear = 1 << codeSize;
    int width = codeSize + 1, nextFree = clear + 2;
    bool first = true;
    std::vector<TTracedCode> out;
    uint64_t acc = 0;
    int bits = 0;
    size_t pos = 0;
    for (;;) {
        while (bits < width && pos < data.size()) {
            acc |= uint64_t(data[pos++]) << bits;
            bits += 8;
        }
        if (bits < width) {
            ADD_FAILURE() << "data ends before the end code";
            return out;
        }
        int code = static_cast<int>(acc & ((1u << width) - 1));
        acc >>= width;
        bits -= width;
        out.push_back({code, width, nextFree});
        if (code == clear + 1) return out;
        if (code == clear) {
            width = codeSize + 1;
            nextFree = clear + 2;
            first = true;
            continue;
        }
        if (code > nextFree || (first && code >= clear)) {
            ADD_FAILURE() << "code " << code << " is not in the table (next free " << nextFree << ")";
            return out;
        }
        if (!first) {
            EXPECT_LT(nextFree, 4096) << "the table overflows";
            ++nextFree;
            if (nextFree == (1 << width) && width < 12) ++width;
        }
        first = false;
    }
}

// giflib reading a one-frame GIF wrapped around the image data; rows in stream order.
struct TGiflibResult {
    int error = 0;
    std::vector<Bytes> rows;
};

TGiflibResult ReadWithGiflib(const Bytes& imageData, int width, int height, bool interlaced, int bits) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    auto le16 = [&](int v) {
        gif.push_back(static_cast<uint8_t>(v));
        gif.push_back(static_cast<uint8_t>(v >> 8));
    };
    const int tableBits = std::max(1, bits);
    le16(width);
    le16(height);
    gif.push_back(static_cast<uint8_t>(0x80 | (tableBits - 1)));
    gif.push_back(0);
    gif.push_back(0);
    for (int i = 0; i < (1 << tableBits); ++i) gif.insert(gif.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    gif.push_back(0x2C);
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    gif.push_back(interlaced ? 0x40 : 0);
    gif.insert(gif.end(), imageData.begin(), imageData.end());
    gif.push_back(0x3B);

    struct TSource {
        const Bytes* b;
        size_t pos;
    } src{&gif, 0};
    auto readFn = [](GifFileType* f, GifByteType* buf, int n) -> int {
        auto* s = static_cast<TSource*>(f->UserData);
        int k = static_cast<int>(std::min<size_t>(n, s->b->size() - s->pos));
        std::memcpy(buf, s->b->data() + s->pos, k);
        s->pos += k;
        return k;
    };
    TGiflibResult r;
    GifFileType* f = DGifOpen(&src, readFn, &r.error);
    if (!f) return r;
    GifRecordType type;
    if (DGifGetRecordType(f, &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(f) == GIF_ERROR) {
        r.error = f->Error ? f->Error : -1;
    } else {
        for (int y = 0; y < height; ++y) {
            Bytes row(width);
            if (DGifGetLine(f, row.data(), width) == GIF_ERROR) {
                r.error = f->Error ? f->Error : -1;
                break;
            }
            r.rows.push_back(row);
        }
    }
    int closeError = 0;
    DGifCloseFile(f, &closeError);
    return r;
}

// The standard interlaced row order.
std::vector<int> InterlacedOrder(int height) {
    std::vector<int> order;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) order.push_back(y);
    return order;
}

// Pixels in the order they are written.
Bytes StreamOrder(const Bytes& pixels, int width, int height, bool interlaced) {
    if (!interlaced) return pixels;
    Bytes out;
    for (int y : InterlacedOrder(height))
        out.insert(out.end(), pixels.begin() + size_t(y) * width, pixels.begin() + size_t(y + 1) * width);
    return out;
}

// Decodes with our own decoder and giflib (when built with it) and compares with the pixels, in
// the order they are stored (interlaced rows in pass order).
void ExpectDecodesTo(const Bytes& encoded, const Bytes& pixels, int width, int height, int bits,
                     bool interlaced = false) {
    ExpectWellFormed(encoded);
    TParsed p = Parse(encoded);
    const Bytes expected = StreamOrder(pixels, width, height, interlaced);

    TLZWDecoder ours(p.codeSize, p.data.data(), p.data.size());
    Bytes out(expected.size() + 1);
    out.resize(ours.Read(out.data(), out.size()));
    EXPECT_EQ(ours.Status(), TLZWStatus::EndCode);
    EXPECT_TRUE(out == expected) << "our decoder differs";

    TGiflibResult g = ReadWithGiflib(encoded, width, height, interlaced, bits);
    ASSERT_EQ(g.error, 0) << "giflib error " << g.error;
    Bytes flat;
    for (auto& row : g.rows) flat.insert(flat.end(), row.begin(), row.end());
    EXPECT_TRUE(flat == expected) << "giflib differs";
}

// ---------------------------------------------------------------------------
// The worked examples: single rows, codes as a decoder reads them.

struct TCodeExample {
    const char* name;
    TGIFEncoderKind kind;
    int bits;
    Bytes pixels;
    std::vector<int> codes;  // as the decoder reads them, end code included
    Bytes bytes;             // the whole image data when known; else built from the codes
};

Bytes Repeat(int value, int count) { return Bytes(count, static_cast<uint8_t>(value)); }
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ImageDataEncoders, WorkedExamples) {
    Bytes ramp16;
    for (int i = 0; i < 16; ++i) ramp16.push_back(uint8_t(i));
    const std::vector<TCodeExample> examples = {
        {"lzw ten of one", ekLZW, 2, Repeat(1, 10), {4, 1, 6, 7, 8, 5}, {0x02, 0x03, 0x8C, 0x8F, 0x05, 0x00}},
        {"lzw alternating", ekLZW, 2, {0, 1, 0, 1, 0, 1, 0}, {4, 0, 1, 6, 8, 5},
         {0x02, 0x03, 0x44, 0x8C, 0x05, 0x00}},
        {"rle ten of one", ekRunLength, 2, Repeat(1, 10), {4, 1, 6, 7, 8, 5},
         {0x02, 0x03, 0x8C, 0x8F, 0x05, 0x00}},
        {"rle twelve, two colours", ekRunLength, 1, Repeat(1, 12), {4, 1, 6, 7, 8, 6, 5},
         {0x02, 0x03, 0x8C, 0x8F, 0x56, 0x00}},
        {"rle thirty", ekRunLength, 2, Repeat(3, 30), {4, 3, 6, 7, 8, 9, 10, 11, 6, 5},
         {0x02, 0x05, 0x9C, 0x8F, 0xA9, 0x6B, 0x05, 0x00}},
        {"rle run table reused", ekRunLength, 2, {1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1}, {4, 1, 6, 6, 2, 7, 6, 5},
         {0x02, 0x04, 0x8C, 0x2D, 0x67, 0x05, 0x00}},
        {"rle clear before a run", ekRunLength, 2, Concat({{2, 3}, Repeat(1, 10)}), {4, 2, 3, 4, 1, 6, 7, 8, 5},
         {}},
        {"rle short run as plain codes", ekRunLength, 2, {2, 3, 1, 1, 1}, {4, 2, 3, 1, 1, 1, 5},
         {0x02, 0x03, 0xD4, 0x12, 0x51, 0x00}},
        {"rle clear after the ninth code", ekRunLength, 2, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
         {4, 0, 1, 2, 3, 0, 1, 2, 3, 0, 4, 1, 2, 3, 5},
         {0x02, 0x07, 0x44, 0x34, 0x10, 0x32, 0x40, 0xD1, 0x0A, 0x00}},
        {"rle ends with a clear code and the end code", ekRunLength, 2, {0, 1, 2, 3, 0, 1, 2, 3, 0},
         {4, 0, 1, 2, 3, 0, 1, 2, 3, 0, 4, 5}, {}},
        {"rle sixteen colours", ekRunLength, 4, Concat({ramp16, {0, 1, 2, 3}}),
         {16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 14, 15, 0, 1, 2, 3, 17},
         {}},
        {"rle 256-colour run", ekRunLength, 8, Repeat(7, 20), {256, 7, 258, 259, 260, 261, 261, 257},
         {0x08, 0x09, 0x00, 0x0F, 0x08, 0x1C, 0x48, 0xB0, 0x60, 0xC1, 0x80, 0x00}},
        {"lzw single pixel", ekLZW, 3, {5}, {8, 5, 9}, {}},
        {"rle single pixel", ekRunLength, 3, {5}, {8, 5, 9}, {}},
    };
    for (const auto& ex : examples) {
        SCOPED_TRACE(ex.name);
        const int codeSize = std::max(2, ex.bits);
        const Bytes got = Encode(ex.kind, ex.pixels, int(ex.pixels.size()), 1, ex.bits);
        EXPECT_EQ(got, ImageData(codeSize, PackLZWCodes(codeSize, ex.codes)));
        if (!ex.bytes.empty()) {
            EXPECT_EQ(got, ex.bytes);
        }
        ExpectDecodesTo(got, ex.pixels, int(ex.pixels.size()), 1, ex.bits);
    }
}

TEST(ImageDataEncoders, FrameWithoutPixelsWritesOnlyTheEndCode) {
    const Bytes expected = {0x02, 0x01, 0x05, 0x00};
    const Bytes some = Repeat(0, 12);
    for (TGIFEncoderKind kind : Kinds) {
        SCOPED_TRACE(KindName(kind));
        EXPECT_EQ(Encode(kind, {}, 3, 4, 2), expected);    // no buffer
        EXPECT_EQ(Encode(kind, some, 0, 4, 2), expected);  // no width
        EXPECT_EQ(Encode(kind, some, 3, 0, 1), expected);  // no height, code size raised to 2
        EXPECT_EQ(Encode(kind, {}, 0, 0, 8), (Bytes{0x08, 0x02, 0x01, 0x01, 0x00}));
    }
}

TEST(ImageDataEncoders, ColorOutsideTheTableFailsAndKeepsWhatWasWritten) {
    // A 16-entry local table: index 16 is one too many.
    Bytes pixels(40);
    for (int i = 0; i < 40; ++i) pixels[i] = uint8_t(i % 16);
    pixels[30] = 16;
    for (TGIFEncoderKind kind : Kinds) {
        SCOPED_TRACE(KindName(kind));
        TMemoryStream stream;
        try {
            WriteImageData(stream, pixels.data(), 40, 1, false, 4, 16, kind);
            FAIL() << "no error";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color not in color table");
        }
        // The code size byte and the partial sub-block stay; no terminator.
        const Bytes& b = stream.Bytes();
        ASSERT_GE(b.size(), 3u);
        EXPECT_EQ(b[0], 4);
        EXPECT_EQ(size_t(b[1]) + 2, b.size());
    }
    // The first pixel is checked too; a limit below the code size's colours is honoured.
    for (TGIFEncoderKind kind : Kinds) {
        TMemoryStream stream;
        Bytes one = {200};
        EXPECT_THROW(WriteImageData(stream, one.data(), 1, 1, false, 8, 200, kind), GIFException);
    }
}

// ---------------------------------------------------------------------------
// The sub-block writer and the stream it stands on

TEST(SubBlockWriter, BlocksAtTheBoundaries) {
    for (int count : {1, 254, 255, 256, 510, 511}) {
        SCOPED_TRACE(count);
        TMemoryStream target;
        Bytes data(count);
        for (int i = 0; i < count; ++i) data[i] = uint8_t(i * 7);
        {
            TGIFWriter writer(target);
            writer.Write(data.data(), 100 < count ? 100 : count);
            for (int i = 100; i < count; ++i) writer.PutByte(data[i]);
            writer.Finish();
        }
        Bytes expected = ImageData(0, data);
        expected.erase(expected.begin());  // no code size byte
        expected.pop_back();               // nor terminator
        EXPECT_EQ(target.Bytes(), expected);
    }
    // Nothing written, nothing out.
    TMemoryStream target;
    {
        TGIFWriter writer(target);
        writer.Finish();
    }
    EXPECT_EQ(target.Size(), 0);
}

TEST(SubBlockWriter, IsWriteOnlyAndSequential) {
    TMemoryStream target;
    TGIFWriter writer(target);
    uint8_t b;
    auto expectInvalid = [](auto&& op) {
        try {
            op();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.ClassName(), "Exception");
            EXPECT_STREQ(e.what(), "Invalid stream operation");
        }
    };
    expectInvalid([&] { writer.Read(&b, 1); });
    expectInvalid([&] { writer.Seek(0, soBeginning); });
    expectInvalid([&] { writer.Position(); });
    expectInvalid([&] { writer.Size(); });
    TMemoryStream other;
    TGIFStream plain(other);
    expectInvalid([&] { plain.Write(&b, 1); });
}

// A stream that takes a fixed number of bytes and then refuses.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(int64_t room) : room_(room) {}
    int64_t Write(const void* buffer, int64_t count) override {
        int64_t n = std::min(count, room_);
        room_ -= n;
        return TMemoryStream::Write(buffer, n);
    }

private:
    int64_t room_;
};

TEST(SubBlockWriter, PartialBlockWrittenWhenAnExceptionPasses) {
    TMemoryStream target;
    try {
        TGIFWriter writer(target);
        const uint8_t data[3] = {1, 2, 3};
        writer.Write(data, 3);
        throw EAbort("stop");
    } catch (const EAbort&) {
    }
    EXPECT_EQ(target.Bytes(), (Bytes{3, 1, 2, 3}));

    // When that write fails too, the first exception still arrives.
    TShortStream full(0);
    try {
        TGIFWriter writer(full);
        writer.PutByte(9);
        throw EAbort("first");
    } catch (const EAbort& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

TEST(ImageDataEncoders, EveryShortWriteRaises) {
    // The code size byte, every sub-block and the terminator: a save that loses any of them
    // never reports success.
    Bytes pixels(600);
    std::mt19937 rng(5);
    for (auto& p : pixels) p = uint8_t(rng() % 8);
    for (TGIFEncoderKind kind : Kinds) {
        const size_t total = Encode(kind, pixels, 600, 1, 3).size();
        ASSERT_GT(total, 260u);  // more than one sub-block
        for (size_t room = 0; room < total; ++room) {
            SCOPED_TRACE(room);
            TShortStream stream{int64_t(room)};
            EXPECT_THROW(WriteImageData(stream, pixels.data(), 600, 1, false, 3, 8, kind), EWriteError);
        }
        TShortStream exact{int64_t(total)};
        EXPECT_NO_THROW(WriteImageData(exact, pixels.data(), 600, 1, false, 3, 8, kind));
    }
}

// ---------------------------------------------------------------------------
// Sub-block boundaries in real image data, interlacing, round trips

TEST(ImageDataEncoders, CodeDataOf255And256BytesMakeNoEmptyBlock) {
    // A row of distinct-ish pixels grows the code data a little with every pixel; look for the
    // lengths that end exactly on and just past a block.
    for (TGIFEncoderKind kind : Kinds) {
        SCOPED_TRACE(KindName(kind));
        bool seen255 = false, seen256 = false;
        for (int n = 150; n < 400 && !(seen255 && seen256); ++n) {
            Bytes pixels(n);
            for (int i = 0; i < n; ++i) pixels[i] = uint8_t((i * 37) % 251);
            Bytes b = Encode(kind, pixels, n, 1, 8);
            TParsed p = Parse(b);
            if (p.data.size() == 255) {
                seen255 = true;
                EXPECT_EQ(p.blocks, std::vector<int>{255});
                EXPECT_EQ(b.size(), 258u);
            } else if (p.data.size() == 256) {
                seen256 = true;
                EXPECT_EQ(p.blocks, (std::vector<int>{255, 1}));
            }
            ExpectDecodesTo(b, pixels, n, 1, 8);
        }
        EXPECT_TRUE(seen255 && seen256);
    }
}

TEST(ImageDataEncoders, InterlacedRowOrders) {
    for (TGIFEncoderKind kind : Kinds) {
        for (int height = 1; height <= 17; ++height) {
            for (int width : {1, 3}) {
                SCOPED_TRACE(std::string(KindName(kind)) + " height " + std::to_string(height) + " width " +
                             std::to_string(width));
                Bytes pixels;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) pixels.push_back(uint8_t(y));
                // Each row holds its own number, so the decoded stream shows the row order.
                ExpectDecodesTo(Encode(kind, pixels, width, height, 5, true), pixels, width, height, 5, true);
            }
        }
    }
    // The order the decoded streams are compared with.
    EXPECT_EQ(InterlacedOrder(4), (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(InterlacedOrder(5), (std::vector<int>{0, 4, 2, 1, 3}));
    EXPECT_EQ(InterlacedOrder(3), (std::vector<int>{0, 2, 1}));
}

// Pictures with runs of every length, plain stretches and repeats, so that both encoders pass
// through many clear codes and every branch of the run coding.
Bytes MixedPicture(int width, int height, int colors, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes pixels(size_t(width) * height);
    size_t i = 0;
    while (i < pixels.size()) {
        const int mode = rng() % 16;
        size_t len;
        if (mode < 6) len = 1 + rng() % 200;          // noise
        else if (mode < 15) len = 2 + rng() % 60;     // runs of every short length
        else len = 100 + rng() % 5000;                // long runs
        const uint8_t v = uint8_t(rng() % colors);
        const bool run = mode >= 6;
        for (size_t k = 0; k < len && i < pixels.size(); ++k, ++i)
            pixels[i] = run ? v : uint8_t(rng() % colors);
    }
    return pixels;
}

TEST(ImageDataEncoders, RoundTripForEveryCodeSize) {
    for (int bits = 1; bits <= 8; ++bits) {
        for (TGIFEncoderKind kind : Kinds) {
            for (bool interlaced : {false, true}) {
                SCOPED_TRACE(std::string(KindName(kind)) + " bits " + std::to_string(bits) +
                             (interlaced ? " interlaced" : ""));
                const int w = 311, h = 1000;
                Bytes pixels = MixedPicture(w, h, 1 << bits, 1000 + bits);
                Bytes b = Encode(kind, pixels, w, h, bits, interlaced);
                TParsed p = Parse(b);
                int clears = 0;
                for (auto& c : TraceCodes(p.codeSize, p.data)) clears += c.code == (1 << p.codeSize);
                EXPECT_GE(clears, 3);
                ExpectDecodesTo(b, pixels, w, h, bits, interlaced);
            }
        }
    }
}

TEST(ImageDataEncoders, RunLengthCodingOfVeryLongRuns) {
    // Runs long enough to use up the code budget inside one run, and table runs repeated past it.
    const std::vector<std::vector<std::pair<int, int>>> pictures = {
        {{3, 9000000}},
        {{1, 5000}, {2, 1}, {1, 8400000}, {2, 3}, {1, 17}},
        {{0, 2}, {1, 50000}, {0, 1}, {1, 4000000}, {0, 1}, {1, 1}, {1, 2}},
    };
    for (int bits : {2, 8}) {
        for (const auto& runs : pictures) {
            Bytes pixels;
            for (auto [v, n] : runs) pixels.insert(pixels.end(), size_t(n), uint8_t(v));
            const int w = 1000, h = int(pixels.size() / w);
            pixels.resize(size_t(w) * h);
            Bytes b = Encode(ekRunLength, pixels, w, h, bits);
            ExpectDecodesTo(b, pixels, w, h, bits);
        }
    }
}

// ---------------------------------------------------------------------------
// LZW specifics

// The textbook GIF LZW: greedy longest match, codes up to 4094, clear when 4095 is reached.
std::vector<int> ReferenceLZW(const Bytes& pixels, int codeSize) {
    const int clear = 1 << codeSize;
    std::map<std::pair<int, int>, int> table;
    std::vector<int> codes{clear};
    int next = clear + 2;
    int prefix = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        auto it = table.find({prefix, pixels[i]});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        codes.push_back(prefix);
        if (next < 4095) {
            table[{prefix, pixels[i]}] = next++;
        } else {
            codes.push_back(clear);
            table.clear();
            next = clear + 2;
        }
        prefix = pixels[i];
    }
    codes.push_back(prefix);
    codes.push_back(clear + 1);
    return codes;
}

TEST(LZWEncoder, MatchesTheTextbookCoderByteForByte) {
    for (int bits : {2, 5, 8}) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(bits * 10 + seed);
            const int w = 400, h = 300;
            Bytes pixels = MixedPicture(w, h, 1 << bits, seed);
            const int codeSize = std::max(2, bits);
            EXPECT_EQ(Encode(ekLZW, pixels, w, h, bits),
                      ImageData(codeSize, PackLZWCodes(codeSize, ReferenceLZW(pixels, codeSize))));
        }
    }
}

TEST(LZWEncoder, FailureKeepsEveryCompleteByteEncodedBeforeIt) {
    // The codes sent before the bad pixel is read are those of the textbook coder on the pixels
    // before it, less its last prefix and end code; every complete byte of them is written.
    std::mt19937 rng(3);
    Bytes pixels(5000);
    for (auto& p : pixels) p = uint8_t(rng() % 16);
    for (size_t bad : {1u, 2u, 700u, 4321u}) {
        SCOPED_TRACE(bad);
        Bytes before(pixels.begin(), pixels.begin() + bad);
        std::vector<int> codes = ReferenceLZW(before, 4);
        codes.resize(codes.size() - 2);
        int bits = 0;
        for (int w : LZWCodeWidths(4, codes)) bits += w;
        const Bytes whole = Parse(Encode(ekLZW, pixels, 5000, 1, 4)).data;
        const Bytes expectedData(whole.begin(), whole.begin() + bits / 8);

        Bytes broken = pixels;
        broken[bad] = 16;
        TMemoryStream stream;
        EXPECT_THROW(WriteImageData(stream, broken.data(), 5000, 1, false, 4, 16, ekLZW), GIFException);
        TParsed p = Parse(stream.Bytes());
        EXPECT_FALSE(p.terminated);
        EXPECT_EQ(p.data, expectedData);
    }
}

TEST(LZWEncoder, ClearsWhenTheNextFreeCodeReaches4095) {
    std::mt19937 rng(9);
    Bytes pixels(200000);
    for (auto& p : pixels) p = uint8_t(rng() % 16);
    Bytes b = Encode(ekLZW, pixels, 500, 400, 4);
    TParsed p = Parse(b);
    auto codes = TraceCodes(p.codeSize, p.data);
    int clears = 0;
    for (size_t i = 1; i < codes.size(); ++i) {
        if (codes[i].code != 16) continue;
        ++clears;
        EXPECT_EQ(codes[i].nextFree, 4095);
        EXPECT_EQ(codes[i].width, 12);
        ASSERT_LT(i + 1, codes.size());
        EXPECT_EQ(codes[i + 1].width, 5);
    }
    EXPECT_GE(clears, 3);
}

TEST(LZWHashTable, EverySearchEndsWhenKeysShareOneProbeCycle) {
    // Doubling modulo 8009 splits the slots into two cycles of 4004; keys whose home slots all lie
    // in one of them fill it long before the table is half full. Store as many keys as the coder
    // ever does (4089, codes 6 to 4094) and find each, plus keys that are not there.
    std::vector<bool> inCycle(THashTable::SlotCount, false);
    for (int s = 1; !inCycle[s]; s = 2 * s % THashTable::SlotCount) inCycle[s] = true;
    std::vector<uint32_t> keys, absent;
    for (uint32_t key = 0; key < (1u << 20) && absent.size() < 50; ++key) {
        if (!inCycle[THashTable::EncoderHash(key)]) continue;
        (keys.size() < 4089 ? keys : absent).push_back(key);
    }
    ASSERT_EQ(keys.size(), 4089u);
    THashTable table;
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(table.FindCode(keys[i]), -1);
        table.StoreCode(keys[i], int(6 + i));
    }
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(table.FindCode(keys[i]), int(6 + i));
    for (uint32_t key : absent) EXPECT_EQ(table.FindCode(key), -1);
    table.ClearTable();
    EXPECT_EQ(table.FindCode(keys[0]), -1);

    // Every key whose home is one slot, then the table filled up around them.
    for (int home : {0, 77, THashTable::SlotCount - 1}) {
        SCOPED_TRACE(home);
        table.ClearTable();
        std::vector<uint32_t> same;
        for (uint32_t key = 0; key < (4095u << 8); ++key)
            if (THashTable::EncoderHash(key) == home) same.push_back(key);
        ASSERT_GE(same.size(), 100u);
        int code = 6;
        for (uint32_t key : same) table.StoreCode(key, code++);
        for (uint32_t key = 0; code <= 4094; key = (key + 7919) % (4095u << 8))
            if (table.FindCode(key) < 0) table.StoreCode(key, code++);
        code = 6;
        for (uint32_t key : same) ASSERT_EQ(table.FindCode(key), code++);
    }
}

// ---------------------------------------------------------------------------
// Run-length coder arithmetic

TEST(RLEEncoder, TriangleCostAndIntegerRoot) {
    for (int64_t x : {0LL, 1LL, 2LL, 3LL, 4LL, 15LL, 16LL, 17LL, 99980001LL, 4294836225LL, 9000000000000LL}) {
        int64_t r = TRLEEncoder::IntSqrt(x);
        EXPECT_LE(r * r, x) << x;
        EXPECT_GT((r + 1) * (r + 1), x) << x;
    }
    // k(k+1)/2 >= count, smallest k; every full budget costs the budget.
    struct {
        int64_t count, budget, cost;
    } cases[] = {{1, 4089, 1},  {2, 4089, 2},  {3, 4089, 2},          {4, 4089, 3},
                 {10, 4089, 4}, {11, 4089, 5}, {4095, 4089, 90}, {4096, 4089, 91}, {5000, 4089, 100}, {4089LL * 4090 / 2, 4089, 4089},
                 {4089LL * 4090 / 2 + 1, 4089, 4090},
                 // a whole 65535 x 65535 frame of one colour: past 32 bits
                 {4294836225LL, 3837, 2239015}};
    for (auto& c : cases) EXPECT_EQ(TRLEEncoder::TriangleCost(c.count, c.budget), c.cost) << c.count;
}

// ---------------------------------------------------------------------------
// Frames past 2^31 pixels

// Pixels a code stands for, from a trace (no string table needed: lengths suffice).
int64_t DecodedPixelCount(int codeSize, const Bytes& data) {
    const int clear = 1 << codeSize;
    std::vector<int64_t> length(4096, 1);
    int64_t total = 0;
    int prev = -1;
    for (auto& c : TraceCodes(codeSize, data)) {
        if (c.code == clear) {
            prev = -1;
            continue;
        }
        if (c.code == clear + 1) break;
        int64_t len = c.code == c.nextFree ? length[prev] + 1 : length[c.code];
        if (prev >= 0 && c.nextFree < 4096) length[c.nextFree] = length[prev] + 1;
        total += len;
        prev = c.code;
    }
    return total;
}

TEST(RLEEncoder, FramePast32BitPixelCountIsWrittenWhole) {
    // 65535 x 32769 pixels of one colour (2^31 + 32767): zero pages, so nothing is committed.
    const int w = 65535, h = 32769;
    const size_t size = size_t(w) * h;
    void* mem = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) GTEST_SKIP() << "cannot map " << size << " bytes";
    TMemoryStream stream;
    WriteImageData(stream, static_cast<const uint8_t*>(mem), w, h, false, 8, 256, ekRunLength);
    munmap(mem, size);
    ExpectWellFormed(stream.Bytes());
    TParsed p = Parse(stream.Bytes());
    EXPECT_EQ(DecodedPixelCount(p.codeSize, p.data), int64_t(size));
}

}  // namespace
}  // namespace glim
