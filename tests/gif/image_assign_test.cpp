// Images given frames, assigned from and to other graphics, and moved through the clipboard.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "base/memory.h"
#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/clipboard.h"
#include "graphics/global_memory.h"
#include "graphics/icon.h"
#include "graphics/picture.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/painter.h"
#include "gif/sub_image.h"
#include "frame_fixture.h"

namespace glim {
namespace {

// The image's file as the LZW encoder writes it (its progress handler not told).
std::vector<uint8_t> Saved(TGIFImage& Image) {
    const uint8_t kind = Image.EncoderKind();
    TProgressEvent progress = std::move(Image.OnProgress);
    Image.OnProgress = nullptr;
    Image.SetEncoderKind(ekLZW);
    TMemoryStream s;
    Image.SaveToStream(s);
    Image.SetEncoderKind(kind);
    Image.OnProgress = std::move(progress);
    return s.Bytes();
}

// 4 x 2: red, green, blue, black over blue, black, red, green.
std::unique_ptr<TBitmap> SampleBitmap() {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(4, 2);
    const TColor colors[] = {clRed, clLime, clBlue, clBlack, clBlue, clBlack, clRed, clLime};
    for (int i = 0; i < 8; ++i) b->Canvas()->SetPixels(i % 4, i / 4, colors[i]);
    return b;
}

void ExpectSamePixels(TBitmap& A, TBitmap& B) {
    ASSERT_EQ(A.Width(), B.Width());
    ASSERT_EQ(A.Height(), B.Height());
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x) EXPECT_EQ(ColorAt(A, x, y), ColorAt(B, x, y)) << x << "," << y;
}

// Two frames, the second transparent and smaller, with settings away from the defaults.
void MakeSource(TGIFImage& Image) {
    StartImage(Image, 4, 3);
    AddFilledFrame(Image, 0, 0, 4, 3, 1);
    AddTestFrame(Image, 1, 1, 2, 2, {2, 3, 0, 2}, 0);
    Image.SetPaintOptions(poTransparent | poTile);
    Image.SetPaletteMode(pmGray256);
    Image.SetDiffusionMode(dfStucki);
    Image.SetPaletteBits(4);
    Image.SetEncoderKind(ekRunLength);
    Image.SetAnimationRate(50);
    Image.SetShownFrame(1);
    Image.SetBackdropColor(clYellow);
    Image.SetPainterPriority(tpLowest);
}

TEST(ImageAssign, FromAnotherGIFImage) {
    TGIFImage source;
    MakeSource(source);
    int painterEvents = 0;
    source.OnPainterStart = [&](TObject*) { ++painterEvents; };
    std::vector<std::pair<TProgressStep, TObject*>> sourceProgress;
    source.OnProgress = [&](TObject* Sender, TProgressStage Stage, uint8_t Percent, bool, const TRect&,
                            const std::string& Msg) {
        EXPECT_EQ(Msg, "Copying...");
        sourceProgress.push_back({{Stage, Percent}, Sender});
    };

    TGIFImage copy;
    AddFilledFrame(copy, 0, 0, 1, 1, 0);  // replaced
    int ownProgress = 0, ownWarnings = 0;
    copy.OnProgress = [&](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) { ++ownProgress; };
    copy.OnWarningMessage = [&](TObject*, uint8_t, const std::string&) { ++ownWarnings; };
    copy.Assign(&source);

    EXPECT_EQ(Saved(copy), Saved(source));  // header, frames and their extensions
    ASSERT_EQ(copy.Frames()->Count(), 2);
    EXPECT_EQ(copy.Frames()->FrameAt(1)->OwnerImage(), &copy);
    EXPECT_EQ(copy.Frames()->FrameAt(1)->ControlExtension->OwnerImage(), &copy);
    EXPECT_EQ(copy.FramePixelBytes(), source.FramePixelBytes());
    EXPECT_EQ(copy.PaintOptions(), poTransparent | poTile);
    EXPECT_EQ(copy.PaletteMode(), pmGray256);
    EXPECT_EQ(copy.DiffusionMode(), dfStucki);
    EXPECT_EQ(copy.ShownFrame(), 1);
    EXPECT_EQ(copy.BackdropColor(), clYellow);
    EXPECT_EQ(copy.PainterPriority(), tpLowest);
    ASSERT_TRUE(copy.OnPainterStart);
    copy.OnPainterStart(&copy);
    EXPECT_EQ(painterEvents, 1);
    // Kept: its own encoder, bits, rate and handlers.
    EXPECT_EQ(copy.PaletteBits(), DefaultPaletteBits);
    EXPECT_EQ(copy.EncoderKind(), DefaultEncoderKind);
    EXPECT_EQ(copy.AnimationRate(), DefaultAnimationRate);
    ASSERT_TRUE(copy.OnProgress);
    ASSERT_TRUE(copy.OnWarningMessage);
    EXPECT_EQ(ownProgress, 0);
    EXPECT_EQ(ownWarnings, 0);
    // The copy's progress went to the source's handler, with the copy as the sender.
    const std::vector<TProgressStep> expected = {{psStarting, 0}, {psRunning, 50}, {psRunning, 100}, {psEnding, 100}};
    ASSERT_EQ(sourceProgress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sourceProgress[i].first, expected[i]);
        EXPECT_EQ(sourceProgress[i].second, &copy);
    }

