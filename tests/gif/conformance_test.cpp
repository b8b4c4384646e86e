// Conformance: files made by other tools, read by giflib and by TGIFImage, frame by frame;
// and the public GIF decoder suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "fixture_tools.h"

#include <gif_lib.h>

namespace glim {
namespace {

namespace fs = std::filesystem;

// Reads GIF files with TGIFImage and holds the outcome against an independent answer. The first
// test decodes each generated file a second time with giflib and compares screen, frames, colour
// maps, indexes and control data. The second takes its expectations from the .conf files of a
// decoder suite, which describe the frames as shown, so it compares sums and totals more than
// single images. Both go through LoadFile, which gathers the warnings of a load, and LoopCountOf,
// which uses -1 for a file without a loop extension.
struct TLoaded {
    std::unique_ptr<TGIFImage> Image = std::make_unique<TGIFImage>();
    std::vector<std::string> Warnings;
};

TLoaded LoadFile(const std::string& file) {
    TLoaded l;
    // The handler is set before the load, because the warnings are raised while the file is being
    // read.
    l.Image->OnWarningMessage = [w = &l.Warnings](TObject*, uint8_t, const std::string& m) { w->push_back(m); };
    // An exception from the load passes on to the caller; the suite test depends on this to tell a
    // refused file from one read with warnings.
    l.Image->LoadFromFile(file);
    return l;
}

// Returns the count of the first loop extension in frame order. The result -1 means there is none,
// which must stay distinct from 0, the count for endless looping.
int LoopCountOf(TGIFImage& image) {
    for (int i = 0; i < image.Frames()->Count(); ++i) {
        TGIFExtensionList* list = image.Frames()->FrameAt(i)->ExtensionBlocks();
        for (int k = 0; k < list->Count(); ++k)
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list->ExtensionAt(k))) return loop->LoopCount;
    }
    return -1;
}


int GiflibLoop(GifFileType* gif) {
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        // Giflib keeps the application block and its data as two neighbouring entries, so the loop
        // stops one short of the end to have a following entry to read.
        for (int k = 0; k + 1 < s.ExtensionBlockCount; ++k) {
            const ExtensionBlock& e = s.ExtensionBlocks[k];
            // The length is tested before the comparison, so that memcmp doesn't read past a short
            // block.
            if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount >= 11 &&
                std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0) {
                const ExtensionBlock& d = s.ExtensionBlocks[k + 1];
                // The data starts with the sub-block id 1, then the count with its low byte first:
                // 1, 5, 0 gives 5 and 1, 0, 1 gives 256.
                if (d.ByteCount >= 3 && d.Bytes[0] == 1) return d.Bytes[1] | (d.Bytes[2] << 8);
            }
        }
    }
    return -1;
}

