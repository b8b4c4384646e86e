// The LZW decoder on its own: bytes in, indices out.
#include "gif/lzw_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "lzw_codes.h"

namespace glim {
namespace {

std::vector<uint8_t> DecodeAll(int codeSize, const std::vector<uint8_t>& data, size_t count,
                               TLZWStatus* status = nullptr) {
    TLZWDecoder dec(codeSize, data.data(), data.size());
    std::vector<uint8_t> out(count, 0xEE);
    out.resize(dec.Read(out.data(), count));
    if (status) *status = dec.Status();
    return out;
}

// The well-known 10 x 10 sample picture of three colours, minimum code size 2.
TEST(LZWDecoder, DecodesTheClassicSample) {
    const std::vector<uint8_t> data = {0x8C, 0x2D, 0x99, 0x87, 0x2A, 0x1C, 0xDC, 0x33, 0xA0, 0x02, 0x75,
                                       0xEC, 0x95, 0xFA, 0xA8, 0xDE, 0x60, 0x8C, 0x04, 0x91, 0x4C, 0x01};
    const char* rows[10] = {"1111122222", "1111122222", "1111122222", "1110000222", "1110000222",
                            "2220000111", "2220000111", "2222211111", "2222211111", "2222211111"};
    TLZWStatus status;
    auto out = DecodeAll(2, data, 100, &status);
    ASSERT_EQ(out.size(), 100u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(out[y * 10 + x], rows[y][x] - '0') << x << "," << y;
    // The end code follows the last pixel.
    uint8_t extra;
    TLZWDecoder dec(2, data.data(), data.size());
    std::vector<uint8_t> all(100);
    ASSERT_EQ(dec.Read(all.data(), 100), 100u);
    EXPECT_EQ(dec.Read(&extra, 1), 0u);
    EXPECT_EQ(dec.Status(), TLZWStatus::EndCode);
}

TEST(LZWDecoder, ResumesInsideAString) {
    // 2-bit data: clear, 0, 0 -> entry 6 = "00", 6 -> "000"...
    auto data = PackLZWCodes(2, {4, 1, 6, 6, 5});
    TLZWDecoder dec(2, data.data(), data.size());
    std::vector<uint8_t> out;
    uint8_t one;
    while (dec.Read(&one, 1) == 1) out.push_back(one);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 1, 1, 1}));  // 1, "11", "11"
    EXPECT_EQ(dec.Status(), TLZWStatus::EndCode);
}

TEST(LZWDecoder, CodeEqualToNextFreeEntry) {
    // 1, then 6 (not yet in the table): "1" + first index of "1" = "11"; then 7 = "11"+"1".
    auto data = PackLZWCodes(2, {4, 1, 6, 7, 5});
    EXPECT_EQ(DecodeAll(2, data, 100), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));
}

TEST(LZWDecoder, CodeWidthGrowsAndClearResetsIt) {
    // Code size 2: 3-bit codes until entry 8 is made, then 4-bit codes; a clear goes back to 3.
    std::vector<int> codes = {4, 0, 1, 2, 3, 0, 1, 4, 3, 2, 5};
    auto data = PackLZWCodes(2, codes);
    EXPECT_EQ(DecodeAll(2, data, 100), (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 3, 2}));
    EXPECT_EQ(LZWCodeWidths(2, codes), (std::vector<int>{3, 3, 3, 3, 4, 4, 4, 4, 3, 3, 3}));
}

TEST(LZWDecoder, CodeSizesOneAndAboveEight) {
    // Code size 1 starts with 2-bit codes (clear 2, end 3).
    auto one = PackLZWCodes(1, {2, 1, 0, 1, 3});
    EXPECT_EQ(DecodeAll(1, one, 10), (std::vector<uint8_t>{1, 0, 1}));
    // Code sizes 9 to 11 have clear codes 512 to 2048; a root code stands for its low 8 bits,
    // and so do entries made of root codes.
    struct TCase {
        int CodeSize;
        std::vector<int> Codes;
        std::vector<uint8_t> Indices;
    };
    const TCase cases[] = {
        {9, {512, 200, 300, 514, 513}, {200, 44, 200, 44}},
        {10, {1024, 5, 1023, 1026, 1027, 1025}, {5, 255, 5, 255, 255, 5}},
        // 12-bit codes from the start: only 2046 entries fit before the table is full.
        {11, {2048, 7, 2047, 2050, 2049}, {7, 255, 7, 255}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.CodeSize);
        EXPECT_EQ(DecodeAll(c.CodeSize, PackLZWCodes(c.CodeSize, c.Codes), 100), c.Indices);
    }
    // Code size 11 fills the table after 2046 entries and then keeps 12-bit codes.
    std::vector<int> codes = {2048};
    for (int i = 0; i < 2046 + 1; ++i) codes.push_back(i & 0x7FF);
    for (int i = 0; i < 5; ++i) codes.push_back(4095);
    codes.push_back(2049);
    auto full = DecodeAll(11, PackLZWCodes(11, codes), 100000);
    ASSERT_EQ(full.size(), 2047u + 5 * 2);
    for (size_t i = 2047; i < full.size(); i += 2) {
        // Entry 4095 is the string of root 2045 followed by the first index of root 2046.
        EXPECT_EQ(full[i], 2045 & 0xFF);
        EXPECT_EQ(full[i + 1], 2046 & 0xFF);
    }
    // Larger code sizes cannot start within 12-bit codes and decode as 8 (clear code 256).
    auto big = PackLZWCodes(8, {256, 200, 17, 257});
    EXPECT_EQ(DecodeAll(12, big, 10), (std::vector<uint8_t>{200, 17}));
}

