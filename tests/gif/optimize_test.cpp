// Frame optimisation: each stage on small frames, and a reference compositor that plays random
// small animations before and after every set of options and finds every screen unchanged.
#include "gif/optimize.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "gif/extensions.h"
#include "gif/painter.h"
#include "fixture_tools.h"
#include "frame_fixture.h"
#include "gif_builder.h"

namespace glim {
namespace {

// ---- building animations ---------------------------------------------------------------------

struct TFrameSpec {
    TFrameSpec() = default;
    // The tests pass these by position, with -1 standing in for no transparency when a later
    // argument is needed: {0, 0, 2, 1, {1, 2}, 3, 0, 5} is a 2 x 1 frame at the origin with
    // transparent index 3, disposal 0 and delay 5.
    TFrameSpec(int L, int T, int W, int H, Bytes P = {}, int Tr = -1, int Disp = 0, int D = 0, bool C = true,
               std::vector<TColor> Lc = {})
        : Left(L), Top(T), Width(W), Height(H), Pixels(std::move(P)), Transparent(Tr), Disposal(Disp), Delay(D),
          Control(C), Local(std::move(Lc)) {}
    int Left = 0, Top = 0, Width = 1, Height = 1;
    Bytes Pixels;              // Width x Height indices; empty: all 0
    int Transparent = -1;      // the transparent index, -1 for none
    int Disposal = 0, Delay = 0;
    bool Control = true;       // the frame has a graphic control extension
    std::vector<TColor> Local;  // the local colour table, none when empty
};

// Appends one frame built from the description and returns it so that a test can look at it again
// later. The pointer is good only while the frame stays in the image; an optimisation that drops
// the frame leaves it dangling.
TGIFSubImage* AddFrame(TGIFImage& Image, const TFrameSpec& s) {
    auto* f = new TGIFSubImage(&Image);
    Image.Frames()->Add(f);
    for (TColor c : s.Local) f->LocalColorMap()->AddColor(c);
    f->SetFrameBounds(s.Left, s.Top, s.Width, s.Height);
    if (!s.Pixels.empty()) {
        // The copy takes its length from the vector, so a description with pixels must hold
        // exactly Width x Height of them.
        EXPECT_EQ(s.Pixels.size(), size_t(s.Width) * s.Height);
        std::memcpy(f->PixelData(), s.Pixels.data(), s.Pixels.size());
    }
    // Without a control extension the transparent index, disposal and delay of the description go
    // nowhere.
    if (s.Control) {
        auto* g = new TGIFGraphicControlExtension(f);
        f->ExtensionBlocks()->Add(g);
        g->SetDisposalMethod(static_cast<uint8_t>(s.Disposal));
        g->SetDelayTime(static_cast<uint16_t>(s.Delay));
        if (s.Transparent >= 0) {
            g->SetTransparencyFlag(true);
            g->SetTransparentIndex(s.Transparent);
        }
    }
    return f;
}

// Extensions go to the end of the frame's list, so they stand in the order of the calls, after the
// control extension that AddFrame may already have made.
template <class T>
T* AddExtension(TGIFSubImage* Frame) {
    auto* e = new T(Frame);
    Frame->ExtensionBlocks()->Add(e);
    return e;
}

// Grey levels 0, 1, 2, ... as colours.
std::vector<TColor> Greys(int Count) {
    std::vector<TColor> v;
    // Gives 5, 15, 25, 35 and so on. The value is odd even after it wraps in a byte (entry 26 is
    // 265, stored as 9), so no grey is ever black, and a black entry that a merge appends can be
    // told from the rest. In a table of 256 the colours repeat after 128 entries.
    for (int i = 0; i < Count; ++i) v.push_back(RGB(uint8_t(i * 10 + 5), uint8_t(i * 10 + 5), uint8_t(i * 10 + 5)));
    return v;
}

Bytes Filled(int W, int H, int Value) { return Bytes(size_t(W) * H, uint8_t(Value)); }

// ---- the reference compositor ----------------------------------------------------------------

// What a screen position shows before any frame drew there.
constexpr uint32_t Backdrop = 0xFF000000u;

// One step of playback: the whole screen, row by row, and how long it stays. The defaulted
// comparison covers both, so two timelines are equal only when every screen and every delay match.
struct TShown {
    std::vector<uint32_t> Screen;
    uint32_t Delay;
    bool operator==(const TShown&) const = default;
};
using TTimeline = std::vector<TShown>;

// GoogleTest finds this overload by the argument's namespace and uses it to print timelines that
// differ. The switch back to decimal after each colour keeps the delay of the next step readable.
void PrintTo(const TShown& s, std::ostream* os) {
    *os << "{delay " << s.Delay << ":";
    for (uint32_t c : s.Screen) *os << ' ' << std::hex << c << std::dec;
    *os << '}';
}

// The disposal a player meets last among the frame's control extensions; keep without one.
int ShownDisposal(const TGIFSubImage* f) {
    int d = fdKeep;
    for (int i = 0; i < f->ExtensionBlocks()->Count(); ++i)
        if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(f->ExtensionBlocks()->ExtensionAt(i)))
            d = g->DisposalMethod();
    return d;
}

// The first frame in order that carries a looping extension, which is where Render starts the
// repeated pass; -1 when the animation plays once.
int LoopFrame(TGIFImage& Image) {
    for (int b = 0; b < Image.Frames()->Count(); ++b) {
        const TGIFExtensionList* list = Image.Frames()->FrameAt(b)->ExtensionBlocks();
        for (int e = 0; e < list->Count(); ++e)
            if (dynamic_cast<TGIFAppExtNSLoop*>(list->ExtensionAt(e))) return b;
    }
    return -1;
}

// Plays frames From .. last onto Screen (one pass), adding what each frame shows to Out. A
// transparent pixel shows what lies under it, an index past its table shows black.
void PlayPass(TGIFImage& Image, int From, std::vector<uint32_t>& Screen, TTimeline& Out) {
    const int W = Image.Width(), H = Image.Height();
    for (int k = From; k < Image.Frames()->Count(); ++k) {
        TGIFSubImage* f = Image.Frames()->FrameAt(k);
        if (f->IsEmpty()) break;  // an empty frame ends the pass
        // Taken before the frame draws, because disposal 3 brings back the screen as it was at
        // this moment.
        const std::vector<uint32_t> before = Screen;
        const TGIFColorMap* map = f->EffectiveColorMap();
        const int disposal = ShownDisposal(f);
        EXPECT_LE(disposal, 3);
        for (int y = 0; y < f->Height(); ++y)
            for (int x = 0; x < f->Width(); ++x) {
                const int sx = f->Left() + x, sy = f->Top() + y;
                // Frames may reach past the right and bottom edges of the screen; those pixels are
                // skipped, as the index below would otherwise land in the next row or past the
                // buffer.
                if (sx >= W || sy >= H) continue;
                const uint8_t v = f->PixelAt(x, y);
                if (f->IsTransparent() && v == f->ControlExtension->TransparentIndex()) continue;
                Screen[size_t(sy) * W + sx] =
                    v < map->ColorCount() ? uint32_t(TGIFColorMap::TripleToColor(map->Entries()[v])) : 0u;
            }
        // The screen is recorded before the disposal is applied, since the disposal takes effect
        // only when the frame's time is over. What it changes is therefore seen under the next
        // frame, or at the start of the repeated pass.
        Out.push_back({Screen, f->ControlExtension ? f->ControlExtension->DelayTime() : 0u});
        if (disposal == fdRestoreBackground) {
            for (int y = f->Top(); y < std::min(H, f->Top() + f->Height()); ++y)
                for (int x = f->Left(); x < std::min(W, f->Left() + f->Width()); ++x) Screen[size_t(y) * W + x] = Backdrop;
        } else if (disposal == fdRestorePrevious) {
            Screen = before;
        }
    }
}

// Every screen of the first pass and of one repeated pass (when a looping extension asks for
// one), with runs of equal screens joined and their delays added.
TTimeline Render(TGIFImage& Image) {
    // The same screen runs through both passes, so the second one starts on what the last frame
    // left behind after its disposal.
    std::vector<uint32_t> screen(size_t(Image.Width()) * Image.Height(), Backdrop);
    TTimeline shown;
    PlayPass(Image, 0, screen, shown);
    const int loop = LoopFrame(Image);
    if (loop >= 0) {
        // A pass that starts again at frame 0 first clears that frame's rectangle.
        if (loop == 0 && Image.Frames()->Count() > 0) {
            const TGIFSubImage* f = Image.Frames()->FrameAt(0);
            for (int y = f->Top(); y < std::min(Image.Height(), f->Top() + f->Height()); ++y)
                for (int x = f->Left(); x < std::min(Image.Width(), f->Left() + f->Width()); ++x)
                    screen[size_t(y) * Image.Width() + x] = Backdrop;
        }
        PlayPass(Image, loop, screen, shown);
    }
    // Joining makes the comparison blind to how many frames produce a screen. A picture shown for
    // 10 and then repeated by a transparent frame for 20 becomes one step of 30, the same as after
    // the optimiser drops the second frame and adds its delay to the first.
    TTimeline joined;
    for (const TShown& s : shown) {
        if (!joined.empty() && joined.back().Screen == s.Screen)
            joined.back().Delay += s.Delay;
        else
            joined.push_back(s);
    }
    // A single screen is a still picture: its delay means nothing.
    if (joined.size() == 1) joined[0].Delay = 0;
    return joined;
}

Bytes Saved(TGIFImage& Image) {
    TMemoryStream s;
    Image.SaveToStream(s);
    return s.Bytes();
}

// ---- random small animations -----------------------------------------------------------------

struct TAnimation {
    // A description rather than an image, so that Build can make the same animation afresh for
    // each set of options.
    int W, H;
    std::vector<TColor> Global;
    std::vector<TFrameSpec> Frames;
    int LoopAt = -1;               // frame with the looping extension
    std::vector<int> CommentAt;    // frames with a comment
};

TAnimation RandomAnimation(std::mt19937& rng) {
    // Returns 0 to n - 1, so n must be at least 1. The standard fixes the output of mt19937 but
    // not that of its distributions, so taking the remainder keeps the numbers the same with every
    // library.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const std::vector<TColor> pool = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                                      RGB(255, 255, 255), RGB(9, 9, 9)};
    TAnimation a;
    a.W = 1 + pick(9);
    a.H = 1 + pick(9);
    // Tables may hold one colour twice, and a full table leaves no room for a transparent colour.
    const int globalKind = pick(10);
    // One animation in ten gets a full table of 256 entries, one in ten gets none, and the rest
    // get 2 to 7 entries drawn with repeats.
    if (globalKind == 0) {
        for (int i = 0; i < 256; ++i) a.Global.push_back(pool[i % pool.size()]);
    } else if (globalKind > 1) {
        for (int i = 0, n = 2 + pick(6); i < n; ++i) a.Global.push_back(pool[pick(int(pool.size()))]);
    }
    const int count = 1 + pick(6);
    for (int k = 0; k < count; ++k) {
        TFrameSpec f;
        if (pick(3) == 0) {
            f.Width = a.W;
            f.Height = a.H;
        } else {
            f.Left = pick(a.W);
            f.Top = pick(a.H);
            // The size is drawn from what is left beside the corner, so the frame stays on the
            // screen: with a width of 9 and a left edge of 7 it is 1 or 2 wide.
            f.Width = 1 + pick(a.W - f.Left);
            f.Height = 1 + pick(a.H - f.Top);
        }
        // A frame without a global table to fall back on always gets its own. This keeps the
        // colour count below at 1 or more, which the picks that follow depend on.
        if (a.Global.empty() || pick(4) == 0)
            for (int i = 0, n = 1 + pick(6); i < n; ++i) f.Local.push_back(pool[pick(int(pool.size()))]);
        const int colors = f.Local.empty() ? int(a.Global.size()) : int(f.Local.size());
        // Few distinct values, so that frames often repeat what lies under them.
        const int values = std::min(colors, 1 + pick(4));
        f.Pixels.resize(size_t(f.Width) * f.Height);
        for (auto& p : f.Pixels) p = uint8_t(pick(values));
        // Files may hold indices past the global table, up to what its code size allows.
        const int codes = 1 << BitsForColorCount(int(a.Global.size()));
        // Five global entries take 3-bit codes, which run to 7, so the odd pixel here is 5, 6 or
        // 7. The test for codes above the colour count also keeps the argument of the last pick
        // above zero.
        if (f.Local.empty() && codes > colors && pick(4) == 0)
            f.Pixels[pick(int(f.Pixels.size()))] = uint8_t(colors + pick(codes - colors));
        if (pick(5) < 2) {
            // With two pixel values and six colours the index is 0, 1 or 2, so it may be a value
            // that pixels already have or one that none has yet. It stays inside the table in
            // either case.
            f.Transparent = pick(values + 1 < colors ? values + 1 : colors);
            for (auto& p : f.Pixels)
                if (pick(3) == 0) p = uint8_t(f.Transparent);
        }
        f.Disposal = pick(4);
        f.Delay = pick(10);
        // Transparency can only be stated in a control extension, so such frames always have one.
        // Of the others about one in six goes without, and its disposal and delay are then lost.
        f.Control = f.Transparent >= 0 || pick(6) != 0;
        a.Frames.push_back(f);
        if (pick(6) == 0) a.CommentAt.push_back(k);
    }
    if (pick(3) == 0) a.LoopAt = pick(count);
    return a;
}

// Adds the extensions after the frame is made, so a frame's list reads control extension, loop,
// comment, as far as it has them.
void Build(TGIFImage& Image, const TAnimation& a) {
    StartImage(Image, a.W, a.H, a.Global);
    for (size_t k = 0; k < a.Frames.size(); ++k) {
        TGIFSubImage* f = AddFrame(Image, a.Frames[k]);
        if (int(k) == a.LoopAt) AddExtension<TGIFAppExtNSLoop>(f)->LoopCount = 2;
        if (std::count(a.CommentAt.begin(), a.CommentAt.end(), int(k)))
            AddExtension<TGIFCommentExtension>(f)->CommentLines.Add("note");
    }
}

TEST(OptimizeFrames, EveryScreenStaysTheSameForEverySetOfOptions) {
    // The fixed seed makes each round the same on every run, so the round number in a failure
    // message is enough to find its animation again.
    std::mt19937 rng(17);
    uint64_t unoptimized = 0, optimized = 0;
    for (int round = 0; round < 400; ++round) {
        const TAnimation a = RandomAnimation(rng);
        TGIFImage original;
        Build(original, a);
        // The reference comes from an image that is never optimised; each set of options is then
        // compared with it and not with the result of another set.
        const TTimeline expected = Render(original);
        ASSERT_NO_THROW(unoptimized += Saved(original).size()) << round;
        // Every subset of the flags is a number no larger than the full mask, so counting up to it
        // passes through all of them.
        for (FrameOptimizations options = 0; options <= AllFrameOptimizations; ++options) {
            TGIFImage image;
            // OptimizeFrames changes the image in place, so each set of options needs a fresh one.
            Build(image, a);
            image.OptimizeFrames(options, pmKeepTrueColor, 8, dfNone);
            ASSERT_EQ(Render(image), expected) << "round " << round << " options " << int(options);
            // The file says the same.
            TWatchedImage reloaded;
            Bytes file;
            ASSERT_NO_THROW(file = Saved(image)) << "round " << round << " options " << int(options);
            reloaded.Load(file);
            ASSERT_EQ(Render(reloaded.Image), expected) << "round " << round << " options " << int(options);
            // A second run finds nothing that changes what is shown either.
            image.OptimizeFrames(options, pmKeepTrueColor, 8, dfNone);
            ASSERT_EQ(Render(image), expected) << "round " << round << " options " << int(options) << ", again";
            // Only the full set of options counts towards the size comparison at the end, measured
            // after its second run.
            if (options == AllFrameOptimizations) optimized += Saved(image).size();
        }
    }
    // And the files do get smaller.
    EXPECT_LT(optimized, unoptimized * 9 / 10);
}

// ---- crop ------------------------------------------------------------------------------------

TEST(OptimizeFrames, CropCutsTransparentBorders) {
    TGIFImage image;
    StartImage(image, 20, 20, Greys(4));
    TFrameSpec s{5, 5, 10, 10, Filled(10, 10, 3), 3};
    // Opaque pixels fill columns 3 to 6 and rows 2 to 8 of a frame placed at (5, 5). The crop thus
    // moves it to (8, 7) with a size of 4 x 7, which is 28 pixels, and its corners are the old (3,
    // 2) and (6, 8).
    for (int y = 2; y <= 8; ++y)
        for (int x = 3; x <= 6; ++x) s.Pixels[y * 10 + x] = uint8_t(x == 3 ? 1 : 2);
    AddFrame(image, TFrameSpec{0, 0, 20, 20, Filled(20, 20, 0)});
    TGIFSubImage* f = AddFrame(image, s);
    image.OptimizeFrames(foCropTransparent, 0, 8, 0);
    EXPECT_EQ(f->FrameRect(), Bounds(8, 7, 4, 7));
    ASSERT_EQ(f->PixelDataSize(), 28u);
    EXPECT_EQ(f->PixelAt(0, 0), 1);
    EXPECT_EQ(f->PixelAt(3, 6), 2);
    EXPECT_EQ(image.Width(), 20);
}

TEST(OptimizeFrames, FullyTransparentFrames) {
    // Frame 1 is fully transparent; whether it goes (its delay joining frame 0), stays as one
    // transparent pixel, or is left alone.
    struct {
        const char* what;
        int previousDisposal, disposal;
        bool previousControl, comment;
        int frames;          // frames left
        int previousDelay;   // frame 0's delay afterwards
        int size;            // frame 1's pixels afterwards (when it stays)
    } cases[] = {
        {"deleted", fdKeep, fdUnspecified, true, false, 1, 30, 0},
        {"deleted after disposal 0", fdUnspecified, fdKeep, true, false, 1, 30, 0},
        {"restores the background: untouched", fdKeep, fdRestoreBackground, true, false, 2, 10, 12},
        {"restores the previous screen", fdKeep, fdRestorePrevious, true, false, 2, 10, 1},
        {"carries a comment", fdKeep, fdKeep, true, true, 2, 10, 1},
        {"previous restores the background", fdRestoreBackground, fdKeep, true, false, 2, 10, 1},
        {"previous restores the previous screen", fdRestorePrevious, fdKeep, true, false, 2, 10, 1},
        {"previous has no control extension", fdKeep, fdKeep, false, false, 2, 0, 1},
    };
    // Frame 1 may go only when nothing is lost with it. Its delay of 20 then joins the 10 of frame
    // 0 to make 30, which needs a control extension there to hold it. A frame that restores the
    // background keeps all 12 pixels, because its rectangle is the area that gets cleared.
    for (const auto& c : cases) {
        TGIFImage image;
        StartImage(image, 4, 3, Greys(4));
        AddFrame(image, TFrameSpec{0, 0, 4, 3, Filled(4, 3, 1), -1, c.previousDisposal, 10, c.previousControl});
        TGIFSubImage* f = AddFrame(image, TFrameSpec{0, 0, 4, 3, Filled(4, 3, 2), 2, c.disposal, 20});
        if (c.comment) AddExtension<TGIFCommentExtension>(f);
        image.OptimizeFrames(foCropTransparent, 0, 8, 0);
        ASSERT_EQ(image.Frames()->Count(), c.frames) << c.what;
        const TGIFSubImage* first = image.Frames()->FrameAt(0);
        EXPECT_EQ(first->ControlExtension ? first->ControlExtension->DelayTime() : 0, c.previousDelay) << c.what;
        // Frame 1 may be looked at only when two frames are left; when it was dropped, f points to
        // nothing.
        if (c.frames == 2) {
            EXPECT_EQ(f->PixelDataSize(), uint64_t(c.size)) << c.what;
            EXPECT_EQ(f->ControlExtension->DelayTime(), 20) << c.what;
        }
    }
}

TEST(OptimizeFrames, DroppedDelaysSaturate) {
    TGIFImage image;
    StartImage(image, 2, 1, Greys(2));
    AddFrame(image, TFrameSpec{0, 0, 2, 1, {}, -1, fdKeep, 65000});
    // 65000 + 1000 is 66000, more than the 16-bit delay field holds. The sum must stop at 65535;
    // wrapping round would leave a delay of 464.
    AddFrame(image, TFrameSpec{0, 0, 2, 1, Filled(2, 1, 1), 1, fdKeep, 1000});
    image.OptimizeFrames(foCropTransparent, 0, 8, 0);
    ASSERT_EQ(image.Frames()->Count(), 1);
    EXPECT_EQ(image.Frames()->FrameAt(0)->ControlExtension->DelayTime(), 65535);
}

TEST(OptimizeFrames, FirstFrameKeepsItsRectangle) {
    // Its rectangle is what a repeated pass clears first.
    TGIFImage image;
    StartImage(image, 4, 4, Greys(4));
    TFrameSpec s{0, 0, 4, 4, Filled(4, 4, 3), 3};
    // Pixel 5 is column 1, row 1 and the only opaque one, so a crop would leave a single pixel.
    // The frame must stay 4 x 4 all the same.
    s.Pixels[5] = 1;
    TGIFSubImage* f = AddFrame(image, s);
    AddExtension<TGIFAppExtNSLoop>(f);
    image.OptimizeFrames(foCropTransparent, 0, 8, 0);
    EXPECT_EQ(f->FrameRect(), Bounds(0, 0, 4, 4));
}

// ---- merge -----------------------------------------------------------------------------------

TEST(OptimizeFrames, MergeFindsATransparentIndex) {
    struct {
        const char* what;
        bool local;             // frame 2 has a local table (of the global table's colours)
        int otherTransparent;   // frame 0's transparent index, -1 for none
        bool showsOther;        // frame 2 has a pixel of that index outside frame 1
        int expected;           // frame 2's transparent index
        int globalCount, localCount;
    } cases[] = {
        {"new entry of the local table", true, 0, false, 4, 4, 5},
        {"shared with the first transparent frame", false, 0, false, 0, 4, 0},
        {"new entry of the global table", false, -1, false, 4, 5, 0},
        {"not shared when the frame shows that colour", false, 0, true, 4, 5, 0},
    };
    // A frame that uses the global table can take over index 0 from the transparent frame 0, as
    // long as it doesn't show that index itself. Otherwise a new entry is appended to the table
    // the frame uses, and with four greys in place that entry is index 4.
    for (const auto& c : cases) {
        TGIFImage image;
        StartImage(image, 4, 2, Greys(4));
        AddFrame(image, TFrameSpec{0, 0, 1, 1, {}, c.otherTransparent});
        AddFrame(image, TFrameSpec{0, 0, 3, 2, {1, 2, 3, 3, 2, 1}});
        // The first three columns repeat frame 1 and become transparent. The fourth column lies
        // outside frame 1, so its pixels must survive; it is also where the case with a shown
        // index 0 puts that pixel.
        TFrameSpec s{0, 0, 4, 2, {1, 2, 3, 2, 3, 2, 1, 2}};
        if (c.showsOther) s.Pixels[3] = 0;
        if (c.local) s.Local = Greys(4);
        TGIFSubImage* f = AddFrame(image, s);
        // Called on the frame itself, so that no other stage has a hand in the tables and pixels
        // checked below.
        ASSERT_TRUE(f->MergeWithPrevious(image.Frames()->FrameAt(1))) << c.what;
        ASSERT_TRUE(f->IsTransparent()) << c.what;
        const int t = f->ControlExtension->TransparentIndex();
        EXPECT_EQ(t, c.expected) << c.what;
        const Bytes expected{uint8_t(t), uint8_t(t), uint8_t(t), uint8_t(c.showsOther ? 0 : 2),
                             uint8_t(t), uint8_t(t), uint8_t(t), 2};
        EXPECT_EQ(Bytes(f->PixelData(), f->PixelData() + 8), expected) << c.what;
        EXPECT_EQ(image.GlobalColorMap()->ColorCount(), c.globalCount) << c.what;
        EXPECT_EQ(f->LocalColorMap()->ColorCount(), c.localCount) << c.what;
        if (c.localCount > 4) {
            EXPECT_EQ(f->LocalColorMap()->ColorAt(4), RGB(0, 0, 0));
        }
        if (c.globalCount > 4) {
            EXPECT_EQ(image.GlobalColorMap()->ColorAt(4), RGB(0, 0, 0));
        }
    }
}

TEST(OptimizeFrames, MergeComparesColoursNotIndices) {
    // Different tables, the same colours at other places; indices past a table equal nothing.
    TGIFImage image;
    StartImage(image, 3, 1, {RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4)});
    TGIFSubImage* previous = AddFrame(image, TFrameSpec{0, 0, 3, 1, {0, 1, 2}});
    TGIFSubImage* f = AddFrame(image, TFrameSpec{0, 0, 3, 1, {1, 0, 2}, -1, 0, 0, true,
                                                 {RGB(2, 2, 2), RGB(1, 1, 1), RGB(9, 9, 9)}});
    previous->PixelData()[2] = 7;  // past the global table
    f->PixelData()[2] = 7;         // past the local table
    // Index 1 here and index 0 in the previous frame are both RGB(1, 1, 1), and the second pixel
    // matches in the same way through RGB(2, 2, 2). Both become the new local entry 3. The two
    // pixels of 7 are equal as numbers but have no colour, so the last one stays.
    ASSERT_TRUE(f->MergeWithPrevious(previous));
    EXPECT_EQ(Bytes(f->PixelData(), f->PixelData() + 3), (Bytes{3, 3, 7}));
    EXPECT_EQ(f->LocalColorMap()->ColorCount(), 4);
}

