// The JPEG graphic: header on load, decoding into bitmaps of the right format, encoding at the
// default quality as a baseline file, and damaged data refused with libjpeg's message code.

#include <gtest/gtest.h>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/streams.h"
#include "base/sysutils.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/formats.h"
#include "graphics/jpeg.h"
#include "graphics/picture.h"
#include "graphic_bytes.h"
#include "../base/test_helpers.h"

namespace glim {
namespace {

// 16 x 8, left half red, right half blue, 4:4:4 at quality 95 (made by Pillow).
const uint8_t kRedBlue16x8[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04,
    0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06,
    0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0B, 0x08, 0x09, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x06, 0x08,
    0x0B, 0x0C, 0x0B, 0x0A, 0x0C, 0x09, 0x0A, 0x0A, 0x0A, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0A, 0x07, 0x06, 0x07, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0xFF, 0xC0,
    0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xFF, 0xC4, 0x00, 0x1F, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
    0x0A, 0x0B, 0xFF, 0xC4, 0x00, 0xB5, 0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05,
    0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21,
    0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23,
    0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17,
    0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A,
    0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
    0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5,
    0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1,
    0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFF, 0xC4, 0x00, 0x1F, 0x01, 0x00, 0x03,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0xFF, 0xC4, 0x00, 0xB5, 0x11, 0x00,
    0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00,
    0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15,
    0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27,
    0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
    0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4,
    0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0xFA, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0xF8,
    0xBE, 0xBF, 0x94, 0xCF, 0xF7, 0xF0, 0xF9, 0x0E, 0xBF, 0xEA, 0xA0, 0xFF, 0x00, 0x9A, 0xF3, 0xFF,
    0xD9,
};

// 16 x 8 greyscale, left half 0x20, right half 0xC0 (made by Pillow).
const uint8_t kGrey16x8[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04,
    0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06,
    0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0B, 0x08, 0x09, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x06, 0x08,
    0x0B, 0x0C, 0x0B, 0x0A, 0x0C, 0x09, 0x0A, 0x0A, 0x0A, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08,
    0x00, 0x10, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x1F, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,
    0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0xFF, 0xC4, 0x00, 0xB5, 0x10, 0x00, 0x02, 0x01, 0x03,
    0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01, 0x02, 0x03, 0x00,
    0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
    0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2,
    0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,
    0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFF, 0xDA,
    0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xFC, 0x7F, 0xAF, 0xEA, 0x02, 0xBF, 0xFF, 0xD9,
};

// Turns the fixed arrays into vectors, the form that LoadBytes, Prefix and the comparisons with
// saved files take.
std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); }
const std::vector<uint8_t> RedBlue = Bytes(kRedBlue16x8, sizeof kRedBlue16x8);
const std::vector<uint8_t> Grey = Bytes(kGrey16x8, sizeof kGrey16x8);

using test::LoadBytes;
using test::SaveBytes;

// The exact text expected from EJPEG. It carries libjpeg's numeric message code, so the tests can
// compare against the constants from jerror.h.
std::string JpegError(int code) { return "JPEG error #" + std::to_string(code); }

// Plain ints hold the channels, so that differences between them can be negative without wrapping.
struct RGBColor {
    int r, g, b;
};

// The colour of a pixel of a 24-bit or 8-bit bitmap.
RGBColor ColorAt(TBitmap& bitmap, int x, int y) {
    // Reads the stored row instead of asking the canvas, so the test sees the decoder's own bytes.
    // The function returns a value, which rules out ASSERT macros; with EXPECT a wrong format is
    // reported and the test runs on.
    const uint8_t* row = bitmap.ScanLine(y);
    if (bitmap.PixelFormat() == pf8bit) {
        // An 8-bit pixel is an index, and its colour comes from the bitmap's palette.
        PALETTEENTRY e;
        EXPECT_EQ(GetPaletteEntries(bitmap.Palette(), row[x], 1, &e), 1u);
        return {e.peRed, e.peGreen, e.peBlue};
    }
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    // 24-bit rows store blue, green, red, so red is the third byte of the pixel.
    return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
}

// JPEG is lossy, hence a tolerance for each channel instead of equality. A tolerance of 8 accepts
// 247 to 255 for an expected 255.
void ExpectNear(RGBColor actual, RGBColor expected, int tolerance) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// Changes the display depth for one scope and puts the old value back on leaving, also when an
// ASSERT returns early. The depth is shared state, so without this one case would alter the next.
// The old value is read in the initialiser, before the body overwrites it.
class DisplayDepth {
public:
    explicit DisplayDepth(int bits) : saved_(DisplayBitsPerPixel()) { SetDisplayBitsPerPixel(bits); }
    ~DisplayDepth() { SetDisplayBitsPerPixel(saved_); }

private:
    int saved_;
};

