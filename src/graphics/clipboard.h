// The clipboard: one store of data in several formats, shared by the whole process. The
// forms layer connects it to the desktop's clipboard (see SetClipboardChangeHandler); without
// that, as in headless programs and tests, it is the process's own.
//
// Data handles belong to the clipboard once SetClipboardData took them: CF_BITMAP is a bitmap
// (HBITMAP), CF_PALETTE a palette (HPALETTE), every other format a global memory block
// (HGLOBAL). Emptying the clipboard deletes them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "graphics/gdi.h"
#include "graphics/global_memory.h"

namespace glim {

// The first and last numbers RegisterClipboardFormat gives.
inline constexpr unsigned FirstRegisteredClipboardFormat = 0xC000;
inline constexpr unsigned LastRegisteredClipboardFormat = 0xFFFF;

// The number of a named format: the same number for the same name (letter case aside) every
// time, in FirstRegisteredClipboardFormat .. LastRegisteredClipboardFormat; 0 for an empty
// name or when the numbers are used up.
unsigned RegisterClipboardFormat(const std::string& name);
// The name a registered format was given; false for other numbers.
bool GetClipboardFormatName(unsigned format, std::string& name);

// Opens the clipboard for the calls below; false while it is open already.
bool OpenClipboard(HWND owner);
// False when it was not open. When the content changed while it was open, the change handler
// runs after it is closed.
bool CloseClipboard();
// Deletes every format's data; false when the clipboard is not open.
bool EmptyClipboard();
// Puts data under the format, deleting what that format held: gives the data, or 0 when the
// clipboard is not open, the format is 0 or the data is 0 (nothing is rendered later here).
// On failure the data stays the caller's.
THandle SetClipboardData(unsigned format, THandle data);
// The format's data, still owned by the clipboard; 0 when it is not open or holds no such data.
THandle GetClipboardData(unsigned format);
bool IsClipboardFormatAvailable(unsigned format);
// The format after the given one in the order they were put (0 starts), 0 after the last.
unsigned EnumClipboardFormats(unsigned format);

// Runs after a CloseClipboard that ends a change, with the clipboard closed; none removes it.
void SetClipboardChangeHandler(std::function<void()> handler);
// Runs at the start of OpenClipboard and IsClipboardFormatAvailable, before they look at the
// content, so that a connection to the desktop can bring newer content in; none removes it.
void SetClipboardRefreshHandler(std::function<void()> handler);

}  // namespace glim