TEST(OptimizeFrames, MergeLeavesWhatTheScreenDoesNotShow) {
    // Frame 1 repeats frame 0; where frame 0 is transparent the screen shows something else.
    TGIFImage image;
    StartImage(image, 3, 1, Greys(4));
    AddFrame(image, TFrameSpec{0, 0, 3, 1, {1, 3, 2}, 3});
    // Transparent index 0 is used by no pixel yet, so the merge can use it at once. The first and
    // last pixels match what frame 0 shows and become 0; the middle 3 is opaque here but was
    // transparent in frame 0, so it has to be drawn.
    TGIFSubImage* f = AddFrame(image, TFrameSpec{0, 0, 3, 1, {1, 3, 2}, 0});
    ASSERT_TRUE(f->MergeWithPrevious(image.Frames()->FrameAt(0)));
    EXPECT_EQ(Bytes(f->PixelData(), f->PixelData() + 3), (Bytes{0, 3, 0}));
    // A frame whose own pixels all repeat nothing, or that lies apart, is not touched.
    TGIFSubImage* apart = AddFrame(image, TFrameSpec{2, 0, 1, 1, {2}});
    EXPECT_FALSE(apart->MergeWithPrevious(AddFrame(image, TFrameSpec{0, 0, 2, 1, {2, 2}})));
    // No room for a transparent colour.
    TGIFImage full;
    StartImage(full, 1, 1, Greys(256));
    AddFrame(full, TFrameSpec{0, 0, 1, 1, {5}});
    // The pixel does repeat the one below it, but a table of 256 entries takes no further colour
    // and no other frame offers a transparent index. The merge must then refuse and leave the
    // frame opaque.
    TGIFSubImage* g = AddFrame(full, TFrameSpec{0, 0, 1, 1, {5}});
    EXPECT_FALSE(g->MergeWithPrevious(full.Frames()->FrameAt(0)));
    EXPECT_FALSE(g->IsTransparent());
}