void ExpectGreyPalette(TBitmap& bitmap) {
    PALETTEENTRY entries[256];
    // Reading the entries has to succeed before they are compared. The ASSERT leaves just this
    // helper; the calling test goes on.
    ASSERT_EQ(GetPaletteEntries(bitmap.Palette(), 0, 256, entries), 256u);
    // A grey palette maps index i to (i, i, i), so the pixel bytes are the brightness values
    // themselves.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[i].peRed, i);
        EXPECT_EQ(entries[i].peGreen, i);
        EXPECT_EQ(entries[i].peBlue, i);
    }
}

// ---- decoding ------------------------------------------------------------------------------

TEST(JPEGDecode, HeaderGivesTheSizeBeforeThePictureIsDecoded) {
    TJPEGImage jpeg;
    EXPECT_TRUE(jpeg.Empty());
    LoadBytes(jpeg, RedBlue);
    EXPECT_FALSE(jpeg.Empty());
    EXPECT_EQ(jpeg.Width(), 16);
    EXPECT_EQ(jpeg.Height(), 8);
    EXPECT_FALSE(jpeg.Grayscale());
    EXPECT_EQ(jpeg.Palette(), HPALETTE(0));  // nothing decoded yet
    // Loading again into the same object replaces the picture, and Grayscale() follows the new
    // header.
    LoadBytes(jpeg, Grey);
    EXPECT_TRUE(jpeg.Grayscale());
}

// One row of the decode table: the input and settings, then the bitmap format, palette and colours
// expected for the two halves of the picture.
struct DecodeCase {
    const char* name;
    const std::vector<uint8_t>* data;
    int display;
    TJPEGPixelFormat setting;
    bool grayscale;
    TPixelFormat expected;
    bool greyPalette;
    RGBColor left, right;
};

TEST(JPEGDecode, PixelFormatFollowsTheDataTheSettingsAndTheDisplay) {
    const RGBColor red{255, 0, 0}, blue{0, 0, 255};
    // Brightness by the usual JPEG weights: 0.299 * 255 is about 76 for red and 0.114 * 255 about
    // 29 for blue.
    const RGBColor redLuma{76, 76, 76}, blueLuma{29, 29, 29};
    const RGBColor dark{0x20, 0x20, 0x20}, light{0xC0, 0xC0, 0xC0};
    const DecodeCase cases[] = {
        {"colour", &RedBlue, 24, jf24Bit, false, pf24bit, false, red, blue},
        {"colour on a 32-bit display", &RedBlue, 32, jf24Bit, false, pf24bit, false, red, blue},
        {"colour as 8 bits", &RedBlue, 24, jf8Bit, false, pf8bit, false, red, blue},
        {"colour on an 8-bit display", &RedBlue, 8, jf24Bit, false, pf8bit, false, red, blue},
        {"colour on a 4-bit display", &RedBlue, 4, jf24Bit, false, pf8bit, false, red, blue},
        {"colour decoded as grey", &RedBlue, 24, jf24Bit, true, pf8bit, true, redLuma, blueLuma},
        {"greyscale", &Grey, 24, jf24Bit, false, pf8bit, true, dark, light},
        {"greyscale on an 8-bit display", &Grey, 8, jf8Bit, false, pf8bit, true, dark, light},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Constructed anew for each case, so the depth returns to its earlier value before the
        // next case starts.
        DisplayDepth depth(c.display);
        TJPEGImage jpeg;
        // Both settings are made before loading here; changing them after a decode is covered by a
        // separate test.
        jpeg.SetPixelFormat(c.setting);
        jpeg.SetGrayscale(c.grayscale);
        LoadBytes(jpeg, *c.data);
        TBitmap bitmap;
        // Assigning to a bitmap is what makes the picture decode; loading has read no more than
        // the header.
        bitmap.Assign(&jpeg);
        ASSERT_EQ(bitmap.PixelFormat(), c.expected);
        ASSERT_EQ(bitmap.Width(), 16);
        ASSERT_EQ(bitmap.Height(), 8);
        if (c.greyPalette) ExpectGreyPalette(bitmap);
        // Columns 1 and 14 lie well inside the two halves, away from the edge at column 8, and the
        // first and last rows would show a picture cut short.
        for (int y : {0, 7}) {
            ExpectNear(ColorAt(bitmap, 1, y), c.left, 8);
            ExpectNear(ColorAt(bitmap, 14, y), c.right, 8);
        }
    }
}

