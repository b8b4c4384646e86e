// Putting frames on canvases: the masked transfer of a frame through its monochrome mask, and
// the walk over the tiles of a tiled picture.
#pragma once

#include <cstdint>

#include "graphics/gdi.h"
#include "graphics/types.h"

namespace glim {

// Copies the source rectangle, stretched to the destination rectangle, where the mask bit is
// clear, and leaves the destination where it is set. MaskDC holds the mask bitmap and covers the
// same pixels as the source. An unstretched call takes one masked block transfer; a stretched
// one takes the mask, AND and OR way. Every device context and bitmap it makes is released
// again, also when making one fails (EOutOfResources).
void MaskedStretchBlt(HDC DestDC, int DestX, int DestY, int DestW, int DestH, HDC SrcDC, int SrcX, int SrcY,
                      int SrcW, int SrcH, HDC MaskDC, int MaskX, int MaskY);

// The two ways on their own. MaskedBlockTransfer does not stretch (it copies SrcW x SrcH).
void MaskedBlockTransfer(HDC DestDC, int DestX, int DestY, HDC SrcDC, int SrcX, int SrcY, int SrcW, int SrcH,
                         HDC MaskDC, int MaskX, int MaskY);
void MaskAndOrStretch(HDC DestDC, int DestX, int DestY, int DestW, int DestH, HDC SrcDC, int SrcX, int SrcY,
                      int SrcW, int SrcH, HDC MaskDC);

// Calls Paint(tile) for the tiles of TileW x TileH whose top-left corners lie at
// (OriginX + i * StepX, OriginY + j * StepY), i, j = 0, 1, ..., as long as the corner is left of
// Area.Right and above Area.Bottom, column by column. Tiles keep their size, so the last column
// and row may reach past Area. Nothing is walked unless both steps are positive.
template <class F>
void WalkTiles(const TRect& Area, int OriginX, int OriginY, int TileW, int TileH, int StepX, int StepY, F&& Paint) {
    if (StepX <= 0 || StepY <= 0) return;
    for (int64_t x = OriginX; x < Area.Right; x += StepX) {
        for (int64_t y = OriginY; y < Area.Bottom; y += StepY) {
            const int l = static_cast<int>(x), t = static_cast<int>(y);
            Paint(TRect{l, t, static_cast<int>(x + TileW), static_cast<int>(y + TileH)});
        }
    }
}

}  // namespace glim
