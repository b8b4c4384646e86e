/*
 * Exercises the zlib compression and decompression streams against zlib itself and against each
 * other. Test data is generated by a deterministic function, compressed into a memory stream, then
 * read back through a decompression stream laid over those bytes. Compressed output is usable only
 * once the compressor has been finished, so one helper does both steps for nearly every test. The
 * remaining tests pin down the edges: short reads at the end or on cut data, errors carrying
 * zlib's text, and which seeks are allowed.
 */
#include "png/zstreams.h"

#include "png_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace glim {
namespace {

using fixtures::MessageOf;
using fixtures::StreamOf;

// The generator starts from the same seed on every call, so a shorter sample is a prefix of a
// longer one and failures repeat exactly.
std::vector<uint8_t> Sample(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t s = 1;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        // The base value changes every 7 bytes and the top three bits of s disturb it by 0 to 7.
        // For i = 0, s is 1103527590, its top bits give 2, and the byte is 2.
        v[i] = static_cast<uint8_t>((i / 7) ^ (s >> 29));  // compressible, not trivially so
    }
    return v;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data) {
    TMemoryStream out;
    TZCompressionStream z(out);
    z.Write(data.data(), static_cast<int64_t>(data.size()));
    // Finish has to come before the bytes are taken: deflate holds back pending output and the
    // checksum trailer until then.
    z.Finish();
    return out.Bytes();
}

TEST(ZCompressionStream, WritesWhatZlibWritesAtTheDefaultLevel) {
    const auto data = Sample(200000);
    std::vector<uint8_t> expected(compressBound(static_cast<uLong>(data.size())));
    // len goes in as the buffer's capacity and comes back as the compressed length, hence the
    // resize before comparing.
    uLongf len = static_cast<uLongf>(expected.size());
    ASSERT_EQ(compress2(expected.data(), &len, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION), Z_OK);
    expected.resize(len);
    EXPECT_EQ(Compress(data), expected);
}

TEST(ZCompressionStream, EmptyInputStillMakesACompleteStream) {
    const auto z = Compress({});
    std::vector<uint8_t> out(16);
    uLongf len = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &len, z.data(), static_cast<uLong>(z.size())), Z_OK);
    EXPECT_EQ(len, 0u);
}

TEST(ZCompressionStream, RefusesReadsAndSeeksButTellsItsPosition) {
    TMemoryStream out;
    TZCompressionStream z(out);
    uint8_t b[3] = {1, 2, 3};
    z.Write(b, 3);
    EXPECT_EQ(z.Position(), 3);
    EXPECT_EQ(MessageOf<EZCompressionError>([&] { z.Read(b, 1); }), SInvalidZStreamOperation);
    EXPECT_EQ(MessageOf<EZCompressionError>([&] { z.Seek(0, soBeginning); }), SInvalidZStreamOperation);
    // Never finished: the destructor only releases.
}

TEST(ZDecompressionStream, ReadsBackInPiecesOfAnySize) {
    const auto data = Sample(300001);  // several 64 KB source blocks
    TMemoryStream src = StreamOf(Compress(data));
    TZDecompressionStream z(src);
    std::vector<uint8_t> back;
    std::vector<uint8_t> buf(70000);
    // These pieces take 139646 of the 300001 bytes. The loop below gets the other 160355 as 16
    // full reads of 9999 and a last one of 371, whose shortness ends it.
    for (int64_t piece : {1, 13, 4096, 65536, 70000}) {
        int64_t got = z.Read(buf.data(), piece);
        ASSERT_EQ(got, piece);
        back.insert(back.end(), buf.begin(), buf.begin() + got);
    }
    for (;;) {
        int64_t got = z.Read(buf.data(), 9999);
        back.insert(back.end(), buf.begin(), buf.begin() + got);
        if (got < 9999) break;
    }
    EXPECT_TRUE(z.StreamEnded());
    EXPECT_EQ(back, data);
    EXPECT_EQ(z.Read(buf.data(), 10), 0);
}

// A source that is not held in memory and hands out a few bytes a read.
class TrickleStream : public TStream {
public:
    explicit TrickleStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override {
        // At most 7 bytes a call, so the reader must refill many times. After a seek past the end
        // the remainder is negative, which the next line turns into a 0 for end of data.
        const int64_t n = std::min<int64_t>({count, 7, int64_t(bytes_.size()) - pos_});
        if (n <= 0) return 0;
        std::memcpy(buffer, bytes_.data() + pos_, size_t(n));
        pos_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        pos_ = (origin == soBeginning ? 0 : origin == soCurrent ? pos_ : int64_t(bytes_.size())) + offset;
        return pos_;
    }

private:
    std::vector<uint8_t> bytes_;
    int64_t pos_ = 0;
};

