// Support routines, the header and the block sequence.
#include "gif/gif_items.h"

#include <gtest/gtest.h>

#include "gif_builder.h"

namespace glim {
namespace {

// Works upwards from the arithmetic and text helpers, called directly, to whole files loaded
// through TWatchedImage, and ends with the list that holds the frames. The header and block tests
// vary a small file and look at the frames that came in, the warnings recorded or the exact
// message of the exception. Saved bytes are checked at fixed offsets, which rest on the 13-byte
// header layout.
TEST(GIFSupport, BitsForColorCount) {
    // The answer is the smallest n with 2^n at or above the count, except that one colour still
    // takes 1 bit. 17 needs 5 bits because 4 bits end at 16, and 257 gives 9: there is no cap at
    // 8.
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {256, 8}, {257, 9}};
    for (auto& c : cases) EXPECT_EQ(BitsForColorCount(c[0]), c[1]) << c[0];
}

TEST(GIFSupport, AlignedRowBytes) {
    // Rows are rounded up to whole alignment units and given in bytes: 3 x 8 = 24 bits become 32,
    // or 4 bytes; 10 x 24 = 240 bits become 256, or 32 bytes.
    EXPECT_EQ(AlignedRowBytes(3, 8, 32), 4);
    EXPECT_EQ(AlignedRowBytes(10, 24, 32), 32);
    EXPECT_EQ(AlignedRowBytes(5, 1, 16), 2);
    EXPECT_EQ(AlignedRowBytes(17, 1, 32), 4);
}

TEST(GIFSupport, TextBlocksSplitAndJoin) {
    TStringList lines;
    lines.Add("");
    lines.Add("abc");
    TMemoryStream out;
    // The empty line gets no sub-block, since its length byte 0 would read as the terminator.
    WriteTextBlocks(out, lines);
    EXPECT_EQ(out.Bytes(), (Bytes{3, 'a', 'b', 'c', 0}));

    TStringList longLine;
    longLine.Add(std::string(600, 'x'));
    TMemoryStream out2;
    WriteTextBlocks(out2, longLine);
    const Bytes& b = out2.Bytes();
    // 600 characters split as 255 + 255 + 90, with length bytes at 0, 256 and 512 and the
    // terminator at the end, four bytes more than the text.
    ASSERT_EQ(b.size(), 600u + 4);
    EXPECT_EQ(b[0], 255);
    EXPECT_EQ(b[256], 255);
    EXPECT_EQ(b[512], 90);
    EXPECT_EQ(b.back(), 0);

    // A sub-block is cut at its first 0 byte; the end of the data ends the lines quietly.
    TMemoryStream in = StreamOf(Bytes{5, 'a', 'b', 0, 'c', 'd', 2, 'e', 'f'});
    TStringList read;
    read.Add("old");
    ReadTextBlocks(in, read);
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read[0], "ab");
    EXPECT_EQ(read[1], "ef");

    TMemoryStream cut = StreamOf(Bytes{5, 'a'});
    EXPECT_THROW(ReadTextBlocks(cut, read), GIFException);
}

Bytes OneFrameFile(const Bytes& Before = {}) {
    Bytes b = Before;
    b << GifHeader(2, 1) << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({1, 3})) << Bytes{0x3B};
    return b;
}

TEST(GIFHeader, SignatureAnyCaseAndFourBytesIn) {
    for (const char* sig : {"GIF89a", "gif89a", "GiF87a", "GIFxyz"}) {
        Bytes b = OneFrameFile();
        std::copy(sig, sig + 6, b.begin());
        TWatchedImage w;
        EXPECT_NO_THROW(w.Load(b)) << sig;
        EXPECT_EQ(w.Image.Width(), 2);
    }
    TWatchedImage four;
    four.Load(OneFrameFile({1, 2, 3, 4}));
    EXPECT_EQ(four.Image.Frames()->Count(), 1);

    TWatchedImage five;
    try {
        five.Load(OneFrameFile({1, 2, 3, 4, 5}));
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Invalid GIF signature");
    }
}