TEST(GIFConformance, FramesEqualWhatGiflibReads) {
    // The process id in the name keeps test runs at the same time from writing into one directory.
    const fs::path dir = fs::path(::testing::TempDir()) / ("glimmora_gif_fixtures_" + std::to_string(getpid()));
    const std::optional<std::vector<fs::path>> corpus = MakeFixtureCorpus(dir);
    if (!corpus) GTEST_SKIP() << "the fixture tools (/usr/bin/python3 with Pillow) are not available";
    int files = 0;
    for (const fs::path& path : *corpus) {
        SCOPED_TRACE(path.filename().string());
        const std::string file = path.string();
        int error = 0;
        GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
        ASSERT_NE(gif, nullptr);
        // DGifSlurp decodes the whole file into SavedImages, from which all the comparisons below
        // are made.
        ASSERT_EQ(DGifSlurp(gif), GIF_OK);
        TLoaded ours = LoadFile(file);
        TGIFImage& image = *ours.Image;
        // Gtest evaluates the streamed part only when the check fails, so front() isn't called on
        // an empty list.
        EXPECT_TRUE(ours.Warnings.empty()) << ours.Warnings.front();
        EXPECT_EQ(image.Width(), gif->SWidth);
        EXPECT_EQ(image.Height(), gif->SHeight);
        // This must be fatal, since the loop below uses giflib's count to index our frames.
        ASSERT_EQ(image.Frames()->Count(), gif->ImageCount);
        EXPECT_EQ(LoopCountOf(image), GiflibLoop(gif));
        for (int i = 0; i < gif->ImageCount; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const SavedImage& s = gif->SavedImages[i];
            TGIFSubImage* f = image.Frames()->FrameAt(i);
            EXPECT_EQ(f->Left(), s.ImageDesc.Left);
            EXPECT_EQ(f->Top(), s.ImageDesc.Top);
            ASSERT_EQ(f->Width(), s.ImageDesc.Width);
            ASSERT_EQ(f->Height(), s.ImageDesc.Height);
            EXPECT_EQ(f->IsInterlaced(), static_cast<bool>(s.ImageDesc.Interlace));
            // A frame's own colour map takes precedence over the global one, and EffectiveColorMap
            // has to make the same choice.
            const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
            TGIFColorMap* ourMap = f->EffectiveColorMap();
            ASSERT_NE(map, nullptr);
            ASSERT_EQ(ourMap->ColorCount(), map->ColorCount);
            for (int c = 0; c < map->ColorCount; ++c) {
                const TGIFColor& e = ourMap->Entries()[c];
                EXPECT_EQ((std::vector<int>{e.Red, e.Green, e.Blue}),
                          (std::vector<int>{map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue}));
            }
            // The cast comes before the multiplication, so the product is formed in size_t and not
            // in int.
            const size_t n = size_t(f->Width()) * f->Height();
            // Both sides hold one index per byte with the rows in display order, interlaced frames
            // included, so a single comparison covers the picture.
            EXPECT_EQ(std::memcmp(f->PixelData(), s.RasterBits, n), 0);
            GraphicsControlBlock gcb;
            // Giflib reports an error for a frame without a graphic control extension, and in that
            // case ours must be null too.
            if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
                ASSERT_NE(f->ControlExtension, nullptr);
                EXPECT_EQ(f->ControlExtension->DelayTime(), gcb.DelayTime);
                EXPECT_EQ(f->ControlExtension->DisposalMethod(), gcb.DisposalMode);
                // Without a transparent colour giflib gives -1, and TransparentIndexOrNone has to
                // answer with the same value.
                EXPECT_EQ(f->TransparentIndexOrNone(), gcb.TransparentColor);
            } else {
                EXPECT_EQ(f->ControlExtension, nullptr);
            }
        }
        DGifCloseFile(gif, &error);
        ++files;
    }
    // Without this an almost empty corpus would pass, having compared next to nothing.
    EXPECT_GE(files, 10);
    fs::remove_all(dir);
}


// ---- the public decoder suite ------------------------------------------------------------------

// Cases where this reader deliberately answers otherwise than the suite's reference renderer.
const std::map<std::string, const char*> SuiteDifferences = {
    {"no-data", "a file without an image has no frame (the suite shows the background)"},
    {"image-zero-height", "a frame of zero size takes the screen's size; its local table is cut short"},
    {"image-zero-size", "a frame of zero size takes the screen's size; its local table is cut short"},
    {"image-outside-bg", "the logical screen grows to hold every frame"},
    {"image-overlap-bg", "the logical screen grows to hold every frame"},
    {"unknown-extension", "an unregistered extension label fails the whole image"},
    {"invalid-code", "codes beyond the table are decoded as the previous string plus its first index"},
    {"overflow-codes-max", "codes beyond the table are decoded as the previous string plus its first index"},
    {"invalid-colors", "indices beyond the colour table are kept as the data says"},
    {"plain-text", "a plain text block is kept, not drawn; the frame holds the image data"},
    {"gif87a-animation", "without a looping extension there is no loop count"},
};