    // Itself: nothing changes; none: empty.
    copy.Assign(&copy);
    EXPECT_EQ(Saved(copy), Saved(source));
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(copy.FramePixelBytes(), 0u);
}

TEST(ImageAssign, AFailedAssignmentLeavesTheImageAsItWas) {
    TGIFImage dest;
    StartImage(dest, 2, 1);
    AddTestFrame(dest, 0, 0, 2, 1, {1, 2});
    dest.SetPaletteMode(pmKeepTrueColor);
    const std::vector<uint8_t> before = Saved(dest);

    // A bitmap of too many colours for a frame.
    TBitmap many;
    many.SetPixelFormat(pf24bit);
    many.SetSize(300, 1);
    for (int x = 0; x < 300; ++x) many.Canvas()->SetPixels(x, 0, RGB(x & 0xFF, x >> 8, 0));
    EXPECT_THROW(dest.Assign(&many), GIFException);
    EXPECT_EQ(Saved(dest), before);
    EXPECT_EQ(dest.FramePixelBytes(), 2u);

    // A copy from a GIF image cancelled half-way.
    TGIFImage source;
    MakeSource(source);
    source.OnProgress = [](TObject*, TProgressStage Stage, uint8_t, bool, const TRect&, const std::string&) {
        if (Stage == psRunning) throw EAbort("stop");
    };
    EXPECT_THROW(dest.Assign(&source), EAbort);
    EXPECT_EQ(Saved(dest), before);
    EXPECT_EQ(dest.FramePixelBytes(), 2u);
    EXPECT_EQ(source.Frames()->Count(), 2);

    // A source that is no graphic names both classes.
    try {
        dest.Assign(source.GlobalColorMap());
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TGIFGlobalColorMap to a TGIFImage");
    }
    EXPECT_EQ(Saved(dest), before);
}

TEST(ImageAssign, FromOtherGraphicsAndToBitmaps) {
    auto bitmap = SampleBitmap();
    TGIFImage image;
    image.Assign(bitmap.get());
    ASSERT_EQ(image.Frames()->Count(), 1);
    EXPECT_EQ(image.Width(), 4);
    EXPECT_EQ(image.Height(), 2);
    TBitmap back;
    back.Assign(&image);  // through the image's AssignTo
    ExpectSamePixels(back, *bitmap);
    EXPECT_EQ(back.PixelFormat(), pf8bit);

    // A picture gives its graphic; an icon keeps its transparency.
    TPicture picture;
    picture.SetGraphic(SampleBitmap());
    TGIFImage fromPicture;
    fromPicture.Assign(&picture);
    EXPECT_EQ(Saved(fromPicture), Saved(image));
    TIcon icon;
    icon.LoadFromFile(std::string(GLIMMORA_GIF_TEST_DIR) + "/../tools/data/checker.ico");
    image.Assign(&icon);
    ASSERT_EQ(image.Frames()->Count(), 1);
    EXPECT_TRUE(image.Frames()->FrameAt(0)->IsTransparent());

    // An empty image empties the bitmap; other destinations are refused.
    TGIFImage empty;
    back.Assign(&empty);
    EXPECT_TRUE(back.Empty());
    try {
        icon.Assign(&image);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TGIFImage to a TIcon");
    }
}

TEST(ImageAssign, ToABitmapOfTheLogicalScreen) {
    TGIFImage image;
    StartImage(image, 3, 2);
    AddTestFrame(image, 1, 0, 2, 1, {1, 3});
    TBitmap back;
    back.Assign(&image);
    ASSERT_EQ(back.Width(), 3);
    ASSERT_EQ(back.Height(), 2);
    EXPECT_EQ(ColorAt(back, 1, 0), clRed);
    EXPECT_EQ(ColorAt(back, 2, 0), clBlue);
}

