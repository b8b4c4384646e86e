// The folder list: the files of one folder that match a mask, sorted by name.
#pragma once

#include <string>

#include "base/classes.h"
#include "base/exceptions.h"
#include "forms/controls.h"

namespace glim {

GLIM_EXCEPTION_CLASS(EInOutError, Exception)

// A list box that is never shown: it only keeps its folder and names.
class TFileListBox : public TComponent {
public:
    // Starts on the process's working directory with the mask "*.*".
    explicit TFileListBox(TComponent* AOwner);
    const char* ClassName() const override { return "TFileListBox"; }

    bool Visible() const { return visible_; }
    void SetVisible(bool Value) { visible_ = Value; }

    // Patterns separated by ";" ("*" any run, "?" one character), matched without regard to case.
    const std::string& Mask() const { return mask_; }
    void SetMask(const std::string& Value);

    // The folder as an absolute path, without a trailing separator except for the root.
    const std::string& Directory() const { return directory_; }
    // Enters the folder (relative to the working directory) and reads the list again. A folder
    // that cannot be entered raises EInOutError and leaves the list as it was.
    void SetDirectory(const std::string& Value);

    // The bare names of the regular, non-hidden files of the folder that match the mask,
    // sorted alphabetically without regard to case (ё beside е). Items().Strings(i) out of range raises
    // EListError "List index out of bounds (i)".
    const TStringList& Items();

    // An empty path changes nothing. Otherwise the folder the path names (the path itself when
    // it is a folder, else its folder part; an empty folder part changes nothing) is entered,
    // unless it is the folder already shown (compared exactly), which changes nothing.
    void ApplyFilePath(const std::string& EditText);

    // Reads the folder again.
    void Update();

private:
    void Read(const std::string& folder);
    std::string mask_ = "*.*";
    std::string directory_;
    TStringList items_;
    bool stale_ = true;
    bool visible_ = true;
};

// Whether name matches one pattern ("*", "?"), without regard to case.
bool MatchesMask(const std::string& name, const std::string& pattern);
// The absolute, normalised form of a folder path (relative to the working directory).
std::string ExpandFolderName(const std::string& path);

}  // namespace glim
