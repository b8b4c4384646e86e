// Whole-stream inflation must never give bytes that the step-by-step reader would not give:
// wherever it says yes, the zlib reader gives the same bytes without an error, so falling back
// to that reader on every no keeps the results and the failures of damaged data as they were.
#include "png/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "png/zstreams.h"
#include "png_fixtures.h"

namespace glim {
namespace {

using Bytes = std::vector<uint8_t>;

// Rows of a small picture, filtered and unfiltered looking, in a fixed pseudo-random way.
Bytes Rows(size_t n) {
    Bytes v(n);
    std::mt19937 rng(7);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 97 < 60 ? (i / 5) & 0xF0 : rng());
    return v;
}

// What the step-by-step reader makes of the first n bytes, read in rows of 97 bytes as the
// decoder reads them; false when it fails or runs short.
bool ReadByZlib(const Bytes& z, size_t n, Bytes& out) {
    TMemoryStream source = fixtures::StreamOf(z);
    TZDecompressionStream reader(source);
    out.assign(n, 0);
    try {
        for (size_t at = 0; at < n; at += 97) {
            const int64_t piece = int64_t(std::min<size_t>(97, n - at));
            if (reader.Read(out.data() + at, piece) != piece) return false;
        }
        return true;
    } catch (const EZDecompressionError&) {
        return false;
    }
}

// The same deflate data under a header that declares a window of 2^(8 + Info) bytes.
Bytes WithWindow(const Bytes& z, int Info) {
    Bytes out = z;
    out[0] = uint8_t(Info << 4 | 8);
    out[1] = 0;
    out[1] = uint8_t((31 - (out[0] * 256 + out[1]) % 31) % 31);
    return out;
}

TEST(InflateWhole, SaysYesOnlyToWholeSoundStreamsOfTheExactSize) {
    Bytes raw = Rows(3000);
    raw.insert(raw.end(), raw.begin(), raw.end());  // repeats 3000 bytes back
    const Bytes z = fixtures::Zlib(raw);
    Bytes out(raw.size());
    ASSERT_TRUE(InflateWhole(z.data(), z.size(), out.data(), out.size()));
    EXPECT_EQ(out, raw);

    Bytes withTail = z;
    withTail.insert(withTail.end(), {1, 2, 3});  // what follows the stream is not looked at
    EXPECT_TRUE(InflateWhole(withTail.data(), withTail.size(), out.data(), out.size()));

    struct Case {
        const char* what;
        Bytes stream;
        size_t size;
    };
    Bytes badCheck = z;
    badCheck.back() ^= 1;
    const Case refused[] = {
        {"ends early", Bytes(z.begin(), z.end() - 10), raw.size()},
        {"checksum wrong", badCheck, raw.size()},
        {"holds more than the rows", z, raw.size() - 1},
        {"holds fewer than the rows", z, raw.size() + 1},
        {"empty", Bytes{}, raw.size()},
    };
    // A header that declares a 256-byte window over matches 3000 bytes back: zlib, reading
    // row by row, keeps its full window all the same, and both give the bytes.
    const Bytes small = WithWindow(z, 0);
    Bytes stepped;
    EXPECT_TRUE(ReadByZlib(small, raw.size(), stepped));
    EXPECT_TRUE(InflateWhole(small.data(), small.size(), out.data(), out.size()));
    EXPECT_EQ(out, stepped);
    for (const Case& c : refused) {
        Bytes dest(c.size);
        EXPECT_FALSE(InflateWhole(c.stream.data(), c.stream.size(), dest.data(), dest.size())) << c.what;
    }
}

TEST(InflateWhole, NeverDisagreesWithTheStepByStepReaderOnDamagedStreams) {
    const Bytes raw = Rows(3000);
    std::mt19937 rng(11);
    int yes = 0;
    for (int level : {0, 1, 6, 9}) {
        const Bytes z = fixtures::Zlib(raw, level);
        for (int round = 0; round < 400; ++round) {
            Bytes damaged = z;
            // One to three flipped bits, a cut, or both.
            const int flips = int(rng() % 4);
            for (int f = 0; f < flips; ++f) damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
            if (rng() % 3 == 0) damaged.resize(rng() % damaged.size());
            Bytes whole(raw.size());
            if (!InflateWhole(damaged.data(), damaged.size(), whole.data(), whole.size())) continue;
            ++yes;
            Bytes stepped;
            ASSERT_TRUE(ReadByZlib(damaged, raw.size(), stepped)) << "level " << level << " round " << round;
            EXPECT_EQ(whole, stepped) << "level " << level << " round " << round;
        }
    }
    EXPECT_GT(yes, 0);  // the undamaged rounds at least
}

}  // namespace
}  // namespace glim
