/*
 * Shows one picture at a time and steps through the folder it came from. The constructor builds
 * the controls, the popup menu and the event bindings; FormCreate then opens the settings and
 * loads the start picture, and FormActivate points the hidden file list at that picture's folder
 * and CurIndex at its entry. The arrow keys, the wheel and two menu items end in N3Click or
 * N4Click, which move CurIndex and leave loading, caption and hint to ShowCurrentEntry. N8Click
 * switches the list to another folder. FormClose stores the window size that the next FormCreate
 * reads back.
 */
#include "viewer/main_form.h"

#include <exception>

#include "base/sysutils.h"
#include "forms/shell.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"

namespace glim {

int32_t CurIndex = 0;
bool CloseOnActivate = false;
std::string WallDir;
// The destructor resets it to null, so code that may run without the window, such as the resize
// dialog's FormShow, can test it first.
TFrmMainForm* FrmMainForm = nullptr;

std::string CaptionWithoutPosition(const std::string& name) { return std::string(MainCaption) + " - " + name; }

std::string CaptionWithPosition(const std::string& name, int index, int count) {
    // Widened before the 1 is added, so the sum cannot overflow an int. Index 0 of 5 entries gives
    // "[1/5]".
    return CaptionWithoutPosition(name) + "   [" + IntToStr(static_cast<long long>(index) + 1) + "/" +
           IntToStr(count) + "]";
}

std::string PictureHint(const std::string& name, int width, int height) {
    // The carriage return separates the name from the size, so the hint reads "a.jpg" and below it
    // "Размеры: 640x480".
    return name + "\r" + "Размеры: " + IntToStr(width) + "x" + IntToStr(height);
}

std::string PictureFilter() {
    static const char* const kEntries[][2] = {
        {"JPEG файл (*.jpg)", "*.jpg"},        {"JPEG файл (*.jpeg)", "*.jpeg"},
        {"Bitmaps файл (*.bmp)", "*.bmp"},     {"Icons (*.ico)", "*.ico"},
        {"Enhanced Metafiles (*.emf)", "*.emf"}, {"Metafiles (*.wmf)", "*.wmf"},
        {"GIF файл (*.gif)", "*.gif"},         {"PNG файл (*.png)", "*.png"},
    };
    std::string all;
    std::string rest;
    // One pass builds both parts: all gathers the masks as "*.jpg;*.jpeg" and so on, while rest
    // gathers the title and mask pairs, each led by its own bar so that it can follow the first
    // entry directly.
    for (const auto& entry : kEntries) {
        if (!all.empty()) all += ";";
        all += entry[1];
        rest += std::string("|") + entry[0] + "|" + entry[1];
    }
    return "Все картинки (" + all + ")|" + all + rest;
}

namespace {

// The menu's glyphs, 16 x 16: '.' is transparent.
constexpr TColor kGlyphMask = clFuchsia;

// Each string is one pixel row and must hold 16 characters, since AddGlyph reads columns 0 to 15
// without checking a length.
const char* const kWallpaperGlyph[16] = {
    "................", "kkkkkkkkkkkkkkk.", "kbbbbbbbbbbbbbk.", "kbbbbbbbbyybbbk.", "kbbbbbbbbyybbbk.",
    "kbbbbbbbbbbbbbk.", "kbbbbgbbbbbbbbk.", "kbbbgggbbbbbbbk.", "kbbgggggbbgbbbk.", "kbgggggggggggbk.",
    "kgggggggggggggk.", "kkkkkkkkkkkkkkk.", "......kkk.......", "....kkkkkkk.....", "................",
    "................",
};
const char* const kFolderGlyph[16] = {
    "................", "................", ".kkkkk..........", "kyyyyyk.........", "kyyyyyykkkkkkk..",
    "kyyyyyyyyyyyyk..", "kyykkkkkkkkkkkk.", "kyykwwwwwwwwwwwk", "kykwwwwwwwwwwwk.", "kykwwwwwwwwwwwk.",
    "kkwwwwwwwwwwwk..", "kkwwwwwwwwwwwk..", "kkkkkkkkkkkkk...", "................", "................",
    "................",
};
const char* const kUpdateGlyph[16] = {
    "................", ".....gggggg.....", "...gg......gg...", "..g..........g..", ".g............g.",
    ".g..........ggg.", "g............g..", "g...............", "...............g", "..g............g",
    ".ggg..........g.", ".g............g.", "..g..........g..", "...gg......gg...", ".....gggggg.....",
    "................",
};

TColor GlyphColor(char c) {
    switch (c) {
        case 'k': return clBlack;
        case 'b': return RGB(0x40, 0x80, 0xE0);
        case 'y': return RGB(0xF0, 0xD0, 0x40);
        case 'g': return RGB(0x20, 0xA0, 0x20);
        case 'w': return RGB(0xFF, 0xF0, 0xA0);
        // Dots end up here, and so would a letter without a case of its own, which would then show
        // as transparent.
        default: return kGlyphMask;
    }
}

void AddGlyph(TImageList* list, const char* const rows[16]) {
    TBitmap glyph;
    // At 24 bits a pixel keeps exactly the colour it is given, and AddMasked needs to find
    // kGlyphMask unchanged to tell the background from the drawing.
    glyph.SetPixelFormat(pf24bit);
    glyph.SetSize(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) glyph.Canvas()->SetPixels(x, y, GlyphColor(rows[y][x]));
    list->AddMasked(&glyph, kGlyphMask);
}

}  // namespace

// The form is passed as owner, so the item needs no delete of its own. It belongs to no menu until
// the constructor adds it to one. The default index of -1 stands for an item without a glyph.
TMenuItem* TFrmMainForm::MenuItem(const char* caption, int imageIndex) {
    auto* item = new TMenuItem(this);
    item->SetCaption(caption);
    item->SetImageIndex(imageIndex);
    return item;
}

// The order of these calls fixes the image indexes: 0 wallpaper, 1 folder, 2 update. The
// constructor passes those numbers to MenuItem for N2, N8 and N7, so a further glyph belongs at
// the end.
void TFrmMainForm::MakeGlyphs() {
    AddGlyph(ImageList1, kWallpaperGlyph);
    AddGlyph(ImageList1, kFolderGlyph);
    AddGlyph(ImageList1, kUpdateGlyph);
}

// Builds what the event handlers work on. DeskIni and OptIni are still null when it returns;
// FormCreate makes them, so a handler that uses the settings must not run before it.
TFrmMainForm::TFrmMainForm(TComponent* AOwner) : TForm(AOwner) {
    SetCaption(MainCaption);
    SetPosition(poScreenCenter);
    SetShowHint(true);
    SetColor(clBtnFace);
    SetWidth(600);
    SetHeight(472);

    Panel1 = new TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetAlign(alClient);
    Panel1->SetBevelOuter(bvNone);
    Panel1->SetBorderStyle(bsSingle);
    Panel1->SetColor(clWhite);

    Image1 = new TImage(this);
    OpenPictureDialog1 = new TOpenPictureDialog(this);
    OpenPictureDialog1->SetFilter(PictureFilter());
    // Filter indexes count from one, so this selects the entry that holds all the masks.
    OpenPictureDialog1->SetFilterIndex(1);
    FileListBox1 = new TFileListBox(this);
    // Kept hidden: the list only supplies the names in the folder, and PictureMask narrows them to
    // picture files.
    FileListBox1->SetVisible(false);
    FileListBox1->SetMask(PictureMask);
    PopupMenu1 = new TPopupMenu(this);
    ImageList1 = new TImageList(this, 16, 16);
    MakeGlyphs();
    PopupMenu1->SetImages(ImageList1);

    N1 = MenuItem("Сохранить как...");
    N2 = MenuItem("На рабочий стол", 0);
    SavePictureDialog1 = new TSavePictureDialog(this);
    SavePictureDialog1->SetDefaultExt("bmp");
    SavePictureDialog1->SetFilter("Сохранить в формате BMP");
    N3 = MenuItem("Предыдущая картинка");
    N4 = MenuItem("Следующая картинка");
    N5 = MenuItem("-");
    N6 = MenuItem("-");
    N7 = MenuItem("Обновить программу", 2);
    N8 = MenuItem("Выбрать каталог...", 1);
    N9 = MenuItem("Повернуть картинку");
    N11 = MenuItem("-");
    N10 = MenuItem("Блоки");
    N12 = MenuItem("Иней");
    N13 = MenuItem("Эффекты и фильтры");
    N14 = MenuItem("Мозаика");
    N15 = MenuItem("Инвертировать");
    N16 = MenuItem("-");
    N17 = MenuItem("Контрастность +");
    N18 = MenuItem("Яркость/Контрастность");
    N19 = MenuItem("Контрастность -");
    N20 = MenuItem("Изменить размер");

    Shape1 = new TShape(this);
    // Parented before Image1, because the later of two overlapping siblings is drawn on top.
    Shape1->SetParent(Panel1);
    Shape1->SetAlign(alClient);
    Shape1->SetPenColor(clWhite);
    Shape1->SetBrushColor(clWhite);

    N21 = MenuItem("Светлее");
    N22 = MenuItem("Темнее");
    N23 = MenuItem("Барельеф");
    N24 = MenuItem("Цветовой канал");
    ColorDialog1 = new TColorDialog(this);
    N25 = MenuItem("Чёткость");
    N26 = MenuItem("-");
    N27 = MenuItem("Наклонить картинку");
    N28 = MenuItem("Волны");

    // The image lies over the shape: the shape is the white ground behind the picture.
    Image1->SetParent(Panel1);
    Image1->SetAlign(alClient);
    Image1->SetCenter(true);
    Image1->SetProportional(true);
    Image1->SetStretch(false);
    Image1->SetPopupMenu(PopupMenu1);

    // These three lists set the menu order, whatever the order in which the items were made. N13
    // and N18 are themselves entries of the root and become submenus once they are filled. An item
    // that is made but not listed here would not appear.
    TMenuItem* root = PopupMenu1->Items();
    for (TMenuItem* item : {N3, N4, N8, N5, N20, N9, N27, N13, N18, N11, N1, N2, N6, N7}) root->Add(item);
    for (TMenuItem* item : {N12, N10, N28, N14, N25, N23, N16, N15, N24}) N13->Add(item);
    for (TMenuItem* item : {N22, N21, N26, N19, N17}) N18->Add(item);

    N3->OnClick = [this](TObject* s) { N3Click(s); };
    N4->OnClick = [this](TObject* s) { N4Click(s); };
    N8->OnClick = [this](TObject* s) { N8Click(s); };
    BindEditCommands();

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { FormKeyDown(s, k, sh); };
    OnMouseWheelDown = [this](TObject* s, TShiftState sh, const TPoint& p, bool& h) { FormMouseWheelDown(s, sh, p, h); };
    OnMouseWheelUp = [this](TObject* s, TShiftState sh, const TPoint& p, bool& h) { FormMouseWheelUp(s, sh, p, h); };
}

TFrmMainForm::~TFrmMainForm() {
    if (FrmMainForm == this) FrmMainForm = nullptr;
}

std::string TFrmMainForm::EntryPath(int index) {
    return FileListBox1->Directory() + PathDelim + FileListBox1->Items().Strings(index);
}

void TFrmMainForm::FormCreate(TObject*) {
    DeskIni = std::make_unique<TRegIniFile>(DesktopKey);
    // A failure in here is reported by the handler at the end and start-up goes on, so the stored
    // window size is read in every case.
    try {
        if (!ParamStr(1).empty()) {
            Image1->Picture()->LoadFromFile(ParamStr(1));
        } else if (OpenPictureDialog1->Execute()) {
            TBusyCursor busy;
            const std::string fileName = OpenPictureDialog1->FileName();
            Image1->Picture()->LoadFromFile(fileName);
            // The picture is already loaded at this point, so a folder that cannot be listed costs
            // only the hint and is not reported.
            try {
                FileListBox1->ApplyFilePath(ExtractFilePath(fileName));
                Image1->SetHint(PictureHint(ExtractFileName(fileName), Image1->Picture()->Width(),
                                            Image1->Picture()->Height()));
            } catch (const std::exception&) {
            }
        } else {
            CloseOnActivate = true;
        }
    } catch (...) {
        Application->HandleException(this);
    }
    OptIni = std::make_unique<TRegIniFile>(OptionsKey);
    // The stored size replaces the constructor's 600 x 472; without stored values the window
    // becomes 600 x 500.
    SetWidth(OptIni->ReadInteger(OptionsSection, "Width", 600));
    SetHeight(OptIni->ReadInteger(OptionsSection, "Height", 500));
}

void TFrmMainForm::FormActivate(TObject*) {
    if (CloseOnActivate) {
        Close();
        return;
    }
    std::string start = OpenPictureDialog1->FileName();
    // The dialog has no file name when the picture came from the command line, so the argument
    // supplies the path.
    if (ExtractFileName(start).empty()) start = ParamStr(1);
    try {
        FileListBox1->ApplyFilePath(ExtractFilePath(start));
    } catch (const std::exception&) {
    }
    const std::string name = ExtractFileName(start);
    const TStringList& items = FileListBox1->Items();
    // Turns the file name into a list position. Without an equal name in the list CurIndex keeps
    // its value.
    for (int i = 0; i < items.Count(); ++i) {
        if (items[i] == name) {
            CurIndex = i;
            break;
        }
    }
    SetCaption(CaptionWithoutPosition(items.Strings(CurIndex)));
}

// Relies on OptIni made by FormCreate, and writes under the same section and value names that are
// read there.
void TFrmMainForm::FormClose(TObject*, TCloseAction&) {
    OptIni->WriteInteger(OptionsSection, "Width", Width());
    OptIni->WriteInteger(OptionsSection, "Height", Height());
}

void TFrmMainForm::FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState) {
    // Down goes to the previous entry and Up to the next, the same way round as the wheel.
    if (Key == VK_DOWN) N3Click(Sender);
    if (Key == VK_UP) N4Click(Sender);
}

