// The picture container, its format registry, and the graphic base class.
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/bitmap.h"
#include "graphics/picture.h"
#include "graphics_fixtures.h"
#include "../base/test_helpers.h"

namespace glim {
namespace {

// Two graphic classes of the test's own, told apart by the name they report.
class TFirstGraphic : public TBitmap {
public:
    const char* ClassName() const override { return "TFirstGraphic"; }
};
class TSecondGraphic : public TBitmap {
public:
    const char* ClassName() const override { return "TSecondGraphic"; }
};
// A graphic whose load always fails.
class TBrokenGraphic : public TBitmap {
public:
    const char* ClassName() const override { return "TBrokenGraphic"; }
    // Throws before reading a byte, so a load through this class fails after the class was chosen
    // by its extension.
    void LoadFromStream(TStream&) override { throw EInvalidGraphic("broken on purpose"); }
};

// A graphic that is no bitmap.
class TSketch : public TGraphic {
public:
    const char* ClassName() const override { return "TSketch"; }
    // Not empty and 1 x 1, so an empty bitmap coming back from a picture that held a sketch can't
    // be the sketch itself.
    bool Empty() const override { return false; }
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}

protected:
    void Draw(TCanvas*, const TRect&) override {}
};

// The string given here is what FindFileFormat hands back as ClassName. The same three values
// serve to register and to withdraw.
const TGraphicClass kFirst = TGraphicClass::Of<TFirstGraphic>("TFirstGraphic");
const TGraphicClass kSecond = TGraphicClass::Of<TSecondGraphic>("TSecondGraphic");
const TGraphicClass kBroken = TGraphicClass::Of<TBrokenGraphic>("TBrokenGraphic");

// The format registry is static and outlives a test, while GoogleTest builds a new fixture for
// every test. TearDown therefore puts the registry back.
class PictureTest : public testing::Test {
protected:
    void TearDown() override {
        // Formats left behind would sit at the front of the list and shift the positions the first
        // test checks. Some tests have withdrawn a class already or never registered it, so
        // withdrawing an absent class has to be harmless.
        for (const auto& c : {kFirst, kSecond, kBroken}) TPicture::UnregisterGraphicClass(c);
    }
    // A BMP file under the given name.
    std::string WriteBmp(const std::string& name, COLORREF colour) {
        TBitmap b;
        // The content is a valid 3 x 2 BMP whatever the name says, so a load that is refused or
        // takes another class does so because of the extension.
        test::FillBitmap(b, pf24bit, test::Solid(3, 2, colour));
        const std::string path = dir_.File(name);
        b.SaveToFile(path);
        return path;
    }
    test::TempFolder dir_{"picture"};
};

TEST_F(PictureTest, ExtensionsAreKeptInLowerCaseAndSearchedNewestFirst) {
    // "QQA" and ".qqa" must both end up as "qqa": the dot is dropped and the case folded, and the
    // second entry is added beside the first instead of replacing it.
    TPicture::RegisterFileFormat("QQA", "First kind", kFirst);
    TPicture::RegisterFileFormat(".qqa", "Second kind", kSecond);
    TPicture::RegisterFileFormat("qqb", "First again", kFirst);
    TGraphicClass found;
    ASSERT_TRUE(TPicture::FindFileFormat("QqA", found));
    EXPECT_EQ(found.ClassName, "TSecondGraphic");
    const auto formats = TPicture::FileFormats();
    // At least three, since formats from elsewhere may be registered too. The newest come first,
    // so the three of this test hold positions 0 to 2.
    ASSERT_GE(formats.size(), 3u);
    EXPECT_EQ(formats[0].Extension, "qqb");
    EXPECT_EQ(formats[1].Extension, "qqa");
    EXPECT_EQ(formats[1].Description, "Second kind");
    EXPECT_EQ(formats[2].Extension, "qqa");
    // An extension registered twice is listed twice. The closing bracket is left out of the search
    // because older formats may follow.
    EXPECT_NE(TPicture::GraphicFilter().find("All (*.qqb;*.qqa;*.qqa"), std::string::npos) << TPicture::GraphicFilter();
    EXPECT_NE(TPicture::GraphicFilter().find("|First again (*.qqb)|*.qqb|"), std::string::npos);

    // Withdrawing a class takes all its formats; the older registration of the extension shows again.
    TPicture::UnregisterGraphicClass(kSecond);
    ASSERT_TRUE(TPicture::FindFileFormat("qqa", found));
    EXPECT_EQ(found.ClassName, "TFirstGraphic");
    TPicture::UnregisterGraphicClass(kFirst);
    EXPECT_FALSE(TPicture::FindFileFormat("qqa", found));
    EXPECT_FALSE(TPicture::FindFileFormat("qqb", found));
}

TEST_F(PictureTest, LoadPicksTheClassOfTheExtension) {
    TPicture::RegisterFileFormat("qqa", "First kind", kFirst);
    // The upper-case extension of the file has to meet the lower-case one in the registry.
    const std::string path = WriteBmp("one.QQA", 0x0000FF);
    TPicture p;
    int changes = 0;
    p.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &p);
        ++changes;
    };
    p.LoadFromFile(path);
    ASSERT_NE(p.Graphic(), nullptr);
    EXPECT_STREQ(p.Graphic()->ClassName(), "TFirstGraphic");
    EXPECT_EQ(p.Width(), 3);
    EXPECT_EQ(p.Height(), 2);
    EXPECT_EQ(changes, 1);
    // A change of the graphic is a change of the picture.
    static_cast<TBitmap*>(p.Graphic())->Canvas()->SetPixels(0, 0, clWhite);
    // The pixel is written through the graphic's canvas, not through the picture. The count
    // reaches 2 only if the picture listens to the graphic that the load created.
    EXPECT_EQ(changes, 2);
}