TEST(JPEGDecode, ChangingADecodeSettingDecodesAgain) {
    TJPEGImage jpeg;
    LoadBytes(jpeg, RedBlue);
    // Forces a decode with the default settings first. The later change to jf8Bit therefore has to
    // discard a finished picture, not merely configure a future one.
    jpeg.DIBNeeded();
    jpeg.SetPixelFormat(jf8Bit);
    TBitmap bitmap;
    bitmap.Assign(&jpeg);
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    jpeg.SetPerformance(jpBestSpeed);
    // Returning to 24 bits must bring back the full colours. Converting the 8-bit result would
    // leave the format or the colours wrong.
    jpeg.SetPixelFormat(jf24Bit);
    bitmap.Assign(&jpeg);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    ExpectNear(ColorAt(bitmap, 1, 1), {255, 0, 0}, 8);
}

TEST(JPEGDecode, TheBitmapGetsACopy) {
    TJPEGImage jpeg;
    LoadBytes(jpeg, RedBlue);
    TBitmap bitmap;
    bitmap.Assign(&jpeg);
    // This is the blue byte of the first pixel. If both shared their pixels, the second bitmap
    // would read blue as 85 instead of about 0, far outside the tolerance.
    bitmap.ScanLine(0)[0] = 0x55;
    TBitmap again;
    again.Assign(&jpeg);
    ExpectNear(ColorAt(again, 0, 0), {255, 0, 0}, 8);
}

TEST(JPEGDecode, DrawsScaledIntoTheRectangle) {
    TJPEGImage jpeg;
    LoadBytes(jpeg, RedBlue);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(32, 16);
    // Both sides are doubled, so the colour edge moves from column 8 to 16. Columns 13 and 18 lie
    // close to it on either side, while (31, 15) is the last corner.
    target.Canvas()->StretchDraw(Rect(0, 0, 32, 16), &jpeg);
    ExpectNear(ColorAt(target, 2, 15), {255, 0, 0}, 8);
    ExpectNear(ColorAt(target, 13, 0), {255, 0, 0}, 8);
    ExpectNear(ColorAt(target, 18, 8), {0, 0, 255}, 8);
    ExpectNear(ColorAt(target, 31, 15), {0, 0, 255}, 8);
}

// A 64 x 48 picture of soft gradients, written as JPEG.
std::vector<uint8_t> Gradients() {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            // The channels end at 252, 235 and 220, so none wraps past 255. A wrap would put a
            // hard edge into the picture, and a smaller decode would then differ too much from the
            // stretched one.
            p[0] = uint8_t(4 * x), p[1] = uint8_t(5 * y), p[2] = uint8_t(2 * (x + y));
        }
    TJPEGImage jpeg;
    jpeg.Assign(&bitmap);
    return SaveBytes(jpeg);
}

// Draws the graphic into a fresh W x H bitmap and returns its pixels without row padding, so two
// drawings can be compared as plain vectors. It takes TGraphic, so a JPEG and a decoded bitmap go
// through the same drawing call.
std::vector<uint8_t> Drawn(TGraphic& graphic, int W, int H) {
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(W, H);
    target.Canvas()->StretchDraw(Rect(0, 0, W, H), &graphic);
    std::vector<uint8_t> out;
    for (int y = 0; y < H; ++y) out.insert(out.end(), target.ScanLine(y), target.ScanLine(y) + 3 * W);
    return out;
}

