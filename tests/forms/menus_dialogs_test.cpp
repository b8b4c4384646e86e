/*
 * Drives popup menus and the file, colour and folder dialogs as a user would. While a
 * TScriptedUser is alive, dialogs take their answers from its queues, and it records the dialogs
 * asked for and the errors raised. The last two tests do without it and open real Qt dialogs:
 * Execute blocks, so a timer callback queued beforehand works inside the dialog's own loop, reads
 * its widgets and closes it. The filter text is also tested alone, from label and pattern pairs to
 * the form Qt reads.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <QMenu>
#include <vector>

#include "base/exceptions.h"
#include "forms/dialogs.h"
#include "forms/forms.h"
#include "forms/menus.h"
#include "forms/shell.h"
#include "forms/user_script.h"
#include "graphics/bitmap.h"
#include "graphics/formats.h"
#include "temp_folder.h"

namespace {
QString ToQStringForTest(const std::string& s) { return QString::fromStdString(s); }

// What the file dialog's list of file types shows.
QStringList FileTypeLabels(QFileDialog* dialog) {
    QStringList labels;
    // The combo box is found by the object name Qt gives it in its own widget dialog; without such
    // a child the list stays empty.
    if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
        for (int i = 0; i < types->count(); ++i) labels << types->itemText(i);
    return labels;
}

// The patterns the file dialog lists files by.
QStringList ListedPatterns(QFileDialog* dialog) {
    auto* model = dialog->findChild<QFileSystemModel*>();
    // The marker keeps a missing model apart from a model without filters.
    return model ? model->nameFilters() : QStringList{"(no model)"};
}
}  // namespace

namespace glim {
namespace {

TEST(PopupMenu, ShowsCaptionsSeparatorsSubmenusAndGlyphs) {
    // The owner is declared first so that it outlives the menu and the image list, which are
    // destroyed before it at the end of the scope; the items made with new are left to it.
    TComponent owner(nullptr);
    TPopupMenu menu(&owner);
    TImageList images(&owner);
    TBitmap glyph;
    glyph.SetPixelFormat(pf24bit);
    glyph.SetSize(16, 16);
    images.AddMasked(&glyph, clFuchsia);
    menu.SetImages(&images);

    auto item = [&](const char* caption) {
        auto* i = new TMenuItem(&owner);
        i->SetCaption(caption);
        return i;
    };
    TMenuItem* next = item("Следующая картинка");
    TMenuItem* line = item("-");
    TMenuItem* sub = item("Эффекты и фильтры");
    TMenuItem* inner = item("Иней");
    TMenuItem* failing = item("Плохо");
    next->SetImageIndex(0);
    menu.Items()->Add(next);
    menu.Items()->Add(line);
    menu.Items()->Add(sub);
    sub->Add(inner);
    sub->Add(failing);
    std::vector<std::string> clicks;
    next->OnClick = [&](TObject* s) { clicks.push_back(static_cast<TMenuItem*>(s)->Caption()); };
    inner->OnClick = [&](TObject* s) { clicks.push_back(static_cast<TMenuItem*>(s)->Caption()); };
    // The exception must not escape through Qt's trigger(); it ends up as text in the scripted
    // user's Errors, and the test runs on.
    failing->OnClick = [](TObject*) { throw EInvalidOperation("broken"); };

    TScriptedUser user;
    // Popup returns with the menu still open, so its actions can be inspected and triggered from
    // here.
    menu.Popup(10, 10);
    QMenu* shown = menu.Shown();
    ASSERT_NE(shown, nullptr);
    const QList<QAction*> actions = shown->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text().toStdString(), "Следующая картинка");
    EXPECT_FALSE(actions[0]->icon().isNull());
    EXPECT_TRUE(actions[1]->isSeparator());
    ASSERT_NE(actions[2]->menu(), nullptr);
    EXPECT_EQ(actions[2]->text().toStdString(), "Эффекты и фильтры");
    const QList<QAction*> inside = actions[2]->menu()->actions();
    ASSERT_EQ(inside.size(), 2);

    actions[0]->trigger();
    inside[0]->trigger();
    inside[1]->trigger();
    shown->hide();
    EXPECT_EQ(clicks, (std::vector<std::string>{"Следующая картинка", "Иней"}));
    EXPECT_EQ(user->Errors, std::vector<std::string>{"broken"});
}

TEST(ParseFilter, LabelsAndPatterns) {
    const auto entries = ParseFilter("All (*.a;*.b)|*.a;*.b|B (*.b)|*.b");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Label, "All (*.a;*.b)");
    EXPECT_EQ(entries[0].Patterns, "*.a;*.b");
    EXPECT_EQ(entries[1].Label, "B (*.b)");
    EXPECT_EQ(entries[1].Patterns, "*.b");

    // Without a bar the whole text is one label with empty patterns, while an empty text gives no
    // entry at all.
    const auto single = ParseFilter("Сохранить в формате BMP");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].Label, "Сохранить в формате BMP");
    EXPECT_EQ(single[0].Patterns, "");
    EXPECT_TRUE(ParseFilter("").empty());
}

TEST(FileDialogs, ScriptedAnswersAndTheDefaultExtension) {
    TScriptedUser user;
    // Open and save dialogs draw on this one queue in order, one answer per Execute; nullopt
    // stands for a cancel.
    user->FileAnswers = {std::string("/pics/a.jpg"), std::nullopt, std::string("/out/copy"),
                         std::string("/out/copy.png")};
    TComponent owner(nullptr);
    TOpenPictureDialog open(&owner);
    open.SetFilter("X|*.x");
    EXPECT_EQ(open.FileName(), "");
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), "/pics/a.jpg");
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName(), "/pics/a.jpg") << "a cancel keeps the name";

    TSavePictureDialog save(&owner);
    save.SetDefaultExt("bmp");
    EXPECT_TRUE(save.Execute());
    // The default extension is added to a name that has none; /out/copy.png below keeps its own.
    EXPECT_EQ(save.FileName(), "/out/copy.bmp");
    EXPECT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName(), "/out/copy.png");
    EXPECT_FALSE(save.Execute()) << "no answers left: cancelled";

    // Two open and three save calls were recorded, the cancelled one and the one without an answer
    // included, so index 2 is the first save.
    ASSERT_EQ(user->Dialogs.size(), 5u);
    EXPECT_EQ(user->Dialogs[0].Kind, "open picture");
    EXPECT_EQ(user->Dialogs[0].Filter, "X|*.x");
    EXPECT_EQ(user->Dialogs[2].Kind, "save picture");
}

TEST(ColorDialog, ScriptedChoiceAndCancel) {
    TScriptedUser user;
    user->ColorAnswers = {RGB(1, 2, 3), std::nullopt};
    TColorDialog dialog(nullptr);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Color(), RGB(1, 2, 3));
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Color(), RGB(1, 2, 3));
}

TEST(FolderBrowser, GivesThePathOfTheChosenFolderAndRecordsThePrompt) {
    TScriptedUser user;
    user->FolderAnswers = {std::string("/pics"), std::nullopt};
    TBrowseInfo info;
    info.lpszTitle = "Выберите папку с картинками:";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PItemIDList chosen = SHBrowseForFolder(info);
    ASSERT_NE(chosen, nullptr);
    std::string path;
    EXPECT_TRUE(SHGetPathFromIDList(chosen, path));
    EXPECT_EQ(path, "/pics");
    // The list is the caller's to free once its path has been read; a cancel gives null, with
    // nothing to free.
    CoTaskMemFree(chosen);
    EXPECT_EQ(SHBrowseForFolder(info), nullptr);
    ASSERT_EQ(user->Dialogs.size(), 2u);
    EXPECT_EQ(user->Dialogs[0].Kind, "folder");
    EXPECT_EQ(user->Dialogs[0].Title, "Выберите папку с картинками:");
}

}  // namespace
}  // namespace glim

namespace glim {
namespace {

TEST(DialogFilterText, PatternsInTheFormTheWindowSystemReads) {
    // The patterns are appended in parentheses with spaces for semicolons, even when the label
    // already shows them, because Qt reads the last pair. Empty patterns become (*), which matches
    // every file.
    EXPECT_EQ(DialogFilterText({"Все картинки (*.jpg;*.png)", "*.jpg;*.png"}),
              "Все картинки (*.jpg;*.png) (*.jpg *.png)");
    EXPECT_EQ(DialogFilterText({"JPEG файл (*.jpg)", "*.jpg"}), "JPEG файл (*.jpg) (*.jpg)");
    EXPECT_EQ(DialogFilterText({"Pictures", "*.a;*.b"}), "Pictures (*.a *.b)");
    EXPECT_EQ(DialogFilterText({"Сохранить в формате BMP", ""}), "Сохранить в формате BMP (*)");
}

// The real dialog, driven from inside its own loop: the preview shows the selected file through
// our picture container, and the chosen path comes back.
TEST(OpenPictureDialog, RealDialogPreviewsTheSelectionAndGivesItsPath) {
    RegisterPlatformFormats();
    testing::TempFolder dir;
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(30, 20);
    b.SaveToFile(dir / "p.bmp");
    dir.Touch("broken.bmp", "no bitmap");

    TOpenPictureDialog dialog(nullptr);
    dialog.SetFilter("Все картинки (*.bmp;*.png)|*.bmp;*.png|PNG файл (*.png)|*.png");
    dialog.SetInitialDir(dir.Path());
    QStringList filters, typeLabels, patterns;
    QString previewOfGood, previewOfBroken;
    int polls = 0;
    bool brokenSeen = false;
    // A std::function can name itself and so queue its next run. It captures the locals by
    // reference, which holds because Execute returns before they go out of scope.
    std::function<void()> poll = [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto previewText = [&]() -> QString {
            // The preview's size text, such as (30x20), is recognised by its opening parenthesis.
            // Callers must have checked fd first.
            for (QLabel* label : fd->findChildren<QLabel*>())
                if (label->text().startsWith("(")) return label->text();
            return QString();
        };
        if (fd && filters.isEmpty()) {
            filters = fd->nameFilters();
            typeLabels = FileTypeLabels(fd);
            patterns = ListedPatterns(fd);
            // Selecting sets the path to be returned, while currentChanged drives the preview, so
            // the two can point at different files.
            fd->selectFile(ToQStringForTest(dir / "p.bmp"));
            emit fd->currentChanged(ToQStringForTest(dir / "broken.bmp"));  // as a click makes it current
        }
        // The broken file gets time to produce a wrong preview before the check. With the dialog
        // there at the first poll, polls goes 1, 2, then 3, 4, then 5, 6, and reaches 7 on the
        // fourth poll.
        if (fd && !brokenSeen && ++polls > 5) {
            brokenSeen = true;
            previewOfBroken = previewText();
            emit fd->currentChanged(ToQStringForTest(dir / "p.bmp"));
        }
        if (fd && brokenSeen && !previewText().isEmpty() &&
            fd->selectedFiles().contains(ToQStringForTest(dir / "p.bmp"))) {
            previewOfGood = previewText();
            // accept is protected in QFileDialog but public in QDialog; being virtual, the call
            // still runs the file dialog's version.
            static_cast<QDialog*>(fd)->accept();
            return;
        }
        if (polls > 200) {
            // After too many polls the dialog is cancelled, so Execute returns false and the test
            // fails instead of waiting on.
            if (fd) fd->reject();
            return;
        }
        ++polls;
        QTimer::singleShot(10, poll);
    };
    QTimer::singleShot(0, poll);
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), dir / "p.bmp");
    // The list of file types shows the labels as they are written.
    EXPECT_EQ(typeLabels, (QStringList{"Все картинки (*.bmp;*.png)", "PNG файл (*.png)"}));
    EXPECT_EQ(patterns, (QStringList{"*.bmp", "*.png"}));
    EXPECT_EQ(previewOfBroken, "") << "a file that does not load leaves the preview empty";
    EXPECT_EQ(previewOfGood, "(30x20)");
}

// A filter of a label alone (the save dialog's) shows the label without an empty pattern list
// and lists every file.
TEST(SavePictureDialog, RealDialogShowsALabelWithoutPatternsAsItIs) {
    testing::TempFolder dir;
    TSavePictureDialog dialog(nullptr);
    dialog.SetFilter("Сохранить в формате BMP");
    dialog.SetInitialDir(dir.Path());
    QStringList typeLabels, patterns;
    int polls = 0;
    std::function<void()> poll = [&] {
        if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            typeLabels = FileTypeLabels(fd);
            patterns = ListedPatterns(fd);
            fd->reject();
            return;
        }
        if (++polls < 200) QTimer::singleShot(10, poll);
    };
    QTimer::singleShot(0, poll);
    EXPECT_FALSE(dialog.Execute());
    // The list shows the bare label although DialogFilterText adds (*) to it; the star turns up in
    // the patterns instead.
    EXPECT_EQ(typeLabels, QStringList{"Сохранить в формате BMP"});
    EXPECT_EQ(patterns, QStringList{"*"});
}

}  // namespace
}  // namespace glim