TEST(OptimizeFrames, MergeWalksBackOverFramesThatRestore) {
    // Frame 3 repeats frame 0 and is merged against the last frame that stays on the screen.
    struct {
        const char* what;
        std::vector<int> disposals;  // of frames 0 .. 2
        bool merged;
    } cases[] = {
        {"over two disposal-3 frames", {fdKeep, fdRestorePrevious, fdRestorePrevious}, true},
        {"after a disposal-2 frame", {fdKeep, fdKeep, fdRestoreBackground}, false},
        {"the walk ends at a frame 0 that restores", {fdRestorePrevious, fdRestorePrevious, fdRestorePrevious}, false},
        {"the walk stops at a frame that restores the background", {fdRestoreBackground, fdRestorePrevious, fdRestorePrevious}, false},
    };
    // Frames that restore the previous screen leave no trace, so in the first case frame 3 is
    // drawn over frame 0 and matches it. In the other cases the area has been cleared by then,
    // either by a frame that restores the background or because frame 0 took itself away again.
    for (const auto& c : cases) {
        TGIFImage image;
        StartImage(image, 2, 1, Greys(4));
        AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}, -1, c.disposals[0]});
        AddFrame(image, TFrameSpec{0, 0, 2, 1, {3, 3}, -1, c.disposals[1]});
        AddFrame(image, TFrameSpec{0, 0, 2, 1, {0, 3}, -1, c.disposals[2]});
        TGIFSubImage* f = AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}});
        // The flag alone doesn't prove a merge right, so each case also compares what is shown
        // before and after.
        const TTimeline before = Render(image);
        image.OptimizeFrames(foMergeFrames, 0, 8, 0);
        EXPECT_EQ(f->IsTransparent(), c.merged) << c.what;
        if (c.merged) {
            EXPECT_EQ(f->PixelAt(0, 0), f->ControlExtension->TransparentIndex()) << c.what;
        }
        EXPECT_EQ(Render(image), before) << c.what;
    }
}