TEST(JPEGDecode, DrawnAtHalfSizeOrLessOnlyTheDrawingIsDecodedSmaller) {
    const std::vector<uint8_t> data = Gradients();
    TJPEGImage full;
    LoadBytes(full, data);
    TBitmap decoded;
    decoded.Assign(&full);  // the full decode
    struct Case {
        int W, H;
        bool same;  // the full decode stretched, byte for byte
    };
    // Half of 64 x 48 is 32 x 24, the first size where a reduced decode is used. At 33 x 24 the
    // width is still above half, so the full picture is decoded and stretched.
    for (const Case c : {Case{64, 48, true}, Case{33, 24, true}, Case{32, 24, false}, Case{16, 12, false},
                         Case{5, 3, false}}) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
        // A fresh object for each size: once a picture has been decoded whole, the reduced path is
        // not taken any more, as the last check of the loop shows.
        TJPEGImage jpeg;
        LoadBytes(jpeg, data);
        // Must come before the Assign further down, which decodes the picture in full.
        const std::vector<uint8_t> drawn = Drawn(jpeg, c.W, c.H);
        const std::vector<uint8_t> stretched = Drawn(decoded, c.W, c.H);
        if (c.same) {
            EXPECT_EQ(drawn, stretched);
        } else {
            // A smaller decode of the same picture: close to the full one stretched, not equal.
            EXPECT_NE(drawn, stretched);
            int worst = 0;
            // The bytes are promoted to int before subtraction, so a negative difference is
            // handled by abs.
            for (size_t i = 0; i < drawn.size(); ++i) worst = std::max(worst, std::abs(drawn[i] - stretched[i]));
            EXPECT_LE(worst, 24);
        }
        // The picture itself stays whole.
        EXPECT_EQ(jpeg.Width(), 64);
        EXPECT_EQ(jpeg.Height(), 48);
        TBitmap own;
        // After a reduced drawing the picture must still decode at full size and give the same
        // pixels as a JPEG that was never drawn small.
        own.Assign(&jpeg);
        ASSERT_EQ(own.Width(), 64);
        ASSERT_EQ(own.Height(), 48);
        // Rows are compared over 3 * 64 bytes, the pixels without any padding.
        for (int y = 0; y < 48; ++y) EXPECT_EQ(std::memcmp(own.ScanLine(y), decoded.ScanLine(y), 3 * 64), 0) << y;
        // Once decoded whole, drawing takes the whole picture.
        EXPECT_EQ(Drawn(jpeg, c.W, c.H), stretched);
    }
    // A setting that changes the decode also changes the small drawing.
    TJPEGImage jpeg;
    LoadBytes(jpeg, data);
    // The result is dropped; the call exists so that a reduced colour decode has already happened
    // when the grey setting is changed.
    Drawn(jpeg, 16, 12);
    jpeg.SetGrayscale(true);
    const std::vector<uint8_t> grey = Drawn(jpeg, 16, 12);
    // Grey means that the three bytes of a pixel are equal, so a colour decode kept from before
    // would fail here.
    for (size_t i = 0; i < grey.size(); i += 3) {
        EXPECT_EQ(grey[i], grey[i + 1]);
        EXPECT_EQ(grey[i], grey[i + 2]);
    }
}

// ---- damaged data --------------------------------------------------------------------------

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& data, size_t size) {
    // The size must not exceed data.size(), since the end iterator is formed from it directly.
    return std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
}

// Offset of the first byte after the start-of-scan segment.
size_t ScanDataOffset(const std::vector<uint8_t>& jpeg) {
    // Starts behind the two-byte start marker and hops from segment to segment. A segment is FF, a
    // marker byte and a big-endian length that counts itself but not the marker. In RedBlue the
    // first segment at 2 has length 16, so the next starts at 2 + 2 + 16 = 20.
    for (size_t i = 2; i + 4 <= jpeg.size();) {
        const size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
        // For RedBlue the scan header begins at 609 with length 12, so the result is 609 + 2 + 12
        // = 623.
        if (jpeg[i + 1] == 0xDA) return i + 2 + length;
        i += 2 + length;
    }
    // Reached when the segments run out without a scan. The test is marked as failed, and the size
    // is still a valid offset to return.
    ADD_FAILURE() << "no scan";
    return jpeg.size();
}

TEST(JPEGErrors, NoJPEGFailsOnLoadAndKeepsThePicture) {
    std::vector<uint8_t> bmp = {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0};
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        int code;
    } cases[] = {
        {"empty", {}, JERR_INPUT_EMPTY},
        {"text", {'n', 'o', ' ', 'j', 'p', 'e', 'g'}, JERR_NO_SOI},
        {"a BMP file", bmp, JERR_NO_SOI},
        {"cut inside the header", Prefix(RedBlue, 40), JWRN_JPEG_EOF},
        {"cut before the scan", Prefix(RedBlue, ScanDataOffset(RedBlue) - 14), JERR_SOF_NO_SOS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TJPEGImage jpeg;
        // A greyscale picture is loaded first, so the check afterwards can tell it from the colour
        // data that some of the cases start with.
        LoadBytes(jpeg, Grey);
        try {
            LoadBytes(jpeg, c.data);
            ADD_FAILURE() << "loaded";
        } catch (const EJPEG& e) {
            EXPECT_EQ(e.Message(), JpegError(c.code));
        }
        // Both sample pictures are 16 wide, so the width alone proves little; the grey flag and
        // the dark pixel identify the picture that was kept.
        EXPECT_EQ(jpeg.Width(), 16);
        EXPECT_TRUE(jpeg.Grayscale());
        TBitmap bitmap;
        // Decoding after the failed load shows that the old compressed data is still there, not
        // just its header values.
        bitmap.Assign(&jpeg);
        ExpectNear(ColorAt(bitmap, 1, 1), {0x20, 0x20, 0x20}, 8);
    }
}