TEST(LZWDecoder, FullTableKeepsTwelveBitCodesWithoutNewEntries) {
    // Fill the table up to 4095 with code size 8, then keep sending codes of 12 bits.
    std::vector<int> codes = {256};
    for (int i = 0; i < 4096 - 258 + 1; ++i) codes.push_back(i & 0xFF);
    for (int i = 0; i < 10; ++i) codes.push_back(0x41);
    codes.push_back(257);
    auto data = PackLZWCodes(8, codes);
    auto out = DecodeAll(8, data, 10000);
    ASSERT_EQ(out.size(), codes.size() - 2);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[out.size() - 1 - i], 0x41);
}

TEST(LZWDecoder, EndCodeRightAfterClearIsNoPixel) {
    TLZWStatus status;
    auto data = PackLZWCodes(2, {4, 5});
    EXPECT_TRUE(DecodeAll(2, data, 10, &status).empty());
    EXPECT_EQ(status, TLZWStatus::EndCode);
}

TEST(LZWDecoder, DataThatRunsOutStopsWithoutInventingBits) {
    TLZWStatus status;
    auto data = PackLZWCodes(2, {4, 1});
    // 6 bits in one byte: the two trailing bits are no code.
    auto out = DecodeAll(2, data, 10, &status);
    EXPECT_EQ(out, (std::vector<uint8_t>{1}));
    EXPECT_EQ(status, TLZWStatus::OutOfData);
    EXPECT_TRUE(DecodeAll(2, {}, 10, &status).empty());
    EXPECT_EQ(status, TLZWStatus::OutOfData);
}

TEST(LZWDecoder, PrefixCyclesAreCaughtWithinTheTable) {
    // Clear, 0 (first), then 7 while the next free entry is 6: entry 6 := (0, 0); previous is 7.
    // Then 0: entry 7 := (7, 0) -> a cycle of length one; asking for 7 walks it.
    {
        auto data = PackLZWCodes(2, {4, 0, 7, 0, 7, 5});
        TLZWStatus status;
        DecodeAll(2, data, 100, &status);
        EXPECT_EQ(status, TLZWStatus::CircularEntry);
    }
    // A cycle of two: with 4-bit codes, 10 and 9 arrive before they exist, so entry 9 := (10, .)
    // and entry 10 := (9, 0).
    {
        auto data = PackLZWCodes(2, {4, 0, 1, 2, 10, 9, 0, 9, 5});
        TLZWStatus status;
        DecodeAll(2, data, 1000, &status);
        EXPECT_EQ(status, TLZWStatus::CircularEntry);
    }
}

TEST(LZWDecoder, HostileCodeStreamsNeverOverrun) {
    // Every code of every width, repeated: whatever comes out stays inside the output.
    for (int cs = 0; cs <= 8; ++cs) {
        std::vector<uint8_t> data(3000);
        uint32_t x = 12345u + cs;
        for (auto& b : data) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 23);
        }
        TLZWDecoder dec(cs, data.data(), data.size());
        std::vector<uint8_t> out(50000);
        size_t got = dec.Read(out.data(), out.size());
        EXPECT_LE(got, out.size());
    }
}

