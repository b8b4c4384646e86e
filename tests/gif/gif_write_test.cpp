// Saving GIF files: files made by other tools are loaded and saved back with each encoder; giflib,
// ImageMagick, netpbm's giftopnm and Pillow must read the saved file without a complaint and see
// exactly what they saw in the original.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "base/streams.h"
#include "gif/gif_image.h"
#include "fixture_tools.h"
#include "gif_builder.h"

#include <gif_lib.h>

namespace glim {
namespace {

namespace fs = std::filesystem;

// Proves that saving keeps a picture as other programs see it. Each outside reader turns a file
// into a TReading, and the text for the original is compared with that for the copy made by each
// encoder. Saved bytes must also stay the same when the image is loaded and saved once more. The
// GIFSaving tests share one corpus folder, created before the first of them and deleted after the
// last, while the suite test walks a folder of test data; each skips when its input is absent. The
// last tests drive the picture dump program.
std::string FirstExisting(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (fs::exists(p)) return p;
    return {};
}

// What a reader makes of a file: its description (compared between original and saved copy) and
// whether it complained.
struct TReading {
    // Whole texts are compared, so nothing that names the file or differs from run to run may get
    // in.
    std::string description;
    std::string complaint;  // empty when the reader was content
};

using TReader = std::function<TReading(const fs::path&)>;

// A file that does not open gives a complaint alone. If DGifSlurp fails halfway, the complaint is
// kept and whatever was read is still described.
TReading ReadWithGiflib(const fs::path& file) {
    TReading r;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif) return {"", std::string("open: ") + GifErrorString(error)};
    if (DGifSlurp(gif) != GIF_OK) r.complaint = std::string("slurp: ") + GifErrorString(gif->Error);
    std::ostringstream d;
    auto table = [&](const ColorMapObject* map) {
        // A frame without a local table has a null map and adds nothing, so an added or lost local
        // table shows up as a difference.
        if (!map) return;
        d << " colors " << map->ColorCount << ":";
        for (int c = 0; c < map->ColorCount; ++c)
            d << ' ' << int(map->Colors[c].Red) << ',' << int(map->Colors[c].Green) << ',' << int(map->Colors[c].Blue);
    };
    d << "screen " << gif->SWidth << 'x' << gif->SHeight << " background " << gif->SBackGroundColor;
    table(gif->SColorMap);
    d << "\n";
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        const GifImageDesc& desc = s.ImageDesc;
        d << "frame " << i << " at " << desc.Left << ',' << desc.Top << " size " << desc.Width << 'x' << desc.Height
          << " interlaced " << desc.Interlace;
        table(desc.ColorMap);
        d << "\n pixels";
        const size_t n = size_t(desc.Width) * desc.Height;
        // RasterBits may be null after a failed read; the condition then writes no pixels rather
        // than following the pointer.
        for (size_t k = 0; s.RasterBits && k < n; ++k) d << ' ' << int(s.RasterBits[k]);
        for (int k = 0; k < s.ExtensionBlockCount; ++k) {
            const ExtensionBlock& e = s.ExtensionBlocks[k];
            d << "\n extension " << e.Function << ":";
            for (int b = 0; b < e.ByteCount; ++b) d << ' ' << int(e.Bytes[b]);
        }
        d << "\n";
    }
    // giflib hangs extensions on the frame that follows them; those after the last frame are kept
    // on the file itself.
    for (int k = 0; k < gif->ExtensionBlockCount; ++k) d << "trailing extension " << gif->ExtensionBlocks[k].Function << "\n";
    // Closing frees the frames and tables, so the text has to be finished first.
    DGifCloseFile(gif, &error);
    r.description = d.str();
    return r;
}

TReading FromRun(const TToolRun& run, const std::string& description) {
    TReading r{description, {}};
    // The exit status comes first and carries the error text with it; output on the error stream
    // counts as a complaint even when the status is 0.
    if (run.status != 0) r.complaint = "exit status " + std::to_string(run.status) + ": " + run.err;
    else if (!run.err.empty()) r.complaint = run.err;
    return r;
}

TReading ReadWithImageMagick(const std::string& identify, const fs::path& file) {
    TToolRun run = RunTool({identify, "-verbose", file.string()});
    // Everything but what names the file or times the run.
    std::stringstream in(run.out);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        bool skip = false;
        // A line is dropped when one of these words stands anywhere in it. The copy has another
        // name and may have another date and size, which would differ even with equal pixels.
        for (const char* v : {"Filename:", "filename:", "date:create:", "date:modify:", "Filesize:",
                              "Pixels per second:", "User time:", "Elapsed time:", "Version:"})
            skip |= line.find(v) != std::string::npos;
        if (!skip) kept += line + "\n";
    }
    return FromRun(run, kept);
}