TEST(JPEGErrors, DamagedScanDataFailsWhenThePictureIsDecoded) {
    std::vector<uint8_t> marker = RedBlue;
    const size_t scan = ScanDataOffset(marker);
    // Guards the two writes that follow against a scan too short to hold them.
    ASSERT_LT(scan + 6, marker.size());
    // FF D4 is a restart marker, which has no place here because the file defines no restart
    // interval.
    marker[scan + 4] = 0xFF;  // a stray marker in the middle of the coded data
    marker[scan + 5] = 0xD4;
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        int code;
    } cases[] = {
        {"cut inside the scan", Prefix(RedBlue, RedBlue.size() - 8), JWRN_HIT_MARKER},
        {"cut just after the scan header", Prefix(RedBlue, scan), JWRN_HIT_MARKER},
        {"marker inside the scan", marker, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TJPEGImage jpeg;
        // These loads must succeed even though the pictures are damaged, since coded data is not
        // examined until decoding.
        LoadBytes(jpeg, c.data);  // the header is whole
        EXPECT_EQ(jpeg.Width(), 16);
        TBitmap bitmap;
        try {
            bitmap.Assign(&jpeg);
            ADD_FAILURE() << "decoded";
        } catch (const EJPEG& e) {
            // Code 0 stands for a case whose exact number is left open; there the message merely
            // has to start with the common prefix, which rfind with position 0 tests.
            if (c.code) EXPECT_EQ(e.Message(), JpegError(c.code));
            else EXPECT_EQ(e.Message().rfind("JPEG error #", 0), 0u) << e.Message();
        }
        // The failed decode must not leave a partial picture in the target bitmap.
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_THROW(jpeg.DIBNeeded(), EJPEG);  // and again: nothing half-decoded was kept
        TBitmap target;
        target.SetSize(4, 4);
        // Drawing reports the damage as an exception too, instead of leaving the target silently
        // unpainted.
        EXPECT_THROW(target.Canvas()->Draw(0, 0, &jpeg), EJPEG);
    }
}

TEST(JPEGErrors, AMissingEndMarkerAfterTheWholePictureIsTolerated) {
    TJPEGImage jpeg;
    // Drops the two bytes FF D9. The coded data is complete, so the last pixels of the right half
    // still have to come out blue.
    LoadBytes(jpeg, Prefix(RedBlue, RedBlue.size() - 2));
    TBitmap bitmap;
    bitmap.Assign(&jpeg);
    ExpectNear(ColorAt(bitmap, 14, 7), {0, 0, 255}, 8);
}

// A progressive file whose last scan is repeated thousands of times: each repetition walks the
// whole picture again, so the decoder must give up instead of working for ever.
TEST(JPEGErrors, EndlessScansAreRefused) {
    TBitmap source;
    source.SetPixelFormat(pf24bit);
    source.SetSize(8, 8);
    TJPEGImage encoder;
    // Set before Assign and SaveBytes so that the file is written with several scans, which a
    // baseline decoder would not accept in this form.
    encoder.SetProgressiveEncoding(true);
    encoder.Assign(&source);
    std::vector<uint8_t> file = SaveBytes(encoder);
    size_t lastScan = 0;
    // Keeps the last hit. Inside coded data an FF byte is followed by a stuffed 00, so FF DA there
    // cannot be mistaken for the start of a scan.
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) lastScan = i;
    ASSERT_GT(lastScan, 0u);
    // Takes the scan with its header but without the end marker, which would stop the decoder
    // after the first repetition. The marker is added once, behind all the copies.
    const std::vector<uint8_t> scan(file.begin() + static_cast<std::ptrdiff_t>(lastScan), file.end() - 2);
    std::vector<uint8_t> hostile(file.begin(), file.end() - 2);
    for (int i = 0; i < 5000; ++i) hostile.insert(hostile.end(), scan.begin(), scan.end());
    hostile.push_back(0xFF);
    hostile.push_back(0xD9);
    TJPEGImage jpeg;
    // Loading stops at the header and so succeeds; the repeated scans come into play on DIBNeeded.
    LoadBytes(jpeg, hostile);
    EXPECT_THROW(jpeg.DIBNeeded(), EJPEG);
}

