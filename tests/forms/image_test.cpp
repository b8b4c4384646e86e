/*
 * Checks where a picture lands inside a control and what then appears on screen. The first tests
 * feed sizes straight to ImageDestRect and need no window. The fixture tests put a two-coloured
 * bitmap into an image that fills a white panel, let the window lay itself out and read colours
 * from a grab of that panel. The client size has to be settled before a grab, since the expected
 * coordinates are worked out from it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "forms/controls.h"
#include "forms/forms.h"
#include "forms/image.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"

namespace glim {
namespace {

// w and h are the picture's size, cw and ch the client area it has to fit; expected holds left,
// top, right and bottom.
struct FitCase {
    const char* what;
    int w, h, cw, ch;
    TRect expected;
};

TEST(ImageDestRect, ProportionalCentredTable) {
    const FitCase cases[] = {
        {"fits: natural size, centred", 100, 50, 600, 400, Rect(250, 175, 350, 225)},
        {"exactly the client", 600, 400, 600, 400, Rect(0, 0, 600, 400)},
        {"odd margins truncate", 99, 49, 600, 400, Rect(250, 175, 349, 224)},
        {"too wide only", 1200, 300, 600, 400, Rect(0, 125, 600, 275)},
        {"too tall only", 100, 800, 600, 400, Rect(275, 0, 325, 400)},
        {"wide, height limits after width", 1000, 900, 600, 400, Rect(78, 0, 522, 400)},
        {"tall, width limits after height", 500, 1000, 100, 400, Rect(0, 100, 100, 300)},
        {"square larger than both", 800, 800, 600, 400, Rect(100, 0, 500, 400)},
        {"height Trunc of cw / aspect", 1000, 300, 600, 400, Rect(0, 110, 600, 290)},
        {"three to one", 3000, 1000, 500, 500, Rect(0, 167, 500, 333)},
        {"zero width stretched to client", 0, 900, 600, 400, Rect(0, 0, 600, 400)},
        {"zero size keeps its size", 0, 0, 600, 400, Rect(300, 200, 300, 200)},
        {"client of nothing", 10, 10, 0, 0, Rect(0, 0, 0, 0)},
    };
    for (const FitCase& c : cases) {
        // Stretch is off, so a small picture keeps its size. 1000x900 in 600x400 first becomes
        // 600x540, still too tall, then 444x400 (400 * 1000 / 900, truncated), with a left margin
        // of (600 - 444) / 2 = 78.
        EXPECT_EQ(ImageDestRect(c.w, c.h, c.cw, c.ch, false, true, true), c.expected) << c.what;
    }
}

TEST(ImageDestRect, WithoutProportionalOrCentre) {
    EXPECT_EQ(ImageDestRect(1200, 300, 600, 400, false, false, false), Rect(0, 0, 1200, 300));
    EXPECT_EQ(ImageDestRect(100, 50, 600, 400, true, false, false), Rect(0, 0, 600, 400));
    // With stretch on, proportional also enlarges: 100x50 grows by 6 to 600x300, as the width is
    // used up first, and without centring it stays at the top left.
    EXPECT_EQ(ImageDestRect(100, 50, 600, 400, true, true, false), Rect(0, 0, 600, 300));
}

// A bitmap whose top half is red and bottom half blue, so a picture shown upside down shows.
std::unique_ptr<TBitmap> TwoBands(int w, int h) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    b->Canvas()->Brush()->SetColor(clRed);
    b->Canvas()->FillRect(Rect(0, 0, w, h / 2));
    b->Canvas()->Brush()->SetColor(clBlue);
    b->Canvas()->FillRect(Rect(0, h / 2, w, h));
    return b;
}

class ImageControl : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TForm(Application);
        panel = new TPanel(form);
        panel->SetParent(form);
        panel->SetAlign(alClient);
        panel->SetBevelOuter(bvNone);
        panel->SetColor(clWhite);
        image = new TImage(form);
        image->SetParent(panel);
        image->SetAlign(alClient);
        image->SetCenter(true);
        image->SetProportional(true);
        SetClientSize(200, 100);
    }

    // The outer size that gives the client size (the window system may add a frame).
    void SetClientSize(int w, int h) {
        // The frame's thickness is the outer size minus the client size, read once the window is
        // shown and its messages have run.
        form->Show();
        Application->ProcessMessages();
        form->SetWidth(w + form->Width() - form->ClientWidth());
        form->SetHeight(h + form->Height() - form->ClientHeight());
        ASSERT_EQ(form->ClientWidth(), w);
        ASSERT_EQ(form->ClientHeight(), h);
    }
    // Panel and image were created with the form as their owner, so they go with it.
    void TearDown() override { delete form; }

    QImage Grab() {
        form->Show();
        Application->ProcessMessages();
        // Grabbing the panel rather than the image brings in the ground around the picture.
        return panel->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    TForm* form;
    TPanel* panel;
    TImage* image;
};

TEST_F(ImageControl, ShowsPictureUprightAndCentredOnItsParentsColour) {
    image->Picture()->SetGraphic(std::unique_ptr<TGraphic>(TwoBands(40, 20).release()));
    const QImage shot = Grab();
    ASSERT_EQ(shot.width(), 200);
    ASSERT_EQ(shot.height(), 100);
    // (200 - 40) / 2 = 80 and (100 - 20) / 2 = 40; the pixels tested below lie just inside and
    // just outside these edges.
    EXPECT_EQ(image->DestRect(), Rect(80, 40, 120, 60));
    EXPECT_EQ(QColor(shot.pixel(100, 42)), QColor(255, 0, 0)) << "top band";
    EXPECT_EQ(QColor(shot.pixel(100, 57)), QColor(0, 0, 255)) << "bottom band";
    EXPECT_EQ(QColor(shot.pixel(79, 50)), QColor(255, 255, 255)) << "white ground left of it";
    EXPECT_EQ(QColor(shot.pixel(100, 39)), QColor(255, 255, 255)) << "white ground above it";
}

TEST_F(ImageControl, ScalesALargePictureDownAndFollowsChanges) {
    image->Picture()->SetGraphic(std::unique_ptr<TGraphic>(TwoBands(800, 200).release()));
    QImage shot = Grab();
    // 800x200 shrinks by 4 to 200x50, leaving 25 rows free above and below, and the bands meet at
    // row 50.
    EXPECT_EQ(image->DestRect(), Rect(0, 25, 200, 75));
    EXPECT_EQ(QColor(shot.pixel(5, 30)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(195, 70)), QColor(0, 0, 255));

    // A new picture replaces the shown one.
    image->Picture()->SetGraphic(std::unique_ptr<TGraphic>(TwoBands(10, 10).release()));
    shot = Grab();
    // The 10x10 picture covers 95 to 105 across and 45 to 55 down, so this spot, red a moment ago,
    // has to be white again.
    EXPECT_EQ(QColor(shot.pixel(5, 30)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(shot.pixel(100, 46)), QColor(255, 0, 0));

    // So does a change of the window's size.
    SetClientSize(100, 100);
    shot = Grab();
    EXPECT_EQ(image->DestRect(), Rect(45, 45, 55, 55));
}

TEST_F(ImageControl, EmptyPictureDrawsNothingAndRendersNoBitmap) {
    const QImage shot = Grab();
    EXPECT_EQ(image->Rendered(), nullptr);
    EXPECT_EQ(QColor(shot.pixel(100, 50)), QColor(255, 255, 255));
}

TEST_F(ImageControl, ShowsPicturesOpaque) {
    auto bands = TwoBands(4, 4);
    bands->SetTransparent(true);
    image->Picture()->SetGraphic(std::unique_ptr<TGraphic>(bands.release()));
    EXPECT_FALSE(image->Picture()->Graphic()->Transparent());
}

}  // namespace
}  // namespace glim
