// The program as a person meets it: started on a picture, stepped twice with the Up key through
// the window system's own key events, then photographed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include "gif/painter.h"

#include "../gif/frame_fixture.h"
#include "main_form_fixture.h"

namespace glim::testing {
namespace {

// A picture whose every pixel tells where it came from: red across, green down.
void WriteGradient(const std::string& path, int w, int h) {
    MakeBitmap(w, h, [&](int x, int y) {
        return RGB(uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), 0x80);
    })->SaveToFile(path);
}

QRgb Expected(int x, int y, int w, int h) { return qRgb(x * 255 / (w - 1), y * 255 / (h - 1), 0x80); }

// The window's client area as a 24-bit BMP file, through our own bitmap.
void SaveShot(const QImage& shot, const std::string& path) {
    MakeBitmap(shot.width(), shot.height(), [&](int x, int y) {
        const QRgb p = shot.pixel(x, y);
        return RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
    })->SaveToFile(path);
}

using Program = MainFormTest;

TEST_F(Program, TwoUpKeysShowTheThirdPictureCentredOnWhite) {
    TempFolder shots;
    WriteBmp(pics / "a.bmp", 200, 100, clRed);
    WriteGradient(pics / "c.bmp", 320, 240);
    Start({pics / "a.bmp"});

    QImage shot;
    std::string caption;
    TRect dest;
    QPoint imageAt;
    auto press = [] {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(FrmMainForm->Widget(), &down);
    };
    // Once the window is up and active: Up, Up, a photograph, and the close box.
    QTimer::singleShot(100, FrmMainForm->Widget(), [&] {
        press();
        press();
        Application->ProcessMessages();
        caption = FrmMainForm->Widget()->windowTitle().toStdString();
        shot = FrmMainForm->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        dest = FrmMainForm->Image1->DestRect();
        imageAt = FrmMainForm->Image1->Widget()->mapTo(FrmMainForm->Widget(), QPoint(0, 0));
        FrmMainForm->Widget()->close();
    });
    Application->Run();

    EXPECT_TRUE(user->Errors.empty()) << user->Errors.front();
    EXPECT_EQ(caption, "Glimmora - c.bmp   [3/3]");
    EXPECT_EQ(FrmMainForm->Image1->Hint(), "c.bmp\rРазмеры: 320x240");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(Stored("Width"), 600);
    EXPECT_EQ(Stored("Height"), 500);

    // The picture at its own size, in the middle of the image area.
    const int cw = FrmMainForm->Image1->ClientWidth();
    const int ch = FrmMainForm->Image1->ClientHeight();
    EXPECT_EQ(dest.Width(), 320);
    EXPECT_EQ(dest.Height(), 240);
    EXPECT_EQ(dest.Left, (cw - 320) / 2);
    EXPECT_EQ(dest.Top, (ch - 240) / 2);
    const int left = imageAt.x() + dest.Left;
    const int top = imageAt.y() + dest.Top;
    for (const QPoint p : {QPoint(0, 0), QPoint(319, 0), QPoint(0, 239), QPoint(319, 239), QPoint(160, 120)})
        EXPECT_EQ(shot.pixel(left + p.x(), top + p.y()), Expected(p.x(), p.y(), 320, 240)) << p.x() << "," << p.y();
    // White on every side of it, up to the panel's border.
    const QRgb white = qRgb(255, 255, 255);
    for (const QPoint p : {QPoint(left - 1, top + 120), QPoint(left + 320, top + 120), QPoint(left + 160, top - 1),
                           QPoint(left + 160, top + 240), QPoint(imageAt.x(), imageAt.y()),
                           QPoint(imageAt.x() + cw - 1, imageAt.y() + ch - 1)})
        EXPECT_EQ(shot.pixel(p), white) << p.x() << "," << p.y();

    SaveShot(shot, GLIMMORA_SCREENSHOT);
}

// An animation of two 64 x 48 frames: the first red on the left, blue on the right, with a
// transparent 8 x 8 square in the middle, shown for a minute; the second all green.
void WriteAnimation(const std::string& path) {
    TGIFImage gif;
    StartImage(gif, 64, 48);
    std::vector<uint8_t> first(64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) first[y * 64 + x] = (x >= 28 && x < 36 && y >= 20 && y < 28) ? 0 : (x < 32 ? 1 : 3);
    AddTestFrame(gif, 0, 0, 64, 48, first, 0)->ControlExtension->SetDelayTime(6000);
    AddFilledFrame(gif, 0, 0, 64, 48, 2);
    gif.SaveToFile(path);
}

TEST_F(Program, AnAnimatedGifShowsItsFirstFrameCentredOnWhite) {
    RegisterGIFFormat();
    WriteAnimation(pics / "anim.gif");
    Start({pics / "anim.gif"});

    QImage shot;
    TRect dest;
    QPoint imageAt;
    QTimer::singleShot(100, FrmMainForm->Widget(), [&] {
        Application->ProcessMessages();
        shot = FrmMainForm->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        dest = FrmMainForm->Image1->DestRect();
        imageAt = FrmMainForm->Image1->Widget()->mapTo(FrmMainForm->Widget(), QPoint(0, 0));
        FrmMainForm->Widget()->close();
    });
    Application->Run();
    UnregisterGIFFormat();

    EXPECT_TRUE(user->Errors.empty()) << user->Errors.front();
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(dest.Width(), 64);
    ASSERT_EQ(dest.Height(), 48);
    const int left = imageAt.x() + dest.Left, top = imageAt.y() + dest.Top;
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    for (auto [x, y, color] : {std::tuple{0, 0, red}, {31, 47, red}, {32, 0, blue}, {63, 47, blue},
                               // the transparent square shows the white panel
                               {28, 20, white}, {35, 27, white}, {27, 20, red}, {36, 27, blue}})
        EXPECT_EQ(shot.pixel(left + x, top + y), color) << x << "," << y;
    EXPECT_EQ(shot.pixel(left - 1, top + 10), white);
    EXPECT_EQ(shot.pixel(left + 64, top + 10), white);

    std::string file = GLIMMORA_SCREENSHOT;
    SaveShot(shot, file.insert(file.size() - 4, "_gif"));
}

// An animation of Count frames of 64 x 48, frame i all in colour i of its table, each shown
// for Delay hundredths of a second, repeated without end.
std::vector<TColor> WritePlainAnimation(const std::string& path, int Count, int Delay) {
    std::vector<TColor> colors;
    for (int i = 0; i < Count; ++i) colors.push_back(RGB(uint8_t(40 + i * 2), uint8_t(250 - i * 2), uint8_t(i * 37 % 200)));
    TGIFImage gif;
    StartImage(gif, 64, 48, colors);
    for (int i = 0; i < Count; ++i) {
        TGIFSubImage* frame = AddFilledFrame(gif, 0, 0, 64, 48, uint8_t(i));
        auto* gce = new TGIFGraphicControlExtension(frame);
        frame->ExtensionBlocks()->Add(gce);
        gce->SetDelayTime(uint16_t(Delay));
        if (i == 0) {
            auto* loop = new TGIFAppExtNSLoop(frame);
            frame->ExtensionBlocks()->Add(loop);
        }
    }
    gif.SaveToFile(path);
    return colors;
}

// Serves the loop until Done or the time is up.
bool ServeUntil(const std::function<bool()>& Done, int Ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (!Done() && std::chrono::steady_clock::now() < until) Application->ProcessMessages();
    return Done();
}

// Counts the paints of the picture on show (every frame an animation paints notifies it).
class TPaintCounter {
public:
    explicit TPaintCounter(TPicture* Picture) : picture_(Picture), chained_(Picture->OnChange) {
        picture_->OnChange = [this](TObject* Sender) {
            ++Paints;
            if (chained_) chained_(Sender);
        };
    }
    ~TPaintCounter() { picture_->OnChange = chained_; }
    int Paints = 0;

private:
    TPicture* picture_;
    TNotifyEvent chained_;
};

TEST_F(Program, AnAnimationPlaysAndSteppingAwayStopsItAtOnce) {
    RegisterGIFFormat();
    const std::vector<TColor> colors = WritePlainAnimation(pics / "anim.gif", 4, 3);
    Start({pics / "anim.gif"});
    std::vector<TColor> seen;
    int paintsAfterStep = -1;
    bool stoppedAtOnce = false;
    std::string caption;
    QTimer::singleShot(50, FrmMainForm->Widget(), [&] {
        TPaintCounter counter(Shown());
        // Several frames, each one of the file's.
        ServeUntil([&] {
            TBitmap* shown = FrmMainForm->Image1->Rendered();
            const TRect d = FrmMainForm->Image1->DestRect();
            if (shown) {
                const TColor c = shown->Canvas()->Pixels(d.Width() / 2, d.Height() / 2);
                if (seen.empty() || seen.back() != c) seen.push_back(c);
            }
            return seen.size() >= 4;
        });
        // Up: the next picture. When the handler returns, the animation has stopped: its image
        // is gone and it paints nothing more.
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(FrmMainForm->Widget(), &up);
        caption = FrmMainForm->Widget()->windowTitle().toStdString();
        const int paints = counter.Paints;
        stoppedAtOnce = ServeUntil([] { return TGIFPainter::LiveCount() == 0; }, 1000);
        ServeUntil([] { return false; }, 200);  // more than five frames' time
        paintsAfterStep = counter.Paints - paints;
        FrmMainForm->Widget()->close();
    });
    Application->Run();
    UnregisterGIFFormat();

    EXPECT_TRUE(user->Errors.empty()) << user->Errors.front();
    ASSERT_GE(seen.size(), 4u);
    for (TColor c : seen) EXPECT_NE(std::find(colors.begin(), colors.end(), c), colors.end()) << std::hex << c;
    EXPECT_EQ(caption, "Glimmora - B.bmp   [3/4]");
    EXPECT_TRUE(stoppedAtOnce);
    EXPECT_EQ(paintsAfterStep, 0);
}

TEST_F(Program, ClosingTheWindowWhileAnAnimationPlaysEndsCleanly) {
    RegisterGIFFormat();
    WritePlainAnimation(pics / "anim.gif", 4, 3);
    Start({pics / "anim.gif"});
    int livePainters = 0;
    QTimer::singleShot(150, FrmMainForm->Widget(), [&] {
        livePainters = TGIFPainter::LiveCount();
        FrmMainForm->Widget()->close();
    });
    Application->Run();
    Application->DestroyForms();
    UnregisterGIFFormat();
    EXPECT_TRUE(user->Errors.empty()) << user->Errors.front();
    EXPECT_EQ(livePainters, 1);
    // The window and its picture are gone, and so is the painter.
    EXPECT_TRUE(ServeUntil([] { return TGIFPainter::LiveCount() == 0; }, 2000));
}

TEST_F(Program, AKeyDuringALongAnimationStepsWithinOneFrame) {
    RegisterGIFFormat();
    WritePlainAnimation(pics / "anim.gif", 100, 10);
    Start({pics / "anim.gif"});
    int paintsBeforeTheKey = -1;
    int paintsUntilHandled = -1;
    std::string caption;
    std::unique_ptr<TPaintCounter> counter;
    QTimer::singleShot(50, FrmMainForm->Widget(), [&] {
        counter = std::make_unique<TPaintCounter>(Shown());
        ServeUntil([&] { return counter->Paints >= 3; });
        paintsBeforeTheKey = counter->Paints;
        // The key goes into the queue as the window system's would; what runs after it in the
        // queue sees how many frames were painted in between.
        QApplication::postEvent(FrmMainForm->Widget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier));
        const int atPost = counter->Paints;
        QMetaObject::invokeMethod(
            FrmMainForm->Widget(),
            [&, atPost] {
                paintsUntilHandled = counter->Paints - atPost;
                caption = FrmMainForm->Widget()->windowTitle().toStdString();
                FrmMainForm->Widget()->close();
            },
            Qt::QueuedConnection);
    });
    Application->Run();
    counter.reset();
    UnregisterGIFFormat();
    EXPECT_TRUE(user->Errors.empty()) << user->Errors.front();
    EXPECT_GE(paintsBeforeTheKey, 3);
    EXPECT_LE(paintsUntilHandled, 1);
    EXPECT_EQ(caption, "Glimmora - B.bmp   [3/4]");
}

}  // namespace
}  // namespace glim::testing