// Every prefix of a file and every byte of it changed: the graphic loads, decodes or fails
// with its error, and nothing else happens (the sanitizer build checks the memory).
TEST(JPEGErrors, EveryCutAndEveryChangedByteFailsCleanly) {
    // Just EJPEG is caught, so another exception type, such as running out of memory, fails the
    // test.
    auto attempt = [](const std::vector<uint8_t>& data) {
        TJPEGImage jpeg;
        try {
            LoadBytes(jpeg, data);
            TBitmap bitmap;
            bitmap.Assign(&jpeg);
        } catch (const EJPEG& e) {
            EXPECT_EQ(e.Message().rfind("JPEG error #", 0), 0u);
        }
    };
    for (size_t size = 0; size < RedBlue.size(); ++size) attempt(Prefix(RedBlue, size));
    const size_t dimensions = 158 + 5;  // the frame header's height and width stay small
    for (size_t i = 0; i < RedBlue.size(); ++i) {
        // Skips offsets 163 to 166. Setting the first of them to 0xFF would turn a height of 8
        // into 0xFF08, or 65288 rows, and the loop would spend its time on large pictures.
        if (i >= dimensions && i < dimensions + 4) continue;
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), static_cast<uint8_t>(RedBlue[i] ^ 0x10)}) {
            std::vector<uint8_t> changed = RedBlue;
            // One byte differs from the good file at a time, so a failure points at a single
            // position in it.
            changed[i] = value;
            attempt(changed);
        }
    }
}

// A few hundred bytes that claim 65500 x 65500 pixels: refused at the picture ceiling, before
// anything of that size is allocated.
TEST(JPEGErrors, AHugeFrameIsRefusedBeforeItIsAllocated) {
    std::vector<uint8_t> huge = RedBlue;
    const size_t frame = 158;
    // Confirms that the frame header really begins at this offset; with a different sample the
    // writes below would hit other fields.
    ASSERT_EQ(huge[frame + 1], 0xC0);
    // Height is at frame + 5 and width at frame + 7, both big-endian. 0xFFDC is 65500, the largest
    // dimension libjpeg accepts, so the header passes and the limit on the whole picture is what
    // gets tested.
    for (size_t i : {frame + 5, frame + 7}) {
        huge[i] = 0xFF;
        huge[i + 1] = 0xDC;
    }
    TJPEGImage jpeg;
    LoadBytes(jpeg, huge);
    EXPECT_EQ(jpeg.Width(), 65500);
    EXPECT_EQ(jpeg.Height(), 65500);
    // At 3 bytes a pixel this would take nearly 13 GB. The error is EOutOfMemory and not EJPEG, so
    // callers that handle damaged files by catching EJPEG do not see it.
    EXPECT_THROW(jpeg.DIBNeeded(), EOutOfMemory);
    TBitmap bitmap;
    EXPECT_THROW(bitmap.Assign(&jpeg), EOutOfMemory);
}

// ---- encoding ------------------------------------------------------------------------------

