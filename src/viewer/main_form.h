// The main window: the picture on its white panel, the folder list, the popup menu that carries
// every command, and the settings kept between runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/registry.h"
#include "forms/controls.h"
#include "forms/dialogs.h"
#include "forms/file_list.h"
#include "forms/forms.h"
#include "forms/image.h"
#include "forms/menus.h"
#include "viewer/edit_pipeline.h"

namespace glim {

class TFrmMainForm;

// Index of the current picture in the folder list; every command works on that entry.
extern int32_t CurIndex;
// Set when the start-up dialog was cancelled: the first activation closes the window.
extern bool CloseOnActivate;
// Folder of the last wallpaper command.
extern std::string WallDir;
extern TFrmMainForm* FrmMainForm;

// The window texts.
inline constexpr const char* MainCaption = "Glimmora";
std::string CaptionWithoutPosition(const std::string& name);
// index is zero-based; the caption shows it one-based.
std::string CaptionWithPosition(const std::string& name, int index, int count);
std::string PictureHint(const std::string& name, int width, int height);

// The filter of the start-up dialog: every picture kind first, then one entry each.
std::string PictureFilter();
inline constexpr const char* PictureMask = "*.dib;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.gif;*.png";
inline constexpr const char* FolderPrompt = "Выберите папку с картинками:";

// The settings' keys below the current user's registry.
inline constexpr const char* DesktopKey = "Control Panel";
inline constexpr const char* OptionsKey = "HKEY_CURRENT_USER\\Software\\Tobrin";
inline constexpr const char* OptionsSection = "Glimo";

class TFrmMainForm : public TForm {
public:
    explicit TFrmMainForm(TComponent* AOwner);
    ~TFrmMainForm() override;
    const char* ClassName() const override { return "TFrmMainForm"; }

    TPanel* Panel1;
    TImage* Image1;
    TOpenPictureDialog* OpenPictureDialog1;
    TFileListBox* FileListBox1;
    TPopupMenu* PopupMenu1;
    TImageList* ImageList1;
    TMenuItem* N1;
    TMenuItem* N2;
    TSavePictureDialog* SavePictureDialog1;
    TMenuItem* N3;
    TMenuItem* N4;
    TMenuItem* N5;
    TMenuItem* N6;
    TMenuItem* N7;
    TMenuItem* N8;
    TMenuItem* N9;
    TMenuItem* N11;
    TMenuItem* N10;
    TMenuItem* N12;
    TMenuItem* N13;
    TMenuItem* N14;
    TMenuItem* N15;
    TMenuItem* N16;
    TMenuItem* N17;
    TMenuItem* N18;
    TMenuItem* N19;
    TMenuItem* N20;
    TShape* Shape1;
    TMenuItem* N21;
    TMenuItem* N22;
    TMenuItem* N23;
    TMenuItem* N24;
    TColorDialog* ColorDialog1;
    TMenuItem* N25;
    TMenuItem* N26;
    TMenuItem* N27;
    TMenuItem* N28;

    // Section access on the desktop settings and on the program's settings.
    std::unique_ptr<TRegIniFile> DeskIni;
    std::unique_ptr<TRegIniFile> OptIni;

    void FormCreate(TObject* Sender);
    void FormActivate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

    void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void FormMouseWheelDown(TObject* Sender, TShiftState Shift, const TPoint& MousePos, bool& Handled);
    void FormMouseWheelUp(TObject* Sender, TShiftState Shift, const TPoint& MousePos, bool& Handled);
    void N3Click(TObject* Sender);
    void N4Click(TObject* Sender);
    void N8Click(TObject* Sender);

    // The editing commands: each runs the edit pipeline on the current picture's file.
    void N9Click(TObject* Sender);
    void N10Click(TObject* Sender);
    void N12Click(TObject* Sender);
    void N14Click(TObject* Sender);
    void N15Click(TObject* Sender);
    void N17Click(TObject* Sender);
    void N19Click(TObject* Sender);
    void N21Click(TObject* Sender);
    void N22Click(TObject* Sender);
    void N23Click(TObject* Sender);
    void N24Click(TObject* Sender);
    void N25Click(TObject* Sender);
    void N27Click(TObject* Sender);
    void N28Click(TObject* Sender);
    void RotatImg();
    void Kontrast(int32_t Amount);
    // The resize command: the resize dialog, then one picture or every picture of the folder.
    void N20Click(TObject* Sender);
    void ResizeImg(int32_t width, int32_t height);
    // Save a BMP copy, make the picture the wallpaper, open the web page.
    void N1Click(TObject* Sender);
    void N2Click(TObject* Sender);
    void N7Click(TObject* Sender);
    // The edit pipeline on the entry at CurIndex, under the busy cursor.
    void EditPicture(const TImageRoutine& routine);

    // The path of a list entry: the list's folder, a separator and the entry's name.
    std::string EntryPath(int index);

private:
    TMenuItem* MenuItem(const char* caption, int imageIndex = -1);
    // Binds the editing, resize, save-copy, wallpaper and web-page items to their handlers.
    void BindEditCommands();
    void MakeGlyphs();
};

}  // namespace glim
