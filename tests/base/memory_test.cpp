#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "base/exceptions.h"
#include "test_helpers.h"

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

TEST_F(PictureMemoryTest, LargeBufferIsZeroFilledOnHeapAndMapped) {
    // Below the mapping size the heap serves; from it on the buffer is mapped.
    for (const uint64_t bytes : {uint64_t(1), uint64_t(1000), LargePictureBufferBytes - 1, LargePictureBufferBytes,
                                 LargePictureBufferBytes + 12345, uint64_t(40) << 20}) {
        SCOPED_TRACE(bytes);
        TPictureBuffer buffer;
        buffer.AllocateLarge(bytes);
        ASSERT_EQ(buffer.Size(), bytes);
        for (const uint64_t at : {uint64_t(0), bytes / 2, bytes - 1}) EXPECT_EQ(buffer[at], 0);
        std::memset(buffer.Data(), 0x5A, static_cast<size_t>(bytes));
        const TPictureBuffer copy = buffer;
        TPictureBuffer moved = std::move(buffer);
        EXPECT_TRUE(buffer.Empty());
        ASSERT_EQ(moved.Size(), bytes);
        EXPECT_EQ(moved[bytes - 1], 0x5A);
        EXPECT_EQ(std::memcmp(moved.Data(), copy.Data(), static_cast<size_t>(bytes)), 0);
        // Allocating again gives zeros, whatever was there before.
        moved.AllocateLarge(bytes);
        EXPECT_EQ(moved[bytes - 1], 0);
        moved.Release();
        EXPECT_TRUE(moved.Empty());
    }
}

TEST_F(PictureMemoryTest, LargeBufferIsRefusedPastTheCeiling) {
    SetPictureMemoryLimit(LargePictureBufferBytes);
    TPictureBuffer buffer;
    buffer.AllocateLarge(LargePictureBufferBytes);
    EXPECT_THROW(buffer.AllocateLarge(LargePictureBufferBytes + 1), EOutOfMemory);
    EXPECT_TRUE(buffer.Empty());
}

TEST_F(PictureMemoryTest, LargeBufferMakesResidentOnlyAroundWhatIsWritten) {
    // However the system makes the pages (small or huge), what becomes resident stays near
    // what was written: a few bytes written make no huge page, a few megabytes at most twice
    // as many, and reading what was never written makes nothing resident.
    const uint64_t MB = uint64_t(1) << 20;
    TPictureBuffer buffer;
    buffer.AllocateLarge(512 * MB);
    auto grown = [&] { return test::ResidentBytesIn(buffer.Data(), static_cast<size_t>(512 * MB)); };
    std::memset(buffer.Data(), 1, 3);
    EXPECT_LT(grown(), MB);
    EXPECT_EQ(buffer[512 * MB - 1], 0);
    EXPECT_EQ(buffer[100 * MB], 0);
    EXPECT_LT(grown(), MB);
    std::memset(buffer.Data(), 1, static_cast<size_t>(5 * MB));
    EXPECT_GE(grown(), 4 * MB);
    EXPECT_LE(grown(), 10 * MB + MB / 2);
}

}  // namespace
}  // namespace glim
