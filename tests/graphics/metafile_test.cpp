// Metafiles: sizes from their headers, their records played onto canvases, damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <spawn.h>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../base/test_helpers.h"
#include "graphic_bytes.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/formats.h"
#include "graphics/metafile.h"
#include "graphics/picture.h"
#include "metafile_writer.h"

using namespace glim;
using namespace glim::test;

namespace {

// Builds small metafiles in memory, loads them into TMetafile and checks size, saved bytes and
// pixels after they are drawn on bitmaps. The two sample builders record one shared drawing in the
// two formats, so a single table of probe points serves both, at different scales and even for the
// image an external program writes. That table reads pixels through a callback and does not care
// where they come from. The damage test patches or shortens the same samples and expects a
// metafile loaded earlier to survive each refusal.
constexpr uint32_t Red = 0x0000FF, Blue = 0xFF0000, Green = 0x008000, Black = 0, Yellow = 0x00FFFF;
constexpr TColor Magenta = static_cast<TColor>(0xFF00FF);

// One drawing, 64 x 48: a red line along the top, a blue rectangle and a blue circle with red
// borders, green text below the rectangle and a 2 x 2 bitmap (black, then yellow) stretched
// to 16 x 12 in the lower right corner.
const std::vector<uint32_t> Tiles = {Black, Yellow, Yellow, Yellow};

// Objects here are numbered by the caller, from 1, and SelectObject takes the same number. The red
// pen stays selected after the line, so it also draws the borders of the rectangle and the circle.
// Moving a shape means moving its probe in ExpectSampleDrawing too.
Bytes SampleEmf() {
    EmfWriter e(64, 48);
    e.CreatePen(1, 3, Red);
    e.SelectObject(1);
    e.MoveTo(2, 2);
    e.LineTo(60, 2);
    e.CreateBrush(2, Blue);
    e.SelectObject(2);
    e.Rectangle(4, 8, 20, 24);
    e.Ellipse(30, 8, 50, 28);
    e.CreateFont(3, 14, "DejaVu Sans");
    e.SelectObject(3);
    e.SetTextColor(Green);
    e.SetBkMode(1);
    e.TextOut(4, 30, "Hi", 10);
    // Each source pixel becomes 8 x 6 pixels: the black one fills x 40 to 47, y 32 to 37. As only
    // the top left is black, an image flipped on either axis would put yellow at the probe (44,
    // 35).
    e.StretchDIBits(40, 32, 16, 12, 2, 2, Tiles);
    return e.File();
}

// Creation calls take no number in this format: an object gets the first free slot, so pen, brush
// and font are 0, 1 and 2 in the order they are created. Reordering the Create calls changes what
// each SelectObject picks. Coordinates stay in pixels whatever inch is, so the drawing measures 64
// x 48 pixels only with inch 96.
Bytes SampleWmf(int inch) {
    WmfWriter w(64, 48, inch);
    w.CreatePen(3, Red);
    w.SelectObject(0);
    w.MoveTo(2, 2);
    w.LineTo(60, 2);
    w.CreateBrush(Blue);
    w.SelectObject(1);
    w.Rectangle(4, 8, 20, 24);
    w.Ellipse(30, 8, 50, 28);
    w.CreateFont(14, "Helvetica");
    w.SelectObject(2);
    w.SetTextColor(Green);
    w.SetBkMode(1);
    w.TextOut(4, 30, "Hi");
    w.StretchDIB(40, 32, 16, 12, 2, 2, Tiles);
    return w.File();
}

// The graphic drawn at its size onto a 24-bit bitmap of one colour.
void DrawOn(TBitmap& b, TGraphic& g, TColor background, int width, int height) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(width, height);
    b.Canvas()->Brush()->SetColor(background);
    // The fill has to come before the graphic, since the callers take any pixel still in this
    // colour as one the graphic left alone.
    b.Canvas()->FillRect(Rect(0, 0, width, height));
    b.Canvas()->StretchDraw(Rect(0, 0, width, height), &g);
}

uint32_t At(TBitmap& b, int x, int y) { return static_cast<uint32_t>(b.Canvas()->Pixels(x, y)); }

// Close to the colour in every channel (edges and text are smoothed).
bool Near(uint32_t a, uint32_t b) {
    // Three bytes are compared, red lowest and blue highest, and anything above bit 23 is ignored.
    // A difference of 40 still passes: 0xFF matches 0xD7 but not 0xD6.
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -40 || d > 40) return false;
    }
    return true;
}

using PixelAt = std::function<uint32_t(int x, int y)>;

