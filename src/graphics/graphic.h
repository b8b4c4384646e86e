// The abstract picture of the class library and its exception classes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/classes.h"
#include "base/exceptions.h"
#include "base/streams.h"
#include "graphics/gdi.h"
#include "graphics/types.h"

namespace glim {

class TCanvas;

GLIM_EXCEPTION_CLASS(EInvalidGraphic, Exception)
GLIM_EXCEPTION_CLASS(EInvalidGraphicOperation, Exception)

// The platform's texts.
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SScanLine = "Scan line index out of range";
inline constexpr const char* SUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* SUnknownClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* SInvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* SChangeIconSize = "Cannot change the size of an icon";
inline constexpr const char* SNoCanvasHandle = "Canvas does not allow drawing";

enum TProgressStage { psStarting, psRunning, psEnding };

using TProgressEvent =
    std::function<void(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                       const TRect& R, const std::string& Msg)>;

class TGraphic : public TPersistent {
public:
    TGraphic() = default;
    ~TGraphic() override = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    const char* ClassName() const override { return "TGraphic"; }

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int Value) = 0;
    virtual void SetHeight(int Value) = 0;
    // The graphic's palette, owned by the graphic (0 when it has none).
    virtual HPALETTE Palette() { return 0; }
    // Takes a copy of the palette's entries; the caller keeps its handle.
    virtual void SetPalette(HPALETTE /*Value*/) {}
    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool Value);

    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
    // Opens the file for reading (denying writes to others) and calls LoadFromStream.
    virtual void LoadFromFile(const std::string& FileName);
    // Saves the whole picture into memory, then writes it into a new file in the same folder
    // that replaces the old one only when everything succeeded.
    virtual void SaveToFile(const std::string& FileName);
    // Clipboard transfer; the base refuses with EInvalidGraphic "Unsupported clipboard format".
    virtual void LoadFromClipboardFormat(uint16_t AFormat, THandle AData, HPALETTE APalette);
    virtual void SaveToClipboardFormat(uint16_t& AFormat, THandle& AData, HPALETTE& APalette);
    // Same class and the same saved bytes.
    virtual bool Equals(TGraphic* Graphic);

    bool Modified() const { return modified_; }
    // Setting it calls Changed when the value is true.
    void SetModified(bool Value);
    bool PaletteModified() const { return paletteModified_; }
    void SetPaletteModified(bool Value) { paletteModified_ = Value; }

    // Sets Modified and fires OnChange (with the graphic as sender, whoever caused the change).
    virtual void Changed(TObject* Sender);
    virtual void Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                          const TRect& R, const std::string& Msg);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    friend class TCanvas;
    // Draws the picture scaled into Rect of ACanvas (TCanvas::Draw and StretchDraw call it).
    virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;

private:
    bool transparent_ = false;
    bool modified_ = false;
    bool paletteModified_ = false;
};

// The bytes from the stream's position to its end, for a graphic that takes the rest of the
// stream as its file. More than a picture may hold raises EOutOfMemory before anything is
// allocated; a stream shorter than it says raises EReadError.
std::vector<uint8_t> ReadRestOfStream(TStream& Stream);

// A graphic class as the picture registry keeps it: its name and its virtual constructor.
struct TGraphicClass {
    std::string ClassName;
    std::function<std::unique_ptr<TGraphic>()> Create;

    template <class T>
    static TGraphicClass Of(std::string className) {
        return TGraphicClass{std::move(className), [] { return std::unique_ptr<TGraphic>(new T()); }};
    }
    bool operator==(const TGraphicClass& other) const { return ClassName == other.ClassName; }
};

}  // namespace glim
