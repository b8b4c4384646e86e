#include "forms/shell.h"

#include <QFileDialog>
#include <QStandardPaths>

#include "forms/forms.h"
#include "forms/qt_bridge.h"
#include "forms/user_script.h"

namespace glim {

PItemIDList SHBrowseForFolder(const TBrowseInfo& info) {
    if (TUserScript* script = UserScript()) {
        script->Dialogs.push_back(TShownDialog{"folder", info.lpszTitle, "", 0});
        if (script->FolderAnswers.empty()) return nullptr;
        std::optional<std::string> answer = script->FolderAnswers.front();
        script->FolderAnswers.pop_front();
        return answer ? new TItemIDList{*answer} : nullptr;
    }
    Application->Initialize();
    auto* owner = reinterpret_cast<QWidget*>(info.hwndOwner);
    const QString start = info.pidlRoot ? ToQString(info.pidlRoot->Path)
                                        : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
    const QString chosen = QFileDialog::getExistingDirectory(owner, ToQString(info.lpszTitle), start, options);
    if (chosen.isEmpty()) return nullptr;
    return new TItemIDList{FromQString(chosen)};
}

bool SHGetPathFromIDList(PItemIDList pidl, std::string& path) {
    path.clear();
    if (!pidl || pidl->Path.empty()) return false;
    path = pidl->Path;
    return true;
}

void CoTaskMemFree(PItemIDList pidl) { delete pidl; }

}  // namespace glim