TEST(GIFHeader, ShortStreamsArePrematureEnds) {
    // Nine bytes without a signature count as too short, not as a wrong signature. The last case
    // is cut below to 780 of its 6 + 7 + 768 = 781 bytes.
    const Bytes cases[] = {{'G', 'I', 'F'}, {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'},
                           {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, GifHeader(1, 1, 256)};
    for (const Bytes& c : cases) {
        Bytes b = c;
        if (b.size() > 100) b.resize(b.size() - 1);  // global table one byte short
        TWatchedImage w;
        try {
            w.Load(b);
            FAIL() << b.size();
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), "Premature end of data");
        }
    }
}

TEST(GIFHeader, GlobalTableSizes) {
    for (int bits : {0, 7}) {
        Bytes b{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, uint8_t(0x80 | bits), 0, 0};
        b.resize(b.size() + 3 * (2 << bits), 9);
        b << Bytes{0x3B};
        TWatchedImage w;
        w.Load(b);
        EXPECT_EQ(w.Image.GlobalColorMap()->ColorCount(), 2 << bits);
        EXPECT_FALSE(w.Image.GlobalColorMap()->Sorted());
    }
}

TEST(GIFHeader, PackedFieldsAreRecomputed) {
    // Global table of 3 colours, one frame with a local table of 200: 0xF1.
    TGIFImage image;
    for (int i = 0; i < 3; ++i) image.GlobalColorMap()->AddColor(RGB(i, i, i));
    auto* frame = new TGIFSubImage(&image);
    image.Frames()->Add(frame);
    frame->SetFrameBounds(0, 0, 1, 1);
    for (int i = 0; i < 200; ++i) frame->LocalColorMap()->AddColor(RGB(i, 0, 0));
    TMemoryStream s;
    image.SaveToStream(s);
    // In bits this is 1 111 0 001: a global table is there, the 200 local colours need 8 bits,
    // stored as 7, nothing is sorted, and 3 colours take a table of 2 << 1 = 4.
    EXPECT_EQ(s.Bytes()[10], 0xF1);
    // Without a global table: bit 7 clear and no table, whatever the local ones.
    image.GlobalColorMap()->ClearColors();
    TMemoryStream s2;
    image.SaveToStream(s2);
    EXPECT_EQ(s2.Bytes()[10] & 0x80, 0);
    EXPECT_EQ(s2.Bytes()[13], 0x2C);
}

TEST(GIFBlocks, ZeroBytesSkippedAndTrailerOptional) {
    Bytes b = GifHeader(2, 1);
    b << Bytes{0, 0} << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({1, 2})) << Bytes{0, 0}
      << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({3, 0}));
    TWatchedImage w;
    w.Load(b);
    EXPECT_EQ(w.Image.Frames()->Count(), 2);
    EXPECT_TRUE(w.Warnings.empty());
    EXPECT_EQ(w.Frame(1)->PixelAt(0, 0), 3);
}

TEST(GIFBlocks, UnknownBlockEndsTheSequence) {
    Bytes b = GifHeader(2, 1);
    b << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({1, 2})) << Bytes{0xFF}
      << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({3, 0})) << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    EXPECT_EQ(w.Image.Frames()->Count(), 1);
    // The byte 0xFF is neither a known block nor the trailer, so it gives both warnings, in this
    // order, and the frame behind it is not read.
    EXPECT_EQ(w.Warnings, (std::vector<std::string>{"Unknown GIF block type", "Invalid Image trailer"}));
}

TEST(GIFList, IndexErrorsAndRemove) {
    TGIFImage image;
    EXPECT_THROW(image.Frames()->GetItem(0), EListError);
    auto* a = new TGIFSubImage(&image);
    auto* b = new TGIFSubImage(&image);
    image.Frames()->Add(a);
    image.Frames()->Add(b);
    // Remove returns the index the frame had, or -1 for one not in the list, and does not delete
    // it, which is why the test does.
    EXPECT_EQ(image.Frames()->Remove(a), 0);
    EXPECT_EQ(image.Frames()->Remove(a), -1);
    delete a;  // no longer listed: it leaves nothing behind
    EXPECT_EQ(image.Frames()->Count(), 1);
    delete b;  // leaves the list itself
    EXPECT_EQ(image.Frames()->Count(), 0);
}

}  // namespace
}  // namespace glim
