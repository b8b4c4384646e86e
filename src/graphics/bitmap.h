// The bitmap graphic: pixel formats, scan lines, palettes, transparency and BMP files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/color.h"
#include "graphics/gdi.h"
#include "graphics/graphic.h"

namespace glim {

namespace gdi {
struct Surface;
}

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode : uint8_t { tmAuto, tmFixed };
enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };

// Bits per pixel of a format (pfDevice: the display's true-colour depth, 24 or 32); 0 for pfCustom.
int PixelFormatBits(TPixelFormat format);

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    const char* ClassName() const override { return "TBitmap"; }

    // Value semantics: a bitmap source is copied (pixels, format, palette, transparency); none
    // empties this one; other graphics are asked to assign themselves (EConvertError otherwise).
    void Assign(TPersistent* Source) override;
    // Assign(Source) for a bitmap whose picture is wanted no more: the same result, but the
    // pixels are taken over instead of copied, and Source is left empty as SetSize(0, 0) leaves
    // it (its settings for a new picture kept). Null or this: as Assign.
    void TakeOver(TBitmap* Source);

    bool Empty() const override;
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Keep the pixels of the common part; new pixels are 0 (black, or palette entry 0).
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    void SetSize(int AWidth, int AHeight);

    // For 1, 4 and 8 bits per pixel the colour table as a palette; for other formats the
    // palette set last, if any. Owned by the bitmap; valid until the bitmap changes it.
    HPALETTE Palette() override;
    // Copies the entries: the colour table of a palette format (indices kept), the palette of
    // the others (used when they are converted down). 0 returns to the default colour table.
    void SetPalette(HPALETTE Value) override;

    TPixelFormat PixelFormat() const;
    // Converts in place: up through the colour table, down to the nearest entry of the
    // bitmap's palette (else of the default palette of that depth), 1 and 4 bits to 8 keep
    // the indices. pfCustom is refused with EInvalidGraphic "Invalid pixel format".
    void SetPixelFormat(TPixelFormat Value);

    // Row Row of the pixels, row 0 at the top, rows padded to 4 bytes: 1 bit most significant
    // bit first, 4 bits high nibble first, 8 bits an index, 15/16 bits little-endian 555/565,
    // 24 bits blue, green, red, 32 bits blue, green, red, unused. Rows lie bottom-up in memory:
    // ScanLine(y + 1) == ScanLine(y) - stride. EInvalidGraphic "Scan line index out of range".
    uint8_t* ScanLine(int Row);

    TCanvas* Canvas();

    // The bitmap's own handle (0 while empty); it stays owned by the bitmap.
    HBITMAP Handle();
    // Takes ownership of a bitmap handle (0 empties the bitmap).
    void SetHandle(HBITMAP Value);
    // Gives up the handle to the caller; the bitmap keeps a copy of the picture.
    HBITMAP ReleaseHandle();
    // A monochrome bitmap of the bitmap's size, 1 where a pixel has the transparent colour;
    // owned by the bitmap; 0 when empty.
    HBITMAP MaskHandle();
    HBITMAP ReleaseMaskHandle();
    // bmDDB for pfDevice and monochrome bitmaps; setting bmDDB makes the bitmap pfDevice,
    // bmDIB makes a device bitmap pf24bit or pf32bit.
    TBitmapHandleType HandleType() const;
    void SetHandleType(TBitmapHandleType Value);
    // One bit per pixel with black and white entries.
    bool Monochrome() const;
    void SetMonochrome(bool Value);

    // tmAuto: the colour of the bottom-left pixel; tmFixed: the colour set (clDefault while empty).
    TColor TransparentColor();
    // Any colour but clDefault makes the mode tmFixed; clDefault makes it tmAuto.
    void SetTransparentColor(TColor Value);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode Value);
    void SetTransparent(bool Value) override;

    // BMP files: the 12-byte, 40-byte, V4 and V5 headers; the file's pixel format is kept.
    // Anything else raises EInvalidGraphic "Bitmap image is not valid" and leaves the bitmap.
    void LoadFromStream(TStream& Stream) override;
    // Writes a BMP file (40-byte header) in the current pixel format; nothing for an empty bitmap.
    void SaveToStream(TStream& Stream) override;
    // CF_BITMAP: AData is a bitmap handle (copied, the caller keeps it) and APalette a palette.
    void LoadFromClipboardFormat(uint16_t AFormat, THandle AData, HPALETTE APalette) override;
    // CF_BITMAP with a new bitmap handle and a new palette (0 without one); both go to the caller.
    void SaveToClipboardFormat(uint16_t& AFormat, THandle& AData, HPALETTE& APalette) override;

    // Memory is always in one form here; both keep the picture.
    void Dormant() {}
    void FreeImage() {}

protected:
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;

private:
    friend class TBitmapCanvas;
    // Makes image the picture (null: empty), with a handle of its own; the old one is deleted.
    void Install(std::shared_ptr<gdi::Surface> image);
    std::shared_ptr<gdi::Surface> NewImage(int width, int height, TPixelFormat format,
                                           const std::vector<RGBQUAD>* colors) const;
    void ConvertTo(TPixelFormat format, bool monochrome);
    // Assign's work for a bitmap source whose picture (or null) is image.
    void AssignBitmap(TBitmap& source, std::shared_ptr<gdi::Surface> image);

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = pfDevice;     // the format of a new picture while empty
    std::vector<RGBQUAD> colors_;        // the palette of a new picture while empty
    bool hasColors_ = false;
    bool monochrome_ = false;            // a new picture is a monochrome device bitmap
    std::shared_ptr<gdi::Surface> image_;
    HBITMAP handle_ = 0;                 // image_'s handle, owned
    HPALETTE paletteHandle_ = 0;         // made on demand from paletteColors_, owned
    std::vector<RGBQUAD> paletteColors_;
    HBITMAP maskHandle_ = 0;             // made on demand, owned
    TColor transparentColor_ = clDefault;
    TTransparentMode transparentMode_ = tmAuto;
    std::unique_ptr<TCanvas> canvas_;
};

}  // namespace glim
