// The metafile graphic: enhanced (EMF) and Windows (WMF) metafiles, the latter with or
// without the placeable header that gives their size. A metafile is played onto a canvas
// record by record; every pixel it paints nothing on is left as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/graphic.h"

namespace glim {

inline constexpr const char* SInvalidMetafile = "Metafile is not valid";

class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;
    const char* ClassName() const override { return "TMetafile"; }

    // From another metafile (its file and size); none empties. Others: EConvertError.
    void Assign(TPersistent* Source) override;

    bool Empty() const override { return !document_; }
    // The size on the screen in pixels (96 an inch), from the size in hundredths of a millimetre.
    int Width() const override;
    int Height() const override;
    // Sets the size the metafile is drawn at by Draw (the records are scaled to it).
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    // The size in hundredths of a millimetre: the picture frame of an enhanced metafile, the
    // bounding box of a placeable one over its units an inch, else the extent of its drawing.
    int MMWidth() const { return mmWidth_; }
    int MMHeight() const { return mmHeight_; }
    void SetMMWidth(int Value);
    void SetMMHeight(int Value);
    // True for an enhanced metafile.
    bool Enhanced() const { return enhanced_; }
    // The units an inch of a placeable Windows metafile; 0 for the others.
    uint16_t Inch() const { return inch_; }
    // Metafiles always leave what they do not paint.
    bool Transparent() const override { return true; }
    void SetTransparent(bool) override {}

    // Takes the rest of the stream as an EMF or WMF file. A file that is neither, or whose
    // records cannot be played, raises EInvalidGraphic "Metafile is not valid" and leaves the
    // metafile as it was.
    void LoadFromStream(TStream& Stream) override;
    // Writes the file as it was read; nothing for an empty metafile.
    void SaveToStream(TStream& Stream) override;

    struct Document;

protected:
    // Plays the records scaled into Rect; pixels outside the canvas are not computed.
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;

private:
    std::shared_ptr<const Document> document_;  // shared by copies; null while empty
    int mmWidth_ = 0;
    int mmHeight_ = 0;
    bool enhanced_ = false;
    uint16_t inch_ = 0;
};

}  // namespace glim
