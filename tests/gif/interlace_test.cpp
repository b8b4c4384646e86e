// Interlaced row order and placement on their own, against the order written out as the four
// passes select rows.
#include "gif/interlace.h"

#include <gtest/gtest.h>

#include <vector>

namespace glim {
namespace {

// The rows of a frame of Height rows in the order they are sent: r % 8 == 0, r % 8 == 4,
// r % 4 == 2, then the odd rows.
std::vector<int> SentOrder(int Height) {
    std::vector<int> order;
    for (int pass = 0; pass < 4; ++pass)
        for (int r = 0; r < Height; ++r) {
            const bool in = pass == 0 ? r % 8 == 0 : pass == 1 ? r % 8 == 4 : pass == 2 ? r % 4 == 2 : r % 2 == 1;
            if (in) order.push_back(r);
        }
    return order;
}

TEST(Interlace, RowOrderAndPlacementForEveryHeight) {
    const size_t width = 3;
    for (int height = 1; height <= 40; ++height) {
        SCOPED_TRACE(height);
        const std::vector<int> order = SentOrder(height);
        std::vector<int> walked{0};
        int64_t row = 0;
        int pass = 0;
        while (NextInterlacedRow(row, pass, height)) walked.push_back(int(row));
        EXPECT_EQ(walked, order);

        // Rows as sent, each filled with its own number, end up at their places.
        std::vector<uint8_t> pixels;
        for (int r : order) pixels.insert(pixels.end(), width, uint8_t(r));
        PlaceInterlacedRows(pixels.data(), width, height);
        for (int y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) ASSERT_EQ(pixels[y * width + x], y) << "row " << y;
    }
}

}  // namespace
}  // namespace glim