// The quantisation tables of the JPEG standard's example, in natural order.
const int LuminanceTable[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64, 78,  87,  103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
const int ChrominanceTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Maps a position in the file to a cell of the 8 x 8 table: the third value written, ZigZag[2] =
// 8, is the first cell of the second row.
const int ZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The table as written at a quality, in the file's zig-zag order.
std::vector<int> ScaledTable(const int* table, int quality) {
    // libjpeg's quality scaling in percent: quality 90 gives 20, 50 gives 100 and 25 gives 200.
    // Quality must not be 0, which would divide by zero.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::vector<int> result(64);
    // The 50 rounds to the nearest whole number: at quality 90 the entry 16 becomes (16 * 20 + 50)
    // / 100 = 3. The lower limit matters at quality 100, where the scale is 0 and a zero divisor
    // would result; the upper one keeps values within a byte.
    for (int k = 0; k < 64; ++k) result[k] = std::clamp((table[ZigZag[k]] * scale + 50) / 100, 1, 255);
    return result;
}

struct JpegLayout {
    std::vector<int> markers;  // every marker before the first scan
    std::vector<std::vector<int>> tables;  // by table number
    int components = 0;
    // Starts true and is cleared by the first table with 16-bit entries; a later table cannot set
    // it again.
    bool eightBitTables = true;
};

// Walks the segments up to the first scan and notes what the encoder tests compare. It also checks
// that the file starts with FF D8 and ends with FF D9, which are not entered in the list.
JpegLayout Parse(const std::vector<uint8_t>& jpeg) {
    JpegLayout layout;
    EXPECT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    for (size_t i = 2; i + 4 <= jpeg.size();) {
        const int marker = jpeg[i + 1];
        const size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
        // Recorded before the test for the scan, so a complete file's list ends with 0xDA.
        layout.markers.push_back(marker);
        if (marker == 0xDA) break;
        if (marker == 0xDB) {
            // One segment may hold several tables. Each takes 65 bytes: a byte with precision and
            // number, then 64 values. A length of 67 is thus one table and 132 is two.
            for (size_t p = i + 4; p < i + 2 + length; p += 65) {
                layout.eightBitTables = layout.eightBitTables && (jpeg[p] >> 4) == 0;
                // The low four bits are the table's number. The list grows to fit it, and a
                // skipped number stays as an empty entry.
                const size_t id = jpeg[p] & 15;
                if (layout.tables.size() <= id) layout.tables.resize(id + 1);
                layout.tables[id].assign(jpeg.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                         jpeg.begin() + static_cast<std::ptrdiff_t>(p + 65));
            }
        }
        // The frame header starts with marker, length, precision, height and width, 2 + 2 + 1 + 2
        // + 2 = 9 bytes, so the component count follows at offset 9.
        if (marker >= 0xC0 && marker <= 0xC2) layout.components = jpeg[i + 9];
        i += 2 + length;
    }
    return layout;
}

bool Has(const JpegLayout& layout, int marker) {
    return std::find(layout.markers.begin(), layout.markers.end(), marker) != layout.markers.end();
}

// Draws squares of 8 x 8 pixels, navy in the top left corner. They line up with JPEG's 8 x 8
// blocks, so brightness edges fall between blocks and the colours survive encoding well. The
// bitmap is returned by pointer so that the call can stand inside Assign.
TBitmap* Checkerboard(TBitmap& bitmap, TPixelFormat format) {
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(32, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) bitmap.Canvas()->SetPixels(x, y, ((x / 8 + y / 8) & 1) ? clWhite : clNavy);
    return &bitmap;
}

TEST(JPEGEncode, ABitmapIsWrittenAsABaselineFileAtQuality90) {
    TBitmap bitmap;
    TJPEGImage jpeg;
    EXPECT_EQ(jpeg.CompressionQuality(), 90);
    jpeg.Assign(Checkerboard(bitmap, pf24bit));
    EXPECT_EQ(jpeg.Width(), 32);
    const JpegLayout layout = Parse(SaveBytes(jpeg));
    // C0 marks a baseline frame, C1 an extended sequential one and C2 a progressive one.
    EXPECT_TRUE(Has(layout, 0xC0));
    EXPECT_FALSE(Has(layout, 0xC1));
    EXPECT_FALSE(Has(layout, 0xC2));
    EXPECT_EQ(layout.components, 3);
    EXPECT_TRUE(layout.eightBitTables);
    // Must hold before the tables are indexed below. Number 0 is used for brightness and number 1
    // for colour.
    ASSERT_EQ(layout.tables.size(), 2u);
    EXPECT_EQ(layout.tables[0], ScaledTable(LuminanceTable, 90));
    EXPECT_EQ(layout.tables[1], ScaledTable(ChrominanceTable, 90));
}

TEST(JPEGEncode, SettingsChangeQualityAndScans) {
    TBitmap bitmap;
    TJPEGImage jpeg;
    // Both settings are in place before the bitmap is assigned, so the test holds whether encoding
    // happens in Assign or on saving.
    jpeg.SetCompressionQuality(50);
    jpeg.SetProgressiveEncoding(true);
    jpeg.Assign(Checkerboard(bitmap, pf24bit));
    const std::vector<uint8_t> file = SaveBytes(jpeg);
    const JpegLayout layout = Parse(file);
    EXPECT_TRUE(Has(layout, 0xC2));
    EXPECT_FALSE(Has(layout, 0xC0));
    // At quality 50 the scale is 100, so the table in the file equals the standard's example
    // values.
    EXPECT_EQ(layout.tables[0], ScaledTable(LuminanceTable, 50));
    TJPEGImage back;
    LoadBytes(back, file);
    TBitmap decoded;
    decoded.Assign(&back);
    // Pixel (2, 2) lies in the navy square and (10, 2) in the white one beside it. The tolerance
    // is wider than elsewhere because quality 50 loses more.
    ExpectNear(ColorAt(decoded, 2, 2), {0, 0, 128}, 16);
    ExpectNear(ColorAt(decoded, 10, 2), {255, 255, 255}, 16);
}

TEST(JPEGEncode, EveryPixelFormatIsEncodedAsColourAndComesBack) {
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        SCOPED_TRACE(static_cast<int>(format));
        TBitmap bitmap;
        TJPEGImage jpeg;
        jpeg.Assign(Checkerboard(bitmap, format));
        const std::vector<uint8_t> file = SaveBytes(jpeg);
        EXPECT_EQ(bitmap.PixelFormat(), format);  // the source is left as it was
        // Even a one-bit or palette bitmap is written with three components, so it is read back as
        // 24-bit colour and not as greyscale.
        EXPECT_EQ(Parse(file).components, 3);
        TJPEGImage back;
        LoadBytes(back, file);
        TBitmap decoded;
        decoded.Assign(&back);
        ASSERT_EQ(decoded.PixelFormat(), pf24bit);
        ASSERT_EQ(decoded.Width(), 32);
        ASSERT_EQ(decoded.Height(), 24);
        // These rows and columns hit each of the 12 squares once and stay at least two pixels away
        // from their edges, where JPEG errors are largest.
        for (int y : {2, 12, 21})
            for (int x : {2, 12, 21, 29}) {
                // The expected colour is read from the source bitmap and not taken from the
                // constants, since a format with few bits may have rounded navy or white.
                const TColor c = bitmap.Canvas()->Pixels(x, y);
                ExpectNear(ColorAt(decoded, x, y), {GetRValue(c), GetGValue(c), GetBValue(c)}, 12);
            }
    }
}