TReading ReadWithGiftopnm(const fs::path& file) {
    const std::string alpha = file.string() + ".alpha.pgm";
    // The pictures go to standard output and the transparency to a file of its own; both are
    // joined into one text, so a change in either shows.
    TToolRun run = RunTool({"/usr/bin/giftopnm", "-image=all", "-alphaout=" + alpha, file.string()});
    TReading r = FromRun(run, run.out + "\nalpha\n" + ReadText(alpha));
    fs::remove(alpha);
    return r;
}

// Pillow, with its warnings turned into errors.
constexpr const char* PillowScript = R"(
import sys, hashlib, warnings
warnings.simplefilter("error")
from PIL import Image
with Image.open(sys.argv[1]) as im:
    print("screen", im.size, im.info.get("loop"), im.info.get("background"), im.info.get("comment"))
    for i in range(im.n_frames):
        im.seek(i)
        print("frame", i, im.mode, im.size, im.tile[0][1] if im.tile else None, im.disposal_method,
              im.info.get("duration"), im.info.get("transparency"), im.info.get("comment"),
              hashlib.sha256(bytes(im.getpalette() or [])).hexdigest(),
              hashlib.sha256(im.tobytes()).hexdigest())
)";

TReading ReadWithPillow(const fs::path& file) {
    // The file name reaches the script as sys.argv[1]. A warning raised as an error ends Python
    // with a traceback and a status other than 0, which FromRun turns into a complaint. Palettes
    // and pixels enter the text as hashes, which keeps it short.
    TToolRun run = RunTool({"/usr/bin/python3", "-c", PillowScript, file.string()});
    return FromRun(run, run.out);
}

Bytes SaveImage(TGIFImage& image) {
    TMemoryStream out;
    image.SaveToStream(out);
    return out.Bytes();
}

std::unique_ptr<TGIFImage> LoadImage(const Bytes& bytes, std::vector<std::string>* warnings) {
    auto image = std::make_unique<TGIFImage>();
    // The handler keeps the pointer, so the vector must not be null and has to live as long as the
    // image can warn.
    image->OnWarningMessage = [warnings](TObject*, uint8_t, const std::string& m) { warnings->push_back(m); };
    TMemoryStream in = StreamOf(bytes);
    image->LoadFromStream(in);
    return image;
}

// The corpus is made once for the tests of this file, in a folder of this process's own.
class GIFSaving : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::path(::testing::TempDir()) / ("glimmora_gif_saving_" + std::to_string(getpid()));
        // A corpus that could not be made becomes an empty list, and SetUp then skips each test.
        corpus = MakeFixtureCorpus(dir).value_or(std::vector<fs::path>{});
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    void SetUp() override {
        if (corpus.empty()) GTEST_SKIP() << "the fixture tools (/usr/bin/python3 with Pillow) are not available";
    }
    static inline fs::path dir;
    static inline std::vector<fs::path> corpus;
};

TEST_F(GIFSaving, SavedFilesReadAsTheOriginalsByEveryReader) {
    EXPECT_GE(corpus.size(), 15u) << "ImageMagick or gifsicle made no files";

    std::vector<std::pair<std::string, TReader>> readers;
    readers.push_back({"giflib", ReadWithGiflib});
    const std::string identify = FirstExisting({"/usr/bin/identify-im6.q16", "/usr/bin/identify"});
    if (!identify.empty())
        readers.push_back({"ImageMagick", [identify](const fs::path& f) { return ReadWithImageMagick(identify, f); }});
    if (fs::exists("/usr/bin/giftopnm")) readers.push_back({"giftopnm", ReadWithGiftopnm});
    // Pillow needs no check of its own, because without it the fixture has no corpus and the test
    // is skipped.
    readers.push_back({"Pillow", ReadWithPillow});
    std::string names;
    for (auto& reader : readers) names += " " + reader.first;
    // A missing reader is a failure and not a shorter comparison, so a pass means that all four
    // agreed.
    ASSERT_EQ(readers.size(), 4u) << "a reader is missing; found:" << names;

    for (const fs::path& original : corpus) {
        SCOPED_TRACE(original.filename().string());
        const std::vector<uint8_t> originalBytes = ReadWholeFile(original.string());
        std::vector<TReading> before;
        for (auto& [name, read] : readers) {
            before.push_back(read(original));
            // The original has to read without complaint, or a complaint about the copy would
            // prove nothing.
            EXPECT_EQ(before.back().complaint, "") << name << " on the original";
        }
        for (TGIFEncoderKind kind : {ekLZW, ekRunLength}) {
            SCOPED_TRACE(kind == ekLZW ? "lzw" : "rle");
            std::vector<std::string> warnings;
            auto image = LoadImage(originalBytes, &warnings);
            image->SetEncoderKind(kind);
            const Bytes saved = SaveImage(*image);
            EXPECT_EQ(SaveImage(*image), saved) << "saving twice";

            // Load, save, load again: the same image, so the same bytes.
            auto again = LoadImage(saved, &warnings);
            again->SetEncoderKind(kind);
            EXPECT_EQ(SaveImage(*again), saved) << "saving the reloaded image";
            // Google Test evaluates the message on failure alone, so front() is reached only when
            // the list has an entry.
            EXPECT_TRUE(warnings.empty()) << warnings.front();

            const fs::path copy = dir / (original.stem().string() + (kind == ekLZW ? ".lzw.gif" : ".rle.gif"));
            image->SaveToFile(copy.string());
            EXPECT_EQ(ReadWholeFile(copy.string()), saved);
            for (size_t r = 0; r < readers.size(); ++r) {
                SCOPED_TRACE(readers[r].first);
                TReading after = readers[r].second(copy);
                EXPECT_EQ(after.complaint, "");
                // The texts can list pixel after pixel, so a plain equality check would print them
                // in full; this prints the first 2000 characters of each.
                EXPECT_TRUE(after.description == before[r].description)
                    << "original:\n" << before[r].description.substr(0, 2000) << "\nsaved:\n"
                    << after.description.substr(0, 2000);
            }
        }
    }
}

