// Colour reduction: any bitmap to a new 8-bit bitmap on a fixed or adaptive palette, with or
// without error diffusion.
#pragma once

#include <memory>

#include "gif/gif_types.h"
#include "graphics/bitmap.h"
#include "graphics/gdi.h"

namespace glim {

// A new bitmap, the caller's; the source bitmap is read through a copy and stays as it is.
// pmKeepTrueColor gives a 24-bit copy. Every other mode gives an 8-bit bitmap whose colour
// table is the mode's palette: pmQuantize takes 1 shl PaletteBits colours (PaletteBits held to
// 1 .. 8), pmCustom a copy of CustomPalette. A palette mode above pmCustom, a diffusion mode
// above dfBurkes or a palette without entries give an empty bitmap (pf1bit when the source has
// more than 500000 pixels). A source of zero size raises "Invalid image dimensions".
std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap* Bitmap, TGIFPaletteMode PaletteMode,
                                            TGIFDiffusionMode DiffusionMode, int PaletteBits,
                                            HPALETTE CustomPalette);

}  // namespace glim