TEST(ZDecompressionStream, PullsFromStreamsOfAnyKind) {
    const auto data = Sample(100000);
    TrickleStream src(Compress(data));
    TZDecompressionStream z(src);
    // One byte more than the data holds, so the read has to run into the end and report 100000
    // rather than merely fill the buffer.
    std::vector<uint8_t> back(100001);
    EXPECT_EQ(z.Read(back.data(), 100001), 100000);
    back.resize(100000);
    EXPECT_EQ(back, data);
    // Going back to 0 after the end has been reached must rewind the source and start inflating
    // afresh.
    z.SetPosition(0);
    EXPECT_EQ(z.Read(back.data(), 5000), 5000);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 5000, data.begin()));
}

TEST(ZDecompressionStream, StopsAtTheEndOfTheZlibStreamAndIgnoresWhatFollows) {
    auto bytes = Compress(Sample(100));
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    TMemoryStream src = StreamOf(bytes);
    TZDecompressionStream z(src);
    std::vector<uint8_t> buf(500);
    EXPECT_EQ(z.Read(buf.data(), 500), 100);
    EXPECT_TRUE(z.StreamEnded());
}

TEST(ZDecompressionStream, TruncatedDataGivesAShortReadNotAnError) {
    auto bytes = Compress(Sample(50000));
    bytes.resize(bytes.size() / 2);
    TMemoryStream src = StreamOf(bytes);
    TZDecompressionStream z(src);
    std::vector<uint8_t> buf(50000);
    const int64_t got = z.Read(buf.data(), 50000);
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 50000);
    EXPECT_FALSE(z.StreamEnded());
    // Asking again after the cut must keep returning 0, neither failing nor waiting for more
    // input.
    EXPECT_EQ(z.Read(buf.data(), 10), 0);
}

TEST(ZDecompressionStream, FailuresCarryZlibsText) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // A stream compressed against a preset dictionary must not be mistaken for data or loop.
    std::vector<uint8_t> withDict(64);
    {
        z_stream d{};
        deflateInit(&d, 6);
        const Bytef dict[] = "dictionary";
        deflateSetDictionary(&d, dict, 10);
        Bytef in[] = "dictionary dictionary";
        d.next_in = in;
        // 21 counts the text without its terminating zero; what is left of avail_out afterwards
        // gives the length to keep.
        d.avail_in = 21;
        d.next_out = withDict.data();
        d.avail_out = 64;
        deflate(&d, Z_FINISH);
        withDict.resize(64 - d.avail_out);
        deflateEnd(&d);
    }
    auto badBlock = Compress(Sample(1000));
    // Bytes 0 and 1 are the zlib header, so byte 2 holds the first block's type bits. Flipping
    // them leaves the header valid and makes the failure come from the block data.
    badBlock[2] ^= 0xFF;
    const Case cases[] = {
        {"bad header", {0x12, 0x34, 0x56}, "incorrect header check"},
        {"preset dictionary", withDict, "need dictionary"},
        {"bad block", badBlock, nullptr},
    };
    for (const auto& c : cases) {
        TMemoryStream src = StreamOf(c.bytes);
        TZDecompressionStream z(src);
        uint8_t buf[2000];
        const std::string msg = MessageOf<EZDecompressionError>([&] { z.Read(buf, sizeof buf); });
        if (c.text) {
            EXPECT_EQ(msg, c.text) << c.what;
        } else {
            EXPECT_NE(msg, "(no exception)") << c.what;
        }
    }
}

TEST(ZDecompressionStream, SeekToStartRestartsFromTheSourcesFirstByte) {
    const auto data = Sample(1000);
    TMemoryStream src = StreamOf(Compress(data));
    TZDecompressionStream z(src);
    uint8_t buf[1000];
    ASSERT_EQ(z.Read(buf, 500), 500);
    // Moving the source behind the reader's back shows that the restart repositions it; inflating
    // from byte 7 would not find a zlib header.
    src.SetPosition(7);  // wherever the source stands
    EXPECT_EQ(z.Seek(0, soBeginning), 0);
    ASSERT_EQ(z.Read(buf, 1000), 1000);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 1000), data);
}

TEST(ZDecompressionStream, SeeksForwardByReadingAndRefusesTheRest) {
    const auto data = Sample(1000);
    TMemoryStream src = StreamOf(Compress(data));
    TZDecompressionStream z(src);
    // The 300 skipped bytes are inflated and dropped, so the next byte read is data[300] and the
    // position becomes 301. That makes the later seek to 10 a backward one, which is refused.
    EXPECT_EQ(z.Seek(300, soCurrent), 300);
    EXPECT_EQ(z.Position(), 300);
    uint8_t b = 0;
    ASSERT_EQ(z.Read(&b, 1), 1);
    EXPECT_EQ(b, data[300]);
    EXPECT_EQ(MessageOf<EZDecompressionError>([&] { z.Seek(10, soBeginning); }), SInvalidZStreamOperation);
    EXPECT_EQ(MessageOf<EZDecompressionError>([&] { z.Seek(0, soEnd); }), SInvalidZStreamOperation);
    EXPECT_EQ(MessageOf<EZDecompressionError>([&] { z.Write(&b, 1); }), SInvalidZStreamOperation);
}

}  // namespace
}  // namespace glim
