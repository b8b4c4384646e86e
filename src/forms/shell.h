// The shell's folder browser.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/gdi.h"

namespace glim {

inline constexpr uint32_t BIF_RETURNONLYFSDIRS = 0x0001;

// The chosen item of a browser; released with CoTaskMemFree.
struct TItemIDList {
    std::string Path;
};
using PItemIDList = TItemIDList*;

struct TBrowseInfo {
    HWND hwndOwner = 0;
    PItemIDList pidlRoot = nullptr;  // none: the browser starts at the desktop
    std::string lpszTitle;
    uint32_t ulFlags = 0;
};

// Shows the modal folder browser; the chosen folder, or none when it was cancelled.
PItemIDList SHBrowseForFolder(const TBrowseInfo& info);
// The item's file-system path; false when it has none.
bool SHGetPathFromIDList(PItemIDList pidl, std::string& path);
void CoTaskMemFree(PItemIDList pidl);

}  // namespace glim
