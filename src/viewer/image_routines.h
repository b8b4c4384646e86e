// The viewer's image routines: plain procedures that change a bitmap in place.
//
// Every routine keeps no state between calls. Those that work on pixels first
// convert the bitmap to 24-bit rows (blue, green, red bytes, row 0 at the top);
// those that move pixels read from a working copy and first paint the whole
// bitmap with the fill colour, so a pixel that receives nothing shows it.
//
// Reals are rounded to nearest with halves to even (Round) and truncated toward
// zero (Trunc); intermediates are extended precision.
#pragma once

#include <cstdint>

#include "base/sysutils.h"
#include "graphics/color.h"
#include "graphics/types.h"

namespace glim {

class TBitmap;

// ---- tone and colour -----------------------------------------------------------------------

// Five-point sharpening with weight alpha (1 < alpha < 6) from source into target;
// source and target may be the same bitmap, in which case the pixel above and the
// pixel to the left of each inner pixel have already been sharpened when it is computed.
// Raises EAssertionFailed "Bitmap must be at least 3x3" or "Alpha must be >1 and <6"
// (inside "%s (%s, line %d)") before anything is changed.
void SharpenImg(TBitmap* source, TBitmap* target, float alpha);

// Multiplies each channel by the colour's share of it (white keeps, black blackens).
void ColorChannelImg(TBitmap* source, TBitmap* target, TColor color);

// depth + 1 relief passes (none for a negative depth); the bottom row never changes.
void EmbossImg(TBitmap* bitmap, int32_t depth);

// Brightness through a 256-entry table; gamma above 1 lightens, below 1 darkens;
// a gamma of 0 counts as 0.01.
void GammaImg(TBitmap* bitmap, double gamma);

void InvertImg(TBitmap* bitmap);

// Stretches (amount > 0) or squeezes (amount < 0) each channel about 128 or, with
// centreOnMidGrey clear, about the channel's mean. Amount 0 does nothing at all.
// Raises EInvalidGraphicOperation for an empty bitmap when the mean is needed.
void ContrastImg(TBitmap* bitmap, int32_t amount, bool centreOnMidGrey);

// e^(exponent * ln(base)); base > 0.
Extended PowerOf(Extended base, Extended exponent);
// 0 below 0, 255 above 255, else the value.
uint8_t ClampByte(int64_t value);

// ---- geometry ------------------------------------------------------------------------------

// Sine displacement: with vertical set each column moves up or down by
// round(sin(x * pi/180 * frequency) * amplitude), clamped to the picture; with it
// clear each row moves left or right.
void WaveImg(TBitmap* bitmap, int32_t amplitude, int32_t frequency, bool vertical, TColor fillColor);

// A horizontal shear, then a vertical one, each widening (heightening) the canvas.
// An angle of exactly 0 skips its shear. Raises EInvalidGraphicOperation, before the
// bitmap is changed, when an angle is so steep that the new size leaves the 32-bit range.
void SkewImg(TBitmap* bitmap, TColor fillColor, double horizontalAngle, double verticalAngle);

// Quarter and half turns for 90, 180 and 270; 0, 360, 720 and -360 keep the picture;
// any other angle rotates freely (nearest neighbour, corner coordinates).
// Raises EInvalidGraphicOperation for an angle that is not a finite number.
void RotateBmp(TBitmap* bitmap, TColor fillColor, double angle);
// The free rotation of RotateBmp: copy is the unchanged picture, bitmap the target.
void RotateFree(TBitmap* bitmap, TBitmap* copy, TColor fillColor, double angle);

// Stretches the bitmap to the new size (rows and columns dropped or repeated) in the
// display's format. Never raises: False, with the bitmap unchanged, for a size of 0 or
// less and for any failure (a size too large for memory included).
bool ResizeBmp(TBitmap* bitmap, int32_t newWidth, int32_t newHeight);

int32_t WaveMin(int32_t a, int32_t b);  // the smaller; the second when equal
int32_t WaveMax(int32_t a, int32_t b);  // the larger; the second when equal
int32_t RotMin(int32_t a, int32_t b);
int32_t RotMax(int32_t a, int32_t b);
Extended TanOf(Extended radians);
void SinCosOf(double& sine, double& cosine, double radians);
TPoint RotatePoint(TPoint point, TPoint centre, double sine, double cosine);
// The corners (Left, Top), (Right, Top), (Right, Bottom), (Left, Bottom) of rect,
// each rotated by angle degrees about centre.
void RotateRectCorners(const TRect& rect, TPoint centre, TPoint (&corners)[4], double angle);
void CornersBounds(const TPoint (&corners)[4], TRect& bounds);

// ---- blocks, frost, mosaic -----------------------------------------------------------------

// Tiles of blockWidth x blockHeight copied to places jittered by up to jitter - 1
// pixels each way; keeps the pixel format. Reseeds the random source once.
// Raises EInvalidGraphicOperation, before the bitmap is changed, for a block size below 1.
void BlocksImg(TBitmap* bitmap, int32_t blockWidth, int32_t blockHeight, int32_t jitter, TColor fillColor);

// Every pixel swapped with a random partner within the reaches; partners outside the
// picture leave the fill colour. Reseeds the random source once, first.
void FrostImg(TBitmap* bitmap, int32_t horizontalReach, int32_t verticalReach, TColor fillColor);

// Every block painted in its average colour. Raises EInvalidGraphicOperation, before
// the bitmap is changed, for a block size of 0 or an empty bitmap.
void MosaicImg(TBitmap* bitmap, uint16_t blockWidth, uint16_t blockHeight);

// One draw Random(2); 0 gives value + Random(bound), else value - Random(bound).
int32_t BlockJitter(int32_t value, int32_t bound);
int32_t FrostJitter(int32_t value, int32_t bound);
int32_t MosaicMin(int32_t a, int32_t b);  // the smaller; the second when equal

}  // namespace glim
