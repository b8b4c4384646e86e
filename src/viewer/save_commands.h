// What the save-copy, wallpaper and web-page commands write and open.
#pragma once

namespace glim {

// The BMP file made for the wallpaper from a JPEG picture, in the picture's folder.
inline constexpr const char* WallpaperFileName = "Glimmora.bmp";
// Where the desktop settings keep the wallpaper's path.
inline constexpr const char* DesktopSection = "Desktop";
inline constexpr const char* WallpaperValue = "Wallpaper";
// The program's web page, opened in the desktop's browser.
inline constexpr const char* WebPageAddress = "https://glimmora.example/";

}  // namespace glim