TEST(LZWDecoder, DamagedDataGivesTheSameIndicesInReadsOfAnyLength) {
    // Read in long pieces, strings are copied from where they were written or from the table's
    // copy of their first indices; one index at a time, they come from walking the table.
    // Damaged data (codes ahead of the table, clears anywhere) must leave all ways alike.
    for (int cs : {2, 4, 8}) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(testing::Message() << "code size " << cs << ", seed " << seed);
            std::mt19937 rng(seed * 31u + uint32_t(cs));
            const int clear = 1 << cs;
            std::vector<int> codes{clear};
            int nextFree = clear + 2;
            for (int i = 0; i < 3000; ++i) {
                const int r = int(rng() % 100);
                int code;
                if (r < 2) code = clear;
                else if (r < 20) code = int(rng() % clear);
                else if (r < 30) code = std::min(4095, nextFree + int(rng() % 4));
                else code = std::max(0, nextFree - 1 - int(rng() % 12));
                if (code == clear + 1) code = clear + 2;
                codes.push_back(code);
                nextFree = code == clear ? clear + 2 : std::min(4096, nextFree + 1);
            }
            codes.push_back(clear + 1);
            const auto data = PackLZWCodes(cs, codes);
            // Reads of one index, of a few hundred (strings from the heads), of all at once, and
            // long reads (no heads kept) taking turns with short ones, the portions in turn.
            auto read = [&](std::vector<size_t> portions, TLZWStatus& status) {
                TLZWDecoder dec(cs, data.data(), data.size());
                std::vector<uint8_t> out, buf(400000);
                for (size_t i = 0; out.size() < 400000; ++i) {
                    const size_t portion = portions[i % portions.size()];
                    const size_t got = dec.Read(buf.data(), portion);
                    out.insert(out.end(), buf.begin(), buf.begin() + got);
                    if (got < portion) break;
                }
                status = dec.Status();
                return out;
            };
            TLZWStatus oneStatus, shortStatus, wholeStatus, mixedStatus;
            const auto one = read({1}, oneStatus);
            EXPECT_TRUE(read({300}, shortStatus) == one);
            EXPECT_TRUE(read({400000}, wholeStatus) == one);
            EXPECT_TRUE(read({300, 5000, 300, 300, 700}, mixedStatus) == one);
            EXPECT_EQ(shortStatus, oneStatus);
            EXPECT_EQ(wholeStatus, oneStatus);
            EXPECT_EQ(mixedStatus, oneStatus);
        }
    }
}

TEST(LZWDecoder, TableThatRefersForwardDecodesByTheTable) {
    // Code size 3. 12 arrives while entry 10 is next: "1" + "1"; entry 10 := (1, 1), previous 12.
    // Then 2 makes entry 11 := (12, 2) and 3 makes entry 12 := (2, 3). Code 11 now spells what
    // the table says, 12's string then 2 ("2 3 2"), not what 12 stood for when it came ("1 1").
    auto data = PackLZWCodes(3, {8, 1, 12, 2, 3, 11, 9});
    TLZWStatus status;
    EXPECT_EQ(DecodeAll(3, data, 100, &status), (std::vector<uint8_t>{1, 1, 1, 2, 3, 2, 3, 2}));
    EXPECT_EQ(status, TLZWStatus::EndCode);
}

TEST(LZWDecoder, EntryNamedBeforeItIsMadeAfterAClearIsEmpty) {
    // Code size 3. Entries 10 to 13 are made, then cleared. After the clear, 13 arrives while 10
    // is next ("0" + "0") and becomes the previous code, so 3 makes entry 11 := (13, 3). Entry 13
    // is not made again: it reads as (0, 0), not as "2 1" as before the clear.
    auto data = PackLZWCodes(3, {8, 1, 2, 3, 2, 1, 8, 0, 13, 3, 11, 9});
    TLZWStatus status;
    EXPECT_EQ(DecodeAll(3, data, 100, &status), (std::vector<uint8_t>{1, 2, 3, 2, 1, 0, 0, 0, 3, 0, 0, 3}));
    EXPECT_EQ(status, TLZWStatus::EndCode);
}

// A plain dictionary decoder of well-formed code streams, to compare with.
std::vector<uint8_t> ReferenceDecode(int codeSize, const std::vector<int>& codes) {
    const int clear = 1 << codeSize;
    std::vector<std::vector<uint8_t>> table;
    auto reset = [&] {
        table.assign(clear + 2, {});
        for (int i = 0; i < clear; ++i) table[i] = {uint8_t(i)};
    };
    reset();
    std::vector<uint8_t> out, prev;
    for (int code : codes) {
        if (code == clear) {
            reset();
            prev.clear();
            continue;
        }
        if (code == clear + 1) break;
        std::vector<uint8_t> s;
        if (code < int(table.size())) {
            s = table[code];
        } else {
            s = prev;
            s.push_back(prev[0]);
        }
        if (!prev.empty() && table.size() < 4096) {
            std::vector<uint8_t> entry = prev;
            entry.push_back(s[0]);
            table.push_back(entry);
        }
        out.insert(out.end(), s.begin(), s.end());
        prev = s;
    }
    return out;
}

