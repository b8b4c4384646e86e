// Global memory blocks and the process's own clipboard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "graphics/clipboard.h"
#include "graphics/global_memory.h"

using namespace glim;

namespace {

// Allocates exactly the text's length, with no terminator, so that GlobalSize gives that length
// back to TextOf. The caller owns the block until SetClipboardData accepts it.
HGLOBAL BlockOf(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size());
    if (block == 0) return 0;
    std::memcpy(GlobalLock(block), text.data(), text.size());
    GlobalUnlock(block);
    return block;
}

// Takes the length from GlobalSize and not from a terminator. "<no block>" means the handle could
// not be locked, which keeps that case apart from an empty block, whose text is "".
std::string TextOf(HGLOBAL block) {
    const auto* p = static_cast<const char*>(GlobalLock(block));
    if (p == nullptr) return "<no block>";
    std::string text(p, GlobalSize(block));
    GlobalUnlock(block);
    return text;
}

// Every test starts and ends with a closed, empty clipboard and no change handler.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The handler goes first because emptying counts as a change, and after a test body has
    // returned its lambda would refer to dead locals. The first close is for a test that stopped
    // halfway with the clipboard open, since a second OpenClipboard is refused. Its result is
    // ignored because the clipboard is usually closed already.
    static void Reset() {
        SetClipboardChangeHandler(nullptr);
        CloseClipboard();
        ASSERT_TRUE(OpenClipboard(0));
        EmptyClipboard();
        CloseClipboard();
    }
};

}  // namespace

TEST(GlobalMemory, BlocksKeepTheirBytesUntilFreed) {
    HGLOBAL block = GlobalAlloc(GHND, 5);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(GlobalSize(block), 5u);
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 5), std::vector<uint8_t>(5, 0));  // zero-filled
    std::memcpy(p, "hello", 5);
    // Locks are counted; the address does not move between them.
    EXPECT_EQ(GlobalLock(block), p);
    // Two locks are held here, so the first unlock leaves one and gives true. The second leaves
    // none and gives false, which means "no longer locked" and not failure.
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(TextOf(block), "hello");
    EXPECT_EQ(GlobalFree(block), 0u);

    // The handle is stale from now on, and stays so: handles are not reused.
    HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 5);
    // The same size is requested straight after the free, when getting the old handle back would
    // be most likely.
    EXPECT_NE(next, block);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalSize(block), 0u);
    // GlobalFree gives 0 on success and the handle itself on failure, so a stale handle comes
    // straight back.
    EXPECT_EQ(GlobalFree(block), block);
    GlobalFree(next);
}

TEST(GlobalMemory, EmptyAndRefusedBlocks) {
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(GlobalSize(empty), 0u);
    // A block of no bytes still has an address to lock, so null from GlobalLock can stand for a
    // bad handle alone.
    EXPECT_NE(GlobalLock(empty), nullptr);
    GlobalUnlock(empty);
    EXPECT_EQ(GlobalFree(empty), 0u);

    const uint64_t limit = PictureMemoryLimit();
    SetPictureMemoryLimit(1024);
    // One byte over the limit is refused, while exactly 1024 bytes are granted below. The old
    // limit is put back before the result is checked, so a failure there does not leave later
    // tests with 1024.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1025), 0u);
    HGLOBAL fits = GlobalAlloc(GMEM_MOVEABLE, 1024);
    SetPictureMemoryLimit(limit);
    EXPECT_NE(fits, 0u);
    GlobalFree(fits);
}

TEST(ClipboardFormats, ANameKeepsItsNumber) {
    const unsigned gif = RegisterClipboardFormat("GIF Image");
    EXPECT_GE(gif, FirstRegisteredClipboardFormat);
    EXPECT_LE(gif, LastRegisteredClipboardFormat);
    EXPECT_EQ(RegisterClipboardFormat("GIF Image"), gif);
    EXPECT_EQ(RegisterClipboardFormat("gif image"), gif);  // letter case does not count
    const unsigned other = RegisterClipboardFormat("Glimmora test format");
    EXPECT_NE(other, gif);
    // An empty name gets 0, a number that SetClipboardData refuses as a format.
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);

    std::string name;
    ASSERT_TRUE(GetClipboardFormatName(gif, name));
    EXPECT_EQ(name, "GIF Image");  // as first registered
    // A predefined format has no registered name to give. The last number of the range fails below
    // for another reason: no name has been given it yet.
    EXPECT_FALSE(GetClipboardFormatName(CF_BITMAP, name));
    EXPECT_FALSE(GetClipboardFormatName(LastRegisteredClipboardFormat, name));
}