// giflib reads the saved bytes with the pixels of every frame that has them.
void ExpectGiflibReadsFrames(const Bytes& bytes, TGIFImage& image) {
    const fs::path copy = fs::path(::testing::TempDir()) / ("glimmora_suite_" + std::to_string(getpid()) + ".gif");
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // giflib opens the file.
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    int error = 0;
    GifFileType* gif = DGifOpenFileName(copy.c_str(), &error);
    // The name can go as soon as the file is open: on Linux the data stays until the handle is
    // closed, and an early return leaves no file behind.
    fs::remove(copy);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    int withPixels = 0;
    for (int i = 0; i < image.Frames()->Count(); ++i) {
        TGIFSubImage* f = image.Frames()->FrameAt(i);
        // Frames without pixels are not expected among giflib's images, so the two numberings can
        // drift apart: if frame 0 is empty, frame 1 is compared with image 0.
        if (f->IsEmpty()) continue;
        if (withPixels >= gif->ImageCount) break;
        const SavedImage& s = gif->SavedImages[withPixels++];
        const size_t n = size_t(f->Width()) * f->Height();
        // The pixel counts must agree before the memory is compared, since n bytes are read from
        // both sides.
        ASSERT_EQ(size_t(s.ImageDesc.Width) * s.ImageDesc.Height, n);
        EXPECT_EQ(std::memcmp(s.RasterBits, f->PixelData(), n), 0) << "frame " << i;
    }
    EXPECT_EQ(withPixels, gif->ImageCount);
    DGifCloseFile(gif, &error);
}

// Cases whose saved file giflib does not read, and why.
const std::map<std::string, const char*> GiflibSavingDifferences = {
    {"nul-comment.gif", "a comment of one 0 byte reads as an empty line, written back as a comment extension "
                        "without sub-blocks, which giflib 5.2 misreads (the other readers take it)"},
};

// The public decoder suite, damaged files included: whatever loads saves to a file giflib reads
// with the same pixels, or fails with a reason; loading the saved file gives the same bytes again.
TEST(GIFSavingSuite, EveryLoadedCaseSavesCleanly) {
    const fs::path suite = fs::path(GLIMMORA_TESTDATA_DIR) / "gifsuite";
    if (!fs::exists(suite / "TESTS")) GTEST_SKIP() << "no GIF suite at " << suite;
    int saved = 0;
    for (const auto& entry : fs::directory_iterator(suite)) {
        if (entry.path().extension() != ".gif") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::vector<std::string> warnings;
        std::unique_ptr<TGIFImage> image;
        try {
            image = LoadImage(ReadWholeFile(entry.path().string()), &warnings);
        } catch (const Exception&) {
            continue;  // the reading tests judge what is refused
        }
        for (TGIFEncoderKind kind : {ekLZW, ekRunLength}) {
            image->SetEncoderKind(kind);
            Bytes bytes;
            try {
                bytes = SaveImage(*image);
            } catch (const GIFException& e) {
                // No frame to write, or indices the file had beyond its colour table.
                EXPECT_TRUE(e.Message() == "Unsupported GIF version" || e.Message() == "Color not in color table")
                    << e.Message();
                continue;
            }
            // Counts pairs of file and encoder: a file that both encoders save adds 2, so getting
            // past 100 takes at least 51 files.
            ++saved;
            std::vector<std::string> again;
            auto reloaded = LoadImage(bytes, &again);
            reloaded->SetEncoderKind(kind);
            EXPECT_EQ(SaveImage(*reloaded), bytes);
            // The listed exceptions skip giflib alone; the byte comparison above still holds for
            // them. The frames compared are those of the reloaded image.
            if (!GiflibSavingDifferences.count(name)) ExpectGiflibReadsFrames(bytes, *reloaded);
        }
    }
    EXPECT_GT(saved, 100);
}

