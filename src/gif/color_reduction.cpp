/*
 * Turns a bitmap into a paletted 8-bit one, row by row. The reader supplies the source as 24-bit
 * rows, and a palette is chosen together with the lookup that searches it. With diffusion, a
 * ditherer wrapped around that lookup turns each pixel into a palette index; without it, whole
 * rows go straight to the lookup. The writer collects the indices and hands the finished picture
 * to the result. The palette must stay alive until the writer's first row request, because its
 * colours are read only then.
 */
#include "gif/color_reduction.h"

#include <algorithm>

#include "gif/color_lookup.h"
#include "gif/dib.h"
#include "gif/ditherers.h"
#include "gif/octree.h"
#include "gif/palettes.h"

namespace glim {

namespace {

// Deletes the palette when the reduction ends, however it ends (the stock palette is kept).
struct OwnedPalette {
    HPALETTE handle = 0;
    ~OwnedPalette() {
        if (handle) DeleteObject(handle);
    }
};

// The handle goes into palette as soon as it exists, so the caller's scope frees it even if
// building the lookup throws. An unknown mode gives nullptr.
std::unique_ptr<TColorLookup> ChoosePalette(TGIFPaletteMode mode, TDIBReader& reader, int paletteBits,
                                            HPALETTE custom, OwnedPalette& palette) {
    switch (mode) {
        case pmSystem20: palette.handle = GetStockObject(DEFAULT_PALETTE); break;
        case pmHalftone: palette.handle = CreateScreenHalftonePalette(); break;
        case pmGray4: palette.handle = CreateGray4Palette(); break;
        case pmMonochrome:
            palette.handle = CreateMonoPalette();
            return std::make_unique<TMonochromeLookup>(palette.handle);
        case pmGray256:
            palette.handle = CreateGray256Palette();
            return std::make_unique<TGrayScaleLookup>(palette.handle);
        case pmWebSafe:
            palette.handle = CreateWebSafePalette();
            return std::make_unique<TNetscapeColorLookup>(palette.handle);
        case pmQuantize:
            // Bits are clamped before the shift: 0 asks for 1 << 1 = 2 colours, 12 for 1 << 8 =
            // 256.
            palette.handle = BuildOctreePalette(reader, 1 << std::clamp(paletteBits, 1, 8), 8, false);
            break;
        case pmQuantizeWithSystem: palette.handle = BuildOctreePalette(reader, 256, 8, true); break;
        // Copied because OwnedPalette deletes its handle, and the custom palette belongs to the
        // caller.
        case pmCustom: palette.handle = custom ? CopyPalette(custom) : 0; break;
        default: return nullptr;
    }
    return std::make_unique<TSlowColorLookup>(palette.handle);
}

std::unique_ptr<TDitherEngine> ChooseDitherer(TGIFDiffusionMode mode, int width, TColorLookup* lookup) {
    switch (mode) {
        case dfNone: return std::make_unique<TDitherEngine>(width, lookup);
        case dfFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
        case dfStucki: return std::make_unique<TStuckiDitherer>(width, lookup);
        case dfSierra: return std::make_unique<TSierraDitherer>(width, lookup);
        case dfJarvisJudiceNinke: return std::make_unique<TJaJuNiDitherer>(width, lookup);
        case dfStevensonArce: return std::make_unique<TSteveArcheDitherer>(width, lookup);
        case dfBurkes: return std::make_unique<TBurkesDitherer>(width, lookup);
        default: return nullptr;
    }
}

}  // namespace

std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap* Bitmap, TGIFPaletteMode PaletteMode,
                                            TGIFDiffusionMode DiffusionMode, int PaletteBits,
                                            HPALETTE CustomPalette) {
    auto result = std::make_unique<TBitmap>();
    if (PaletteMode == pmKeepTrueColor) {
        result->Assign(Bitmap);
        result->SetPixelFormat(pf24bit);
        return result;
    }
    const int width = Bitmap->Width(), height = Bitmap->Height();
    // The product is taken in 64 bits so that large sides cannot overflow int.
    if (int64_t(width) * height > 500000) result->SetPixelFormat(pf1bit);

    TDIBReader reader(Bitmap, pf24bit);
    OwnedPalette palette;
    const auto lookup = ChoosePalette(PaletteMode, reader, PaletteBits, CustomPalette, palette);
    if (!lookup || lookup->TargetColors() == 0) return result;
    const auto ditherer = ChooseDitherer(DiffusionMode, width, lookup.get());
    if (!ditherer) return result;

    TDIBWriter writer(result.get(), pf8bit, width, height, palette.handle);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = reader.ScanLineAt(y);
        uint8_t* target = writer.ScanLineAt(y);
        if (DiffusionMode == dfNone) {
            // Without diffusion nothing depends on the direction of the scan.
            lookup->MapRow(source, target, width);
            continue;
        }
        uint8_t r, g, b;
        // DitherPixel moves ScanX on, so it is read again for each pixel. With width 3 a rightward
        // row visits 0, 1, 2 and stops at 3; a leftward row visits 2, 1, 0 and stops at -1.
        for (int x = ditherer->ScanX(); x >= 0 && x < width; x = ditherer->ScanX()) {
            const uint8_t* pixel = source + 3 * x;
            // A 24-bit DIB pixel lies in memory as blue, green, red, hence the reversed indices.
            target[x] = ditherer->DitherPixel(pixel[2], pixel[1], pixel[0], r, g, b);
        }
        ditherer->StartNextRow();
    }
    writer.Finish();
    return result;
}

}  // namespace glim
