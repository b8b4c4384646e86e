// The graphics device interface of the platform: palettes, bitmaps, brushes and device
// contexts as handles in one table, and the block-transfer engine over them.
//
// Every surface is a device-independent bitmap held in memory with its rows bottom-up
// (row y + 1 lies one stride below row y), each row padded to 4 bytes. The table is shared by
// all threads and refuses stale handles; stock objects are never deleted.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/color.h"
#include "graphics/types.h"

namespace glim {

// ---- handles ---------------------------------------------------------------------------------

using HGDIOBJ = uintptr_t;
using HPALETTE = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HDC = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HICON = HGDIOBJ;
using HWND = uintptr_t;
using THandle = uintptr_t;
using DWORD = uint32_t;

// GetObjectType
inline constexpr int OBJ_BRUSH = 2;
inline constexpr int OBJ_DC = 3;
inline constexpr int OBJ_PAL = 5;
inline constexpr int OBJ_BITMAP = 7;
inline constexpr int OBJ_MEMDC = 10;

// GetStockObject
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int DEFAULT_PALETTE = 15;

inline constexpr uint32_t CLR_INVALID = 0xFFFFFFFFu;
inline constexpr unsigned GDI_ERROR = 0xFFFFFFFFu;

// Clipboard formats the graphics know.
inline constexpr uint16_t CF_BITMAP = 2;
inline constexpr uint16_t CF_DIB = 8;
inline constexpr uint16_t CF_PALETTE = 9;

// The platform identity the callers ask for (always the NT family here).
inline constexpr int VER_PLATFORM_WIN32s = 0;
inline constexpr int VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr int VER_PLATFORM_WIN32_NT = 2;
inline constexpr int Win32Platform = VER_PLATFORM_WIN32_NT;

// ---- palettes --------------------------------------------------------------------------------

inline constexpr uint8_t PC_RESERVED = 1;
inline constexpr uint8_t PC_EXPLICIT = 2;
inline constexpr uint8_t PC_NOCOLLAPSE = 4;

struct PALETTEENTRY {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
};

struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

struct RGBTRIPLE {
    uint8_t rgbtBlue = 0;
    uint8_t rgbtGreen = 0;
    uint8_t rgbtRed = 0;
};

// A logical palette record of up to 256 entries. LOGPALETTE is the same record: a caller that
// allocates a shorter one only has to provide palNumEntries entries.
struct TMaxLogPalette {
    uint16_t palVersion = 0x300;
    uint16_t palNumEntries = 0;
    PALETTEENTRY palPalEntry[256];
};
using LOGPALETTE = TMaxLogPalette;
using TLogPalette = TMaxLogPalette;

// A new palette of palNumEntries entries, flags kept; 0 for a null record.
HPALETTE CreatePalette(const LOGPALETTE* logPalette);
// Entries start .. start + count - 1 (as many as exist) into out; with out null, the entry count.
unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* out);
unsigned SetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, const PALETTEENTRY* in);
// The entry nearest to the colour (squared RGB distance, the lowest index on ties);
// CLR_INVALID for a handle that is no palette or a palette without entries.
unsigned GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
// A new palette with the same entries; 0 when the handle is no palette.
HPALETTE CopyPalette(HPALETTE palette);
// A new 256-entry palette: the 20 static colours, a 6 x 6 x 6 colour cube and a grey ramp.
HPALETTE CreateHalftonePalette(HDC dc);
// The 6 x 6 x 6 colour cube: entry 36r + 6g + b is (51r, 51g, 51b), flags 0.
std::array<PALETTEENTRY, 216> ColorCubeEntries();
// The stock palette of the 16 standard colours (never deleted).
HPALETTE SystemPalette16();

// ---- objects ---------------------------------------------------------------------------------

struct BITMAP {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0;
    uint16_t bmPlanes = 0;
    uint16_t bmBitsPixel = 0;
    void* bmBits = nullptr;
};

// Deletes the object; false for a stale or null handle. Stock objects are kept (true).
bool DeleteObject(HGDIOBJ object);
// A palette gives its 16-bit entry count, a bitmap its BITMAP record, a brush its colour
// (COLORREF). With buffer null: the size needed. 0 for a stale handle or too small a buffer.
int GetObject(HGDIOBJ object, int size, void* buffer);
inline int GetObjectA(HGDIOBJ object, int size, void* buffer) { return GetObject(object, size, buffer); }
int GetObjectType(HGDIOBJ object);  // 0 for a stale handle
// The number of objects alive in the handle table, stock objects left out: what leak checks
// compare before and after.
size_t GdiObjectCount();
HGDIOBJ GetStockObject(int index);  // 0 for an unknown index