// Checks the sample drawing, scale times its size, drawn over white (and over magenta, when
// given): each shape is where it was drawn, and what it leaves is the background untouched.
void ExpectSampleDrawing(const PixelAt& white, const PixelAt& magenta, int scale) {
    const struct {
        const char* what;
        int x, y;
        uint32_t color;
        bool opaque;  // false on a curve, whose smoothed edge lets some background through
    } points[] = {
        {"line", 30, 2, Red, true},
        {"rectangle inside", 12, 16, Blue, true},
        {"rectangle border", 4, 16, Red, true},
        {"circle inside", 40, 18, Blue, true},
        {"circle border", 40, 8, Red, false},
        {"bitmap top left", 44, 35, Black, true},
        {"bitmap top right", 52, 35, Yellow, true},
        {"bitmap bottom right", 52, 41, Yellow, true},
    };
    for (const auto& p : points) {
        // Aims at the middle of the block that one drawing unit covers. At scale 3 the point (12,
        // 16) is read at (37, 49), at scale 1 at (12, 16) itself.
        const int x = p.x * scale + scale / 2, y = p.y * scale + scale / 2;
        EXPECT_PRED2(Near, white(x, y), p.color) << p.what << " at " << x << "," << y;
        // An empty function converts to false, so a caller with one rendering passes nullptr and
        // skips the comparison. White and magenta differ only in green, so a shape that lets
        // background through gives two different values here even when it is Near its colour.
        if (magenta && p.opaque) {
            EXPECT_EQ(white(x, y), magenta(x, y)) << p.what << " shows the background";
        }
    }
    // Untouched: between the shapes, and the corners.
    for (const TPoint p : {Point(25, 16), Point(0, 47), Point(63, 47), Point(62, 20)}) {
        const int x = p.X * scale, y = p.Y * scale;
        EXPECT_EQ(white(x, y), 0xFFFFFFu) << x << "," << y;
        if (magenta) {
            EXPECT_EQ(magenta(x, y), static_cast<uint32_t>(Magenta)) << x << "," << y;
        }
    }
    // The text: green letters in the box below the rectangle.
    int green = 0;
    for (int y = 30 * scale; y < 46 * scale; ++y)
        for (int x = 2 * scale; x < 30 * scale; ++x) {
            const uint32_t c = white(x, y);
            // Green must lead both red and blue by more than 60. Full text colour leads by 128 and
            // white by 0, so with linear blending over white a pixel counts from about half
            // coverage on.
            if (((c >> 8) & 0xFF) > (c & 0xFF) + 60 && ((c >> 8) & 0xFF) > ((c >> 16) & 0xFF) + 60) ++green;
        }
    // The number of green pixels grows with the area, hence the square: more than 20 at scale 1,
    // more than 180 at scale 3.
    EXPECT_GT(green, 20 * scale * scale);
}

// Draws the graphic twice, over two backgrounds, so that opaque parts can be told from blended
// ones. The lambdas refer to the local bitmaps, which live until the check returns.
void ExpectSample(TGraphic& g, int scale) {
    TBitmap white, magenta;
    DrawOn(white, g, clWhite, 64 * scale, 48 * scale);
    DrawOn(magenta, g, Magenta, 64 * scale, 48 * scale);
    ExpectSampleDrawing([&](int x, int y) { return At(white, x, y); }, [&](int x, int y) { return At(magenta, x, y); },
                        scale);
}

}  // namespace

TEST(Metafile, EnhancedMetafilesPlayAtTheirFrameSize) {
    TMetafile m;
    const Bytes file = SampleEmf();
    LoadBytes(m, file);
    EXPECT_TRUE(m.Enhanced());
    EXPECT_EQ(m.Inch(), 0);
    EXPECT_EQ(m.MMWidth(), EmfWriter::Hundredths(64));
    EXPECT_EQ(m.MMHeight(), EmfWriter::Hundredths(48));
    EXPECT_EQ(m.Width(), 64);
    EXPECT_EQ(m.Height(), 48);
    EXPECT_TRUE(m.Transparent());
    ExpectSample(m, 1);
    ExpectSample(m, 3);  // scaled with the rectangle it is drawn into
    // Saving gives back the loaded bytes exactly, even after the metafile has been drawn at two
    // sizes.
    EXPECT_EQ(SaveBytes(m), file);
}