TEST(JPEGEncode, LoadedDataIsSavedAsItWas) {
    TJPEGImage jpeg;
    LoadBytes(jpeg, RedBlue);
    // Decodes first, to show that saving still writes the original bytes. Encoding the pixels
    // again would lose quality with each load and save.
    jpeg.DIBNeeded();
    EXPECT_EQ(SaveBytes(jpeg), RedBlue);
    TJPEGImage copy;
    // A copy carries the compressed bytes along, so it also saves without encoding anew.
    copy.Assign(&jpeg);
    EXPECT_EQ(SaveBytes(copy), RedBlue);
}

TEST(JPEGEncode, AnEmptyPictureIsRefusedAndNoFileIsLeft) {
    const test::TempFolder dir("jpeg_empty_save");
    const std::string path = dir.File("out.jpg");
    // Clears the path so that the later check cannot be misled; removing a file that does not
    // exist is no error.
    std::filesystem::remove(path);
    TJPEGImage jpeg;
    try {
        jpeg.SaveToFile(path);
        ADD_FAILURE() << "saved";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), JpegError(JERR_EMPTY_IMAGE));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // Checks the whole folder, so a temporary file left under another name would be found as well.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(JPEGImage, SizeCannotBeSet) {
    TJPEGImage jpeg;
    LoadBytes(jpeg, RedBlue);
    EXPECT_THROW(jpeg.SetWidth(4), EInvalidGraphicOperation);
    EXPECT_THROW(jpeg.SetHeight(4), EInvalidGraphicOperation);
    // The refused calls leave the picture at its old size.
    EXPECT_EQ(jpeg.Width(), 16);
}

// The way a picture file is edited: decode into a bitmap, change it, hand it back to the JPEG
// graphic, give that to a picture and let the picture save it over the file.
TEST(JPEGImage, EditRoundTripThroughAPicture) {
    RegisterPlatformFormats();
    const test::TempFolder dir("jpeg_edit");
    const std::string path = dir.File("photo.jpg");
    WriteFileAtomically(path, RedBlue.data(), RedBlue.size());

    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    TBitmap bitmap;
    bitmap.Assign(&jpeg);
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        // Inverts the bytes, three for each pixel, which relies on the decoded bitmap being
        // 24-bit. In an 8-bit bitmap the bytes would be palette indexes and the loop would run
        // past the pixels of the row.
        for (int x = 0; x < bitmap.Width() * 3; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
    }
    // The new pixels replace the compressed data that was loaded, so the following save has to
    // encode them.
    jpeg.Assign(&bitmap);
    TPicture picture;
    picture.Assign(&jpeg);
    // The picture must hold a JPEG graphic at this point; with a plain bitmap inside, the save
    // below would not go through the JPEG encoder.
    ASSERT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
    picture.SaveToFile(path);

    const std::vector<uint8_t> written = ReadWholeFile(path);
    const JpegLayout layout = Parse(written);
    EXPECT_TRUE(Has(layout, 0xC0));
    // Proves that the file was encoded again: the sample was made at quality 95, where the first
    // table value is 2, while quality 90 gives 3.
    EXPECT_EQ(layout.tables[0], ScaledTable(LuminanceTable, 90));
    picture.LoadFromFile(path);
    // Loading by file name must again choose the JPEG graphic. The pointer belongs to the picture
    // and is used here without being deleted.
    auto* shown = dynamic_cast<TJPEGImage*>(picture.Graphic());
    ASSERT_NE(shown, nullptr);
    TBitmap result;
    result.Assign(shown);
    // Inverted red is (0, 255, 255) and inverted blue is (255, 255, 0). The tolerance is slightly
    // wider because the picture has been through two lossy encodings.
    ExpectNear(ColorAt(result, 1, 1), {0, 255, 255}, 10);
    ExpectNear(ColorAt(result, 14, 6), {255, 255, 0}, 10);
}

}  // namespace
}  // namespace glim