TEST(ImageAddFrame, FramesAndGraphics) {
    TGIFImage image;
    int changes = 0;
    image.OnChange = [&](TObject*) { ++changes; };
    auto* own = new TGIFSubImage(&image);
    own->SetFrameBounds(0, 0, 2, 2);
    changes = 0;
    EXPECT_EQ(image.AddFrame(own), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(image.Frames()->FrameAt(0), own);
    EXPECT_EQ(image.AddFrame(SampleBitmap().get()), 1);
    EXPECT_EQ(image.Width(), 4);

    // One of its own frames is refused and stays where it is.
    try {
        image.AddFrame(own);
        FAIL() << "no exception";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Frame already belongs to the image");
    }
    EXPECT_EQ(image.Frames()->Count(), 2);
    // Neither a graphic nor a frame.
    try {
        image.AddFrame(image.GlobalColorMap());
        FAIL() << "no exception";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Object type not supported for operation");
    }
    // A graphic that cannot become a frame: nothing is added, nothing is left counted.
    const uint64_t bytes = image.FramePixelBytes();
    TBitmap tooWide;
    tooWide.SetPixelFormat(pf1bit);
    tooWide.SetSize(70000, 1);
    EXPECT_THROW(image.AddFrame(&tooWide), GIFException);
    EXPECT_EQ(image.Frames()->Count(), 2);
    EXPECT_EQ(image.FramePixelBytes(), bytes);
}

TEST(ImageAddFrame, AFrameOfAnotherImageMovesWithItsExtensionsAndColors) {
    TGIFImage other;
    StartImage(other, 4, 3);
    AddFilledFrame(other, 0, 0, 4, 3, 1);
    TGIFSubImage* frame = AddTestFrame(other, 1, 1, 3, 2, {1, 2, 3, 0, 0, 1}, 0);
    int otherChanges = 0;
    other.OnChange = [&](TObject*) { ++otherChanges; };

    TGIFImage image;
    StartImage(image, 1, 1, {clWhite, clBlack});
    EXPECT_EQ(image.AddFrame(frame), 0);
    EXPECT_EQ(other.Frames()->Count(), 1);
    EXPECT_EQ(otherChanges, 1);
    EXPECT_EQ(other.FramePixelBytes(), 12u);
    EXPECT_EQ(image.FramePixelBytes(), 6u);
    EXPECT_EQ(frame->OwnerImage(), &image);
    EXPECT_EQ(frame->ExtensionBlocks()->OwnerImage(), &image);
    EXPECT_EQ(frame->ControlExtension->OwnerImage(), &image);
    // The other image's colours come along as the frame's own; the screen holds the frame.
    EXPECT_EQ(frame->LocalColorMap()->ColorCount(), 4);
    EXPECT_EQ(frame->LocalColorMap()->ColorAt(2), clLime);
    EXPECT_EQ(image.Width(), 4);
    EXPECT_EQ(image.Height(), 3);
    // Freeing the image frees the frame; the other image no longer knows it.
}

TEST(ImageAddFrame, PaintersStopBeforeAFrameIsMadeOrChanged) {
    const struct {
        const char* name;
        std::function<void(TGIFImage&, TBitmap*)> change;
        int frames;
    } cases[] = {
        {"a new frame", [](TGIFImage& Image, TBitmap* Bitmap) { Image.AddFrame(Bitmap); }, 3},
        {"a frame of the image", [](TGIFImage& Image, TBitmap* Bitmap) { Image.Frames()->FrameAt(1)->Assign(Bitmap); },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        StartImage(image, 4, 4);
        AddFilledFrame(image, 0, 0, 4, 4, 1);
        AddFilledFrame(image, 0, 0, 4, 4, 2);
        auto canvas = TestCanvas(4, 4);
        TGIFPainter* slot = nullptr;
        ASSERT_NE(StartRunningPainter(image, canvas->Canvas(), 4, 4, &slot), nullptr);
        int paintersWhileConverting = -1;
        image.OnProgress = [&](TObject*, TProgressStage Stage, uint8_t, bool, const TRect&, const std::string& Msg) {
            if (Stage == psStarting && Msg == "Converting...") paintersWhileConverting = image.Painters().Count();
        };
        c.change(image, SampleBitmap().get());
        EXPECT_EQ(paintersWhileConverting, 0);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(image.Frames()->Count(), c.frames);
    }
}

// The clipboard of the process, opened and emptied for each test and closed again.
struct ClipboardTest : ::testing::Test {
    void SetUp() override {
        RegisterGIFFormat();
        ASSERT_TRUE(OpenClipboard(0));
        EmptyClipboard();
    }
    void TearDown() override {
        EmptyClipboard();
        CloseClipboard();
    }
};

TEST_F(ClipboardTest, RoundTripAsGIFAndAsBitmap) {
    TGIFImage source;
    MakeSource(source);
    uint16_t format = 0;
    THandle data = 0;
    HPALETTE palette = 0;
    source.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_NE(data, 0u);
    ASSERT_NE(palette, 0u);
    ASSERT_NE(SetClipboardData(format, data), 0u);
    DeleteObject(palette);
    ASSERT_NE(GIFClipboardFormat, 0);
    EXPECT_EQ(GIFClipboardFormat, RegisterClipboardFormat("GIF Image"));
    ASSERT_TRUE(IsClipboardFormatAvailable(GIFClipboardFormat));

    // The GIF data is the image's file; read back, it is the image again (0: from the clipboard).
    TGIFImage pasted;
    pasted.LoadFromClipboardFormat(GIFClipboardFormat, 0, 0);
    EXPECT_EQ(Saved(pasted), Saved(source));
    const THandle block = GetClipboardData(GIFClipboardFormat);
    EXPECT_EQ(GlobalSize(block), Saved(source).size());
    // Through the picture, which knows the format.
    TPicture picture;
    picture.LoadFromClipboardFormat(GIFClipboardFormat, block, 0);
    ASSERT_NE(dynamic_cast<TGIFImage*>(picture.Graphic()), nullptr);
    EXPECT_EQ(Saved(*static_cast<TGIFImage*>(picture.Graphic())), Saved(source));

    // The bitmap is the screen: one frame of it.
    TGIFImage fromBitmap;
    fromBitmap.LoadFromClipboardFormat(CF_BITMAP, GetClipboardData(CF_BITMAP), 0);
    ASSERT_EQ(fromBitmap.Frames()->Count(), 1);
    TBitmap a, b;
    a.Assign(&fromBitmap);
    b.Assign(source.GetScreenBitmap());
    ExpectSamePixels(a, b);

    // Another format, or no data.
    for (uint16_t other : {CF_DIB, static_cast<uint16_t>(RegisterClipboardFormat("Something else"))}) {
        try {
            pasted.LoadFromClipboardFormat(other, block, 0);
            FAIL() << "no exception";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Unsupported clipboard format");
        }
    }
    EmptyClipboard();
    EXPECT_THROW(pasted.LoadFromClipboardFormat(GIFClipboardFormat, 0, 0), GIFException);
    EXPECT_EQ(Saved(pasted), Saved(source));
}

TEST_F(ClipboardTest, AnEmptyImageSetsNothing) {
    TGIFImage empty;
    uint16_t format = 7;
    THandle data = 7;
    HPALETTE palette = 7;
    empty.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(palette, 0u);
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
}

TEST_F(ClipboardTest, FailuresGiveBackWhatWasMade) {
    TGIFImage source;
    MakeSource(source);
    // The screen bitmap and its palette exist before the count.
    ASSERT_NE(source.GetScreenBitmap()->Palette(), 0u);
    const size_t objects = GdiObjectCount();
    auto expectFailure = [&](const char* why) {
        SCOPED_TRACE(why);
        uint16_t format = 7;
        THandle data = 7;
        HPALETTE palette = 7;
        try {
            source.SaveToClipboardFormat(format, data, palette);
            FAIL() << "no exception";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Failed to store GIF on clipboard");
        }
        EXPECT_EQ(format, 0);
        EXPECT_EQ(data, 0u);
        EXPECT_EQ(palette, 0u);
        EXPECT_EQ(GdiObjectCount(), objects);
    };
    // The clipboard is closed: the GIF block has nowhere to go.
    CloseClipboard();
    expectFailure("closed clipboard");
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
    // No memory for the block.
    const uint64_t limit = PictureMemoryLimit();
    SetPictureMemoryLimit(Saved(source).size() - 1);
    expectFailure("no memory");
    SetPictureMemoryLimit(limit);
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
}

}  // namespace
}  // namespace glim
