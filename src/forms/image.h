// The image control: a picture container drawn through our own canvas.
#pragma once

#include <memory>

#include "forms/controls.h"
#include "graphics/picture.h"

namespace glim {

class TBitmap;
class TGraphic;

// Where a picture of w x h goes in a client area of cw x ch: kept at its size when it fits (or
// scaled to fill with Stretch), scaled down keeping its proportions with Proportional, and
// centred with Center.
TRect ImageDestRect(int w, int h, int cw, int ch, bool Stretch, bool Proportional, bool Center);

// Draws the graphic stretched into a new 32-bit bitmap of w x h filled with background first;
// the unused byte of every pixel is 0xFF.
std::unique_ptr<TBitmap> RenderGraphic(TGraphic* graphic, int w, int h, TColor background);

class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;
    const char* ClassName() const override { return "TImage"; }

    TPicture* Picture() { return picture_.get(); }
    void SetPicture(TPicture* Value) { picture_->Assign(Value); }

    bool Center() const { return center_; }
    void SetCenter(bool Value);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool Value);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool Value);

    // The rectangle of the client area the graphic is drawn into.
    TRect DestRect() const;
    // The graphic as it is shown: a bitmap of DestRect's size (none while there is nothing to
    // draw). Made on demand and kept until the picture or the layout changes.
    TBitmap* Rendered();

    void WidgetPaint(QPainter& painter) override;
    void WidgetResized() override;

private:
    void PictureChanged();
    std::unique_ptr<TPicture> picture_;
    std::unique_ptr<TBitmap> rendered_;
    TRect renderedRect_{};
    bool dirty_ = true;
    bool drawFailed_ = false;
    bool inChange_ = false;
    bool center_ = false;
    bool proportional_ = false;
    bool stretch_ = false;
};

}  // namespace glim