TEST(Metafile, WindowsMetafilesPlayAtTheirPlaceableSize) {
    for (const int inch : {96, 1440}) {
        SCOPED_TRACE(inch);
        // The same drawing in units of 1/inch inch: 64 x 48 pixels either way.
        TMetafile m;
        if (inch == 96) {
            LoadBytes(m, SampleWmf(96));
        } else {
            // 1440 units an inch over 96 pixels an inch is 15 units a pixel, so the width of 960
            // units is again 64 pixels.
            WmfWriter w(64 * 15, 48 * 15, inch);
            w.CreateBrush(Blue);
            w.SelectObject(0);
            w.Rectangle(4 * 15, 8 * 15, 20 * 15, 24 * 15);
            LoadBytes(m, w.File());
        }
        EXPECT_FALSE(m.Enhanced());
        EXPECT_EQ(m.Inch(), inch);
        // 64 / 96 inch is 16.93 mm, and the value is in hundredths of a millimetre.
        EXPECT_EQ(m.MMWidth(), 1693);  // 64 pixels at 96 an inch
        EXPECT_EQ(m.Width(), 64);
        EXPECT_EQ(m.Height(), 48);
        if (inch == 96) {
            ExpectSample(m, 1);
        } else {
            TBitmap b;
            DrawOn(b, m, clWhite, 64, 48);
            EXPECT_PRED2(Near, At(b, 12, 16), Blue);
            EXPECT_EQ(At(b, 30, 16), 0xFFFFFFu);
        }
    }
}

TEST(Metafile, AWindowsMetafileWithoutPlaceableHeaderTakesTheSizeOfItsDrawing) {
    WmfWriter w(64, 48, 0);
    w.CreateBrush(Blue);
    w.SelectObject(0);
    w.Rectangle(0, 0, 32, 16);
    TMetafile m;
    LoadBytes(m, w.File());
    EXPECT_FALSE(m.Enhanced());
    EXPECT_EQ(m.Inch(), 0);
    EXPECT_GT(m.Width(), 0);
    EXPECT_GT(m.Height(), 0);
    TBitmap b;
    DrawOn(b, m, clWhite, m.Width(), m.Height());
    // The middle tells which size was taken. On a 64 x 48 area it would be (32, 24), below the 16
    // rows of the rectangle and therefore white; with the size of the drawing it falls inside the
    // blue.
    EXPECT_PRED2(Near, At(b, m.Width() / 2, m.Height() / 2), Blue);
}

TEST(Metafile, SizeCopiesAndEmptiness) {
    TMetafile m;
    EXPECT_TRUE(m.Empty());
    EXPECT_TRUE(SaveBytes(m).empty());
    TBitmap nothing;
    DrawOn(nothing, m, clWhite, 4, 4);  // an empty metafile draws nothing
    EXPECT_EQ(At(nothing, 1, 1), 0xFFFFFFu);

    LoadBytes(m, SampleEmf());
    int changes = 0;
    // Attached after loading, so the count covers the two setters alone, one notification each.
    m.OnChange = [&](TObject*) { ++changes; };
    m.SetWidth(128);
    m.SetHeight(96);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(m.Width(), 128);
    EXPECT_EQ(m.Height(), 96);
    // Drawn at its own size, the drawing is scaled to it.
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(128, 96);
    b.Canvas()->FillRect(Rect(0, 0, 128, 96));
    b.Canvas()->Draw(0, 0, &m);
    // At twice the size, the inside of the rectangle at (12, 16) moves to (24, 32), and one more
    // pixel each way stays within its 2 x 2 block.
    EXPECT_PRED2(Near, At(b, 25, 33), Blue);

    TMetafile copy;
    copy.Assign(&m);
    EXPECT_EQ(copy.Width(), 128);
    EXPECT_TRUE(copy.Enhanced());
    // The copy takes over the changed size, yet it saves the original file: SetWidth and SetHeight
    // do not rewrite the header.
    EXPECT_EQ(SaveBytes(copy), SampleEmf());
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(copy.Width(), 0);
    EXPECT_FALSE(m.Empty());

    TBitmap bitmap;
    EXPECT_THROW(copy.Assign(&bitmap), EConvertError);
}

// Without a pen the fill alone has to reach the edges. A frame or scale off by one pixel would
// leave the last row or column white, which the three far corners would show.
TEST(Metafile, TheDrawingReachesTheLastRowAndColumn) {
    EmfWriter e(16, 16);
    e.CreateBrush(1, Blue);
    e.SelectObject(1);
    e.SelectStock(8);  // no pen
    e.Rectangle(0, 0, 16, 16);
    TMetafile m;
    LoadBytes(m, e.File());
    TBitmap b;
    DrawOn(b, m, clWhite, 16, 16);
    for (const TPoint p : {Point(0, 0), Point(15, 0), Point(0, 15), Point(15, 15)})
        EXPECT_PRED2(Near, At(b, p.X, p.Y), Blue) << p.X << "," << p.Y;
}

