// picture-dump FILE [OUT.ppm] [--frames] [--save OUT.gif [--encoder lzw|rle] [--optimize]]
//
// Loads FILE through the picture container, so the class registered for its extension reads
// it, and prints "CLASS WIDTH HEIGHT PIXELFORMAT". With OUT, draws the picture onto a white
// 24-bit bitmap of its size (transparency off, as the image control shows pictures; icons and
// metafiles keep theirs) and writes that as a binary PPM. A failure prints
// "error: CLASS: MESSAGE" on standard error and exits with 1. With --frames, a GIF file also
// gets one line a frame and its loop count (gif_frames.h). With --save, a GIF picture is written
// back as OUT.gif with the encoder chosen (LZW unless --encoder rle); other pictures fail. With
// --optimize, the frames are optimised with every option before they are saved.

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/formats.h"
#include "graphics/jpeg.h"
#include "graphics/picture.h"
#include "png/pngimage.h"
#include "gif/gif_image.h"
#include "gif_frames.h"

namespace {

using namespace glim;

const char* PixelFormatName(TPixelFormat format) {
    static const char* const names[] = {"pfDevice", "pf1bit",  "pf4bit",  "pf8bit",  "pf15bit",
                                        "pf16bit",  "pf24bit", "pf32bit", "pfCustom"};
    return format <= pfCustom ? names[format] : "pfCustom";
}

// The picture's pixel format as a bitmap: a bitmap's own, the decoded picture of a graphic that
// copies itself into a bitmap, pfCustom for the others.
TPixelFormat GraphicPixelFormat(TGraphic* graphic) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) return bitmap->PixelFormat();
    TBitmap copy;
    try {
        copy.Assign(graphic);
    } catch (const EConvertError&) {
        return pfCustom;
    }
    return copy.PixelFormat();
}

bool KeepsTransparency(const TGraphic* graphic) {
    const std::string name = graphic->ClassName();
    return name == "TIcon" || name == "TMetafile";
}

void WritePPM(TGraphic* graphic, const std::string& fileName) {
    TBitmap canvas;
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(graphic->Width(), graphic->Height());
    canvas.Canvas()->Brush()->SetColor(clWhite);
    canvas.Canvas()->Brush()->SetStyle(bsSolid);
    canvas.Canvas()->FillRect(Rect(0, 0, canvas.Width(), canvas.Height()));
    if (!KeepsTransparency(graphic)) graphic->SetTransparent(false);
    canvas.Canvas()->Draw(0, 0, graphic);

    std::string ppm = "P6\n" + std::to_string(canvas.Width()) + " " + std::to_string(canvas.Height()) + "\n255\n";
    std::vector<uint8_t> out(ppm.begin(), ppm.end());
    out.reserve(out.size() + size_t(canvas.Width()) * size_t(canvas.Height()) * 3);
    for (int y = 0; y < canvas.Height(); ++y) {
        const uint8_t* row = canvas.ScanLine(y);
        for (int x = 0; x < canvas.Width(); ++x) {
            out.push_back(row[3 * x + 2]);
            out.push_back(row[3 * x + 1]);
            out.push_back(row[3 * x]);
        }
    }
    WriteFileAtomically(fileName, out.data(), out.size());
}

bool Frames = false;
std::string SaveFile;          // --save
uint8_t SaveEncoder = 0;       // --encoder: 0 LZW, 1 run-length
bool OptimizeBeforeSaving = false;  // --optimize

void SaveAsGIF(TGraphic* graphic) {
    auto* gif = dynamic_cast<TGIFImage*>(graphic);
    if (gif == nullptr) throw EInvalidGraphic("Only GIF pictures can be saved as GIF");
    gif->SetEncoderKind(SaveEncoder == 1 ? ekRunLength : ekLZW);
    if (OptimizeBeforeSaving) gif->OptimizeFrames(AllFrameOptimizations, pmKeepTrueColor, 8, dfNone);
    gif->SaveToFile(SaveFile);
}

// Takes "--save OUT", "--encoder NAME" and "--optimize" out of the arguments; false on a bad
// option.
bool TakeSaveOptions(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--optimize") == 0) {
            OptimizeBeforeSaving = true;
            continue;
        }
        const bool save = std::strcmp(argv[i], "--save") == 0, encoder = std::strcmp(argv[i], "--encoder") == 0;
        if (!save && !encoder) {
            argv[kept++] = argv[i];
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (save) {
            SaveFile = value;
        } else if (std::strcmp(value, "lzw") == 0 || std::strcmp(value, "rle") == 0) {
            SaveEncoder = value[0] == 'r' ? 1 : 0;
        } else {
            return false;
        }
    }
    argc = kept;
    return true;
}

int Run(int argc, char** argv) {
    // In the program's order: a search from the newest registration meets gif, png, jpg,
    // jpeg, bmp, ico.
    RegisterPlatformFormats();
    RegisterPNGFormat();
    RegisterGIFFormat();
    TPicture picture;
    picture.LoadFromFile(argv[1]);
    TGraphic* graphic = picture.Graphic();
    if (graphic == nullptr) throw EInvalidGraphic("No picture");
    // A JPEG graphic decodes on demand: decode now so that damaged data fails here.
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic)) jpeg->DIBNeeded();
    const TPixelFormat format = GraphicPixelFormat(graphic);
    std::printf("%s %d %d %s\n", graphic->ClassName(), graphic->Width(), graphic->Height(), PixelFormatName(format));
    std::fflush(stdout);
    if (Frames && dynamic_cast<TGIFImage*>(graphic)) DumpGIFFrames(argv[1]);
    if (!SaveFile.empty()) SaveAsGIF(graphic);
    if (argc > 2) WritePPM(graphic, argv[2]);
    return 0;
}

int Fail(const char* className, const char* message) {
    std::fprintf(stderr, "error: %s: %s\n", className, message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool optionsRead = TakeSaveOptions(argc, argv);
    if (argc > 1 && std::strcmp(argv[argc - 1], "--frames") == 0) {
        Frames = true;
        --argc;
    }
    if (!optionsRead || argc < 2 || argc > 3 || (OptimizeBeforeSaving && SaveFile.empty())) {
        std::fprintf(stderr,
                     "usage: picture-dump FILE [OUT.ppm] [--frames] [--save OUT.gif [--encoder lzw|rle] [--optimize]]\n");
        return 2;
    }
    try {
        return Run(argc, argv);
    } catch (const glim::Exception& e) {
        return Fail(e.ClassName(), e.what());
    } catch (const std::bad_alloc&) {
        return Fail("EOutOfMemory", glim::SOutOfMemory);
    } catch (const std::exception& e) {
        return Fail("Exception", e.what());
    } catch (...) {
        return Fail("Exception", "unknown failure");
    }
}