TEST_F(GIFSaving, PictureDumpSavesWithTheChosenEncoder) {
    const std::string tool = GLIMMORA_PICTURE_DUMP;
    for (const fs::path& original : corpus) {
        SCOPED_TRACE(original.filename().string());
        const TToolRun frames = RunTool({tool, original.string(), "--frames"});
        ASSERT_EQ(frames.status, 0) << frames.err;
        for (TGIFEncoderKind kind : {ekLZW, ekRunLength}) {
            const std::string name = kind == ekLZW ? "lzw" : "rle";
            SCOPED_TRACE(name);
            const fs::path out = dir / (original.stem().string() + ".dump." + name + ".gif");
            const TToolRun save = RunTool({tool, original.string(), "--save", out.string(), "--encoder", name});
            ASSERT_EQ(save.status, 0) << save.err;
            EXPECT_EQ(save.out.substr(0, 10), "TGIFImage ");
            std::vector<std::string> warnings;
            auto image = LoadImage(ReadWholeFile(original.string()), &warnings);
            image->SetEncoderKind(kind);
            // The program must write the same bytes as the library called here with the same
            // encoder.
            EXPECT_EQ(ReadWholeFile(out.string()), SaveImage(*image));
            const TToolRun reread = RunTool({tool, out.string(), "--frames"});
            EXPECT_EQ(reread.status, 0);
            EXPECT_EQ(reread.out, frames.out);
            EXPECT_EQ(reread.err, "");
        }
    }
    // LZW unless asked otherwise.
    const fs::path plain = dir / "plain.gif";
    ASSERT_EQ(RunTool({tool, corpus[0].string(), "--save", plain.string()}).status, 0);
    std::vector<std::string> warnings;
    // The image is a temporary that lives until the whole statement ends, so the reference passed
    // to SaveImage stays valid during the save.
    EXPECT_EQ(ReadWholeFile(plain.string()), SaveImage(*LoadImage(ReadWholeFile(corpus[0].string()), &warnings)));

    // Other pictures become GIF pictures of one frame.
    const fs::path converted = dir / "converted.gif";
    const TToolRun bitmap = RunTool(
        {tool, std::string(GLIMMORA_GIF_TEST_DIR) + "/../tools/data/red_blue.bmp", "--save", converted.string()});
    EXPECT_EQ(bitmap.status, 0) << bitmap.err;
    const TToolRun reread = RunTool({tool, converted.string(), "--frames"});
    EXPECT_EQ(reread.out.substr(0, 18), "TGIFImage 2 1 pf8b");
    // An unknown encoder is refused, and no file is made.
    const fs::path refused = dir / "refused.gif";
    const TToolRun badEncoder =
        RunTool({tool, corpus[0].string(), "--save", refused.string(), "--encoder", "zip"});
    // Status 2 marks a wrong argument; a save that fails gives 1, as in the next test.
    EXPECT_EQ(badEncoder.status, 2);
    EXPECT_FALSE(fs::exists(refused));
}

TEST_F(GIFSaving, FailedSaveLeavesNoFile) {
    const std::string tool = GLIMMORA_PICTURE_DUMP;
    // Both inputs load, and the refusal comes from saving. With a code size of 2 the data can hold
    // the pixel index 3 although the table has 2 colours.
    struct {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        // An index beyond the two colours of the table: read as the data says, refused on saving.
        {"index_beyond_table", GifHeader(2, 1, 2) << Descriptor(0, 0, 2, 1) << ImageData(2, PixelCodes(B({0, 3})))
                                                  << B({0x3B}),
         "error: GIFException: Color not in color table\n"},
        // No frame: no version to write.
        {"no_frames", GifHeader(4, 4, 4) << B({0x3B}), "error: GIFException: Unsupported GIF version\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These files go into the corpus folder but not into the corpus list, which was filled
        // before the tests; they are deleted with the folder.
        const fs::path in = dir / (std::string(c.name) + ".gif"), out = dir / (std::string(c.name) + ".saved.gif");
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), c.file.size());
        for (const char* encoder : {"lzw", "rle"}) {
            const TToolRun run = RunTool({tool, in.string(), "--save", out.string(), "--encoder", encoder});
            EXPECT_EQ(run.status, 1);
            // The error text is compared whole, so both encoders must refuse for the same reason
            // in the same words.
            EXPECT_EQ(run.err, c.error);
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

}  // namespace
}  // namespace glim
