// GIF pictures through the desktop's clipboard (Qt's), as the program runs it: copied here and
// pasted elsewhere as image/gif, and pictures copied elsewhere pasted here as GIF images.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <vector>

#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/clipboard.h"
#include "graphics/formats.h"
#include "gif/gif_image.h"
#include "png/pngimage.h"

using namespace glim;

namespace {

// 3 x 2 in four colours, the second frame smaller.
void MakeImage(TGIFImage& Image) {
    for (TColor c : {clBlack, clRed, clLime, clBlue}) Image.GlobalColorMap()->AddColor(c);
    Image.SetWidth(3);
    Image.SetHeight(2);
    const uint8_t pixels[] = {1, 2, 3, 3, 2, 1};
    for (int f = 0; f < 2; ++f) {
        auto* frame = new TGIFSubImage(&Image);
        Image.Frames()->Add(frame);
        frame->SetFrameBounds(0, 0, 3 - f, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3 - f; ++x) frame->RowPixels(y)[x] = pixels[y * 3 + x];
    }
}

QByteArray FileOf(TGraphic& Graphic) {
    TMemoryStream s;
    Graphic.SaveToStream(s);
    return QByteArray(reinterpret_cast<const char*>(s.Memory()), static_cast<qsizetype>(s.Size()));
}

class GIFDesktopClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPlatformFormats();
        RegisterPNGFormat();
        RegisterGIFFormat();
    }
};

TEST_F(GIFDesktopClipboard, ACopiedGIFPastesElsewhereAsAGIFFile) {
    TGIFImage image;
    MakeImage(image);
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    uint16_t format = 0;
    THandle data = 0;
    HPALETTE palette = 0;
    image.SaveToClipboardFormat(format, data, palette);
    SetClipboardData(format, data);
    DeleteObject(palette);
    CloseClipboard();

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data("image/gif"), FileOf(image));  // both frames, as the file holds them
    // Programs that take only pictures get the first frame.
    ASSERT_TRUE(mime->hasFormat("image/png"));
    const QByteArray png = mime->data("image/png");
    TMemoryStream s;
    s.WriteBuffer(png.constData(), png.size());
    s.SetPosition(0);
    TPNGImage pasted;
    pasted.LoadFromStream(s);
    ASSERT_EQ(pasted.Width(), 3);
    ASSERT_EQ(pasted.Height(), 2);
    EXPECT_EQ(pasted.Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(pasted.Canvas()->Pixels(2, 1), clRed);
    EXPECT_EQ(pasted.Canvas()->Pixels(0, 1), clBlue);
}

TEST_F(GIFDesktopClipboard, PicturesCopiedElsewherePasteAsGIFImages) {
    // Another program's GIF file comes back as it was.
    TGIFImage original;
    MakeImage(original);
    auto* mime = new QMimeData;
    mime->setData("image/gif", FileOf(original));
    QGuiApplication::clipboard()->setMimeData(mime);
    ASSERT_TRUE(OpenClipboard(0));
    TGIFImage pasted;
    pasted.LoadFromClipboardFormat(GIFClipboardFormat, 0, 0);
    CloseClipboard();
    EXPECT_EQ(FileOf(pasted), FileOf(original));
    EXPECT_EQ(pasted.Frames()->Count(), 2);

    // A picture without a GIF becomes an image of one frame.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 1);
    bitmap.Canvas()->SetPixels(0, 0, clWhite);
    bitmap.Canvas()->SetPixels(1, 0, clBlue);
    TPNGImage png;
    png.Assign(&bitmap);
    auto* pictureOnly = new QMimeData;
    pictureOnly->setData("image/png", FileOf(png));
    QGuiApplication::clipboard()->setMimeData(pictureOnly);
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_EQ(GetClipboardData(GIFClipboardFormat), 0u);
    TGIFImage fromPicture;
    fromPicture.LoadFromClipboardFormat(CF_BITMAP, 0, 0);
    CloseClipboard();
    ASSERT_EQ(fromPicture.Frames()->Count(), 1);
    TBitmap shown;
    shown.Assign(&fromPicture);
    ASSERT_EQ(shown.Width(), 2);
    EXPECT_EQ(shown.Canvas()->Pixels(0, 0), clWhite);
    EXPECT_EQ(shown.Canvas()->Pixels(1, 0), clBlue);
}

}  // namespace
