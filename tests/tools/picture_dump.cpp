// picture-dump FILE [OUT.ppm] [--frames] [--save OUT.gif [--encoder lzw|rle] [--optimize]]
//              [--reduce MODE,DITHER]
//
// A tool for tests and conformance runs, no part of the viewer. Options come in any order; an
// unknown one, or a bad command line, prints the usage and exits with 2.
// Loads FILE through the picture container, so the class registered for its extension reads
// it, and prints "CLASS WIDTH HEIGHT PIXELFORMAT". With OUT, draws the picture onto a white
// 24-bit bitmap of its size (transparency off, as the image control shows pictures; icons,
// metafiles and GIF frames keep theirs, so their transparent pixels show the white) and writes
// that as a binary PPM; an animated GIF picture shows its first frame. A failure prints
// "error: CLASS: MESSAGE" on standard error and exits with 1. With --frames, a GIF file also
// gets one line a frame and its loop count (gif_frames.h). With --save, the picture is written as
// OUT.gif with the encoder chosen (LZW unless --encoder rle): a GIF picture as it is, any other
// assigned to a GIF image first (one frame, reduced to the web palette). With
// --optimize, the frames are optimised with every option before they are saved. With
// --reduce (and OUT), the picture is copied into a bitmap, reduced with ReduceBitmapColors under
// the palette mode MODE and the diffusion mode DITHER (their names without "pm" and "df", case
// ignored: quantize,floydsteinberg or websafe,none), and the reduced bitmap is drawn.

#include <strings.h>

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
#include "gif/color_reduction.h"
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

// What the command line asks for.
struct TDumpOptions {
    std::string file;           // the first argument that is no option
    std::string ppm;            // the second one, if any
    bool frames = false;        // --frames
    std::string saveFile;       // --save OUT.gif
    TGIFEncoderKind encoder = ekLZW;  // --encoder lzw|rle
    bool optimize = false;      // --optimize
    bool reduce = false;        // --reduce MODE,DITHER
    TGIFPaletteMode paletteMode = pmKeepTrueColor;
    TGIFDiffusionMode diffusionMode = dfNone;
};

// Palette modes and diffusion modes by name, in the order of their values.
const char* const PaletteModeNames[] = {"KeepTrueColor", "System20", "Halftone",  "Gray4",
                                        "Monochrome",    "Gray256",  "WebSafe",   "Quantize",
                                        "QuantizeWithSystem", "Custom"};
const char* const DiffusionModeNames[] = {"None",   "FloydSteinberg", "Stucki", "Sierra",
                                          "JarvisJudiceNinke", "StevensonArce", "Burkes"};

// The position of name in the list, case ignored; -1 when it is none of them.
template <size_t N>
int FindName(const char* const (&names)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (strcasecmp(names[i], name.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

// One option: its name, whether the next argument is its value, and what it sets (false for a
// value it does not take). A new option is one more row.
struct TDumpOption {
    const char* name;
    bool takesValue;
    bool (*apply)(TDumpOptions& options, const char* value);
};

const TDumpOption DumpOptions[] = {
    {"--frames", false,
     [](TDumpOptions& o, const char*) {
         o.frames = true;
         return true;
     }},
    {"--save", true,
     [](TDumpOptions& o, const char* v) {
         o.saveFile = v;
         return true;
     }},
    {"--encoder", true,
     [](TDumpOptions& o, const char* v) {
         if (std::strcmp(v, "lzw") != 0 && std::strcmp(v, "rle") != 0) return false;
         o.encoder = v[0] == 'r' ? ekRunLength : ekLZW;
         return true;
     }},
    {"--optimize", false,
     [](TDumpOptions& o, const char*) {
         o.optimize = true;
         return true;
     }},
    {"--reduce", true,
     [](TDumpOptions& o, const char* v) {
         const char* comma = std::strchr(v, ',');
         if (comma == nullptr) return false;
         const int mode = FindName(PaletteModeNames, std::string(v, comma));
         const int dither = FindName(DiffusionModeNames, comma + 1);
         if (mode < 0 || dither < 0) return false;
         o.reduce = true;
         o.paletteMode = static_cast<TGIFPaletteMode>(mode);
         o.diffusionMode = static_cast<TGIFDiffusionMode>(dither);
         return true;
     }},
};

const char Usage[] =
    "usage: picture-dump FILE [OUT.ppm] [--frames] [--save OUT.gif [--encoder lzw|rle] [--optimize]]"
    " [--reduce MODE,DITHER]\n";

// Options in any order, before or after the file; false on an unknown option, a missing or bad
// value, a third plain argument, no file, --optimize without --save or --reduce without OUT.
bool ParseArguments(int argc, char** argv, TDumpOptions& options) {
    int plain = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') {
            if (plain == 0) options.file = arg;
            else if (plain == 1) options.ppm = arg;
            else return false;
            ++plain;
            continue;
        }
        const TDumpOption* option = nullptr;
        for (const TDumpOption& o : DumpOptions)
            if (std::strcmp(arg, o.name) == 0) option = &o;
        if (option == nullptr) return false;
        const char* value = nullptr;
        if (option->takesValue) {
            if (i + 1 >= argc) return false;
            value = argv[++i];
        }
        if (!option->apply(options, value)) return false;
    }
    return plain > 0 && (!options.optimize || !options.saveFile.empty()) && (!options.reduce || plain == 2);
}

void SaveAsGIF(TGraphic* graphic, const TDumpOptions& options) {
    auto* gif = dynamic_cast<TGIFImage*>(graphic);
    TGIFImage converted;
    if (gif == nullptr) {
        converted.Assign(graphic);
        gif = &converted;
    }
    gif->SetEncoderKind(options.encoder);
    if (options.optimize) gif->OptimizeFrames(AllFrameOptimizations, pmKeepTrueColor, 8, dfNone);
    gif->SaveToFile(options.saveFile);
}

int Run(const TDumpOptions& options) {
    // In the program's order: a search from the newest registration meets gif, png, jpg,
    // jpeg, bmp, ico.
    RegisterPlatformFormats();
    RegisterPNGFormat();
    RegisterGIFFormat();
    TPicture picture;
    picture.LoadFromFile(options.file);
    TGraphic* graphic = picture.Graphic();
    if (graphic == nullptr) throw EInvalidGraphic("No picture");
    // A JPEG graphic decodes on demand: decode now so that damaged data fails here.
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic)) jpeg->DIBNeeded();
    const TPixelFormat format = GraphicPixelFormat(graphic);
    std::printf("%s %d %d %s\n", graphic->ClassName(), graphic->Width(), graphic->Height(), PixelFormatName(format));
    std::fflush(stdout);
    if (options.frames && dynamic_cast<TGIFImage*>(graphic)) DumpGIFFrames(options.file);
    if (!options.saveFile.empty()) SaveAsGIF(graphic, options);
    if (options.reduce) {
        TBitmap source;
        source.Assign(graphic);
        const auto reduced = ReduceBitmapColors(&source, options.paletteMode, options.diffusionMode, 8, 0);
        WritePPM(reduced.get(), options.ppm);
    } else if (!options.ppm.empty()) {
        WritePPM(graphic, options.ppm);
    }
    return 0;
}

int Fail(const char* className, const char* message) {
    std::fprintf(stderr, "error: %s: %s\n", className, message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    TDumpOptions options;
    if (!ParseArguments(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    try {
        return Run(options);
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
