// The process's clipboard as the desktop's clipboard (Qt's) sees it, both ways.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>
#include <string>

#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/clipboard.h"
#include "graphics/formats.h"
#include "graphics/global_memory.h"

using namespace glim;

namespace {

// The length is given because the bytes hold zeros: built from the bare literal, the array would
// end at the first zero, after seven bytes.
const QByteArray GifBytes("GIF89a\x02\x00\x01\x00 not a whole picture, carried as it is", 46);

// The result is a new block that the test hands to SetClipboardData and does not free itself.
HGLOBAL BlockOf(const QByteArray& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(bytes.size()));
    std::memcpy(GlobalLock(block), bytes.constData(), static_cast<size_t>(bytes.size()));
    GlobalUnlock(block);
    return block;
}

// A null block yields a readable text in place of a crash, so the comparison fails and shows why.
// GlobalSize gives the length, so a block larger than its content would compare unequal too.
QByteArray BytesOf(HGLOBAL block) {
    const void* p = GlobalLock(block);
    if (p == nullptr) return "<no block>";
    QByteArray bytes(static_cast<const char*>(p), static_cast<qsizetype>(GlobalSize(block)));
    GlobalUnlock(block);
    return bytes;
}

// Three pixels wide, two high: red, green, blue over white, black, grey.
void FillSample(TBitmap& b) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 2);
    // A TColor keeps red in its lowest byte and blue in its third, so 0x0000FF is red and 0xFF0000
    // is blue.
    const TColor colors[2][3] = {{0x0000FF, 0x00FF00, 0xFF0000}, {0xFFFFFF, 0x000000, 0x808080}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) b.Canvas()->SetPixels(x, y, colors[y][x]);
}

// The ASSERT lines leave only this helper, not the calling test. They keep Pixels from being asked
// for points outside a bitmap of the wrong size.
void ExpectSample(TBitmap& b) {
    TBitmap expected;
    FillSample(expected);
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b.Canvas()->Pixels(x, y), expected.Canvas()->Pixels(x, y)) << x << "," << y;
}

class DesktopClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPlatformFormats();
        gif_ = RegisterClipboardFormat("GIF Image");
    }
    unsigned gif_ = 0;
};

}  // namespace

// Two formats go in under one opening: GIF bytes that must pass through untouched, and a bitmap
// handle that other programs must see as a BMP file.
TEST_F(DesktopClipboardTest, WhatTheProgramCopiesOtherProgramsCanPaste) {
    TBitmap sample;
    FillSample(sample);
    uint16_t format = 0;
    THandle bitmap = 0;
    HPALETTE palette = 0;
    sample.SaveToClipboardFormat(format, bitmap, palette);

    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    SetClipboardData(gif_, BlockOf(GifBytes));
    SetClipboardData(format, bitmap);
    // Nothing reaches the desktop before the clipboard is closed.
    const QMimeData* before = QGuiApplication::clipboard()->mimeData();
    // The desktop may hold nothing yet or still hold older content, so both a null pointer and
    // data without the GIF are accepted.
    EXPECT_TRUE(before == nullptr || !before->hasFormat("image/gif"));
    CloseClipboard();

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data("image/gif"), GifBytes);  // the GIF file as it is
    ASSERT_TRUE(mime->hasFormat("image/bmp"));
    TMemoryStream bmp;
    const QByteArray file = mime->data("image/bmp");
    bmp.Write(file.constData(), file.size());
    // Writing leaves the position at the end of the stream, and loading reads from the current
    // position.
    bmp.SetPosition(0);
    TBitmap pasted;
    pasted.LoadFromStream(bmp);
    ExpectSample(pasted);

    // The program reads its own content back unchanged.
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_EQ(BytesOf(GetClipboardData(gif_)), GifBytes);
    // The very same handle comes back, so the program's own bitmap has not taken a detour through
    // BMP bytes.
    EXPECT_EQ(GetClipboardData(CF_BITMAP), bitmap);
    CloseClipboard();
}

TEST_F(DesktopClipboardTest, WhatAnotherProgramCopiedIsReadBack) {
    TBitmap sample;
    FillSample(sample);
    TMemoryStream bmp;
    sample.SaveToStream(bmp);
    auto* mime = new QMimeData;
    mime->setData("image/gif", GifBytes);
    mime->setData("image/bmp", QByteArray(reinterpret_cast<const char*>(bmp.Memory()), bmp.Size()));
    mime->setData("text/plain", "ignored");
    // Qt's clipboard takes ownership of the data object, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);

    EXPECT_TRUE(IsClipboardFormatAvailable(gif_));
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_EQ(BytesOf(GetClipboardData(gif_)), GifBytes);
    TBitmap pasted;
    // The other program offered only BMP bytes; asking for CF_BITMAP has to turn them into a
    // bitmap handle.
    pasted.LoadFromClipboardFormat(CF_BITMAP, GetClipboardData(CF_BITMAP), 0);
    ExpectSample(pasted);
    CloseClipboard();

    // A picture no registered format reads brings no bitmap, and the old content is gone.
    auto* broken = new QMimeData;
    // The text starts with the BMP signature but has no valid header after it, so reading the
    // picture must fail quietly.
    broken->setData("image/bmp", "BM not a bitmap");
    QGuiApplication::clipboard()->setMimeData(broken);
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_EQ(GetClipboardData(CF_BITMAP), 0u);
    EXPECT_EQ(GetClipboardData(gif_), 0u);
    CloseClipboard();
}
