#include "png/filters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace glim {
namespace {

struct Rows {
    std::vector<uint8_t> out[5];
    uint8_t* ptr[5] = {};
    explicit Rows(size_t n) {
        for (int f = 1; f < 5; ++f) {
            out[f].assign(n, 0xEE);
            ptr[f] = out[f].data();
        }
    }
};

TEST(PaethPredict, TiesFavourLeftThenUp) {
    struct Case {
        uint8_t a, b, c, expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0},      {10, 20, 10, 20},  // p = 20: pb = 0
        {20, 10, 10, 20},                    // p = 20: pa = 0
        {10, 10, 20, 10},                    // pa = pb = 10, pc = 20: a
        {5, 9, 7, 7},                        // p = 7: pc = 0
        {255, 255, 0, 255}, {0, 255, 255, 0}, {100, 50, 75, 75},
    };
    for (const auto& c : cases) EXPECT_EQ(PaethPredict(c.a, c.b, c.c), c.expected) << int(c.a) << "," << int(c.b) << "," << int(c.c);
}

TEST(FilterRow, ScoresRunsOfFiveEqualBytes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> row;
        std::vector<uint8_t> prior;
        size_t distance;
        TRowFilters filters;
        TRowFilter expected;
    };
    const std::vector<uint8_t> ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<uint8_t> zeros(12, 0);
    const Case cases[] = {
        // None 8, Sub/Average/Paeth 5 each: unfiltered.
        {"one colour", std::vector<uint8_t>(12, 77), zeros, 3, DefaultRowFilters, rfNone},
        // None 0, Sub 6, Average 0, Paeth 6: the first of the tie.
        {"ramp", ramp, zeros, 3, DefaultRowFilters, rfSub},
        // Up and Paeth both 8 on a repeated row: Up comes first.
        {"repeated row", ramp, ramp, 3, AllRowFilters, rfUp},
        {"four bytes", {9, 9, 9, 9}, {0, 0, 0, 0}, 3, AllRowFilters, rfNone},
        // No runs anywhere: a type must score above 0 to be chosen, so the row stays unfiltered.
        {"nothing scores", {1, 7, 3, 9, 2, 8, 4}, {0, 0, 0, 0, 0, 0, 0}, 1, AllRowFilters, rfNone},
        {"only None", ramp, zeros, 3, FilterBit(rfNone), rfNone},
    };
    for (const auto& c : cases) {
        Rows rows(c.row.size());
        std::vector<uint8_t> prior = c.prior;
        EXPECT_EQ(FilterRow(c.row.data(), prior.data(), rows.ptr, c.distance, c.row.size(), c.filters), c.expected)
            << c.what;
        EXPECT_EQ(prior, c.row) << c.what << ": the row becomes the next prior row";
    }
    EXPECT_EQ(RunScore(std::vector<uint8_t>(12, 77).data(), 12), 8u);
    EXPECT_EQ(RunScore(nullptr, 0), 0u);
    // Runs at every offset of long rows count the same as a byte-by-byte count.
    std::mt19937 rng(11);
    std::vector<uint8_t> row(300);
    for (auto& b : row) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 0x80);
    for (size_t n : {size_t(5), size_t(12), size_t(13), size_t(299), size_t(300)}) {
        size_t expected = 0;
        for (size_t k = 4; k < n; ++k) {
            bool same = true;
            for (size_t j = k - 4; j < k; ++j) same = same && row[j] == row[k];
            expected += same;
        }
        EXPECT_EQ(RunScore(row.data(), n), expected) << n;
    }
}

TEST(FilterRow, OnlyEnabledFiltersAreComputed) {
    const std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> prior(6, 0);
    Rows rows(6);
    rows.ptr[rfUp] = nullptr;
    rows.ptr[rfAverage] = nullptr;
    FilterRow(row.data(), prior.data(), rows.ptr, 1, 6, FilterBit(rfNone) | FilterBit(rfSub) | FilterBit(rfPaeth));
    EXPECT_EQ(rows.out[rfSub], (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));
}