TEST_F(PictureTest, FailedLoadsKeepTheShownGraphic) {
    TPicture::RegisterFileFormat("qqa", "First kind", kFirst);
    TPicture::RegisterFileFormat("qqx", "Broken kind", kBroken);
    TPicture p;
    p.LoadFromFile(WriteBmp("shown.qqa", 0x00FF00));
    // Kept to compare identity: a failed load must leave this very object in place, not an equal
    // copy.
    TGraphic* shown = p.Graphic();

    // The first three files hold valid BMP data and fail by name alone. The message repeats the
    // extension in the case it was typed, and a name without one gives "(.)". An empty message
    // marks the case where just the start of the text is checked, as the rest depends on the path.
    const struct { std::string path; std::string message; } cases[] = {
        {WriteBmp("picture.dib", 0), "Unknown picture file extension (.dib)"},
        {WriteBmp("picture.DiB", 0), "Unknown picture file extension (.DiB)"},
        {WriteBmp("noextension", 0), "Unknown picture file extension (.)"},
        {WriteBmp("broken.qqx", 0), "broken on purpose"},
        {dir_.File("missing.qqa"), ""},  // the platform's open error
    };
    for (const auto& c : cases) {
        try {
            p.LoadFromFile(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const Exception& e) {
            if (!c.message.empty()) EXPECT_EQ(e.Message(), c.message);
            else EXPECT_EQ(e.Message().rfind("Cannot open file \"", 0), 0u) << e.Message();
        }
        EXPECT_EQ(p.Graphic(), shown) << c.path;
    }
    EXPECT_EQ(static_cast<TBitmap*>(p.Graphic())->Canvas()->Pixels(0, 0), clLime);
}

TEST_F(PictureTest, AssignAndSetGraphicTakeCopies) {
    TPicture::RegisterFileFormat("qqa", "First kind", kFirst);
    TFirstGraphic g;
    // A COLORREF has red in its low byte, so 0xFF0000 is blue, the clBlue expected below.
    test::FillBitmap(g, pf8bit, test::Solid(2, 2, 0xFF0000));
    TPicture a;
    a.SetGraphic(&g);
    ASSERT_NE(a.Graphic(), &g);
    EXPECT_STREQ(a.Graphic()->ClassName(), "TFirstGraphic");
    // Painting the source after SetGraphic shows whether the pixels are shared: the picture's copy
    // must stay blue.
    g.Canvas()->SetPixels(0, 0, clWhite);
    EXPECT_EQ(static_cast<TBitmap*>(a.Graphic())->Canvas()->Pixels(0, 0), clBlue);

    TPicture b;
    // Assign takes another picture, a bare graphic or null. The first two bring the source's class
    // along, and null leaves the picture without a graphic and with width 0.
    b.Assign(&a);
    EXPECT_STREQ(b.Graphic()->ClassName(), "TFirstGraphic");
    EXPECT_EQ(b.Width(), 2);
    TBitmap plain;
    plain.SetSize(5, 1);
    b.Assign(&plain);
    EXPECT_STREQ(b.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(b.Width(), 5);
    b.Assign(nullptr);
    EXPECT_EQ(b.Graphic(), nullptr);
    EXPECT_EQ(b.Width(), 0);

    // Bitmap keeps a graphic that is a bitmap and replaces any other by an empty bitmap.
    TPicture c;
    c.SetGraphic(&g);
    EXPECT_EQ(c.Bitmap(), c.Graphic());
    // This overload takes a unique_ptr, so the sketch is handed over, not copied. Asking for
    // Bitmap then replaces it.
    c.SetGraphic(std::make_unique<TSketch>());
    TBitmap* bitmap = c.Bitmap();
    EXPECT_STREQ(bitmap->ClassName(), "TBitmap");
    EXPECT_TRUE(bitmap->Empty());
}

TEST_F(PictureTest, SaveGoesToTheGraphic) {
    TPicture p;
    p.SaveToFile(dir_.File("nothing.bmp"));  // no graphic, nothing written
    EXPECT_FALSE(std::filesystem::exists(dir_.File("nothing.bmp")));
    TBitmap b;
    test::FillBitmap(b, pf4bit, test::Solid(2, 1, 0x0000FF));
    p.SetGraphic(&b);
    p.SaveToFile(dir_.File("copy.bmp"));
    TBitmap back;
    // Reading the file back shows that the 4-bit format survives. At that depth two pixels share a
    // byte, so pixel (1, 0) is the low half of the first one.
    back.LoadFromFile(dir_.File("copy.bmp"));
    EXPECT_EQ(back.PixelFormat(), pf4bit);
    EXPECT_EQ(back.Canvas()->Pixels(1, 0), clRed);
}

TEST_F(PictureTest, ClipboardFormatsGoToTheirClasses) {
    TBitmap b;
    test::FillBitmap(b, pf24bit, test::Solid(1, 1, 0x00FF00));
    uint16_t format;
    THandle data;
    HPALETTE palette;
    // The bitmap handle received here stays with the test: it feeds two loads and is deleted at
    // the end, so a load must not take it over.
    b.SaveToClipboardFormat(format, data, palette);
    ASSERT_EQ(format, CF_BITMAP);

    TPicture p;
    p.LoadFromClipboardFormat(CF_BITMAP, data, palette);  // no class registered: a bitmap
    EXPECT_STREQ(p.Graphic()->ClassName(), "TBitmap");
    // Once a class is registered for CF_BITMAP it takes precedence over the plain bitmap used
    // above.
    TPicture::RegisterClipboardFormat(CF_BITMAP, kFirst);
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_BITMAP));
    p.LoadFromClipboardFormat(CF_BITMAP, data, palette);
    EXPECT_STREQ(p.Graphic()->ClassName(), "TFirstGraphic");
    EXPECT_EQ(static_cast<TBitmap*>(p.Graphic())->Canvas()->Pixels(0, 0), clLime);
    TPicture::UnregisterGraphicClass(kFirst);
    EXPECT_FALSE(TPicture::SupportsClipboardFormat(CF_BITMAP));
    // No class is registered for this format, so the load throws, and the graphic of the previous
    // load must still be there.
    EXPECT_THROW(p.LoadFromClipboardFormat(0x7777, data, palette), EInvalidGraphic);
    EXPECT_STREQ(p.Graphic()->ClassName(), "TFirstGraphic");
    DeleteObject(data);
}

