// The common dialogs: open and save a file (with a picture preview), choose a colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "graphics/color.h"

namespace glim {

using TOpenOptions = uint32_t;
inline constexpr TOpenOptions ofOverwritePrompt = 0x01;  // ask before replacing a file
inline constexpr TOpenOptions ofFileMustExist = 0x02;    // refuse a typed name of a missing file

// One entry of a filter: "label|patterns|label|patterns...", patterns separated by ";".
struct TFilterEntry {
    std::string Label;
    std::string Patterns;
};
std::vector<TFilterEntry> ParseFilter(const std::string& filter);
// The entry as the window system's file dialog takes it: the label, then its patterns in
// parentheses, separated by blanks ("*" for an entry without patterns, which shows every file).
// The dialog shows only the label, so it reads as it is written.
std::string DialogFilterText(const TFilterEntry& entry);

enum TFileDialogKind { fdOpen, fdOpenPicture, fdSave, fdSavePicture };

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);
    const char* ClassName() const override { return "TOpenDialog"; }

    // The full path of the chosen file; empty while the dialog has never been executed.
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& Value) { fileName_ = Value; }
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& Value) { filter_ = Value; }
    // One-based, into the filter's entries.
    int FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(int Value) { filterIndex_ = Value; }
    // Appended with a dot to a chosen name that has no extension.
    const std::string& DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const std::string& Value) { defaultExt_ = Value; }
    const std::string& InitialDir() const { return initialDir_; }
    void SetInitialDir(const std::string& Value) { initialDir_ = Value; }
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& Value) { title_ = Value; }
    TOpenOptions Options() const { return options_; }
    void SetOptions(TOpenOptions Value) { options_ = Value; }

    // Shows the dialog modally; true when a file was chosen.
    bool Execute();
    TFileDialogKind Kind() const { return kind_; }

protected:
    TOpenDialog(TComponent* AOwner, TFileDialogKind kind);

private:
    TFileDialogKind kind_;
    std::string fileName_;
    std::string filter_;
    int filterIndex_ = 1;
    std::string defaultExt_;
    std::string initialDir_;
    std::string title_;
    TOpenOptions options_ = 0;
};

// The open dialog with a preview of the selected file, loaded through a picture of its own.
class TOpenPictureDialog : public TOpenDialog {
public:
    explicit TOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner, fdOpenPicture) {}
    const char* ClassName() const override { return "TOpenPictureDialog"; }
};

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner, fdSave) {}
    const char* ClassName() const override { return "TSaveDialog"; }

protected:
    TSaveDialog(TComponent* AOwner, TFileDialogKind kind) : TOpenDialog(AOwner, kind) {}
};

class TSavePictureDialog : public TSaveDialog {
public:
    explicit TSavePictureDialog(TComponent* AOwner) : TSaveDialog(AOwner, fdSavePicture) {}
    const char* ClassName() const override { return "TSavePictureDialog"; }
};

class TColorDialog : public TComponent {
public:
    explicit TColorDialog(TComponent* AOwner) : TComponent(AOwner) {}
    const char* ClassName() const override { return "TColorDialog"; }
    TColor Color() const { return color_; }
    void SetColor(TColor Value) { color_ = Value; }
    // Shows the dialog modally; true when a colour was chosen.
    bool Execute();

private:
    TColor color_ = clBlack;
};

// The name the save dialog gives back: DefaultExt added when the name has no extension.
std::string WithDefaultExt(const std::string& fileName, const std::string& defaultExt);

}  // namespace glim