TEST(OptimizeFrames, RepeatedPassesStartOverWhateverTheLastFrameLeft) {
    // Frame 1 carries the looping extension: its second showing is over frame 2, not frame 0.
    TGIFImage image;
    StartImage(image, 2, 1, Greys(4));
    AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 1}});
    // In the first pass the left pixel repeats frame 0 and looks ready to merge. In the repeated
    // pass the frame is drawn over the 3s of frame 2, which would shine through a transparent
    // pixel, so the frame must stay opaque.
    TGIFSubImage* f = AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}});
    AddExtension<TGIFAppExtNSLoop>(f);
    AddFrame(image, TFrameSpec{0, 0, 2, 1, {3, 3}});
    const TTimeline before = Render(image);
    image.OptimizeFrames(AllFrameOptimizations, 0, 8, 0);
    EXPECT_EQ(Render(image), before);
    EXPECT_FALSE(f->IsTransparent());
}

// ---- clean-up --------------------------------------------------------------------------------

TEST(OptimizeFrames, DisposalThatTheNextFrameHides) {
    struct {
        const char* what;
        TFrameSpec next;
        int disposal;  // frame 0's disposal afterwards
    } cases[] = {
        {"covered by an opaque frame", TFrameSpec{0, 0, 4, 4, Filled(4, 4, 1)}, fdUnspecified},
        {"covered by a frame that restores the background", TFrameSpec{0, 0, 4, 4, Filled(4, 4, 1), -1, 2}, fdUnspecified},
        {"covered by a frame that restores the previous screen", TFrameSpec{0, 0, 4, 4, Filled(4, 4, 1), -1, 3},
         fdRestoreBackground},
        {"covered by a transparent frame", TFrameSpec{0, 0, 4, 4, Filled(4, 4, 1), 1}, fdRestoreBackground},
        {"not wholly covered", TFrameSpec{2, 2, 3, 3, Filled(3, 3, 1)}, fdRestoreBackground},
    };
    // Frame 0 fills columns and rows 1 to 2, and its clearing may be skipped only when nobody can
    // see the difference. A transparent cover would let its pixels show, a cover with disposal 3
    // would bring them back afterwards, and a frame that starts at (2, 2) leaves part of them in
    // view.
    for (const auto& c : cases) {
        TGIFImage image;
        StartImage(image, 5, 5, Greys(4));
        TGIFSubImage* f = AddFrame(image, TFrameSpec{1, 1, 2, 2, Filled(2, 2, 2), -1, fdRestoreBackground, 5});
        AddFrame(image, c.next);
        image.OptimizeFrames(foCleanup, 0, 8, 0);
        EXPECT_EQ(f->ControlExtension->DisposalMethod(), c.disposal) << c.what;
    }
}