TEST(Graphic, ProgressAndChangeNotification) {
    TBitmap b;
    std::vector<int> stages;
    b.OnProgress = [&](TObject* sender, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string& msg) {
        EXPECT_EQ(sender, &b);
        EXPECT_EQ(msg, "Working...");
        // Packs stage and percent into one number so that a single comparison checks values and
        // order: running at 50 gives 1 * 1000 + 50 = 1050.
        stages.push_back(stage * 1000 + percent);
    };
    b.Progress(&b, psStarting, 0, false, TRect{}, "Working...");
    b.Progress(&b, psRunning, 50, false, TRect{}, "Working...");
    b.Progress(&b, psEnding, 100, false, TRect{}, "Working...");
    EXPECT_EQ(stages, (std::vector<int>{0, 1050, 2100}));
    EXPECT_FALSE(b.Modified());
    int changes = 0;
    b.OnChange = [&](TObject*) { ++changes; };
    b.SetModified(true);
    EXPECT_TRUE(b.Modified());
    EXPECT_EQ(changes, 1);
    // Clearing the flag is silent. Only setting it raised OnChange, so the count stays at 1.
    b.SetModified(false);
    EXPECT_FALSE(b.Modified());
    EXPECT_EQ(changes, 1);
}

TEST(Graphic, EqualsComparesClassAndContent) {
    TBitmap a, b;
    test::FillBitmap(a, pf24bit, test::Solid(2, 2, 0x010203));
    test::FillBitmap(b, pf24bit, test::Solid(2, 2, 0x010203));
    EXPECT_TRUE(a.Equals(&b));
    b.Canvas()->SetPixels(1, 1, 0);
    EXPECT_FALSE(a.Equals(&b));
    TFirstGraphic c;
    // The pixels are now the same as those of a, so the class alone makes the two unequal.
    c.Assign(&a);
    EXPECT_FALSE(a.Equals(&c));
}

}  // namespace
}  // namespace glim
