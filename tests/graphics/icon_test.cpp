// The icon graphic: ICO files with bitmap entries, drawing through the AND mask, the entry
// shown, damaged files refused, and the icon handle with its bitmaps.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/icon.h"
#include "graphic_bytes.h"

namespace glim {
namespace {

// One image of an ICO file, pixels and mask top row first.
struct IcoImage {
    int width = 0;
    int height = 0;
    // ImageBytes packs 1, 4, 8, 24 and 32 bits per pixel; with another value the pixel rows would
    // come out as zeros.
    int bits = 4;
    std::vector<uint32_t> table;   // 0x00RRGGBB
    // Must hold at least width * height values unless png is set, because ImageBytes indexes it as
    // y * width + x.
    std::vector<uint32_t> pixels;  // an index, or 0xAARRGGBB for 24 and 32 bits
    std::vector<uint8_t> mask;     // 1 = transparent; empty = all 0
    bool png = false;              // a PNG-coded image (only its signature)
    bool withMask = true;
};

// Appends the low bytes of v in little-endian order, as ICO files store numbers: Put(out, 0x0102,
// 2) adds 0x02, then 0x01.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds what one directory entry points at: a 40-byte info header, the colour table, the colour
// rows and then the mask rows. A PNG image is cut off inside its first chunk, so it can be
// recognised but not decoded.
std::vector<uint8_t> ImageBytes(const IcoImage& im) {
    std::vector<uint8_t> out;
    if (im.png) {
        const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        out.assign(signature, signature + sizeof signature);
        return out;
    }
    Put(out, 40, 4);
    Put(out, static_cast<uint32_t>(im.width), 4);
    // An icon's header counts the colour rows and the mask rows together, so a 2-row image states
    // 4. The value is doubled even when withMask is false, which makes such an image promise a
    // mask it lacks.
    Put(out, static_cast<uint32_t>(im.height * 2), 4);
    Put(out, 1, 2);
    Put(out, static_cast<uint32_t>(im.bits), 2);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    // Number of table entries. Sample() writes 4 although 4 bits could index 16, so a reader has
    // to take the table's length from here to find where the pixels start.
    Put(out, static_cast<uint32_t>(im.table.size()), 4);
    Put(out, 0, 4);
    for (uint32_t c : im.table) Put(out, c, 4);  // blue, green, red, 0
    // Rows are padded to whole 32-bit units. Four pixels of 4 bits need 16 bits, and (16 + 31) /
    // 32 * 4 gives 4 bytes; three pixels of 24 bits need 72 bits and give 12.
    const int xorStride = (im.width * im.bits + 31) / 32 * 4;
    const int andStride = (im.width + 31) / 32 * 4;
    // The file stores the bottom row first while IcoImage holds the top row first, so the rows are
    // walked backwards.
    for (int y = im.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(xorStride), 0);
        for (int x = 0; x < im.width; ++x) {
            const uint32_t v = im.pixels[static_cast<size_t>(y * im.width + x)];
            switch (im.bits) {
                // The leftmost pixel takes the highest bit of the byte, or the high nibble in the
                // 4-bit case: indexes 1 and 2 side by side become 0x12.
                case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
                case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
                case 8: row[x] = static_cast<uint8_t>(v); break;
                case 24:
                    // Low byte first turns 0xRRGGBB into blue, green, red. The 32-bit case does
                    // the same and adds the alpha byte last.
                    for (int i = 0; i < 3; ++i) row[3 * x + i] = static_cast<uint8_t>(v >> (8 * i));
                    break;
                case 32:
                    for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<uint8_t>(v >> (8 * i));
                    break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    if (!im.withMask) return out;
    for (int y = im.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(andStride), 0);
        // An empty mask still writes its rows, all zero. That differs from withMask == false,
        // where the rows are absent from the file.
        for (int x = 0; x < im.width; ++x)
            if (!im.mask.empty() && im.mask[static_cast<size_t>(y * im.width + x)])
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Lays out a 6-byte header, a 16-byte directory entry per image and then the image data in the
// same order. A type other than 1 gives a file that is not an icon, 2 being a cursor.
std::vector<uint8_t> MakeIco(const std::vector<IcoImage>& images, uint16_t type = 1) {
    std::vector<uint8_t> out;
    Put(out, 0, 2);
    Put(out, type, 2);
    Put(out, static_cast<uint32_t>(images.size()), 2);
    std::vector<std::vector<uint8_t>> data;
    for (const IcoImage& im : images) data.push_back(ImageBytes(im));
    // The data starts right behind the directory: for three images at 6 + 16 * 3 = 54. The images
    // are encoded beforehand because each entry needs the size of its data.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const IcoImage& im = images[i];
        // The directory has one byte for each dimension, so a side of 256 would be stored as 0.
        out.push_back(static_cast<uint8_t>(im.width));
        out.push_back(static_cast<uint8_t>(im.height));
        out.push_back(0);
        out.push_back(0);
        Put(out, 1, 2);
        Put(out, static_cast<uint32_t>(im.bits), 2);
        Put(out, static_cast<uint32_t>(data[i].size()), 4);
        Put(out, offset, 4);
        offset += static_cast<uint32_t>(data[i].size());
    }
    for (const auto& d : data) out.insert(out.end(), d.begin(), d.end());
    return out;
}

// A solid icon of one colour, for the choice of the entry.
IcoImage Solid(int size, int bits, uint32_t rgb) {
    IcoImage im;
    im.width = im.height = size;
    im.bits = bits;
    if (bits <= 8) {
        // Index 1 is the colour and index 0 is black, so two entries serve 1, 4 and 8 bits alike.
        im.table = {0x000000, rgb};
        im.pixels.assign(static_cast<size_t>(size * size), 1);
    } else {
        // The top byte makes the pixels opaque at 32 bits; at 24 bits ImageBytes drops it.
        im.pixels.assign(static_cast<size_t>(size * size), 0xFF000000u | rgb);
    }
    return im;
}

using test::LoadBytes;
using test::SaveBytes;

// A 24-bit bitmap filled with a colour.
void Background(TBitmap& bitmap, int width, int height, TColor color) {
    // Format and size are set before the canvas is used, so that the fill covers the final pixels
    // and exact colours can be compared afterwards.
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    bitmap.Canvas()->Brush()->SetColor(color);
    bitmap.Canvas()->FillRect(Rect(0, 0, width, height));
}

// 4 x 2, 4 bits: red, blue, a transparent pixel (black under a set mask bit) and a pixel that
// inverts the background (white under a set mask bit).
IcoImage Sample() {
    IcoImage im;
    im.width = 4;
    im.height = 2;
    im.bits = 4;
    im.table = {0x000000, 0xFF0000, 0x0000FF, 0xFFFFFF};
    im.pixels = {1, 2, 0, 3,
                 2, 1, 1, 0};
    im.mask = {0, 0, 1, 1,
               0, 0, 0, 1};
    return im;
}

// A TColor holds red in its low byte, the reverse of the 0x00RRGGBB used in the icon tables.
constexpr TColor Olive = 0x008080;  // red 0x80, green 0x80

TEST(Icon, DrawsThroughItsMask) {
    TIcon icon;
    EXPECT_TRUE(icon.Empty());
    LoadBytes(icon, MakeIco({Sample()}));
    EXPECT_FALSE(icon.Empty());
    EXPECT_EQ(icon.Width(), 4);
    EXPECT_EQ(icon.Height(), 2);
    EXPECT_TRUE(icon.Transparent());
    // Switching transparency off has no effect on an icon.
    icon.SetTransparent(false);
    EXPECT_TRUE(icon.Transparent());

    TBitmap target;
    Background(target, 6, 3, Olive);
    target.Canvas()->Draw(1, 1, &icon);
    TCanvas* c = target.Canvas();
    // The icon sits at (1, 1), leaving a border of background. Where the mask is set the colour is
    // XORed with the target: black leaves olive alone, while white turns 0x80, 0x80, 0x00 into
    // 0x7F, 0x7F, 0xFF.
    const TColor expected[3][6] = {
        {Olive, Olive, Olive, Olive, Olive, Olive},
        {Olive, clRed, clBlue, Olive, RGB(0x7F, 0x7F, 0xFF), Olive},
        {Olive, clBlue, clRed, clRed, Olive, Olive},
    };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(c->Pixels(x, y), expected[y][x]) << x << "," << y;
}

TEST(Icon, StretchesIntoTheRectangle) {
    TIcon icon;
    LoadBytes(icon, MakeIco({Sample()}));
    TBitmap target;
    Background(target, 8, 4, clWhite);
    target.Canvas()->StretchDraw(Rect(0, 0, 8, 4), &icon);
    // At twice the size, target columns 0 and 1 come from icon column 0 and column 5 from icon
    // column 2. That one is transparent in the top row, so the white background shows, and red in
    // the bottom row.
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(target.Canvas()->Pixels(0, y), y < 2 ? clRed : clBlue);
        EXPECT_EQ(target.Canvas()->Pixels(1, y), y < 2 ? clRed : clBlue);
        EXPECT_EQ(target.Canvas()->Pixels(5, y), y < 2 ? clWhite : clRed);
    }
}

TEST(Icon, AlphaChannelDecidesTransparency) {
    IcoImage im;
    im.width = 3;
    im.height = 1;
    im.bits = 32;
    // When the mask is written it is all zero, which on its own would make the three pixels
    // opaque. The second and third stay navy, so alpha decides, and 0x10 is treated as clear
    // rather than blended.
    im.pixels = {0xFF00FF00u, 0x00FF0000u, 0x10FFFFFFu};  // opaque green, clear red, nearly clear white
    for (bool withMask : {true, false}) {
        SCOPED_TRACE(withMask);
        im.withMask = withMask;
        TIcon icon;
        LoadBytes(icon, MakeIco({im}));
        TBitmap target;
        Background(target, 3, 1, clNavy);
        target.Canvas()->Draw(0, 0, &icon);
        EXPECT_EQ(target.Canvas()->Pixels(0, 0), clLime);
        EXPECT_EQ(target.Canvas()->Pixels(1, 0), clNavy);
        EXPECT_EQ(target.Canvas()->Pixels(2, 0), clNavy);
    }
}

// The winning image is not always first or last in its file, so a rule that simply took either end
// would fail. Each image has its own colour, which shows whose pixels were drawn when sizes are
// equal.
TEST(Icon, ShowsTheSystemSizeElseTheLargestWithTheMostColours) {
    const struct {
        const char* name;
        std::vector<IcoImage> images;
        int size;
        TColor color;
    } cases[] = {
        {"32 among others", {Solid(16, 4, 0xFF0000), Solid(32, 4, 0x00FF00), Solid(48, 4, 0x0000FF)}, 32, clLime},
        {"largest without 32", {Solid(16, 4, 0xFF0000), Solid(48, 4, 0x0000FF), Solid(24, 4, 0x00FF00)}, 48, clBlue},
        {"most colours", {Solid(32, 1, 0xFF0000), Solid(32, 24, 0x00FF00), Solid(32, 8, 0x0000FF)}, 32, clLime},
        {"PNG-coded images are passed over", {[] { IcoImage p; p.width = p.height = 0; p.png = true; return p; }(),
                                              Solid(16, 8, 0x0000FF)}, 16, clBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIcon icon;
        LoadBytes(icon, MakeIco(c.images));
        ASSERT_EQ(icon.Width(), c.size);
        ASSERT_EQ(icon.Height(), c.size);
        TBitmap target;
        Background(target, c.size, c.size, clBlack);
        target.Canvas()->Draw(0, 0, &icon);
        EXPECT_EQ(target.Canvas()->Pixels(c.size / 2, c.size / 2), c.color);
    }
}

TEST(Icon, DamagedFilesAreRefusedAndTheIconIsKept) {
    const std::vector<uint8_t> good = MakeIco({Sample()});
    // Copies the good file and overwrites bytes in place; at + bytes.size() must stay within the
    // file.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> f = good;
        for (size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
        return f;
    };
    // Offsets from here follow the info header: width at 4, height at 8, bit count at 14 and
    // compression at 16. Offset 18 of the whole file is the data offset inside the first directory
    // entry.
    const size_t header = 6 + 16;  // the image's info header
    IcoImage unmasked = Sample();
    unmasked.withMask = false;
    IcoImage png;
    png.png = true;
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"directory only", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"no images", with(4, {0, 0})},
        {"a cursor", with(2, {2, 0})},
        {"reserved word set", with(0, {1, 0})},
        {"directory cut", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
        {"image beyond the file", with(18, {0xFF, 0xFF, 0, 0})},
        {"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 12)},
        {"no mask", MakeIco({unmasked})},
        {"PNG only", MakeIco({png})},
        {"bit count 3", with(header + 14, {3, 0})},
        {"run-length coded", with(header + 16, {2, 0})},
        {"zero width", with(header + 4, {0, 0, 0, 0})},
        {"negative height", with(header + 8, {0xFC, 0xFF, 0xFF, 0xFF})},
        {"huge width", with(header + 4, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"short info header", with(header, {12, 0, 0, 0})},
        {"text", {'n', 'o', ' ', 'i', 'c', 'o', 'n', '!'}},
    };
    // One icon goes through all the cases, so a failed load that altered it would also show in the
    // cases after it. Comparing the saved bytes catches changes that the width alone would miss.
    TIcon icon;
    LoadBytes(icon, good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            LoadBytes(icon, c.data);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), SInvalidIcon);
        }
        EXPECT_EQ(icon.Width(), 4);
        EXPECT_EQ(SaveBytes(icon), good);
    }
}

TEST(Icon, EveryCutAndEveryChangedByteFailsCleanly) {
    const std::vector<uint8_t> good = MakeIco({Solid(16, 4, 0xFF0000), Sample(), Solid(32, 8, 0x00FF00)});
    // A load or a draw may succeed or throw EInvalidGraphic with the one message. Another
    // exception type would escape and fail the test. Drawing is included because a file can load
    // and still hold odd pixel data.
    auto attempt = [](const std::vector<uint8_t>& data) {
        TIcon icon;
        try {
            LoadBytes(icon, data);
            TBitmap target;
            Background(target, 8, 8, clWhite);
            target.Canvas()->StretchDraw(Rect(0, 0, 8, 8), &icon);
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), SInvalidIcon);
        }
    };
    for (size_t size = 0; size < good.size(); ++size)
        attempt(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
    // The XOR value flips a single bit and so differs from the original byte, whereas 0x00 and
    // 0xFF may happen to equal it.
    for (size_t i = 0; i < good.size(); ++i)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), static_cast<uint8_t>(good[i] ^ 0x08)}) {
            std::vector<uint8_t> changed = good;
            changed[i] = value;
            attempt(changed);
        }
}

