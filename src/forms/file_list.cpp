/*
 * Keeps the sorted names of the files in one folder that match a mask. Read does all the work and
 * replaces the list only once the whole folder has been gone through. Changing the mask merely
 * marks the list stale, and the next Items() reads it again; SetDirectory and Update read at once.
 * ApplyFilePath reduces a path to its folder and goes through SetDirectory, so stored folders have
 * the normalised form in which they are compared.
 */
#include "forms/file_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>

#include "base/sysutils.h"
#include "forms/qt_bridge.h"

namespace glim {

namespace {

// Folds A to Z only; other bytes are compared as they are.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// For "xaab" and "*ab" the star first covers nothing, then "x", then "xa", after which "ab" fits
// the rest.
bool Match(const char* name, const char* pattern) {
    // Iterative wildcard match with back-tracking to the last star.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && FoldAscii(*pattern) == FoldAscii(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // On a mismatch the last star takes one more character and the pattern after it is
            // tried again from there.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // The name is used up, so only stars may be left of the pattern. "readme" therefore fails
    // "*.*", which needs a dot.
    return *pattern == 0;
}

std::vector<std::string> SplitMask(const std::string& mask) {
    std::vector<std::string> patterns;
    size_t start = 0;
    // The bound includes size() so that the last piece is handled like the others. Empty pieces
    // are dropped: "*.png;;*.bmp" gives two patterns, and an empty mask gives none and so matches
    // no file.
    while (start <= mask.size()) {
        size_t end = mask.find(';', start);
        if (end == std::string::npos) end = mask.size();
        std::string p = mask.substr(start, end - start);
        if (!p.empty()) patterns.push_back(p);
        start = end + 1;
    }
    return patterns;
}

// The error_code form does not throw, for example when the working directory has been removed; the
// root is used then.
std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::string("/") : cwd.string();
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& pattern) { return Match(name.c_str(), pattern.c_str()); }

std::string ExpandFolderName(const std::string& path) {
    std::filesystem::path p(path.empty() ? std::string(".") : path);
    if (p.is_relative()) p = std::filesystem::path(CurrentFolder()) / p;
    // Works on the text alone, without resolving links or checking that the folder exists:
    // "/a/b/../c/" becomes "/a/c/", and the loop below then drops the last separator.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == PathDelim) s.pop_back();
    return s;
}

TFileListBox::TFileListBox(TComponent* AOwner) : TComponent(AOwner), directory_(CurrentFolder()) {}

void TFileListBox::SetMask(const std::string& Value) {
    mask_ = Value;
    stale_ = true;
}

const TStringList& TFileListBox::Items() {
    if (stale_) {
        // Cleared before reading, so a folder that cannot be opened gives an empty list and is not
        // tried again on every call.
        stale_ = false;
        try {
            Read(directory_);
        } catch (const EInOutError&) {
            items_.Clear();
        }
    }
    return items_;
}

// Unlike Items(), this lets EInOutError reach the caller.
void TFileListBox::Update() {
    stale_ = false;
    Read(directory_);
}

void TFileListBox::SetDirectory(const std::string& Value) {
    const std::string folder = ExpandFolderName(Value);
    // Read comes before the assignments: if it throws, the folder and the names still belong
    // together.
    Read(folder);
    directory_ = folder;
    stale_ = false;
}

void TFileListBox::ApplyFilePath(const std::string& EditText) {
    if (EditText.empty()) return;
    std::string folder = DirectoryExists(EditText) ? EditText : ExtractFilePath(EditText);
    if (folder.empty()) return;
    folder = ExpandFolderName(folder);
    // Compared after expansion, so "/a/b/" counts as the folder "/a/b".
    if (folder == directory_) return;
    SetDirectory(folder);
}

void TFileListBox::Read(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) {
        // Saved at once, as later calls may overwrite errno.
        const int error = errno;
        throw EInOutError(Format("Cannot open folder \"%s\". %s", folder.c_str(), SysErrorMessage(error).c_str()));
    }
    const std::vector<std::string> patterns = SplitMask(mask_);
    // The set holds the names in byte order, which the stable sort below keeps for names the
    // collator finds equal.
    std::set<std::string> names;
    while (dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;  // hidden files, "." and ".."
        if (!std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return MatchesMask(name, p); }))
            continue;
        struct stat info {};
        // Flag 0 follows symbolic links: a link to a regular file is listed, a broken one is
        // skipped.
        if (fstatat(dirfd(dir.get()), name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
        names.insert(name);
    }
    // Alphabetical without regard to case, as Russian collation orders letters (ё beside е,
    // й a letter of its own) and with Latin before Cyrillic, as the C library's Russian collation
    // has it. That is Unicode's common order; the collator's Russian tailoring would put Cyrillic
    // first, and its data comes with the toolkit, so no system locale need be installed. Names
    // that differ only in case keep their byte order.
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each sort key is computed once per name, not at every comparison. The pointers lead into the
    // set, which must stay unchanged until the names are copied.
    std::vector<std::pair<QCollatorSortKey, const std::string*>> sorted;
    sorted.reserve(names.size());
    for (const std::string& name : names) sorted.emplace_back(collator.sortKey(ToQString(name)), &name);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    items_.Clear();
    for (const auto& entry : sorted) items_.Add(*entry.second);
}

}  // namespace glim