TEST(OptimizeFrames, UnusedTransparencyIsDropped) {
    TGIFImage image;
    StartImage(image, 2, 1, Greys(4));
    // The delay of 5 gives both control extensions something else to say, so the two frames differ
    // only in whether a pixel has the transparent index 3.
    TGIFSubImage* unused = AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}, 3, 0, 5});
    TGIFSubImage* used = AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 3}, 3, 0, 5});
    image.OptimizeFrames(foCleanup, 0, 8, 0);
    EXPECT_FALSE(unused->IsTransparent());
    EXPECT_TRUE(used->IsTransparent());
}

TEST(OptimizeFrames, LastCleanupKeepsTheFirstLoopingExtension) {
    struct {
        const char* what;
        int frames;
        std::vector<int> loopsAt;  // frames with a looping extension, in order
        int kept;                  // frame whose looping extension stays
    } cases[] = {
        {"on frame 0", 3, {0}, 0},
        {"on a later frame", 3, {2}, 2},
        {"the first of several", 3, {1, 1, 2}, 1},
        {"in a one-frame image", 1, {0}, 0},
    };
    for (const auto& c : cases) {
        TGIFImage image;
        StartImage(image, 1, 1, Greys(4));
        std::vector<TGIFSubImage*> frames;
        for (int k = 0; k < c.frames; ++k) {
            // The pixel differs from frame to frame, and the delay gives each control extension a
            // reason to stay while there is more than one frame.
            frames.push_back(AddFrame(image, TFrameSpec{0, 0, 1, 1, {uint8_t(k)}, -1, 0, 10}));
            AddExtension<TGIFCommentExtension>(frames.back());
            AddExtension<TGIFTextExtension>(frames.back());
            auto* app = AddExtension<TGIFUnknownAppExtension>(frames.back());
            // An application extension is named by eight bytes and a three-byte code, eleven in
            // all with no closing zero. This name isn't that of a looping extension, so the
            // clean-up has to drop it.
            std::memcpy(app->AppIdentifier, "SOMEONE1.0X", 11);
        }
        std::vector<TGIFAppExtNSLoop*> loops;
        // Frame 1 appears twice in one case and gets two looping extensions, so the clean-up must
        // also choose within a single frame.
        for (int k : c.loopsAt) loops.push_back(AddExtension<TGIFAppExtNSLoop>(frames[k]));
        image.OptimizeFrames(foCleanup, 0, 8, 0);
        ASSERT_EQ(image.Frames()->Count(), c.frames) << c.what;
        for (int k = 0; k < c.frames; ++k) {
            const TGIFExtensionList* list = frames[k]->ExtensionBlocks();
            // The control extension with its delay (dropped in a one-frame image) and the loop.
            std::vector<std::string> names;
            for (int e = 0; e < list->Count(); ++e) names.push_back(list->ExtensionAt(e)->ClassName());
            std::vector<std::string> expected;
            if (c.frames > 1) expected.push_back("TGIFGraphicControlExtension");
            if (k == c.kept) expected.push_back("TGIFAppExtNSLoop");
            EXPECT_EQ(names, expected) << c.what << ", frame " << k;
        }
        // Compares addresses, because a count of names can't tell which of several looping
        // extensions was kept. It comes after the control extension, or first in a one-frame
        // image, where that one is dropped.
        EXPECT_EQ(frames[c.kept]->ExtensionBlocks()->ExtensionAt(c.frames > 1 ? 1 : 0), loops[0]) << c.what;
    }
}