TEST(Metafile, DrawingOnlyWhereTheCanvasIs) {
    TMetafile m;
    LoadBytes(m, SampleEmf());
    // Partly off the canvas: the part that falls on it is drawn in its place.
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(20, 20);
    // No brush colour is set on this bitmap, so the white expected at (19, 19) comes from the
    // canvas's default brush. That pixel is (49, 29) in the drawing, just outside the circle.
    b.Canvas()->FillRect(Rect(0, 0, 20, 20));
    b.Canvas()->Draw(-30, -10, &m);  // the circle's middle (40, 18) lands on (10, 8)
    EXPECT_PRED2(Near, At(b, 10, 8), Blue);
    EXPECT_EQ(At(b, 19, 19), 0xFFFFFFu);
    // On a palette bitmap the colours are the nearest entries, the rest keeps its index.
    TBitmap p;
    p.SetPixelFormat(pf8bit);
    p.SetSize(64, 48);
    p.Canvas()->Brush()->SetColor(clWhite);
    p.Canvas()->FillRect(Rect(0, 0, 64, 48));
    p.Canvas()->Draw(0, 0, &m);
    // Compared exactly rather than with Near, so the bitmap's default palette must hold pure blue
    // and pure white.
    EXPECT_EQ(At(p, 12, 16), Blue);
    EXPECT_EQ(At(p, 25, 16), 0xFFFFFFu);
}

TEST(Metafile, DamagedFilesAreRefusedAndLoseNothing) {
    const Bytes emf = SampleEmf();
    const Bytes wmf = SampleWmf(96);
    // Takes the file by value, so the shared samples stay intact from case to case. It overwrites
    // in place and never grows the file: at plus the number of bytes must stay within it.
    auto with = [](Bytes b, size_t at, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
        return b;
    };
    auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    // An EMF record starts with a 4-byte type and a 4-byte size, so firstRecord + 4 is the size of
    // the first record after the header. The WMF cases use 22 + 18 instead, the placeable header
    // plus the standard one, where the record's size comes first.
    const size_t firstRecord = 108;  // after the EMF header
    // A bitmap whose header claims 100000 x 100000 pixels, in a record of a few bytes.
    WmfWriter huge(64, 48, 96);
    {
        Bytes dib = Dib24(2, 2, Tiles);
        // Offsets 4 and 8 of the bitmap header are width and height. Their product,
        // 10,000,000,000, does not fit in 32 bits, so a size check done in 32-bit arithmetic could
        // wrap round and accept it.
        Set32(dib, 4, 100000);
        Set32(dib, 8, 100000);
        std::vector<uint16_t> params = {0x0020, 0x00CC, 0, 2, 2, 0, 0, 48, 64, 0, 0};
        // Record parameters are 16-bit words, low byte first. Reading dib[i + 1] needs an even
        // length, which holds because bitmap rows are padded to 4 bytes.
        for (size_t i = 0; i < dib.size(); i += 2) params.push_back(static_cast<uint16_t>(dib[i] | (dib[i + 1] << 8)));
        huge.Words(0x0F43, params);
    }
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 't', 'a', 'f', 'i', 'l', 'e'}},
        {"EMF cut in a record", cut(emf, emf.size() / 2 + 2)},
        {"EMF without its end record", cut(emf, emf.size() - 20)},
        {"EMF header too short", with(emf, 4, {40, 0, 0, 0})},
        {"EMF record past the end", with(emf, firstRecord + 4, {0xF0, 0xFF, 0xFF, 0x0F})},
        {"EMF record of no size", with(emf, firstRecord + 4, {0, 0, 0, 0})},
        {"EMF record of an odd size", with(emf, firstRecord + 4, {13, 0, 0, 0})},
        {"EMF record too short for its type", with(emf, firstRecord + 4, {8, 0, 0, 0})},
        {"EMF description past the header", with(emf, 64, {0x00, 0x02, 0, 0})},
        {"EMF description longer than the header", with(with(emf, 60, {100, 0, 0, 0}), 64, {88, 0, 0, 0})},
        {"EMF frame and bounds empty", with(with(emf, 16, {0xFF, 0xFF, 0xFF, 0xFF}), 32, {0, 0, 0, 0})},
        {"WMF placeable checksum wrong", with(wmf, 20, {0x12, 0x34})},
        {"WMF cut in a record", cut(wmf, wmf.size() - 9)},
        {"WMF record past the end", with(wmf, 22 + 18, {0xFF, 0xFF, 0xFF, 0x00})},
        {"WMF record of no size", with(wmf, 22 + 18, {0, 0, 0, 0})},
        {"WMF header of another version", with(wmf, 22 + 4, {0x00, 0x02})},
        {"WMF bitmap larger than its record", huge.File()},
        {"WMF placeable box empty", with(with(wmf, 10, {0, 0}), 20, {0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMetafile m;
        // A Windows metafile is loaded first, so Enhanced() turning true would reveal that a
        // refused EMF had already replaced part of the state.
        LoadBytes(m, wmf);
        EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { LoadBytes(m, c.file); }), SInvalidMetafile);
        // The metafile that was there stays.
        EXPECT_FALSE(m.Enhanced());
        EXPECT_EQ(m.Width(), 64);
        EXPECT_EQ(SaveBytes(m), wmf);
    }
}

