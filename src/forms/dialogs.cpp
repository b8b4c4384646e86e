/*
 * Runs the modal dialogs for picking a file or a colour. Each Execute has two routes: while a user
 * script is present, the request is recorded there and the next queued answer is taken; otherwise
 * a Qt dialog is filled from the stored properties and shown. On the file route the filter string
 * is split into entries, each entry becomes one Qt name filter, and the filter selected at the end
 * is turned back into an index. The stored name, filter index and colour change only when the user
 * accepts, so a cancelled dialog leaves them as they were.
 */
#include "forms/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "base/sysutils.h"
#include "forms/forms.h"
#include "forms/image.h"
#include "forms/qt_bridge.h"
#include "forms/user_script.h"
#include "graphics/bitmap.h"
#include "graphics/picture.h"

namespace glim {

// Each pass takes one label and the patterns after it: "A|*.a;*.b|B" gives {"A", "*.a;*.b"} and
// then {"B", ""}, as a last label without a bar still counts. A bar at the very end adds no entry,
// and an empty filter gives an empty vector.
std::vector<TFilterEntry> ParseFilter(const std::string& filter) {
    std::vector<TFilterEntry> entries;
    size_t pos = 0;
    while (pos < filter.size()) {
        size_t bar = filter.find('|', pos);
        TFilterEntry entry;
        entry.Label = filter.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        if (bar == std::string::npos) {
            entries.push_back(entry);
            break;
        }
        size_t next = filter.find('|', bar + 1);
        entry.Patterns = filter.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        entries.push_back(entry);
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return entries;
}

// For example, label "Images" with "*.png;*.bmp" becomes "Images (*.png *.bmp)".
std::string DialogFilterText(const TFilterEntry& entry) {
    std::string patterns = entry.Patterns.empty() ? std::string("*") : entry.Patterns;
    for (char& c : patterns)
        if (c == ';') c = ' ';
    return entry.Label + " (" + patterns + ")";
}

// The extension is given without its dot: "photo" with "png" becomes "photo.png". An empty name
// stays empty instead of turning into ".png".
std::string WithDefaultExt(const std::string& fileName, const std::string& defaultExt) {
    if (defaultExt.empty() || fileName.empty() || !ExtractFileExt(fileName).empty()) return fileName;
    return fileName + "." + defaultExt;
}

namespace {

// These words identify the dialog in the script's record.
const char* KindName(TFileDialogKind kind) {
    switch (kind) {
        case fdOpen: return "open";
        case fdOpenPicture: return "open picture";
        case fdSave: return "save";
        case fdSavePicture: return "save picture";
    }
    return "";
}

// Null when none of the program's windows is active; the dialog then has no parent.
QWidget* DialogOwner() { return QApplication::activeWindow(); }

// A preview beside the file list: the selected file loaded into a picture of its own and drawn
// through our canvas; a file that does not load leaves it empty.
void AddPreview(QFileDialog& dialog) {
    // Only Qt's own widget dialog has this grid, so Execute turns the native dialog off first.
    // Without a grid the dialog simply gets no preview.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) return;
    // The dialog owns the panel and the panel owns both labels, so nothing here is deleted by
    // hand.
    auto* panel = new QWidget(&dialog);
    auto* column = new QVBoxLayout(panel);
    auto* size = new QLabel(panel);
    auto* image = new QLabel(panel);
    constexpr int kSide = 160;
    image->setFixedSize(kSide, kSide);
    image->setAlignment(Qt::AlignCenter);
    image->setFrameShape(QFrame::StyledPanel);
    column->addWidget(size);
    column->addWidget(image);
    column->addStretch();
    // Columns count from 0, so columnCount() is the first free one, to the right of the list; the
    // panel spans all the rows.
    grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
    // With the panel as context the connection ends when the panel is destroyed, so the captured
    // labels are not used after that.
    QObject::connect(&dialog, &QFileDialog::currentChanged, panel, [size, image](const QString& path) {
        // Cleared first, so that each early return below leaves an empty preview and not the
        // previous file's.
        size->clear();
        image->clear();
        const std::string file = FromQString(path);
        if (!FileExists(file) || DirectoryExists(file)) return;
        // Loading runs inside a Qt signal, and an exception must not pass through Qt's event loop.
        try {
            TPicture picture;
            picture.LoadFromFile(file);
            TGraphic* graphic = picture.Graphic();
            if (!graphic || graphic->Empty()) return;
            const TRect r = ImageDestRect(picture.Width(), picture.Height(), kSide, kSide, false, true, true);
            if (r.Width() <= 0 || r.Height() <= 0) return;
            auto bitmap = RenderGraphic(graphic, r.Width(), r.Height(), clWhite);
            image->setPixmap(QPixmap::fromImage(CopyBitmapToImage(*bitmap)));
            // This is the picture's own size, not that of the reduced preview.
            size->setText(ToQString(Format("(%dx%d)", picture.Width(), picture.Height())));
        } catch (...) {
            size->clear();
            image->clear();
        }
    });
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* AOwner) : TOpenDialog(AOwner, fdOpen) {}
TOpenDialog::TOpenDialog(TComponent* AOwner, TFileDialogKind kind) : TComponent(AOwner), kind_(kind) {}

bool TOpenDialog::Execute() {
    const bool save = kind_ == fdSave || kind_ == fdSavePicture;
    if (TUserScript* script = UserScript()) {
        // Recorded before the answers are looked at, so a dialog that ends as cancelled is in the
        // record too.
        script->Dialogs.push_back(TShownDialog{KindName(kind_), title_, filter_, filterIndex_});
        if (script->FileAnswers.empty()) return false;
        // Copied out, since pop_front destroys the element. An empty optional stands for a
        // cancelled dialog and is used up like any other answer.
        std::optional<std::string> answer = script->FileAnswers.front();
        script->FileAnswers.pop_front();
        if (!answer) return false;
        fileName_ = save ? WithDefaultExt(*answer, defaultExt_) : *answer;
        return true;
    }
    // Widgets need a QApplication; this creates it if there is none yet.
    Application->Initialize();
    QFileDialog dialog(DialogOwner());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A typed name of a missing file is accepted unless the options say otherwise.
    dialog.setFileMode((options_ & ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!(options_ & ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The list of file types shows each label as it is; the patterns Qt filters by stay hidden.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (!title_.empty()) dialog.setWindowTitle(ToQString(title_));
    const std::vector<TFilterEntry> entries = ParseFilter(filter_);
    QStringList filters;
    for (const TFilterEntry& entry : entries) filters << ToQString(DialogFilterText(entry));
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The index is one-based: with three filters, 3 selects filters[2], while 0 or 4 falls
        // back to the first.
        const int index = filterIndex_ >= 1 && filterIndex_ <= filters.size() ? filterIndex_ - 1 : 0;
        dialog.selectNameFilter(filters[index]);
    }
    dialog.setDirectory(initialDir_.empty() ? QDir::currentPath() : ToQString(initialDir_));
    if (!fileName_.empty()) dialog.selectFile(ToQString(fileName_));
    if (kind_ == fdOpenPicture) AddPreview(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    const std::string name = FromQString(chosen.front());
    fileName_ = save ? WithDefaultExt(name, defaultExt_) : name;
    // There is one filter text per entry and in the same order, so the position maps straight back
    // to FilterIndex. It is -1 when no filters were set, and the index is then kept.
    const int selected = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    if (selected >= 0) filterIndex_ = selected + 1;
    return true;
}

bool TColorDialog::Execute() {
    if (TUserScript* script = UserScript()) {
        script->Dialogs.push_back(TShownDialog{"color", "", "", 0});
        if (script->ColorAnswers.empty()) return false;
        std::optional<TColor> answer = script->ColorAnswers.front();
        script->ColorAnswers.pop_front();
        if (!answer) return false;
        color_ = *answer;
        return true;
    }
    Application->Initialize();
    const QColor chosen = QColorDialog::getColor(ToQColor(color_), DialogOwner());
    // getColor returns an invalid colour when the user cancels.
    if (!chosen.isValid()) return false;
    color_ = RGB(static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                 static_cast<uint8_t>(chosen.blue()));
    return true;
}

}  // namespace glim