// Well-formed codes: mostly recent table entries (long strings), some root codes, some codes
// not yet in the table, now and then a clear; the table may fill up.
std::vector<int> WellFormedCodes(int codeSize, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    const int clear = 1 << codeSize;
    std::vector<int> codes{clear};
    int nextFree = clear + 2;
    bool afterClear = true;
    for (int i = 0; i < count; ++i) {
        const int r = int(rng() % 100);
        int code;
        if (rng() % 3000 == 0) {
            code = clear;
        } else if (afterClear || r < 5 || nextFree == clear + 2) {
            code = int(rng() % clear);
        } else if (r < 45 && nextFree < 4096) {
            code = nextFree;
        } else {
            code = nextFree - 1 - int(rng() % std::min(8, nextFree - clear - 2));
        }
        codes.push_back(code);
        if (code == clear) {
            nextFree = clear + 2;
            afterClear = true;
        } else if (afterClear) {
            afterClear = false;
        } else if (nextFree < 4096) {
            ++nextFree;
        }
    }
    codes.push_back(clear + 1);
    return codes;
}

// Hands out the bytes in pieces of the given sizes, in turn, and counts the requests.
class TPieces : public TLZWSource {
public:
    TPieces(const std::vector<uint8_t>& data, std::vector<size_t> sizes) : data_(data), sizes_(std::move(sizes)) {}
    size_t NextBytes(const uint8_t*& Data) override {
        ++Requests;
        if (pos_ >= data_.size()) return 0;
        const size_t n = std::min(sizes_[turn_++ % sizes_.size()], data_.size() - pos_);
        // Each piece in a buffer of its own, so a read past it is caught.
        piece_.assign(data_.begin() + pos_, data_.begin() + pos_ + n);
        pos_ += n;
        Data = piece_.data();
        return n;
    }
    int Requests = 0;

private:
    const std::vector<uint8_t>& data_;
    std::vector<size_t> sizes_;
    size_t pos_ = 0, turn_ = 0;
    std::vector<uint8_t> piece_;
};

TEST(LZWDecoder, AnySplitOfInputAndOutputGivesTheSameIndices) {
    // Input pieces as sub-blocks cut them (one byte, a few, odd, full); output asked for all at
    // once, an index at a time, or in uneven portions.
    const std::vector<std::vector<size_t>> pieces = {{1}, {2, 1, 3}, {7}, {255}, {100000}};
    const std::vector<size_t> portions = {size_t(-1), 1, 5, 17, 1000};
    for (int codeSize : {2, 5, 8}) {
        const auto codes = WellFormedCodes(codeSize, 6000, 17u + codeSize);
        const auto data = PackLZWCodes(codeSize, codes);
        const auto expected = ReferenceDecode(codeSize, codes);
        ASSERT_GT(expected.size(), 5u * codes.size());  // long strings, and the table fills
        for (const auto& sizes : pieces) {
            for (size_t portion : portions) {
                SCOPED_TRACE(testing::Message() << "code size " << codeSize << ", piece " << sizes[0]
                                                << ", portion " << portion);
                TPieces source(data, sizes);
                TLZWDecoder dec(codeSize, source);
                std::vector<uint8_t> out, buf(std::min(portion, expected.size() + 1));
                for (;;) {
                    const size_t got = dec.Read(buf.data(), buf.size());
                    out.insert(out.end(), buf.begin(), buf.begin() + got);
                    if (got < buf.size()) break;
                }
                EXPECT_EQ(dec.Status(), TLZWStatus::EndCode);
                EXPECT_TRUE(out == expected);
            }
        }
    }
}

TEST(LZWDecoder, SourceIsAskedOnlyWhenTheBitsHeldFallShort) {
    // Clear, 1, 2, end in 3-bit codes: 12 bits in two bytes, then bytes that are no image data.
    auto data = PackLZWCodes(2, {4, 1, 2, 5});
    ASSERT_EQ(data.size(), 2u);
    data.insert(data.end(), {0xFF, 0xFF, 0xFF});
    {
        TPieces source(data, {1});
        TLZWDecoder dec(2, source);
        uint8_t out[8];
        EXPECT_EQ(dec.Read(out, sizeof out), 2u);
        EXPECT_EQ(dec.Status(), TLZWStatus::EndCode);
        EXPECT_EQ(source.Requests, 2);
    }
    // A code that needs a third piece is completed from it; one that cannot be is no code.
    auto cut = PackLZWCodes(8, {256, 65, 66});
    TPieces source(cut, {1});
    TLZWDecoder dec(8, source);
    uint8_t out[8];
    EXPECT_EQ(dec.Read(out, sizeof out), 2u);
    EXPECT_EQ(dec.Status(), TLZWStatus::OutOfData);
    EXPECT_EQ(out[1], 66);
}

}  // namespace
}  // namespace glim
