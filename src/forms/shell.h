// The shell's folder browser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// The desktop's folder, where a browser without a root starts: the one the user's folder names
// give (XDG user dirs), when it exists, else the home folder.
std::string DesktopFolder();

// Shows the modal folder browser; the chosen folder, or none when it was cancelled.
PItemIDList SHBrowseForFolder(const TBrowseInfo& info);
// The item's file-system path; false when it has none.
bool SHGetPathFromIDList(PItemIDList pidl, std::string& path);
void CoTaskMemFree(PItemIDList pidl);

// ---- the desktop wallpaper and the URL handler -------------------------------------------------

inline constexpr uint32_t SPI_SETDESKWALLPAPER = 20;
inline constexpr uint32_t SPIF_UPDATEINIFILE = 0x0001;
inline constexpr uint32_t SPIF_SENDWININICHANGE = 0x0002;
inline constexpr int SW_SHOWNORMAL = 1;

// Only SPI_SETDESKWALLPAPER is known: makes the file at pvParam the desktop's wallpaper through
// the running desktop's own setting (GNOME, KDE Plasma, Xfce, Cinnamon, MATE, LXQt, told from
// XDG_CURRENT_DESKTOP), each tool run with an argument vector and a time limit.
// Gives false when no desktop is known, its tool is missing or refuses.
bool SystemParametersInfo(uint32_t uiAction, uint32_t uiParam, const std::string& pvParam, uint32_t fWinIni);

// Only the verb "open" of an address is known: it goes to the desktop's URL handler. Gives a
// value above 32 when the handler took it, 2 (file not found) otherwise.
intptr_t ShellExecute(HWND hwnd, const std::string& lpOperation, const std::string& lpFile,
                      const std::string& lpParameters, const std::string& lpDirectory, int nShowCmd);

// Stand-ins for a test: a program run (its argument vector; gives the exit code and fills its
// standard output) and the URL handler (gives whether it took the address). Empty: the real ones.
using TProgramRunner = std::function<int(const std::vector<std::string>& argv, std::string& output)>;
using TUrlOpener = std::function<bool(const std::string& url)>;
void SetProgramRunner(TProgramRunner runner);
void SetUrlOpener(TUrlOpener opener);

}  // namespace glim
