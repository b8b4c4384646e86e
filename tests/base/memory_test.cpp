#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/exceptions.h"

namespace glim {
namespace {

class PictureMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { SetPictureMemoryLimit(DefaultPictureMemoryLimit); }
};

TEST_F(PictureMemoryTest, SizesAreCheckedIn64BitsAgainstTheCeiling) {
    EXPECT_EQ(CheckedPictureSize(4000, 3000, 3), 36000000u);
    // A 10-byte frame descriptor can ask for 65535 x 65535: past the default ceiling.
    EXPECT_THROW(CheckedPictureSize(65535, 65535), EOutOfMemory);
    // Products that wrap 64 bits are refused, not truncated.
    EXPECT_THROW(CheckedPictureSize(UINT64_MAX / 2, 3), EOutOfMemory);
    SetPictureMemoryLimit(UINT64_MAX);
    EXPECT_EQ(CheckedPictureSize(65535, 65535), 4294836225ULL);
    EXPECT_THROW(CheckedPictureSize(UINT64_MAX, 2), EOutOfMemory);
}

TEST_F(PictureMemoryTest, BufferIsZeroFilledAndRefusedPastTheCeiling) {
    SetPictureMemoryLimit(1000);
    TPictureBuffer buffer(1000);
    ASSERT_EQ(buffer.Size(), 1000u);
    for (uint64_t i = 0; i < buffer.Size(); ++i) ASSERT_EQ(buffer[i], 0);
    buffer[5] = 7;
    TPictureBuffer copy = buffer;
    EXPECT_EQ(copy[5], 7);
    try {
        buffer.Allocate(1001);
        FAIL();
    } catch (const EOutOfMemory& e) {
        EXPECT_EQ(e.Message(), "Out of memory");
    }
    EXPECT_TRUE(buffer.Empty());  // the old content is gone, nothing half-made is kept
    TPictureBuffer moved = std::move(copy);
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(moved[5], 7);
}

}  // namespace
}  // namespace glim
