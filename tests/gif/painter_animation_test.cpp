// Animations made by ImageMagick and gifsicle, played by a painter: after every frame the target
// shows what a small compositor of the frames, written here from the rules of the format, says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gif/painter.h"
#include "fixture_tools.h"
#include "painter_fixture.h"

namespace glim {
namespace {

namespace fs = std::filesystem;

const char* const Convert = "/usr/bin/convert-im6.q16";
const char* const Gifsicle = "/usr/bin/gifsicle";

// Every disposal after every other that matters: background then previous (drawn on the
// scratch copy), previous after previous, keep, previous after keep (drawn on the target
// itself), and transparent pixels over all of them. Frame N: size, position, fill, disposal.
struct TFrameSpec {
    int w, h, x, y;
    const char* fill;  // ImageMagick colour; "ring" draws a yellow ring on transparency
    const char* disposal;  // ImageMagick's name
    int gifsicleDisposal;
};
const TFrameSpec Frames[] = {
    {16, 12, 0, 0, "red", "None", 1},        {6, 5, 2, 1, "blue", "Background", 2},
    {8, 6, 7, 5, "ring", "Previous", 3},     {5, 5, 1, 6, "lime", "Previous", 3},
    {4, 3, 11, 1, "ring", "None", 1},        {7, 4, 4, 4, "magenta", "Previous", 3},
    {3, 3, 0, 0, "ring", "Background", 2},   {16, 2, 0, 10, "cyan", "None", 1},
};

std::vector<std::string> FrameArgs(const TFrameSpec& f) {
    std::vector<std::string> args = {"-size", std::to_string(f.w) + "x" + std::to_string(f.h)};
    if (std::string(f.fill) == "ring") {
        args.insert(args.end(), {"xc:none", "-fill", "none", "-stroke", "yellow", "-draw",
                                 "rectangle 0,0 " + std::to_string(f.w - 1) + "," + std::to_string(f.h - 1)});
    } else {
        args.push_back(std::string("xc:") + f.fill);
    }
    return args;
}

// The animation as ImageMagick writes it: every frame in its place, two passes.
bool MakeWithImageMagick(const fs::path& out) {
    std::vector<std::string> argv = {Convert};
    for (const TFrameSpec& f : Frames) {
        argv.insert(argv.end(), {"-dispose", f.disposal, "-delay", "4", "("});
        for (auto& a : FrameArgs(f)) argv.push_back(a);
        argv.insert(argv.end(), {"-repage", "16x12+" + std::to_string(f.x) + "+" + std::to_string(f.y), ")"});
    }
    argv.insert(argv.end(), {"-loop", "3", out.string()});
    return RunTool(argv).status == 0;
}

// The same frames, each made a GIF of its own, put together by gifsicle.
bool MakeWithGifsicle(const fs::path& dir, const fs::path& out) {
    std::vector<std::string> argv = {Gifsicle, "--logical-screen", "16x12", "--loopcount=2", "--delay", "4"};
    for (size_t i = 0; i < std::size(Frames); ++i) {
        const TFrameSpec& f = Frames[i];
        const fs::path file = dir / ("frame" + std::to_string(i) + ".gif");
        std::vector<std::string> make = {Convert};
        for (auto& a : FrameArgs(f)) make.push_back(a);
        make.push_back(file.string());
        if (RunTool(make).status != 0) return false;
        argv.insert(argv.end(), {"--disposal=" + std::to_string(f.gifsicleDisposal),
                                 "--position", std::to_string(f.x) + "," + std::to_string(f.y), file.string()});
    }
    argv.insert(argv.end(), {"-o", out.string()});
    return RunTool(argv).status == 0;
}

// The reference: the logical screen as the format's rules build it, frame after frame. The
// backdrop is what the target showed before the animation, and what background disposal
// brings back (the image is drawn with its transparency).
class TReferenceCompositor {
public:
    TReferenceCompositor(TGIFImage& Image, TColor Backdrop)
        : image_(Image), w_(Image.Width()), h_(Image.Height()), backdrop_(Backdrop),
          screen_(size_t(w_) * h_, Backdrop) {}