TEST(OptimizeFrames, LastCleanupDropsControlsThatSayNothing) {
    struct {
        const char* what;
        int delay, disposal, transparent;
        bool userInput;
        bool kept;
    } cases[] = {
        {"nothing set", 0, fdUnspecified, -1, false, false},
        {"keep", 0, fdKeep, -1, false, false},
        {"a delay", 7, fdUnspecified, -1, false, true},
        {"restore the background", 0, fdRestoreBackground, -1, false, true},
        {"transparency", 0, fdUnspecified, 1, false, true},
        {"user input", 0, fdUnspecified, -1, true, true},
    };
    for (const auto& c : cases) {
        TGIFImage image;
        StartImage(image, 2, 1, Greys(4));
        // A second frame is needed here, since a one-frame image loses its control extension
        // whatever it says.
        AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 1}, -1, 0, 10});
        TGIFSubImage* f = AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}, c.transparent, c.disposal, c.delay});
        // The description has no field for user input, so the bit is set straight in the packed
        // flags byte of the extension.
        if (c.userInput) f->ControlExtension->Block[1] |= 0x02;
        image.OptimizeFrames(foCleanup, 0, 8, 0);
        // The frame's pointer must be null once the extension is gone, so this also checks that
        // dropping it leaves no stale pointer behind.
        EXPECT_EQ(f->ControlExtension != nullptr, c.kept) << c.what;
    }
}

TEST(OptimizeFrames, SecondControlExtension) {
    // The first control extension says nothing, a later one makes the frame transparent.
    Bytes b = GifHeader(2, 1);
    b << Gce(0x04, 10, 0) << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({1, 1}));
    // The flag 0x01 turns on transparency with index 2, so of the pixels 2 and 3 only the second
    // is drawn. The frame after it draws only its first pixel.
    b << Gce(0, 0, 0) << Gce(0x01, 0, 2) << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({2, 3}));
    b << Gce(0x04, 0, 0) << Gce(0x01, 0, 2) << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes({1, 2}));
    b << Bytes{0x3B};
    TWatchedImage w;
    w.Load(b);
    const TTimeline before = Render(w.Image);
    w.Image.OptimizeFrames(AllFrameOptimizations, 0, 8, 0);
    // The second run starts from extensions that the first has already tidied, and it too must
    // leave every screen as it was.
    w.Image.OptimizeFrames(AllFrameOptimizations, 0, 8, 0);
    EXPECT_EQ(Render(w.Image), before);
    TWatchedImage reloaded;
    reloaded.Load(w.Save());
    EXPECT_EQ(Render(reloaded.Image), before);

    // A frame that lost its first control extension while a later one is transparent.
    TWatchedImage v;
    v.Load(b);
    for (int k = 1; k < 3; ++k) {
        // Deleting the extension leaves the frame in a mixed state: HasTransparency still says yes
        // while IsTransparent says no. The optimiser has to follow what is shown, and Render goes
        // by IsTransparent.
        delete v.Frame(k)->ControlExtension;
        ASSERT_TRUE(v.Frame(k)->HasTransparency);
        ASSERT_FALSE(v.Frame(k)->IsTransparent());
    }
    const TTimeline shown = Render(v.Image);
    v.Image.OptimizeFrames(AllFrameOptimizations, 0, 8, 0);
    EXPECT_EQ(Render(v.Image), shown);
    // Index 2 is now drawn like any other colour, so the frame has no transparent border and the
    // call answers false.
    EXPECT_FALSE(v.Frame(2)->TrimTransparentBorder());
}

// ---- colour tables ---------------------------------------------------------------------------

