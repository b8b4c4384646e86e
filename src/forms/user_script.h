// Answers the program's dialogs and records its error boxes and cursor changes in place of a
// person, so that the whole program runs headless under test.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "forms/dialogs.h"
#include "graphics/color.h"

namespace glim {

struct TShownDialog {
    std::string Kind;    // "open", "open picture", "save", "save picture", "color", "folder"
    std::string Title;   // the folder browser's prompt
    std::string Filter;  // the file dialogs' filter
    int FilterIndex = 0;
};

class TUserScript {
public:
    // Each Execute of an open or save dialog takes the next answer: a path chosen, or none for
    // cancel. With no answers left the dialog is cancelled.
    std::deque<std::optional<std::string>> FileAnswers;
    std::deque<std::optional<TColor>> ColorAnswers;
    std::deque<std::optional<std::string>> FolderAnswers;

    std::vector<TShownDialog> Dialogs;
    std::vector<std::string> Errors;       // the messages of the error box
    std::vector<std::string> ErrorTitles;  // its title each time
    std::vector<int> Cursors;              // every cursor set, in order
};

// Installs a script (none: the real dialogs again).
void SetUserScript(TUserScript* script);
TUserScript* UserScript();

// Installs a script for the life of the scope.
class TScriptedUser {
public:
    TScriptedUser() : previous_(UserScript()) { SetUserScript(&script_); }
    ~TScriptedUser() { SetUserScript(previous_); }
    TScriptedUser(const TScriptedUser&) = delete;
    TScriptedUser& operator=(const TScriptedUser&) = delete;
    TUserScript* operator->() { return &script_; }
    TUserScript& operator*() { return script_; }

private:
    TUserScript script_;
    TUserScript* previous_;
};

}  // namespace glim