    // Frame Index drawn; the screen as it is shown then. The disposal is applied afterwards.
    std::vector<TColor> Show(int Index, bool PassStart) {
        TGIFSubImage* frame = image_.Frames()->FrameAt(Index);
        if (PassStart) Restore(frame);
        const std::vector<TColor> before = screen_;
        const TGIFColorMap* map = frame->EffectiveColorMap();
        const int transparent = frame->TransparentIndexOrNone();
        for (int y = 0; y < frame->Height(); ++y)
            for (int x = 0; x < frame->Width(); ++x) {
                const uint8_t p = frame->PixelAt(x, y);
                if (p == transparent) continue;
                const TGIFColor& c = map->Entries()[p];
                Set(frame->Left() + x, frame->Top() + y, RGB(c.Red, c.Green, c.Blue));
            }
        const std::vector<TColor> shown = screen_;
        const int disposal = frame->ControlExtension ? frame->ControlExtension->DisposalMethod() : 0;
        if (disposal == fdRestoreBackground) Restore(frame);
        if (disposal == fdRestorePrevious) screen_ = before;
        return shown;
    }

private:
    // The backdrop back under the frame.
    void Restore(TGIFSubImage* Frame) {
        for (int y = Frame->Top(); y < Frame->Top() + Frame->Height(); ++y)
            for (int x = Frame->Left(); x < Frame->Left() + Frame->Width(); ++x) Set(x, y, backdrop_);
    }
    void Set(int x, int y, TColor c) {
        if (x >= 0 && x < w_ && y >= 0 && y < h_) screen_[size_t(y) * w_ + x] = c;
    }
    TGIFImage& image_;
    int w_, h_;
    TColor backdrop_;
    std::vector<TColor> screen_;
};

std::vector<TColor> Pixels(TBitmap& Bitmap) {
    std::vector<TColor> pixels;
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x) pixels.push_back(ColorAt(Bitmap, x, y));
    return pixels;
}

class PainterAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {Convert, Gifsicle})
            ASSERT_TRUE(fs::exists(tool)) << tool << " is missing (scripts/packages.sh installs it)";
        dir_ = fs::path(::testing::TempDir()) / ("glimmora_painter_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PainterAnimation, EveryFrameShowsWhatTheDisposalsLeave) {
    ASSERT_TRUE(MakeWithImageMagick(dir_ / "imagemagick.gif"));
    ASSERT_TRUE(MakeWithGifsicle(dir_, dir_ / "gifsicle.gif"));
    for (const char* made : {"imagemagick.gif", "gifsicle.gif"}) {
        for (TGIFPaintOptions options : {DefaultPaintOptions, TGIFPaintOptions(DefaultPaintOptions & ~poThreaded)}) {
            SCOPED_TRACE(std::string(made) + (options & poThreaded ? ", threaded" : ", unthreaded"));
            TFakeClock clock;
            TGIFImage image;
            image.LoadFromFile((dir_ / made).string());
            ASSERT_EQ(image.Frames()->Count(), int(std::size(Frames)));
            ASSERT_EQ(image.Width(), 16);
            const TColor backdrop = RGB(50, 60, 70);
            auto target = TestCanvas(16, 12, backdrop);
            TReferenceCompositor reference(image, backdrop);
            int shownCount = 0, mismatches = 0;
            bool passStart = true;
            image.OnRepeat = [&](TObject*) { passStart = true; };
            image.OnFramePainted = [&](TObject* Sender) {
                const int frame = static_cast<TGIFPainter*>(Sender)->CurrentFrame;
                const std::vector<TColor> expected = reference.Show(frame, passStart && frame == 0);
                passStart = false;
                ++shownCount;
                if (Pixels(*target) != expected && mismatches++ == 0)
                    ADD_FAILURE() << "frame " << frame << " of pass " << (shownCount - 1) / int(std::size(Frames)) + 1
                                  << " differs from the reference";
            };
            SetMessagePumpHook([] { return true; });
            TGIFPainter* painter = image.StartPainter(nullptr, target->Canvas(), Rect(0, 0, 16, 12), options);
            if (painter) painter->ResumePainter();
            {
                const TWatchdog watchdog("an animation made by a tool");
                ASSERT_TRUE(ServeUntilNoPainters(image));
            }
            SetMessagePumpHook({});
            // Two passes of every frame.
            EXPECT_EQ(shownCount, 2 * int(std::size(Frames)));
            EXPECT_EQ(mismatches, 0);
        }
    }
}

}  // namespace
}  // namespace glim
