/*
 * Opens the folder browser, sets the desktop wallpaper and hands addresses to the desktop's URL
 * handler behind Win32-shaped calls. Each of the three looks first for a replacement (the
 * installed user script, the program runner or the URL opener) and shows or runs the real thing
 * only when there is none. A wallpaper request goes from a cleaned absolute path through the
 * detected desktop to one or more command-line tools, and exit code 0 is what counts as success. A
 * chosen folder travels as a heap item that the caller reads with SHGetPathFromIDList and releases
 * with CoTaskMemFree.
 */
#include "forms/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>

#include "forms/forms.h"
#include "forms/qt_bridge.h"
#include "forms/user_script.h"

namespace glim {

std::string DesktopFolder() {
    // The toolkit reads the user's folder names ($XDG_CONFIG_HOME/user-dirs.dirs), and names
    // ~/Desktop when they name none.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return FromQString(desktop);
    return FromQString(QDir::homePath());
}

// With a script installed the call is recorded and one answer is taken from the front of its
// queue. No answers left and an answer of none both give null, the same as a cancelled dialog.
PItemIDList SHBrowseForFolder(const TBrowseInfo& info) {
    if (TUserScript* script = UserScript()) {
        script->Dialogs.push_back(TShownDialog{"folder", info.lpszTitle, "", 0});
        if (script->FolderAnswers.empty()) return nullptr;
        std::optional<std::string> answer = script->FolderAnswers.front();
        script->FolderAnswers.pop_front();
        return answer ? new TItemIDList{*answer} : nullptr;
    }
    // Qt needs its application object before a dialog is made; the scripted branch has returned by
    // now, so it runs without one.
    Application->Initialize();
    auto* owner = reinterpret_cast<QWidget*>(info.hwndOwner);
    const QString start = ToQString(info.pidlRoot ? info.pidlRoot->Path : DesktopFolder());
    QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
    const QString chosen = QFileDialog::getExistingDirectory(owner, ToQString(info.lpszTitle), start, options);
    // Qt gives an empty string when the dialog is cancelled.
    if (chosen.isEmpty()) return nullptr;
    return new TItemIDList{FromQString(chosen)};
}

bool SHGetPathFromIDList(PItemIDList pidl, std::string& path) {
    // Cleared first, so a failure never leaves an old path with the caller.
    path.clear();
    if (!pidl || pidl->Path.empty()) return false;
    path = pidl->Path;
    return true;
}

void CoTaskMemFree(PItemIDList pidl) { delete pidl; }

// ---- the desktop wallpaper and the URL handler -------------------------------------------------

namespace {

TProgramRunner& ProgramRunner() {
    static TProgramRunner runner;
    return runner;
}

TUrlOpener& UrlOpener() {
    static TUrlOpener opener;
    return opener;
}

// A desktop tool that does not answer within this time counts as failed.
constexpr int kToolTimeoutMs = 15000;

// Gives the exit code, or -1 when argv is empty or the tool does not start, runs out of time or
// crashes. The call blocks: start and finish each have their own limit, so a slow tool can hold
// the caller for about 30 seconds. Arguments go to the process as a list with no shell between, so
// spaces in a path need no quoting.
int RunProgram(const std::vector<std::string>& argv, std::string& output) {
    output.clear();
    if (argv.empty()) return -1;
    if (ProgramRunner()) return ProgramRunner()(argv, output);
    QStringList arguments;
    for (size_t i = 1; i < argv.size(); ++i) arguments << ToQString(argv[i]);
    QProcess process;
    // Error messages stay out of the output, which SetXfceWallpaper reads as a list of properties.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that reads its input meets the end at once instead of waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(ToQString(argv[0]), arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(kToolTimeoutMs)) return -1;
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        // Gives the killed process a moment to end before its QProcess is destroyed.
        process.waitForFinished(1000);
        return -1;
    }
    output = process.readAllStandardOutput().toStdString();
    // After a crash the exit code means nothing, so it is not passed on.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool Run(const std::vector<std::string>& argv) {
    std::string ignored;
    return RunProgram(argv, ignored) == 0;
}

enum class TDesktop { Unknown, Gnome, Plasma, Xfce, Cinnamon, Mate, Lxqt };

// The variable can hold several names parted by colons, and the first known one wins:
// "ubuntu:GNOME" passes over the first name and gives Gnome. DESKTOP_SESSION is asked only when
// the first variable is unset or empty.
TDesktop CurrentDesktop() {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    if (!value || !*value) value = std::getenv("DESKTOP_SESSION");
    if (!value) return TDesktop::Unknown;
    const QStringList names = QString::fromUtf8(value).split(':', Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (name.compare("GNOME", Qt::CaseInsensitive) == 0 || name.compare("Unity", Qt::CaseInsensitive) == 0)
            return TDesktop::Gnome;
        if (name.compare("KDE", Qt::CaseInsensitive) == 0 || name.compare("plasma", Qt::CaseInsensitive) == 0)
            return TDesktop::Plasma;
        if (name.compare("XFCE", Qt::CaseInsensitive) == 0) return TDesktop::Xfce;
        if (name.compare("X-Cinnamon", Qt::CaseInsensitive) == 0 || name.compare("Cinnamon", Qt::CaseInsensitive) == 0)
            return TDesktop::Cinnamon;
        if (name.compare("MATE", Qt::CaseInsensitive) == 0) return TDesktop::Mate;
        if (name.compare("LXQt", Qt::CaseInsensitive) == 0) return TDesktop::Lxqt;
    }
    return TDesktop::Unknown;
}

// A text value in the form the settings tool reads: 'text' with quotes and backslashes escaped.
std::string QuotedSetting(const std::string& text) {
    // A bare quote in a file name would end the value early, so it's.png becomes 'it\'s.png'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// The file's address in the form the settings tool reads.
std::string QuotedFileUri(const std::string& path) {
    return QuotedSetting(QUrl::fromLocalFile(ToQString(path)).toString(QUrl::FullyEncoded).toStdString());
}

bool SetGnomeWallpaper(const std::string& path) {
    const std::string uri = QuotedFileUri(path);
    // Both results are taken before they are joined: a direct || would skip the dark setting once
    // the light one had succeeded.
    const bool light = Run({"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri});
    // The dark style has a setting of its own (older desktops lack it).
    const bool dark = Run({"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri});
    return light || dark;
}

// Makes one set call for each listed property that starts with /backdrop/ and ends with
// /last-image, and one success is enough. A listing without such a property gives false.
bool SetXfceWallpaper(const std::string& path) {
    std::string listing;
    if (RunProgram({"xfconf-query", "-c", "xfce4-desktop", "-l"}, listing) != 0) return false;
    bool any = false;
    for (const QString& line : QString::fromUtf8(listing.c_str()).split('\n', Qt::SkipEmptyParts)) {
        const QString property = line.trimmed();
        if (!property.startsWith("/backdrop/") || !property.endsWith("/last-image")) continue;
        if (Run({"xfconf-query", "-c", "xfce4-desktop", "-p", FromQString(property), "-s", path})) any = true;
    }
    return any;
}

}  // namespace

void SetProgramRunner(TProgramRunner runner) { ProgramRunner() = std::move(runner); }
void SetUrlOpener(TUrlOpener opener) { UrlOpener() = std::move(opener); }

bool SystemParametersInfo(uint32_t uiAction, uint32_t, const std::string& pvParam, uint32_t) {
    if (uiAction != SPI_SETDESKWALLPAPER || pvParam.empty()) return false;
    // The tools want a plain absolute path ("//name" would read as a network host in a URL).
    const std::string path = FromQString(QDir::cleanPath(QFileInfo(ToQString(pvParam)).absoluteFilePath()));
    switch (CurrentDesktop()) {
        case TDesktop::Gnome: return SetGnomeWallpaper(path);
        // Only the gsettings calls need a quoted value; the other tools take the path as a bare
        // argument.
        case TDesktop::Plasma: return Run({"plasma-apply-wallpaperimage", path});
        case TDesktop::Xfce: return SetXfceWallpaper(path);
        case TDesktop::Cinnamon:
            return Run({"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", QuotedFileUri(path)});
        case TDesktop::Mate:
            return Run({"gsettings", "set", "org.mate.background", "picture-filename", QuotedSetting(path)});
        case TDesktop::Lxqt: return Run({"pcmanfm-qt", "--set-wallpaper", path});
        case TDesktop::Unknown: break;
    }
    return false;
}

intptr_t ShellExecute(HWND, const std::string& lpOperation, const std::string& lpFile, const std::string&,
                      const std::string&, int) {
    constexpr intptr_t kNotFound = 2;
    constexpr intptr_t kDone = 42;
    if (lpOperation != "open" || lpFile.empty()) return kNotFound;
    // Strict parsing turns a malformed address down instead of repairing it.
    const QUrl url(ToQString(lpFile), QUrl::StrictMode);
    if (!url.isValid()) return kNotFound;
    // Asked before Application->Initialize, so a replacement needs no running toolkit. It receives
    // the fully encoded address.
    if (UrlOpener()) return UrlOpener()(FromQString(url.toString(QUrl::FullyEncoded))) ? kDone : kNotFound;
    Application->Initialize();
    return QDesktopServices::openUrl(url) ? kDone : kNotFound;
}

}  // namespace glim