TEST(Icon, SavesTheFileAsItWasReadAndCopiesByValue) {
    const std::vector<uint8_t> file = MakeIco({Solid(16, 4, 0xFF0000), Sample(), Solid(32, 8, 0x00FF00)});
    TIcon icon;
    LoadBytes(icon, file);
    // All three images come back, not just the 32-pixel one that is shown.
    EXPECT_EQ(SaveBytes(icon), file);
    TIcon copy;
    copy.Assign(&icon);
    EXPECT_EQ(copy.Width(), 32);
    EXPECT_EQ(SaveBytes(copy), file);
    icon.Assign(nullptr);
    EXPECT_TRUE(icon.Empty());
    // Saving an empty icon writes nothing and does not throw.
    EXPECT_TRUE(SaveBytes(icon).empty());
    EXPECT_EQ(copy.Width(), 32);
    EXPECT_THROW(copy.SetWidth(16), EInvalidGraphicOperation);
    EXPECT_THROW(copy.SetHeight(16), EInvalidGraphicOperation);
}

TEST(Icon, HandleGivesCopiesOfTheMaskAndTheColours) {
    TIcon icon;
    LoadBytes(icon, MakeIco({Sample()}));
    const HICON handle = icon.Handle();
    ASSERT_NE(handle, HICON(0));
    // Asking again returns the same handle rather than a new one.
    EXPECT_EQ(icon.Handle(), handle);

    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(handle, &info));
    ASSERT_NE(info.hbmMask, info.hbmColor);
    // The mask read as 8 bits: 0 where the icon is opaque, not 0 where it is transparent.
    TBitmap mask;
    // The bitmap gets its own copy of the mask, which is why info.hbmMask can be deleted further
    // down while mask keeps its size.
    mask.SetHandle(CopyImage(info.hbmMask, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_EQ(mask.Width(), 4);
    mask.SetPixelFormat(pf8bit);
    const uint8_t expected[2][4] = {{0, 0, 1, 1}, {0, 0, 0, 1}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(mask.ScanLine(y)[x] != 0, expected[y][x] != 0) << x << "," << y;
    TBitmap color;
    // Handed over without a copy, so this test does not delete hbmColor here as it does the mask.
    color.SetHandle(info.hbmColor);
    EXPECT_EQ(color.Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(color.Canvas()->Pixels(0, 1), clBlue);
    EXPECT_TRUE(DeleteObject(info.hbmMask));  // the copy given to the bitmap stays
    EXPECT_EQ(mask.Width(), 4);

    // The source is 4 x 2, and a bitmap copy in another size is refused; zeros ask for the
    // original size.
    EXPECT_EQ(CopyImage(color.Handle(), IMAGE_BITMAP, 5, 5, 0), THandle(0));
    EXPECT_EQ(CopyImage(handle, IMAGE_BITMAP, 0, 0, 0), THandle(0));  // no bitmap
    const HICON copy = CopyImage(handle, IMAGE_ICON, 0, 0, 0);
    ASSERT_NE(copy, HICON(0));
    EXPECT_NE(copy, handle);
    EXPECT_TRUE(DestroyIcon(copy));
    EXPECT_FALSE(DestroyIcon(copy));
    EXPECT_FALSE(GetIconInfo(copy, &info));
    EXPECT_FALSE(DestroyIcon(color.Handle()));
    // Icons share the one handle table, yet only DestroyIcon ends them.
    EXPECT_FALSE(DeleteObject(handle));
    EXPECT_EQ(GetObjectType(handle), 0);
    EXPECT_EQ(GetObject(handle, 0, nullptr), 0);
    EXPECT_TRUE(GetIconInfo(handle, &info));
    // GetIconInfo hands out bitmaps that the caller has to delete, so each successful call in this
    // test is followed by its own clean-up.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);

    // A new picture gives a new handle; the old one is gone.
    LoadBytes(icon, MakeIco({Solid(16, 4, 0x00FF00)}));
    EXPECT_FALSE(GetIconInfo(handle, &info));
    EXPECT_TRUE(GetIconInfo(icon.Handle(), &info));
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
}

}  // namespace
}  // namespace glim
