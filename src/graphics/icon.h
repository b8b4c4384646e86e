// The icon graphic (ICO files with device-independent-bitmap entries and their AND masks, read
// by ico_file.h), icon handles, and copies of bitmap and icon handles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/gdi.h"
#include "graphics/graphic.h"

namespace glim {

inline constexpr const char* SInvalidIcon = "Icon image is not valid";

// The bitmaps of an icon: the AND mask (monochrome, 1 where the icon is transparent) and the
// colour image, drawn with an exclusive or where the mask is 1.
struct ICONINFO {
    bool fIcon = true;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    HBITMAP hbmMask = 0;
    HBITMAP hbmColor = 0;
};

// New copies of the icon's bitmaps, which belong to the caller (DeleteObject); false for a
// handle that is no icon.
bool GetIconInfo(HICON icon, ICONINFO* info);
// False for a handle that is no icon.
bool DestroyIcon(HICON icon);

inline constexpr unsigned IMAGE_BITMAP = 0;
inline constexpr unsigned IMAGE_ICON = 1;
inline constexpr unsigned LR_DEFAULTCOLOR = 0x0000;
inline constexpr unsigned LR_COPYRETURNORG = 0x0004;
inline constexpr unsigned LR_CREATEDIBSECTION = 0x2000;

// A new bitmap or icon with the same pixels, always a handle of its own (every bitmap is a
// device-independent one here, so the flags above change nothing). cx and cy are 0 or the
// original's size; another size, or a handle that is not of the type, gives 0.
THandle CopyImage(THandle image, unsigned type, int cx, int cy, unsigned flags);

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;
    const char* ClassName() const override { return "TIcon"; }

    // From another icon: its file and picture. None empties. Others: EConvertError.
    void Assign(TPersistent* Source) override;

    bool Empty() const override { return !color_; }
    int Width() const override;
    int Height() const override;
    // EInvalidGraphicOperation "Cannot change the size of an icon".
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    // Icons are always drawn through their mask.
    bool Transparent() const override { return true; }
    void SetTransparent(bool) override {}

    // Takes the rest of the stream as an ICO file and shows the entry of the system's icon size
    // (32 x 32), else the largest, each time of the most colours. Anything but an ICO file
    // with bitmap entries raises EInvalidGraphic "Icon image is not valid" and leaves the icon.
    void LoadFromStream(TStream& Stream) override;
    // Writes the ICO file as it was read, every entry kept; nothing for an empty icon.
    void SaveToStream(TStream& Stream) override;

    // The icon handle of the shown entry (0 while empty); it stays owned by the icon.
    HICON Handle();

protected:
    // The mask clears the area (AND), the colour image is combined into it (exclusive or).
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;

private:
    void ReleaseHandle();

    std::vector<uint8_t> file_;       // the ICO file
    std::unique_ptr<TBitmap> color_;  // the shown entry, null while empty
    std::unique_ptr<TBitmap> mask_;   // its AND mask, monochrome
    HICON handle_ = 0;
};

}  // namespace glim