void TFrmMainForm::FormMouseWheelDown(TObject* Sender, TShiftState, const TPoint&, bool&) { N3Click(Sender); }

void TFrmMainForm::FormMouseWheelUp(TObject* Sender, TShiftState, const TPoint&, bool&) { N4Click(Sender); }

namespace {

// Shows the entry at CurIndex: the picture, then the caption with the position and the hint.
void ShowCurrentEntry(TFrmMainForm* form) {
    TBusyCursor busy;
    const int count = form->FileListBox1->Items().Count();
    const std::string name = form->FileListBox1->Items().Strings(CurIndex);
    TPicture* picture = form->Image1->Picture();
    // Loaded first, because the hint needs the new picture's size. If loading throws, caption and
    // hint still describe the earlier picture while CurIndex has already moved, so the next step
    // goes on past the entry that failed.
    picture->LoadFromFile(form->EntryPath(CurIndex));
    form->SetCaption(CaptionWithPosition(name, CurIndex, count));
    form->Image1->SetHint(PictureHint(name, picture->Width(), picture->Height()));
}

}  // namespace

void TFrmMainForm::N3Click(TObject*) {
    const int count = FileListBox1->Items().Count();
    if (count <= 0) return;
    // Wraps from the first entry to the last: with 5 entries 3 becomes 2 and 0 becomes 4. A single
    // entry stays at 0 and is loaded again.
    CurIndex = CurIndex == 0 ? count - 1 : CurIndex - 1;
    ShowCurrentEntry(this);
}

