// What every fuzz target does with one input: hand the bytes to a picture reader, then use the
// picture the way the viewer does (draw it, save it, read the saved file back). A reader may
// refuse the bytes with one of the system's exceptions; anything else that escapes (a foreign
// exception, a memory fault, a sanitizer report) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/exceptions.h"
#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/graphic.h"

namespace glim::fuzz {

// Larger pictures are loaded but not drawn, converted or saved: the reader is what is being
// fuzzed, and a 24-bit copy or a fresh encoding of a picture near the memory ceiling would only
// slow the run down.
inline constexpr int64_t MaxUsedPixels = int64_t(1) << 22;

inline bool Usable(const TGraphic& graphic) {
    const int64_t pixels = int64_t(graphic.Width()) * graphic.Height();
    return !graphic.Empty() && pixels > 0 && pixels <= MaxUsedPixels;
}

// Stops the run with a message libFuzzer keeps beside the input.
[[noreturn]] inline void Finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

// Runs a step that may refuse its input; true when it finished.
template <class Step>
bool Succeeds(Step&& step) {
    try {
        step();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// The input through the graphic's reader; true when it loaded.
template <class G>
bool Load(G& graphic, const uint8_t* Data, size_t Size) {
    TMemoryStream in;
    in.Write(Data, static_cast<int64_t>(Size));
    in.SetPosition(0);
    return Succeeds([&] { graphic.LoadFromStream(in); });
}

// As the image control shows a picture: on a white 24-bit bitmap of the picture's size.
inline void DrawOnWhite(TGraphic& graphic) {
    if (!Usable(graphic)) return;
    Succeeds([&] {
        TBitmap canvas;
        canvas.SetPixelFormat(pf24bit);
        canvas.SetSize(graphic.Width(), graphic.Height());
        canvas.Canvas()->Brush()->SetColor(clWhite);
        canvas.Canvas()->FillRect(Rect(0, 0, canvas.Width(), canvas.Height()));
        canvas.Canvas()->Draw(0, 0, &graphic);
    });
}

// A picture that loaded saves, and the saved file loads again into a picture of the same size.
// A save may refuse what it cannot write; a saved file that does not load back is data lost.
template <class G>
void SaveAndReload(G& graphic) {
    if (!Usable(graphic)) return;
    TMemoryStream saved;
    if (!Succeeds([&] { graphic.SaveToStream(saved); })) return;
    saved.SetPosition(0);
    G again;
    if (!Succeeds([&] { again.LoadFromStream(saved); })) Finding("the saved picture does not load again");
    if (again.Width() != graphic.Width() || again.Height() != graphic.Height())
        Finding("the saved picture loads with another size");
}

// The whole run of a format whose picture needs nothing more: load, draw, save, load again.
template <class G>
int LoadDrawAndReload(const uint8_t* Data, size_t Size) {
    G graphic;
    if (!Load(graphic, Data, Size)) return 0;
    DrawOnWhite(graphic);
    SaveAndReload(graphic);
    return 0;
}

}  // namespace glim::fuzz