TEST(Metafile, RegisteredForEmfAndWmf) {
    RegisterPlatformFormats();
    TempFolder folder;
    const struct {
        const char* name;
        Bytes file;
        bool enhanced;
    } files[] = {{"sample.emf", SampleEmf(), true}, {"sample.WMF", SampleWmf(96), false}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        TMemoryStream s;
        s.Bytes() = f.file;
        s.SaveToFile(folder / f.name);
        TPicture picture;
        picture.LoadFromFile(folder / f.name);
        auto* m = dynamic_cast<TMetafile*>(picture.Graphic());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Enhanced(), f.enhanced);
        EXPECT_EQ(picture.Width(), 64);
        EXPECT_EQ(picture.Height(), 48);
    }
    // A damaged metafile keeps the picture that was shown.
    TMemoryStream broken;
    broken.Bytes() = Bytes(40, 0);
    broken.SaveToFile(folder / "broken.emf");
    TPicture picture;
    picture.LoadFromFile(folder / "sample.emf");
    EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { picture.LoadFromFile(folder / "broken.emf"); }), SInvalidMetafile);
    EXPECT_EQ(picture.Width(), 64);
}

// picture-dump, as the conformance runs use it, shows both kinds at their size.
TEST(Metafile, PictureDumpShowsThem) {
    TempFolder folder;
    Bytes cut = SampleEmf();
    // 200 bytes keep the whole 108-byte header, so the failure comes from the records after it.
    cut.resize(200);
    const struct {
        const char* name;
        Bytes file;
    } files[] = {{"sample.emf", SampleEmf()}, {"sample.wmf", SampleWmf(96)}, {"cut.emf", cut}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string input = folder / f.name, ppm = folder / (std::string(f.name) + ".ppm"),
                          out = folder / "out.txt", err = folder / "err.txt";
        TMemoryStream s;
        s.Bytes() = f.file;
        s.SaveToFile(input);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to files rather than pipes, so the child cannot block on a full pipe while
        // the test waits for it. Both files are reused in each round, and O_TRUNC removes what the
        // previous one wrote.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const char* argv[] = {GLIMMORA_PICTURE_DUMP, input.c_str(), ppm.c_str(), nullptr};
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno, so 0 is the one success
        // value. The cast only fits its older signature; the strings are not modified.
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The child must have ended before its output files are read, or they could be incomplete.
        waitpid(pid, &status, 0);
        TMemoryStream said, complained;
        said.LoadFromFile(out);
        complained.LoadFromFile(err);
        const std::string stdoutText(said.Bytes().begin(), said.Bytes().end());
        const std::string stderrText(complained.Bytes().begin(), complained.Bytes().end());
        if (std::string(f.name) == "cut.emf") {
            EXPECT_NE(WEXITSTATUS(status), 0);
            EXPECT_EQ(stderrText, "error: EInvalidGraphic: Metafile is not valid\n");
            continue;
        }
        ASSERT_EQ(WEXITSTATUS(status), 0) << stderrText;
        EXPECT_EQ(stdoutText, "TMetafile 64 48 pfCustom\n");
        TMemoryStream picture;
        picture.LoadFromFile(ppm);
        const std::string header = "P6\n64 48\n255\n";
        const std::vector<uint8_t>& bytes = picture.Bytes();
        // Three bytes a pixel: 9216 after a header of 13, 9229 in all. This has to stop the test
        // on a mismatch, because the pixel reader below indexes without checking.
        ASSERT_EQ(bytes.size(), header.size() + 64 * 48 * 3);
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
        ExpectSampleDrawing(
            [&](int x, int y) {
                // Rows run from the top without padding. Pixel (12, 16) starts at 13 + (16 * 64 +
                // 12) * 3 = 3121, and its red byte goes lowest to match the colour constants.
                const uint8_t* p = &bytes[header.size() + (size_t(y) * 64 + x) * 3];
                return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            },
            nullptr, 1);
    }
}