// Every filter undone by UnfilterRow gives the row back, for each pixel width,
// rows shorter than one pixel included.
TEST(UnfilterRow, UndoesEveryFilterAtEveryDistance) {
    std::mt19937 rng(3);
    for (size_t distance : {1, 2, 3, 4, 6, 8}) {
        for (size_t n : {size_t(1), distance - 1 + 1, size_t(2 * distance + 1), size_t(97)}) {
            std::vector<uint8_t> prior(n);
            std::vector<uint8_t> row(n);
            for (auto& b : prior) b = static_cast<uint8_t>(rng());
            for (auto& b : row) b = static_cast<uint8_t>(rng());
            for (int f = rfSub; f <= rfPaeth; ++f) {
                Rows rows(n);
                std::vector<uint8_t> p = prior;
                FilterRow(row.data(), p.data(), rows.ptr, distance, n, FilterBit(static_cast<TRowFilter>(f)));
                std::vector<uint8_t> x = rows.out[f];
                ASSERT_TRUE(UnfilterRow(static_cast<uint8_t>(f), x.data(), n, distance, prior.data()));
                EXPECT_EQ(x, row) << "filter " << f << " distance " << distance << " length " << n;
            }
        }
    }
}

// The Paeth filter undone by UnfilterRow (a vector path for 3 and 4 bytes a pixel) and by the
// scalar path, against the predictor applied byte by byte. Rows of few distinct values make
// ties between the three distances common; rows of any bytes make the sums overflow a byte.
TEST(UnfilterRow, PaethVectorAndScalarPathsAgreeWithThePredictor) {
    std::mt19937 rng(5);
    const uint8_t fewValues[] = {0, 1, 2, 127, 128, 254, 255};
    for (int kind = 0; kind < 2; ++kind) {
        auto next = [&] { return kind == 0 ? fewValues[rng() % 7] : static_cast<uint8_t>(rng()); };
        for (size_t distance : {1, 2, 3, 4, 6, 8}) {
            for (size_t pixels = 0; pixels <= 40; ++pixels) {
                const size_t n = pixels * distance;
                std::vector<uint8_t> prior(n), row(n);
                for (auto& b : prior) b = next();
                for (auto& b : row) b = next();
                std::vector<uint8_t> expected = row;
                for (size_t i = 0; i < n; ++i) {
                    const uint8_t a = i >= distance ? expected[i - distance] : 0;
                    const uint8_t c = i >= distance ? prior[i - distance] : 0;
                    expected[i] = static_cast<uint8_t>(expected[i] + PaethPredict(a, prior[i], c));
                }
                std::vector<uint8_t> vector = row, scalar = row;
                ASSERT_TRUE(UnfilterRow(rfPaeth, vector.data(), n, distance, prior.data()));
                UnfilterPaethScalar(scalar.data(), n, distance, prior.data());
                EXPECT_EQ(vector, expected) << "distance " << distance << " pixels " << pixels << " kind " << kind;
                EXPECT_EQ(scalar, expected) << "distance " << distance << " pixels " << pixels << " kind " << kind;
            }
        }
    }
}

TEST(UnfilterRow, KnownBytes) {
    const std::vector<uint8_t> prior = {200, 100, 50, 25};
    struct Case {
        uint8_t type;
        size_t distance;
        std::vector<uint8_t> in, out;
    };
    const Case cases[] = {
        {rfNone, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {rfSub, 2, {1, 2, 3, 4}, {1, 2, 4, 6}},  // the byte two places to the left
        {rfUp, 1, {100, 200, 3, 4}, {44, 44, 53, 29}},
        {rfAverage, 1, {0, 0, 0, 0}, {100, 100, 75, 50}},
        {rfPaeth, 1, {0, 0, 0, 0}, {200, 100, 50, 25}},  // up wins over left when they differ this way
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> x = c.in;
        ASSERT_TRUE(UnfilterRow(c.type, x.data(), x.size(), c.distance, prior.data()));
        EXPECT_EQ(x, c.out) << "filter " << int(c.type);
    }
    std::vector<uint8_t> x = {1, 2, 3, 4};
    EXPECT_FALSE(UnfilterRow(5, x.data(), 4, 1, prior.data()));
    EXPECT_EQ(x, (std::vector<uint8_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace glim
