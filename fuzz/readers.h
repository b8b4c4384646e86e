// What every fuzz target does with one input, and what the layer tests do with every hostile
// file they keep: hand the bytes to a picture reader, then use the picture the way the viewer
// does (draw it, save it, read the saved file back). A reader may refuse the bytes with one of
// the system's exceptions; anything else (a foreign exception, a memory fault, a sanitizer
// report, a saved picture that does not load again) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

#include "base/exceptions.h"
#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/graphic.h"
#include "graphics/icon.h"
#include "graphics/jpeg.h"
#include "graphics/metafile.h"
#include "graphics/picture.h"

namespace glim::fuzz {

// What became of one input.
struct TOutcome {
    bool Loaded = false;
    // The exception that refused the input: its class and its text.
    std::string RefusedBy;
    std::string Refusal;
    // Empty unless the input found a fault.
    std::string Finding;
};

// Larger pictures are loaded but not drawn, converted or saved: the reader is what is being
// fuzzed, and a 24-bit copy or a fresh encoding of a picture near the memory ceiling would only
// slow the run down.
inline constexpr int64_t MaxUsedPixels = int64_t(1) << 22;

inline bool Usable(const TGraphic& graphic) {
    const int64_t pixels = int64_t(graphic.Width()) * graphic.Height();
    return !graphic.Empty() && pixels > 0 && pixels <= MaxUsedPixels;
}

// The pixels a picture holds: all its frames' for a picture of frames (what a refused load left
// there need not fit the picture's own size), else its size.
template <class G>
int64_t HeldPixels(const G& graphic) {
    if constexpr (requires { graphic.FramePixelBytes(); })
        return static_cast<int64_t>(graphic.FramePixelBytes());
    else
        return int64_t(graphic.Width()) * graphic.Height();
}

// Runs a step that may refuse its input; true when it finished. An exception from outside the
// system's tree is a finding; with refusal set, the system's exception is kept as what refused
// the input.
template <class Step>
bool Succeeds(TOutcome& outcome, Step&& step, bool refusal = false) {
    try {
        step();
        return true;
    } catch (const Exception& e) {
        if (refusal) {
            outcome.RefusedBy = e.ClassName();
            outcome.Refusal = e.Message();
        }
        return false;
    } catch (const std::exception& e) {
        if (outcome.Finding.empty()) outcome.Finding = std::string("a foreign exception: ") + e.what();
        return false;
    } catch (...) {
        if (outcome.Finding.empty()) outcome.Finding = "an exception of no known type";
        return false;
    }
}

// The input through the graphic's reader; true when it loaded.
template <class G>
bool Load(TOutcome& outcome, G& graphic, const uint8_t* Data, size_t Size) {
    TMemoryStream in;
    in.Write(Data, static_cast<int64_t>(Size));
    in.SetPosition(0);
    outcome.Loaded = Succeeds(outcome, [&] { graphic.LoadFromStream(in); }, true);
    return outcome.Loaded;
}

// As the image control shows a picture: on a white 24-bit bitmap of the picture's size.
inline void DrawOnWhite(TOutcome& outcome, TGraphic& graphic) {
    if (!Usable(graphic)) return;
    Succeeds(outcome, [&] {
        TBitmap canvas;
        canvas.SetPixelFormat(pf24bit);
        canvas.SetSize(graphic.Width(), graphic.Height());
        canvas.Canvas()->Brush()->SetColor(clWhite);
        canvas.Canvas()->FillRect(Rect(0, 0, canvas.Width(), canvas.Height()));
        canvas.Canvas()->Draw(0, 0, &graphic);
    });
}

// A picture saves, and the saved file loads again. A save may refuse what it cannot write; a
// saved file that does not load back is data lost. This holds for whatever a refused load left
// in the picture too; a picture that loaded also loads back with its own size.
template <class G>
void SaveAndReload(TOutcome& outcome, G& graphic) {
    if (HeldPixels(graphic) > MaxUsedPixels || (outcome.Loaded && !Usable(graphic))) return;
    TMemoryStream saved;
    if (!Succeeds(outcome, [&] { graphic.SaveToStream(saved); })) return;
    G again;
    TOutcome reload;
    if (!Load(reload, again, saved.Bytes().data(), saved.Bytes().size())) {
        if (outcome.Finding.empty())
            outcome.Finding = reload.Finding.empty() ? "the saved picture does not load again: " + reload.Refusal
                                                     : reload.Finding;
        return;
    }
    if (outcome.Loaded && (again.Width() != graphic.Width() || again.Height() != graphic.Height()) &&
        outcome.Finding.empty())
        outcome.Finding = "the saved picture of " + std::to_string(graphic.Width()) + " x " +
                          std::to_string(graphic.Height()) + " loads as " + std::to_string(again.Width()) + " x " +
                          std::to_string(again.Height());
}

// A format whose picture needs nothing more (PNG, GIF): load, draw, save, load again.
template <class G>
TOutcome Run(G& graphic, const uint8_t* Data, size_t Size) {
    TOutcome outcome;
    if (Load(outcome, graphic, Data, Size)) DrawOnWhite(outcome, graphic);
    SaveAndReload(outcome, graphic);
    return outcome;
}

// BMP: load, save and load again, draw, convert to 24 bits and back to the file's format.
inline TOutcome Run(TBitmap& bitmap, const uint8_t* Data, size_t Size) {
    TOutcome outcome;
    if (!Load(outcome, bitmap, Data, Size)) return outcome;
    SaveAndReload(outcome, bitmap);
    DrawOnWhite(outcome, bitmap);
    if (Usable(bitmap)) {
        const TPixelFormat format = bitmap.PixelFormat();
        Succeeds(outcome, [&] {
            bitmap.SetPixelFormat(pf24bit);
            if (format != pfCustom) bitmap.SetPixelFormat(format);
        });
    }
    return outcome;
}

// ICO: load, draw through the mask, copy the handles, save as read and load again.
inline TOutcome Run(TIcon& icon, const uint8_t* Data, size_t Size) {
    TOutcome outcome;
    if (!Load(outcome, icon, Data, Size)) return outcome;
    DrawOnWhite(outcome, icon);
    Succeeds(outcome, [&] {
        ICONINFO info;
        if (GetIconInfo(icon.Handle(), &info)) {
            DeleteObject(info.hbmMask);
            DeleteObject(info.hbmColor);
        }
    });
    SaveAndReload(outcome, icon);
    return outcome;
}

// Metafiles: load, play onto white, save as read and load again. A refused file leaves the
// metafile empty, and an empty metafile saves nothing, so only a loaded one is saved.
inline TOutcome Run(TMetafile& metafile, const uint8_t* Data, size_t Size) {
    TOutcome outcome;
    if (!Load(outcome, metafile, Data, Size)) return outcome;
    DrawOnWhite(outcome, metafile);
    SaveAndReload(outcome, metafile);
    return outcome;
}

// JPEG: read the header, decode with the settings the input's size picks (colour or grey,
// 24 bits or 8 with a palette, quality or speed), copy into a bitmap, draw. A refused decode
// counts as a refusal of the input.
inline TOutcome Run(TJPEGImage& jpeg, const uint8_t* Data, size_t Size) {
    TOutcome outcome;
    if (!Load(outcome, jpeg, Data, Size)) return outcome;
    jpeg.SetGrayscale((Size & 1) != 0);
    jpeg.SetPixelFormat((Size & 2) != 0 ? jf8Bit : jf24Bit);
    jpeg.SetPerformance((Size & 4) != 0 ? jpBestSpeed : jpBestQuality);
    outcome.Loaded = Succeeds(outcome, [&] { jpeg.DIBNeeded(); }, true);
    if (!outcome.Loaded) return outcome;
    Succeeds(outcome, [&] {
        TBitmap copy;
        copy.Assign(&jpeg);
    });
    DrawOnWhite(outcome, jpeg);
    return outcome;
}

// A file of any registered format through TPicture.LoadFromFile, as picture-dump and the viewer
// open it: the extension (without its dot) picks the reader. The graphic that loaded is decoded,
// copied into a bitmap and drawn. A JPEG picture whose decode is refused counts as refused.
inline TOutcome Run(TPicture& picture, const std::string& Extension, const uint8_t* Data, size_t Size) {
    const char* dir = std::getenv("TMPDIR");
    const std::string file = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/glimmora-fuzz-" +
                             std::to_string(getpid()) + "." + Extension;
    TOutcome outcome;
    if (!Succeeds(outcome, [&] { WriteFileAtomically(file, Data, Size); })) {
        if (outcome.Finding.empty()) outcome.Finding = "the input could not be written to " + file;
        return outcome;
    }
    outcome.Loaded = Succeeds(outcome, [&] { picture.LoadFromFile(file); }, true);
    std::remove(file.c_str());
    if (!outcome.Loaded || picture.Graphic() == nullptr) return outcome;
    TGraphic& graphic = *picture.Graphic();
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic)) {
        outcome.Loaded = Succeeds(outcome, [&] { jpeg->DIBNeeded(); }, true);
        if (!outcome.Loaded) return outcome;
    }
    if (Usable(graphic)) {
        Succeeds(outcome, [&] {
            TBitmap copy;
            copy.Assign(&graphic);
        });
    }
    graphic.SetTransparent(false);
    DrawOnWhite(outcome, graphic);
    return outcome;
}

// The end of a fuzz target's run: a finding stops the run with a message libFuzzer keeps
// beside the input.
inline int Report(const TOutcome& outcome) {
    if (!outcome.Finding.empty()) {
        std::fprintf(stderr, "fuzz finding: %s\n", outcome.Finding.c_str());
        std::abort();
    }
    return 0;
}

// One input through a fresh picture of type G.
template <class G>
int FuzzOne(const uint8_t* Data, size_t Size) {
    G graphic;
    return Report(Run(graphic, Data, Size));
}

}  // namespace glim::fuzz