void TFrmMainForm::N4Click(TObject*) {
    const int count = FileListBox1->Items().Count();
    if (count <= 0) return;
    // Wraps the other way: with 5 entries 3 becomes 4 and 4 becomes 0.
    CurIndex = CurIndex == count - 1 ? 0 : CurIndex + 1;
    ShowCurrentEntry(this);
}

void TFrmMainForm::N8Click(TObject*) {
    TBrowseInfo info;
    info.hwndOwner = Handle();
    info.pidlRoot = nullptr;
    info.lpszTitle = FolderPrompt;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PItemIDList list = SHBrowseForFolder(info);
    // Null means that the user cancelled; there is no list to free and the current folder stays.
    if (!list) return;
    std::string path;
    const bool hasPath = SHGetPathFromIDList(list, path);
    if (hasPath) {
        // An exception of this kind must not leave the method, or the item list below would not be
        // freed.
        try {
            FileListBox1->ApplyFilePath(path);
        } catch (const std::exception&) {
        }
    }
    // The shell allocated the list and the caller has to free it. This stands before the return
    // below so that both outcomes release it.
    CoTaskMemFree(list);
    // An item without a file-system path is taken as no choice.
    if (!hasPath) return;
    // A folder without matching files leaves the earlier picture and caption on show.
    if (FileListBox1->Items().Count() > 0) {
        CurIndex = 0;
        TBusyCursor busy;
        Image1->Picture()->LoadFromFile(EntryPath(0));
        SetCaption(CaptionWithPosition(FileListBox1->Items().Strings(0), 0, FileListBox1->Items().Count()));
    }
}

}  // namespace glim