HBRUSH CreateSolidBrush(COLORREF color);

// A device-dependent bitmap of planes x bitsPerPixel bits (1, 4, 8, 16, 24 or 32); bits, when
// given, holds the rows top to bottom, each padded to 16 bits. 1 bit per pixel makes a
// monochrome bitmap. A zero width or height gives the stock 1 x 1 monochrome bitmap.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits);
// A bitmap in the format of the one selected into dc (of the display for a screen DC).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

// ---- device contexts -------------------------------------------------------------------------

// The display. GetDeviceCaps answers from its depth, a setting (24 by default).
int DisplayBitsPerPixel();
void SetDisplayBitsPerPixel(int bitsPerPixel);  // 1, 4, 8, 16, 24 or 32; others are ignored

inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMRESERVED = 106;
inline constexpr int COLORRES = 108;
inline constexpr int DT_RASDISPLAY = 1;
inline constexpr int RC_BITBLT = 1;
inline constexpr int RC_PALETTE = 0x100;
inline constexpr int RC_STRETCHBLT = 0x800;

// The screen's device context (any window): no surface of its own; blits onto it do nothing.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// A memory DC with the stock 1 x 1 monochrome bitmap selected.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// Selects a bitmap (memory DCs only) or a brush; gives the previous one, 0 on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, int objectType);
// Gives the previous palette (DEFAULT_PALETTE at first), 0 on failure.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
unsigned RealizePalette(HDC dc);  // the number of entries of the selected palette
int GetDeviceCaps(HDC dc, int index);

COLORREF SetTextColor(HDC dc, COLORREF color);  // gives the previous colour, CLR_INVALID on failure
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);

inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
inline constexpr int STRETCH_HALFTONE = HALFTONE;
// Recorded only: every stretch samples the nearest source pixel (whole rows and columns are
// repeated or dropped, nothing is averaged).
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// Reads up to count entries of the colour table of the bitmap selected into dc; gives the
// number read (0 for a bitmap of more than 8 bits per pixel).
unsigned GetDIBColorTable(HDC dc, unsigned start, unsigned count, RGBQUAD* out);
unsigned SetDIBColorTable(HDC dc, unsigned start, unsigned count, const RGBQUAD* in);

COLORREF GetPixel(HDC dc, int x, int y);               // CLR_INVALID outside the surface
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);  // gives the colour set

// Waits for pending drawing (drawing is never deferred here).
inline bool GdiFlush() { return true; }

// ---- raster operations -----------------------------------------------------------------------

// A ternary raster operation: bits 16-23 are the truth table over pattern (0xF0), source (0xCC)
// and destination (0xAA); the low word is the platform's encoding and is not read.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr DWORD DSTCOPY = 0x00AA0029;  // leaves the destination as it is

// The quaternary operation of MaskBlt: fore where the mask bit is 1, back where it is 0.
inline constexpr DWORD MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000u) | fore; }

// Colour conversions of every transfer:
// - a monochrome source onto a colour destination: 0 bits take the destination's text colour,
//   1 bits its background colour;
// - a colour source onto a monochrome destination: pixels of the source's background colour
//   become 1, all others 0;
// - onto a palette bitmap: the nearest entry of its colour table (indices are kept when the
//   source's table is the start of the destination's).
// Both rectangles are clipped to their surfaces; pixels whose source lies outside the source
// surface are left alone. A negative width or height mirrors that axis.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// Nearest-neighbour: destination pixel i of a span of n takes source pixel
// floor((2i + 1) * srcN / (2n)) of its span, in both directions.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop);
// The destination's brush is the pattern; no source.
bool PatBlt(HDC dest, int x, int y, int width, int height, DWORD rop);
// Like BitBlt, with the foreground operation of rop4 where the monochrome mask's bit is 1 and
// the background operation where it is 0; mask pixel (maskX, maskY) goes with (x, y). A mask
// of 0 makes it a BitBlt with the foreground operation; a mask that does not cover the
// clipped area fails.
bool MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, HBITMAP mask,
             int maskX, int maskY, DWORD rop4);

}  // namespace glim
