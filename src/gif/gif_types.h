// Shared vocabulary of the GIF format: versions, settings and unit constants.
// The named limits are in gif/limits.h.
#pragma once

#include <cstdint>

namespace glim {

// The version of a GIF item or image; the higher one wins.
enum GIFVersion : uint8_t { gvNone = 0, gv87a = 1, gv89a = 2 };

// Disposal method of a frame (values 4-7 may come from a file and are kept as they are).
enum FrameDisposal : uint8_t {
    fdUnspecified = 0,
    fdKeep = 1,
    fdRestoreBackground = 2,
    fdRestorePrevious = 3
};

// Paint options of an image (a 16-bit set; bits 11-15 carry no meaning).
using TGIFPaintOptions = uint16_t;
inline constexpr TGIFPaintOptions poThreaded = 1u << 0;
inline constexpr TGIFPaintOptions poTransparent = 1u << 1;
inline constexpr TGIFPaintOptions poAnimate = 1u << 2;
inline constexpr TGIFPaintOptions poRepeat = 1u << 3;
inline constexpr TGIFPaintOptions poRepeatForever = 1u << 4;
inline constexpr TGIFPaintOptions poCheckCanvas = 1u << 5;
inline constexpr TGIFPaintOptions poPaintDirect = 1u << 6;
inline constexpr TGIFPaintOptions poClearOnRepeat = 1u << 7;
inline constexpr TGIFPaintOptions poTile = 1u << 8;
inline constexpr TGIFPaintOptions poDither = 1u << 9;
inline constexpr TGIFPaintOptions poAutoDither = 1u << 10;

// Colour reduction applied when a true-colour bitmap becomes a frame.
enum TGIFPaletteMode : uint8_t {
    pmKeepTrueColor = 0,
    pmSystem20 = 1,
    pmHalftone = 2,
    pmGray4 = 3,
    pmMonochrome = 4,
    pmGray256 = 5,
    pmWebSafe = 6,
    pmQuantize = 7,
    pmQuantizeWithSystem = 8,
    pmCustom = 9
};

// Error diffusion applied to imported bitmaps.
enum TGIFDiffusionMode : uint8_t {
    dfNone = 0,
    dfFloydSteinberg = 1,
    dfStucki = 2,
    dfSierra = 3,
    dfJarvisJudiceNinke = 4,
    dfStevensonArce = 5,
    dfBurkes = 6
};

// Image-data encoder used when saving. The setting is a byte: ekRunLength selects the
// run-length encoder, ekLZW and every other value the LZW encoder.
enum TGIFEncoderKind : uint8_t { ekLZW = 0, ekRunLength = 1 };

// ---- unit constants ------------------------------------------------------------------------

inline constexpr int DelayUnitMs = 12;          // milliseconds per delay unit, as the painter counts
inline constexpr int DefaultFrameDelay = 10;    // delay of a frame without one of its own
inline constexpr int MinimumFrameDelay = 3;     // shorter delays are raised to this
inline constexpr int MaximumFrameDelay = 1000;  // wait of an unthreaded painter at rate <= 0
inline constexpr const char* GIFVersionText87a = "87a";
inline constexpr const char* GIFVersionText89a = "89a";
inline constexpr TGIFPaintOptions DefaultPaintOptions = 0x068F;
inline constexpr TGIFPaletteMode DefaultPaletteMode = pmWebSafe;
inline constexpr int DefaultPaletteBits = 8;
inline constexpr TGIFDiffusionMode DefaultDiffusionMode = dfNone;
inline constexpr TGIFEncoderKind DefaultEncoderKind = ekLZW;
inline constexpr int DefaultAnimationRate = 100;

// ---- block bytes -----------------------------------------------------------------------------

inline constexpr uint8_t bsExtensionIntroducer = 0x21;  // '!'
inline constexpr uint8_t bsImageSeparator = 0x2C;       // ','
inline constexpr uint8_t bsTrailer = 0x3B;              // ';'

}  // namespace glim
