/*
 * Fits a graphic into its control's client area and paints it from a cached bitmap. A change to
 * the picture or a layout flag goes through PictureChanged, which marks the cache stale and asks
 * for a repaint. The next WidgetPaint calls Rendered, which rebuilds the bitmap through
 * RenderGraphic only when it is stale or the target rectangle has moved or changed size. Drawing
 * errors therefore surface while painting, not in the setters.
 */
#include "forms/image.h"

#include <QPainter>

#include "base/sysutils.h"
#include "forms/qt_bridge.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"

namespace glim {

TRect ImageDestRect(int w, int h, int cw, int ch, bool Stretch, bool Proportional, bool Center) {
    // Proportional alone only shrinks; together with Stretch it also enlarges. The longer side is
    // fitted first and the other side corrects it: 400 x 200 in 200 x 50 has aspect 2, so it first
    // becomes 200 x 100, which is too high, and then 100 x 50. An empty picture takes the else
    // branch, which keeps zero out of the divisions.
    if (Stretch || (Proportional && (w > cw || h > ch))) {
        if (Proportional && w > 0 && h > 0) {
            const Extended aspect = static_cast<Extended>(w) / h;
            if (w > h) {
                w = cw;
                h = static_cast<int>(Trunc(cw / aspect));
                if (h > ch) {
                    h = ch;
                    w = static_cast<int>(Trunc(ch * aspect));
                }
            } else {
                h = ch;
                w = static_cast<int>(Trunc(ch * aspect));
                if (w > cw) {
                    w = cw;
                    h = static_cast<int>(Trunc(cw / aspect));
                }
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    TRect r = Rect(0, 0, w, h);
    if (Center) {
        // Negative when an unscaled picture is larger than the area: 300 wide in 100 gives dx =
        // -100, so the middle part shows.
        const int dx = (cw - w) / 2;
        const int dy = (ch - h) / 2;
        r = Rect(dx, dy, dx + w, dy + h);
    }
    return r;
}

std::unique_ptr<TBitmap> RenderGraphic(TGraphic* graphic, int w, int h, TColor background) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(w, h);
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(background);
    canvas->FillRect(Rect(0, 0, w, h));
    canvas->StretchDraw(Rect(0, 0, w, h), graphic);
    // The unused byte of each pixel becomes 0xFF: the window system reads it as opaque.
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < w; ++x) row[4 * x + 3] = 0xFF;
    }
    return bitmap;
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>()) {
    picture_->OnChange = [this](TObject*) { PictureChanged(); };
}

// picture_ is declared first and so destroyed last, when rendered_ is already gone; without its
// callback it can't reach the half-destroyed image.
TImage::~TImage() { picture_->OnChange = nullptr; }

void TImage::SetCenter(bool Value) {
    center_ = Value;
    PictureChanged();
}

void TImage::SetProportional(bool Value) {
    proportional_ = Value;
    PictureChanged();
}

void TImage::SetStretch(bool Value) {
    stretch_ = Value;
    PictureChanged();
}

void TImage::PictureChanged() {
    // SetTransparent below may itself report a change of the picture, which would come back here;
    // the flag ends that recursion.
    if (inChange_) return;
    inChange_ = true;
    // The image shows every graphic opaque except icons and metafiles, which keep their own
    // transparency.
    if (TGraphic* g = picture_->Graphic()) {
        const std::string name = g->ClassName();
        if (name != "TIcon" && name != "TMetafile" && g->Transparent()) g->SetTransparent(false);
    }
    inChange_ = false;
    dirty_ = true;
    drawFailed_ = false;
    Invalidate();
}

TRect TImage::DestRect() const {
    const TRect client = ClientRect();
    return ImageDestRect(picture_->Width(), picture_->Height(), client.Width(), client.Height(), stretch_,
                         proportional_, center_);
}

TBitmap* TImage::Rendered() {
    TGraphic* graphic = picture_->Graphic();
    const TRect dest = DestRect();
    if (!graphic || graphic->Empty() || dest.Width() <= 0 || dest.Height() <= 0) {
        rendered_.reset();
        return nullptr;
    }
    // Comparing the rectangle is what lets WidgetResized do no more than invalidate.
    if (dirty_ || !rendered_ || !(dest == renderedRect_)) {
        rendered_.reset();
        dirty_ = true;
        // The graphic stands on the colour of what lies behind the image.
        const TColor background = Parent() ? Parent()->Color() : Color();
        rendered_ = RenderGraphic(graphic, dest.Width(), dest.Height(), background);
        renderedRect_ = dest;
        dirty_ = false;
    }
    return rendered_.get();
}

void TImage::WidgetPaint(QPainter& painter) {
    // Without this flag the repaint after the error box closes would fail again and open another
    // box. PictureChanged clears it; a resize doesn't.
    if (drawFailed_) return;
    TBitmap* shown = nullptr;
    try {
        shown = Rendered();
    } catch (...) {
        // Reported once; the picture is not drawn again until it changes.
        drawFailed_ = true;
        throw;
    }
    if (shown) DrawBitmap(painter, renderedRect_.Left, renderedRect_.Top, *shown);
}

void TImage::WidgetResized() { Invalidate(); }

}  // namespace glim
