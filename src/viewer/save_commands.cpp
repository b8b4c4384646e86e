// Save a BMP copy, make the picture the wallpaper, open the web page.
#include "viewer/save_commands.h"

#include <filesystem>

#include "base/exceptions.h"
#include "base/registry.h"
#include "base/sysutils.h"
#include "forms/shell.h"
#include "graphics/bitmap.h"
#include "viewer/edit_pipeline.h"
#include "viewer/main_form.h"

namespace glim {

namespace {

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

void TFrmMainForm::N1Click(TObject*) {
    if (!SavePictureDialog1->Execute()) return;
    const std::string name = FileListBox1->Items().Strings(CurIndex);
    const std::string target = SavePictureDialog1->FileName();
    const std::string source = EntryPath(CurIndex);
    // A copy written over its own source would leave BMP bytes under the picture's name.
    if ((IsJPEGName(name) || IsBitmapName(name)) && SameFile(source, target))
        throw EFCreateError(
            Format(SFCreateError, target.c_str(), "A copy cannot replace the picture it is made from"));
    if (IsJPEGName(name)) DecodeJPEGFile(source)->SaveToFile(target);
    if (IsBitmapName(name)) ReadBitmapFile(source)->SaveToFile(target);
}

void TFrmMainForm::N2Click(TObject*) {
    TBusyCursor busy;
    const std::string name = FileListBox1->Items().Strings(CurIndex);
    WallDir = FileListBox1->Directory();
    std::string wallpaper;
    if (IsJPEGName(name)) {
        wallpaper = WallDir + PathDelim + WallpaperFileName;
        DecodeJPEGFile(EntryPath(CurIndex))->SaveToFile(wallpaper);
    } else {
        wallpaper = EntryPath(CurIndex);
    }
    // Whether the desktop took the file is not looked at; the setting names it either way.
    SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, wallpaper, SPIF_SENDWININICHANGE);
    DeskIni->WriteString(DesktopSection, WallpaperValue, wallpaper);
}

void TFrmMainForm::N7Click(TObject*) { ShellExecute(Handle(), "open", WebPageAddress, "", "", SW_SHOWNORMAL); }

}  // namespace glim