TEST_F(ClipboardTest, CallsNeedTheClipboardOpen) {
    HGLOBAL block = BlockOf("data");
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_DIB, block), 0u);
    EXPECT_EQ(GetClipboardData(CF_DIB), 0u);
    EXPECT_FALSE(CloseClipboard());
    // A refused block stays the caller's.
    EXPECT_EQ(TextOf(block), "data");

    ASSERT_TRUE(OpenClipboard(0));
    // Openings do not nest, even for the same owner, so the single close below is enough.
    EXPECT_FALSE(OpenClipboard(0));
    EXPECT_EQ(SetClipboardData(0, block), 0u);
    EXPECT_EQ(SetClipboardData(CF_DIB, 0), 0u);
    EXPECT_TRUE(CloseClipboard());
    // A result of 0 shows that the block was still live and the caller's after both refused calls.
    EXPECT_EQ(GlobalFree(block), 0u);
}

TEST_F(ClipboardTest, DataStaysTheClipboardsUntilReplacedOrEmptied) {
    const unsigned gif = RegisterClipboardFormat("GIF Image");
    HGLOBAL first = BlockOf("first");
    HGLOBAL second = BlockOf("second");
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 24, nullptr);
    HPALETTE palette = CreateHalftonePalette(0);

    ASSERT_TRUE(OpenClipboard(0));
    // On success the call gives back the handle it was passed, and from then on the clipboard owns
    // it. That is why this test frees none of the four objects itself.
    EXPECT_EQ(SetClipboardData(gif, first), first);
    EXPECT_EQ(SetClipboardData(CF_BITMAP, bitmap), bitmap);
    EXPECT_EQ(SetClipboardData(CF_PALETTE, palette), palette);
    EXPECT_EQ(SetClipboardData(gif, second), second);  // the old block is freed
    EXPECT_EQ(GlobalSize(first), 0u);
    EXPECT_TRUE(CloseClipboard());

    // Another opening reads what was put, in the order it was put.
    EXPECT_TRUE(IsClipboardFormatAvailable(gif));
    // Availability can be asked while the clipboard is closed, unlike the data itself.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_EQ(TextOf(GetClipboardData(gif)), "second");
    EXPECT_EQ(GetClipboardData(CF_BITMAP), bitmap);
    EXPECT_EQ(GetClipboardData(CF_DIB), 0u);
    std::vector<unsigned> formats;
    // Starting from 0 gives the first format, each format leads to the one after it, and 0 ends
    // the walk.
    for (unsigned f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) formats.push_back(f);
    // The GIF format still comes first although its second block was put last: replacing data
    // keeps the format's place.
    EXPECT_EQ(formats, (std::vector<unsigned>{gif, CF_BITMAP, CF_PALETTE}));

    // Emptying deletes each kind of data the way it was made.
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GlobalSize(second), 0u);
    EXPECT_EQ(GetObjectType(bitmap), 0);
    EXPECT_EQ(GetObjectType(palette), 0);
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, TheChangeHandlerRunsOnceAChangeIsClosed) {
    int changes = 0;
    std::string seen;
    // The lambda holds references to changes and seen, so it must be removed before they go out of
    // scope is of any matter to a later change; TearDown does that.
    SetClipboardChangeHandler([&] {
        ++changes;
        // The clipboard is closed again by now, so the handler can read it.
        ASSERT_TRUE(OpenClipboard(0));
        seen = TextOf(GetClipboardData(CF_DIB));
        CloseClipboard();
    });
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(changes, 0);  // nothing changed

    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    SetClipboardData(CF_DIB, BlockOf("dib"));
    EXPECT_EQ(changes, 0);
    // Emptying and setting are two changes within one opening, yet the handler runs once, at the
    // close. Its own opening only reads, so closing that one does not call it again.
    CloseClipboard();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seen, "dib");

    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(changes, 2);
    // Emptying alone is a change too. The handler then gets 0 for CF_DIB, which TextOf turns into
    // this text.
    EXPECT_EQ(seen, "<no block>");
}