TEST(GIFConformance, PublicDecoderSuite) {
    const fs::path suite = fs::path(GLIMMORA_TESTDATA_DIR) / "gifsuite";
    if (!fs::exists(suite / "TESTS")) GTEST_SKIP() << "no GIF suite at " << suite;
    std::ifstream tests(suite / "TESTS");
    std::string name;
    int cases = 0;
    while (std::getline(tests, name)) {
        if (name.empty()) continue;
        SCOPED_TRACE(name);
        // The file is read into sections of keys and values: "config" describes the whole image,
        // and each frame has a section under its own name.
        auto conf = ReadConf(suite / (name + ".conf"));
        if (SuiteDifferences.count(name)) {
            // Still read under the sanitizers: whatever it answers, it answers cleanly.
            try {
                LoadFile((suite / conf["config"]["input"]).string());
            } catch (const Exception&) {
            }
            // Listed differences count as cases too, so the total checked at the end covers every
            // name in TESTS.
            ++cases;
            continue;
        }
        auto& config = conf["config"];
        const std::string file = (suite / config["input"]).string();
        ++cases;
        std::vector<std::string> frames;
        // The value is a list of section names separated by commas; empty parts, as after a
        // trailing comma, are dropped.
        std::stringstream list(config["frames"]);
        for (std::string f; std::getline(list, f, ',');)
            if (!f.empty()) frames.push_back(f);

        TLoaded ours;
        try {
            ours = LoadFile(file);
        } catch (const Exception& e) {
            // A reader may refuse a file without a valid frame; it must not refuse a good one.
            EXPECT_TRUE(frames.empty()) << e.Message();
            continue;
        }
        TGIFImage& image = *ours.Image;
        if (frames.empty()) {
            // No valid frame: either no frame with pixels, or a warning about it.
            bool anyPixels = false;
            for (int i = 0; i < image.Frames()->Count(); ++i) anyPixels |= !image.Frames()->FrameAt(i)->IsEmpty();
            EXPECT_TRUE(!anyPixels || !ours.Warnings.empty());
            continue;
        }
        EXPECT_EQ(image.Width(), std::stoi(config["width"]));
        EXPECT_EQ(image.Height(), std::stoi(config["height"]));
        // Frames with pixels, each shown with its delay.
        std::vector<TGIFSubImage*> shown;
        // Images without pixels are left out here, so they add neither to the delay nor to the
        // number of frames.
        for (int i = 0; i < image.Frames()->Count(); ++i)
            if (!image.Frames()->FrameAt(i)->IsEmpty()) shown.push_back(image.Frames()->FrameAt(i));
        if (config.count("loop-count")) {
            const std::string& loops = config["loop-count"];
            const int ours_loops = LoopCountOf(image);
            if (loops == "infinite") {
                // Endless looping must be stated by an extension with count 0; a missing one (-1)
                // is not enough.
                EXPECT_EQ(ours_loops, 0);
            } else if (std::stoi(loops) == 0) {
                // For a count of 0 the suite doesn't say whether an extension is present, so both
                // answers pass.
                EXPECT_TRUE(ours_loops == -1 || ours_loops == 0) << ours_loops;
            } else {
                EXPECT_EQ(ours_loops, std::stoi(loops));
            }
        }
        if (config.count("buffer-size")) {
            // Stays 0 if no loop extension gives a size. With several extensions the last one read
            // decides.
            uint32_t buffer = 0;
            for (int i = 0; i < image.Frames()->Count(); ++i) {
                TGIFExtensionList* l = image.Frames()->FrameAt(i)->ExtensionBlocks();
                for (int k = 0; k < l->Count(); ++k)
                    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(l->ExtensionAt(k))) buffer = loop->StreamBufferSize;
            }
            EXPECT_EQ(buffer, std::stoul(config["buffer-size"]));
        }
        if (config.count("comment")) {
            std::string expected = config["comment"];
            // Takes off the surrounding quotes: 'abc' has five characters, and the three from
            // position 1 remain.
            if (expected.size() >= 2 && expected.front() == '\'') expected = expected.substr(1, expected.size() - 2);
            std::string comments;
            // The lines of all comment extensions are joined without a separator, in file order.
            for (int i = 0; i < image.Frames()->Count(); ++i) {
                TGIFExtensionList* l = image.Frames()->FrameAt(i)->ExtensionBlocks();
                for (int k = 0; k < l->Count(); ++k)
                    if (auto* c = dynamic_cast<TGIFCommentExtension*>(l->ExtensionAt(k)))
                        for (const auto& line : c->CommentLines.Items()) comments += line;
            }
            // An expected text with a backslash holds escape sequences that aren't decoded here,
            // so it is not compared.
            if (expected.find('\\') == std::string::npos) {
                EXPECT_EQ(comments, expected);
            }
        }
        // Delays: a frame of the suite may be made of several images shown without delay, so
        // the sum of the delays is what the two agree on.
        int expectedDelay = 0, ourDelay = 0;
        for (const auto& f : frames)
            if (conf[f].count("delay")) expectedDelay += std::stoi(conf[f]["delay"]);
        // A frame without a control extension has no delay and adds nothing.
        for (TGIFSubImage* f : shown)
            if (f->ControlExtension) ourDelay += f->ControlExtension->DelayTime();
        EXPECT_EQ(ourDelay, expectedDelay);
        // There may be more images than suite frames, for the reason given for the delays, but
        // never fewer.
        if (config["force-animation"] != "yes") {
            EXPECT_GE(shown.size(), frames.size());
        }
    }
    // Catches a list of cases that is cut short or unreadable, for which the loop would end early
    // without a failure.
    EXPECT_GT(cases, 50);
}

}  // namespace
}  // namespace glim