TEST(OptimizeFrames, SortingTheGlobalTableMovesTheBackground) {
    struct {
        const char* what;
        int background;
        int expected;   // the background index afterwards
        int count;      // entries left
    } cases[] = {
        {"used", 2, 0, 2},
        {"used least", 1, 1, 2},
        {"used by no pixel", 3, 1, 3},
        {"past the table", 9, 9, 2},
    };
    // The pixels use entry 2 twice and entry 1 once, so these two move to places 0 and 1 and
    // unused entries go. A background entry that no pixel uses is kept as a third one, and an
    // index past the table stays as it is.
    for (const auto& c : cases) {
        TGIFImage image;
        StartImage(image, 3, 1, Greys(4));
        // Byte 5 of the GIF screen descriptor, after width, height and flags, holds the background
        // index.
        image.Header()->ScreenDescriptor[5] = uint8_t(c.background);
        AddFrame(image, TFrameSpec{0, 0, 3, 1, {2, 2, 1}, -1, 0, 0, false});
        // Read before the sort, because the index may change while the colour it stands for must
        // not.
        const TColor colour = c.background < 4 ? image.GlobalColorMap()->ColorAt(c.background) : 0;
        image.OptimizeFrames(foSortColorMaps, 0, 8, 0);
        EXPECT_EQ(image.Header()->BackgroundIndex(), c.expected) << c.what;
        EXPECT_EQ(image.GlobalColorMap()->ColorCount(), c.count) << c.what;
        if (c.background < 4) {
            EXPECT_EQ(image.BackgroundColor(), colour) << c.what;
        }
    }
}

TEST(OptimizeFrames, SortingKeepsTheGlobalTableForPixelsPastIt) {
    // Five entries take 3-bit codes: a pixel of 6 lies past the table, and the file holds it
    // only while the table keeps more than four entries.
    TGIFImage image;
    StartImage(image, 3, 1, Greys(5));
    AddFrame(image, TFrameSpec{0, 0, 3, 1, {1, 1, 6}, -1, 0, 0, false});
    // Only entry 1 is used, and a sort that dropped the other four would leave codes too short for
    // the 6. The table keeps its five entries, the used one moves to place 0, and the 6 is left
    // alone.
    image.OptimizeFrames(foSortColorMaps, 0, 8, 0);
    EXPECT_EQ(image.GlobalColorMap()->ColorCount(), 5);
    EXPECT_EQ(Bytes(image.Frames()->FrameAt(0)->PixelData(), image.Frames()->FrameAt(0)->PixelData() + 3),
              (Bytes{0, 0, 6}));
    EXPECT_NO_THROW(Saved(image));
}

// ---- the run ---------------------------------------------------------------------------------

struct TWatchedRun {
    std::vector<std::pair<TProgressStage, int>> Progress;
    int Changes = 0;
    void Watch(TGIFImage& Image) {
        // The handlers hold the address of this object, so it must stay where it is once Watch has
        // been called.
        Image.OnProgress = [this](TObject*, TProgressStage s, uint8_t p, bool, const TRect&, const std::string& m) {
            EXPECT_EQ(m, "Optimizing...");
            Progress.emplace_back(s, p);
        };
        Image.OnChange = [this](TObject*) { ++Changes; };
    }
};

TEST(OptimizeFrames, ProgressAndChange) {
    TGIFImage image;
    StartImage(image, 2, 1, Greys(4));
    AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}});
    AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}});
    TWatchedRun run;
    run.Watch(image);
    // A run without any option still reports its start and its end at 100, but it signals no
    // change.
    image.OptimizeFrames(0, 0, 8, 0);
    EXPECT_EQ(run.Progress, (std::vector<std::pair<TProgressStage, int>>{{psStarting, 0}, {psEnding, 100}}));
    EXPECT_EQ(run.Changes, 0);

    run.Progress.clear();
    // The merge turns the repeated frame 1 wholly transparent and the crop then removes it. Both
    // stages together signal a single change.
    image.OptimizeFrames(foMergeFrames | foCropTransparent, 0, 8, 0);
    ASSERT_GE(run.Progress.size(), 3u);
    EXPECT_EQ(run.Progress.front(), std::make_pair(psStarting, 0));
    EXPECT_EQ(run.Progress.back(), std::make_pair(psEnding, 100));
    // Everything between the first and last report is a running one, and its percentage may stand
    // still but never fall.
    for (size_t i = 1; i + 1 < run.Progress.size(); ++i) {
        EXPECT_EQ(run.Progress[i].first, psRunning);
        EXPECT_GE(run.Progress[i].second, run.Progress[i - 1].second);
    }
    EXPECT_EQ(run.Changes, 1);
    EXPECT_EQ(image.Frames()->Count(), 1);

    // Nothing left to do: no change.
    image.OptimizeFrames(foMergeFrames | foCropTransparent, 0, 8, 0);
    EXPECT_EQ(run.Changes, 1);

    TGIFImage empty;
    TWatchedRun none;
    none.Watch(empty);
    // An image without frames returns before the first report, so not even a start is seen.
    empty.OptimizeFrames(AllFrameOptimizations, 0, 8, 0);
    EXPECT_TRUE(none.Progress.empty());
}

TEST(OptimizeFrames, CustomReductionIsRefusedBeforeAnyChange) {
    TGIFImage image;
    StartImage(image, 2, 1, Greys(4));
    AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}});
    AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}});
    const Bytes before = Saved(image);
    TWatchedRun run;
    run.Watch(image);
    try {
        // The custom mode is refused when the options include colour reduction but not the
        // clean-up. The closing report at 0 instead of 100 marks the run as failed.
        image.OptimizeFrames(AllFrameOptimizations & ~foCleanup, pmCustom, 8, 0);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Invalid reduction method");
    }
    EXPECT_EQ(run.Changes, 0);
    EXPECT_EQ(run.Progress, (std::vector<std::pair<TProgressStage, int>>{{psStarting, 0}, {psEnding, 0}}));
    // The watcher expects the message of an optimising run on every report, so it is taken off
    // before the image is saved.
    image.OnProgress = nullptr;
    EXPECT_EQ(Saved(image), before);
    // With the clean-up, or with another mode, the option is taken.
    image.OptimizeFrames(AllFrameOptimizations, pmCustom, 8, 0);
    image.OptimizeFrames(foReduceColors, pmWebSafe, 8, 0);
}

