// Test helper: images whose frames are made in code, canvases to draw them on, and a record of
// the rendering progress.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "base/threads.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/painter.h"

namespace glim {

// Colours of the global table the frames use unless they carry their own.
inline const std::vector<TColor> TestColors = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};

// An image of Width x Height with the test colours as its global table.
inline void StartImage(TGIFImage& Image, int Width, int Height, const std::vector<TColor>& Colors = TestColors) {
    for (TColor c : Colors) Image.GlobalColorMap()->AddColor(c);
    Image.SetWidth(Width);
    Image.SetHeight(Height);
}

// A frame of the image with the given pixels (row by row), transparent index when >= 0.
inline TGIFSubImage* AddTestFrame(TGIFImage& Image, int Left, int Top, int Width, int Height,
                                  const std::vector<uint8_t>& Pixels, int Transparent = -1) {
    auto* frame = new TGIFSubImage(&Image);
    Image.Frames()->Add(frame);
    frame->SetFrameBounds(Left, Top, Width, Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) frame->RowPixels(y)[x] = Pixels[size_t(y) * Width + x];
    if (Transparent >= 0) {
        auto* gce = new TGIFGraphicControlExtension(frame);
        frame->ExtensionBlocks()->Add(gce);
        gce->SetTransparentIndex(Transparent);
        gce->SetTransparencyFlag(true);
    }
    return frame;
}

// A frame filled with one value.
inline TGIFSubImage* AddFilledFrame(TGIFImage& Image, int Left, int Top, int Width, int Height, uint8_t Value,
                                    int Transparent = -1) {
    return AddTestFrame(Image, Left, Top, Width, Height, std::vector<uint8_t>(size_t(Width) * Height, Value),
                        Transparent);
}

// A 24-bit bitmap of one colour.
inline std::unique_ptr<TBitmap> TestCanvas(int Width, int Height, TColor Fill = clWhite) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(Width, Height);
    b->Canvas()->Brush()->SetColor(Fill);
    b->Canvas()->FillRect(Rect(0, 0, Width, Height));
    return b;
}

// A threaded painter of the image over Canvas's first Width x Height pixels, named in *Slot and
// running; none when the image gives none.
inline TGIFPainter* StartRunningPainter(TGIFImage& Image, TCanvas* Canvas, int Width, int Height,
                                        TGIFPainter** Slot) {
    TGIFPainter* painter = Image.StartPainter(Slot, Canvas, Rect(0, 0, Width, Height), DefaultPaintOptions);
    if (painter) painter->ResumePainter();
    return painter;
}

// The colour of pixel (X, Y) as 0x00BBGGRR.
inline TColor ColorAt(TBitmap& Bitmap, int X, int Y) { return Bitmap.Canvas()->Pixels(X, Y); }

struct TProgressStep {
    TProgressStage Stage;
    int Percent;
    bool operator==(const TProgressStep&) const = default;
};

// Records the image's progress notifications; Abort, when set, may raise in one of them.
struct TProgressLog {
    std::vector<TProgressStep> Steps;
    std::vector<std::string> Messages;
    std::vector<TObject*> Senders;
    bool OffMainThread = false;
    std::function<void(const TProgressStep&)> Abort;

    explicit TProgressLog(TGIFImage& Image) {
        Image.OnProgress = [this](TObject* Sender, TProgressStage Stage, uint8_t Percent, bool, const TRect&,
                                  const std::string& Msg) {
            if (!IsMainThread()) OffMainThread = true;
            const TProgressStep step{Stage, Percent};
            Steps.push_back(step);
            Messages.push_back(Msg);
            Senders.push_back(Sender);
            if (Abort) Abort(step);
        };
    }
    int Starts() const {
        int n = 0;
        for (const auto& s : Steps) n += s.Stage == psStarting;
        return n;
    }
};

}  // namespace glim