TEST(OptimizeFrames, AFailingStageKeepsWhatWasDone) {
    // The crop needs a new pixel buffer, and the image may not take another byte.
    TGIFImage image;
    StartImage(image, 4, 4, Greys(4));
    AddFrame(image, TFrameSpec{0, 0, 4, 4, Filled(4, 4, 1)});
    TFrameSpec changed{0, 0, 4, 4, Filled(4, 4, 1)};
    // Pixel 5 is the only difference from frame 0, so the merge makes 15 of the 16 pixels
    // transparent and the crop then wants a buffer of one.
    changed.Pixels[5] = 2;
    TGIFSubImage* f = AddFrame(image, changed);
    TWatchedRun run;
    run.Watch(image);
    const uint64_t limit = PictureMemoryLimit();
    // Both frames hold 16 pixels, so the limit equals what is already in use and even one more
    // byte is refused.
    SetPictureMemoryLimit(image.FramePixelBytes());
    EXPECT_THROW(image.OptimizeFrames(foMergeFrames | foCropTransparent, 0, 8, 0), EOutOfMemory);
    // The limit applies beyond this image, so it is put back at once, before any check that could
    // end the test early.
    SetPictureMemoryLimit(limit);
    EXPECT_TRUE(f->IsTransparent());
    EXPECT_EQ(f->PixelDataSize(), 16u);
    EXPECT_EQ(run.Progress.back(), std::make_pair(psEnding, 0));
    EXPECT_EQ(run.Changes, 1);
    // Nothing is left locked.
    std::thread other([&] { EXPECT_EQ(image.Painters().Count(), 0); });
    // The count is asked for on another thread because a lock still held here could let its own
    // thread in again. It would block the other one, and this join would never return.
    other.join();
}

TEST(OptimizeFrames, StopsThePaintersFirst) {
    TGIFImage image;
    StartImage(image, 4, 4, Greys(4));
    AddFrame(image, TFrameSpec{0, 0, 4, 4, Filled(4, 4, 1)});
    AddFrame(image, TFrameSpec{0, 0, 4, 4, Filled(4, 4, 1)});
    auto canvas = TestCanvas(4, 4);
    TGIFPainter* slot = nullptr;
    ASSERT_NE(StartRunningPainter(image, canvas->Canvas(), 4, 4, &slot), nullptr);
    int paintersSeen = -1;
    image.OnProgress = [&](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) {
        // Only the first report is recorded, so a count of 0 shows that the painters were gone
        // before the run announced its start.
        if (paintersSeen < 0) paintersSeen = image.Painters().Count();
    };
    image.OptimizeFrames(AllFrameOptimizations, 0, 8, 0);
    EXPECT_EQ(paintersSeen, 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(image.Frames()->Count(), 1);
}

TEST(OptimizeFrames, WhenStreaming) {
    auto make = [](TGIFImage& image) {
        StartImage(image, 2, 1, Greys(4));
        AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}, -1, 0, 5});
        AddFrame(image, TFrameSpec{0, 0, 2, 1, {1, 2}, -1, 0, 5});
    };
    TGIFImage plain, streamed;
    make(plain);
    make(streamed);
    const Bytes unoptimized = Saved(plain);
    TMemoryStream off;
    streamed.WriteData(off);
    EXPECT_EQ(off.Bytes(), unoptimized);
    // A global switch that other tests also see, so it is on for this one write and off again
    // straight after it.
    OptimizeWhenStreaming = true;
    TMemoryStream on;
    streamed.WriteData(on);
    OptimizeWhenStreaming = false;
    // Streaming must give the same bytes as this explicit call, which fixes the options the switch
    // stands for: every stage, true colour kept, no dithering.
    plain.OptimizeFrames(AllFrameOptimizations, pmKeepTrueColor, 8, dfNone);
    EXPECT_EQ(on.Bytes(), Saved(plain));
    EXPECT_LT(on.Bytes().size(), unoptimized.size());
}

#ifdef GLIMMORA_PICTURE_DUMP
TEST(OptimizeFrames, PictureDumpOptimizesBeforeSaving) {
    namespace fs = std::filesystem;
    const std::string tool = GLIMMORA_PICTURE_DUMP;
    // The process number in the name keeps test processes that run side by side out of each
    // other's files.
    const fs::path dir = fs::path(::testing::TempDir()) / ("glimmora_optimize_" + std::to_string(getpid()));
    const auto corpus = MakeFixtureCorpus(dir);
    if (!corpus || corpus->empty()) GTEST_SKIP() << "the fixture tools (/usr/bin/python3 with Pillow) are not available";
    uint64_t before = 0, after = 0;
    for (const fs::path& original : *corpus) {
        SCOPED_TRACE(original.filename().string());
        const fs::path out = dir / (original.stem().string() + ".optimized.gif");
        const TToolRun run = RunTool({tool, original.string(), "--save", out.string(), "--optimize"});
        ASSERT_EQ(run.status, 0) << run.err;
        TWatchedImage source, optimized, expected;
        source.Load(ReadWholeFile(original.string()));
        optimized.Load(ReadWholeFile(out.string()));
        EXPECT_EQ(Render(optimized.Image), Render(source.Image));
        expected.Load(ReadWholeFile(original.string()));
        // The tool's file must match, byte for byte, the same load, optimisation and save done in
        // this process.
        expected.Image.OptimizeFrames(AllFrameOptimizations, pmKeepTrueColor, 8, dfNone);
        EXPECT_EQ(ReadWholeFile(out.string()), expected.Save());
        before += fs::file_size(original);
        after += fs::file_size(out);
    }
    // Only the totals are compared, so a single file may come out no smaller.
    EXPECT_LT(after, before);
    // Only with --save.
    EXPECT_EQ(RunTool({tool, (*corpus)[0].string(), "--optimize"}).status, 2);
    fs::remove_all(dir);
}
#endif

TEST(ContainsByte, CountsPastTwoGigabytes) {
    EXPECT_FALSE(ContainsByte(nullptr, 0, 0));
    const uint8_t few[] = {1, 2, 3};
    EXPECT_TRUE(ContainsByte(few, 3, 3));
    EXPECT_FALSE(ContainsByte(few, 3, 2));
    // A 65535 x 65535 frame's worth of untouched zero pages, the last byte set: more than a
    // signed 32-bit count reaches.
    const uint64_t size = uint64_t(65535) * 65535;
    // Fresh anonymous pages read as zero, and no swap space is reserved for them, so the area
    // costs address space and little memory as long as it is almost only read.
    void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) GTEST_SKIP() << "no address space for the area";
    auto* bytes = static_cast<uint8_t*>(area);
    bytes[size - 1] = 7;
    EXPECT_TRUE(ContainsByte(bytes, 7, size));
    // One byte fewer leaves the 7 just outside the count, so this shows that the search stops
    // exactly where it is told to.
    EXPECT_FALSE(ContainsByte(bytes, 7, size - 1));
    munmap(area, size);
}

}  // namespace
}  // namespace glim
