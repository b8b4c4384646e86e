/*
 * Drives the main window through start-up, stored settings, stepping and folder choice, and
 * compares what the user would see: caption, hint, picture, cursors and error messages. The
 * fixture's folder lists a.bmp, B.bmp and c.bmp in that order, so they have the indexes 0, 1 and
 * 2. Start creates the window and loads the picture, but the index and the caption are settled
 * only by Activate, which has to follow. The scripted user collects errors, dialogs and cursors,
 * so tests clear them before the action they measure. A test that opens another window destroys
 * the first one before that.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../graphics/metafile_writer.h"
#include "base/streams.h"
#include "forms/shell.h"
#include "graphics/canvas.h"
#include "graphics/metafile.h"
#include "main_form_fixture.h"

namespace glim::testing {
namespace {

// Descriptions and masks alternate, separated by '|', and masks within one entry are separated by
// ';'. The literals join into one string, so each later line has to begin with its own '|'.
constexpr const char* kFilter =
    "Все картинки (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.gif;*.png)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.gif;*.png"
    "|JPEG файл (*.jpg)|*.jpg|JPEG файл (*.jpeg)|*.jpeg|Bitmaps файл (*.bmp)|*.bmp|Icons (*.ico)|*.ico"
    "|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf|GIF файл (*.gif)|*.gif|PNG файл (*.png)|*.png";

// The index passed in counts from 0 and the caption from 1, so index 11 of 12 reads [12/12].
TEST(WindowTexts, ByteForByte) {
    EXPECT_EQ(CaptionWithoutPosition("фото.jpg"), "Glimmora - фото.jpg");
    EXPECT_EQ(CaptionWithPosition("a.bmp", 0, 3), "Glimmora - a.bmp   [1/3]");
    EXPECT_EQ(CaptionWithPosition("z.png", 11, 12), "Glimmora - z.png   [12/12]");
    EXPECT_EQ(PictureHint("a.bmp", 40, 30), "a.bmp\rРазмеры: 40x30");
    // The same hint spelled as UTF-8 bytes with a carriage return after the name. This keeps the
    // expected text fixed even if the encoding of this source were changed.
    EXPECT_EQ(PictureHint("a.bmp", 40, 30), "a.bmp\x0d\xd0\xa0\xd0\xb0\xd0\xb7\xd0\xbc\xd0\xb5\xd1\x80\xd1\x8b: 40x30");
    EXPECT_EQ(PictureFilter(), kFilter);
}

using MainForm = MainFormTest;

// The window is created but not activated, so the caption is still the bare program title.
TEST_F(MainForm, ComponentsAsLaidOut) {
    TFrmMainForm* f = Start({pics / "a.bmp"});
    EXPECT_EQ(f->Caption(), "Glimmora");
    EXPECT_TRUE(f->ShowHint());
    EXPECT_EQ(f->Position(), poScreenCenter);
    EXPECT_EQ(f->Panel1->Align(), alClient);
    EXPECT_EQ(f->Panel1->Color(), clWhite);
    EXPECT_EQ(f->Panel1->BorderStyle(), bsSingle);
    EXPECT_EQ(f->Shape1->Parent(), f->Panel1);
    EXPECT_EQ(f->Shape1->BrushColor(), clWhite);
    EXPECT_EQ(f->Shape1->PenColor(), clWhite);
    EXPECT_EQ(f->Image1->Parent(), f->Panel1);
    EXPECT_TRUE(f->Image1->Center());
    EXPECT_TRUE(f->Image1->Proportional());
    EXPECT_FALSE(f->Image1->Stretch());
    EXPECT_EQ(f->Image1->PopupMenu(), f->PopupMenu1);
    EXPECT_FALSE(f->FileListBox1->Visible());
    // The list also takes *.dib, which the dialog filter does not offer.
    EXPECT_EQ(f->FileListBox1->Mask(), "*.dib;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.gif;*.png");
    EXPECT_EQ(f->OpenPictureDialog1->Filter(), kFilter);
    EXPECT_EQ(f->OpenPictureDialog1->FilterIndex(), 1);
    EXPECT_EQ(f->SavePictureDialog1->DefaultExt(), "bmp");
    EXPECT_EQ(f->SavePictureDialog1->Filter(), "Сохранить в формате BMP");
    EXPECT_EQ(f->ImageList1->Count(), 3);
}

// The popup menu as text: one line per item, submenu items indented, glyph index after a '#'.
void Describe(TMenuItem* items, const std::string& indent, std::vector<std::string>& out) {
    // Walks the menu depth first. An item without a submenu has a count of 0, which ends the
    // recursion.
    for (int i = 0; i < items->Count(); ++i) {
        TMenuItem* item = items->Items(i);
        // A negative image index means no glyph, so index 0 is still printed as " #0".
        out.push_back(indent + item->Caption() + (item->ImageIndex() >= 0 ? " #" + std::to_string(item->ImageIndex()) : ""));
        Describe(item, indent + "  ", out);
    }
}

TEST_F(MainForm, PopupMenuInOrderWithSeparatorsSubmenusAndGlyphs) {
    TFrmMainForm* f = Start({pics / "a.bmp"});
    std::vector<std::string> lines;
    Describe(f->PopupMenu1->Items(), "", lines);
    const std::vector<std::string> expected = {
        "Предыдущая картинка", "Следующая картинка", "Выбрать каталог... #1", "-", "Изменить размер",
        "Повернуть картинку", "Наклонить картинку", "Эффекты и фильтры", "  Иней", "  Блоки", "  Волны",
        "  Мозаика", "  Чёткость", "  Барельеф", "  -", "  Инвертировать", "  Цветовой канал",
        "Яркость/Контрастность", "  Темнее", "  Светлее", "  -", "  Контрастность -", "  Контрастность +", "-",
        "Сохранить как...", "На рабочий стол #0", "-", "Обновить программу #2",
    };
    EXPECT_EQ(lines, expected);
    // Ties fields of the form to places in the tree, which the captions alone do not prove.
    // Separators count as items: in the brightness submenu the separator is item 2 and the last
    // entry is item 4.
    EXPECT_EQ(f->N13->Items(0), f->N12);
    EXPECT_EQ(f->N18->Items(4), f->N17);
}

// ---- start-up -------------------------------------------------------------------------------

TEST_F(MainForm, CommandLineStartInAnotherFolder) {
    // Starts away from the pictures, so that the list's move to their folder at activation can be
    // seen.
    WorkingDirectory cwd(home.Path());
    TFrmMainForm* f = Start({pics / "B.bmp"});
    EXPECT_EQ(Shown()->Width(), 1200);
    EXPECT_EQ(Shown()->Height(), 300);
    EXPECT_TRUE(user->Cursors.empty()) << "no busy cursor on this branch";
    EXPECT_TRUE(user->Dialogs.empty());
    // Creation loads the picture but leaves the list on the working directory.
    EXPECT_EQ(f->FileListBox1->Directory(), std::filesystem::current_path().string());
    EXPECT_EQ(f->Caption(), "Glimmora");

    // Activation moves the list to the picture's folder, finds its entry and writes the caption,
    // without a position until the first step.
    f->Activate();
    EXPECT_EQ(f->FileListBox1->Directory(), pics.Path());
    // B.bmp comes between a.bmp and c.bmp because the list sorts without regard to letter case.
    EXPECT_EQ(CurIndex, 1);
    EXPECT_EQ(f->Caption(), "Glimmora - B.bmp");
    EXPECT_EQ(f->Image1->Hint(), "") << "the hint waits for the first step";
    EXPECT_TRUE(user->Errors.empty());
}

TEST_F(MainForm, MetafilesAreShownAtTheirSize) {
    test::EmfWriter emf(64, 48);
    // Colour values hold blue in the high byte and red in the low one, so 0xFF0000 is blue here
    // and 0x0000FF below is red.
    emf.CreateBrush(1, 0xFF0000);
    emf.SelectObject(1);
    emf.Rectangle(4, 8, 20, 24);
    test::WmfWriter wmf(32, 16, 96);
    wmf.CreateBrush(0x0000FF);
    // WMF objects are numbered from 0 in order of creation, while in an EMF index 0 is the
    // metafile itself and the first brush is 1.
    wmf.SelectObject(0);
    wmf.Rectangle(0, 0, 16, 16);
    const struct {
        const char* name;
        test::Bytes file;
        int width, height, x, y;
        TColor color;
    } files[] = {{"drawing.emf", emf.File(), 64, 48, 12, 16, clBlue}, {"drawing.wmf", wmf.File(), 32, 16, 8, 8, clRed}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        TMemoryStream s;
        s.Bytes() = file.file;
        s.SaveToFile(pics / file.name);
        Start({pics / file.name});
        ASSERT_NE(dynamic_cast<TMetafile*>(Shown()->Graphic()), nullptr);
        EXPECT_EQ(Shown()->Width(), file.width);
        EXPECT_EQ(Shown()->Height(), file.height);
        // A metafile holds drawing records, not pixels, so colours are read from the rendered
        // bitmap. The probe points lie inside the rectangles, such as (12, 16) within 4 to 20 by 8
        // to 24.
        TBitmap* shown = FrmMainForm->Image1->Rendered();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->Width(), file.width);
        EXPECT_EQ(shown->Canvas()->Pixels(file.x, file.y), file.color);
        EXPECT_TRUE(user->Errors.empty());
        Application->DestroyForms();
    }
}

TEST_F(MainForm, RelativeCommandLinePathAndBareName) {
    {
        // The working directory is the parent of the picture folder, so the argument has the form
        // "folder/c.bmp" and must be resolved against it.
        WorkingDirectory cwd(std::filesystem::path(pics.Path()).parent_path().string());
        TFrmMainForm* f = Start({std::filesystem::path(pics.Path()).filename().string() + "/c.bmp"});
        EXPECT_EQ(Shown()->Width(), 10);
        f->Activate();
        EXPECT_EQ(f->FileListBox1->Directory(), pics.Path());
        EXPECT_EQ(CurIndex, 2);
        Application->DestroyForms();
    }
    // The first half left the index at 2. Without the reset, the same expectation below would pass
    // even if activation found nothing.
    CurIndex = 0;
    WorkingDirectory cwd(pics.Path());
    TFrmMainForm* f = Start({"c.bmp"});
    f->Activate();
    EXPECT_EQ(f->FileListBox1->Directory(), pics.Path()) << "a bare name leaves the list on its folder";
    EXPECT_EQ(CurIndex, 2);
    EXPECT_EQ(f->Caption(), "Glimmora - c.bmp");
}

// Opening and looking up a name both respect letter case, although sorting does not. "C.BMP"
// therefore fails to load and matches no entry, and the index stays at 0, which puts a.bmp in the
// caption while no picture is shown.
TEST_F(MainForm, NameInAnotherLetterCaseFindsNoEntry) {
    const std::string typed = pics / "C.BMP";
    TFrmMainForm* f = Start({typed});
    ASSERT_EQ(user->Errors.size(), 1u);
    EXPECT_EQ(user->Errors[0].rfind("Cannot open file \"" + typed + "\". ", 0), 0u) << user->Errors[0];
    EXPECT_EQ(Shown()->Graphic(), nullptr);
    f->Activate();
    EXPECT_EQ(CurIndex, 0);
    EXPECT_EQ(f->Caption(), "Glimmora - a.bmp");
}

// Without an argument the open dialog supplies the picture. Unlike the command-line branch, this
// one shows the busy cursor, moves the list and sets the hint before activation.
TEST_F(MainForm, StartUpPictureChosenInTheDialog) {
    WorkingDirectory cwd(home.Path());
    user->FileAnswers = {pics / "c.bmp"};
    TFrmMainForm* f = Start({});
    ASSERT_EQ(user->Dialogs.size(), 1u);
    EXPECT_EQ(user->Dialogs[0].Kind, "open picture");
    EXPECT_EQ(user->Dialogs[0].Filter, kFilter);
    EXPECT_EQ(user->Dialogs[0].FilterIndex, 1);
    EXPECT_EQ(user->Cursors, (std::vector<int>{crHourGlass, crDefault}));
    EXPECT_EQ(Shown()->Width(), 10);
    EXPECT_EQ(f->FileListBox1->Directory(), pics.Path());
    EXPECT_EQ(f->Image1->Hint(), "c.bmp\rРазмеры: 10x20");
    EXPECT_FALSE(CloseOnActivate);

    f->Activate();
    EXPECT_EQ(CurIndex, 2);
    EXPECT_EQ(f->Caption(), "Glimmora - c.bmp");
}

TEST_F(MainForm, AChosenFileThatFailsToLoadIsReportedAndTheCursorReturns) {
    // Sorts between B.bmp and c.bmp. The entry exists even though its content cannot be loaded, so
    // activation still finds it and names it in the caption.
    pics.Touch("broken.bmp", "not a bitmap");
    user->FileAnswers = {pics / "broken.bmp"};
    TFrmMainForm* f = Start({});
    EXPECT_EQ(user->Errors, std::vector<std::string>{"Bitmap image is not valid"});
    EXPECT_EQ(user->Cursors, (std::vector<int>{crHourGlass, crDefault}));
    EXPECT_EQ(f->Image1->Hint(), "");
    EXPECT_EQ(f->Width(), 600) << "creation went on with the settings";
    f->Activate();
    EXPECT_EQ(f->Caption(), "Glimmora - broken.bmp");
}

// Cancelling only sets CloseOnActivate during creation. The window closes at activation, and
// closing is what stores the size.
TEST_F(MainForm, CancelledDialogClosesAtActivationAndStillStoresTheSize) {
    user->FileAnswers = {std::nullopt};
    TFrmMainForm* f = Start({});
    EXPECT_TRUE(CloseOnActivate);
    EXPECT_TRUE(user->Cursors.empty());
    f->Activate();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Stored("Width"), 600);
    EXPECT_EQ(Stored("Height"), 500);
    EXPECT_EQ(f->Caption(), "Glimmora");
}

TEST_F(MainForm, EmptyFolderAtActivationReportsTheListIndex) {
    TempFolder other;
    const std::string notes = other.Touch("notes.txt");
    TFrmMainForm* f = Start({notes});
    EXPECT_EQ(user->Errors, std::vector<std::string>{"Unknown picture file extension (.txt)"});
    f->Activate();
    // The list shows no entry for notes.txt, so asking for entry 0 fails. This second error leaves
    // the caption as it was.
    EXPECT_EQ(user->Errors.back(), "List index out of bounds (0)");
    EXPECT_EQ(f->Caption(), "Glimmora");
    // Nothing to step through.
    user->Cursors.clear();
    // With an empty list both steps return before the busy cursor is set and add no error to the
    // two already reported.
    f->N4Click(f);
    f->N3Click(f);
    EXPECT_TRUE(user->Cursors.empty());
    EXPECT_EQ(user->Errors.size(), 2u);
}

TEST_F(MainForm, ADibFileIsListedButHasNoGraphicClass) {
    WriteBmp(pics / "d.dib", 4, 4, clBlack);
    TFrmMainForm* f = Start({pics / "d.dib"});
    EXPECT_EQ(user->Errors, std::vector<std::string>{"Unknown picture file extension (.dib)"});
    f->Activate();
    // The mask admits .dib, so the file is entry 3 after the three bitmaps, and the caption names
    // it although loading failed.
    EXPECT_EQ(CurIndex, 3);
    EXPECT_EQ(f->Caption(), "Glimmora - d.dib");
}

// ---- settings -------------------------------------------------------------------------------

TEST_F(MainForm, FirstStartIs600By500AndTheSizeIsStoredAtClose) {
    TFrmMainForm* f = Start({pics / "a.bmp"});
    EXPECT_EQ(f->Width(), 600);
    EXPECT_EQ(f->Height(), 500);
    f->SetWidth(640);
    f->SetHeight(480);
    f->Close();
    EXPECT_EQ(Stored("Width"), 640);
    EXPECT_EQ(Stored("Height"), 480);
    // The size is read during creation, so a new window is needed to see the stored values.
    Application->DestroyForms();

    f = Start({pics / "a.bmp"});
    EXPECT_EQ(f->Width(), 640);
    EXPECT_EQ(f->Height(), 480);
}

// Settings stored as text are used if they parse as a number, with "$200" and "0x100" read as
// hexadecimal 512 and 256. Empty text, letters, or a space before or after the digits fall back to
// 600 by 500, each side on its own.
TEST_F(MainForm, StoredValuesAsText) {
    struct {
        const char* width;
        const char* height;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {"abc", "450", 600, 450},
        {"700", "", 700, 500},
        {"$200", "0x100", 512, 256},
        {" 300", "300 ", 600, 500},
    };
    for (const auto& c : cases) {
        TRegIniFile(OptionsKey).WriteString(OptionsSection, "Width", c.width);
        TRegIniFile(OptionsKey).WriteString(OptionsSection, "Height", c.height);
        TFrmMainForm* f = Start({pics / "a.bmp"});
        EXPECT_EQ(f->Width(), c.expectedWidth) << c.width;
        EXPECT_EQ(f->Height(), c.expectedHeight) << c.height;
        Application->DestroyForms();
    }
    EXPECT_TRUE(user->Errors.empty());
}

TEST_F(MainForm, AValueOfTheWrongTypeStopsCreationAtThatRead) {
    // The length is passed explicitly, so the value is exactly these two raw bytes.
    TRegIniFile(OptionsKey).WriteBinaryData(OptionsSection, "Width", std::string("\x01\x02", 2));
    TFrmMainForm* f = Start({pics / "a.bmp"});
    EXPECT_EQ(user->Errors, std::vector<std::string>{"Invalid data type for 'Width'"});
    // The default 600 is already in place when the width read fails. The height is never reached,
    // so it keeps 472 from the layout and does not become the default 500.
    EXPECT_EQ(f->Width(), 600);
    EXPECT_EQ(f->Height(), 472) << "the layout height stays";
    Application->DestroyForms();

    user->Errors.clear();
    // With a valid width the failure moves to the second read: 640 is applied and only the height
    // stays at 472. This pins the order, width first.
    TRegIniFile(OptionsKey).WriteInteger(OptionsSection, "Width", 640);
    TRegIniFile(OptionsKey).WriteBinaryData(OptionsSection, "Height", "x");
    f = Start({pics / "a.bmp"});
    EXPECT_EQ(user->Errors, std::vector<std::string>{"Invalid data type for 'Height'"});
    EXPECT_EQ(f->Width(), 640);
    EXPECT_EQ(f->Height(), 472);
}

TEST_F(MainForm, SettingsLieBelowTheKeyTextTakenAsAPath) {
    TFrmMainForm* f = Start({pics / "a.bmp"});
    f->Close();
    // The root name is an ordinary part of the path here. The value is found only with that
    // prefix, and the shorter path gives the fallback -1.
    EXPECT_EQ(TRegIniFile("HKEY_CURRENT_USER\\Software\\Tobrin").ReadInteger("Glimo", "Width", -1), 600);
    EXPECT_EQ(TRegIniFile("Software\\Tobrin").ReadInteger("Glimo", "Width", -1), -1);
    EXPECT_EQ(f->DeskIni->FileName(), "Control Panel");
}

// ---- stepping -------------------------------------------------------------------------------

class Stepping : public MainFormTest {
protected:
    // Brings the window to index 0 with its caption set, then clears the cursors so that tests
    // count only their own. If the assertion fails, the test body is not run.
    void SetUp() override {
        MainFormTest::SetUp();
        form = Start({pics / "a.bmp"});
        form->Activate();
        ASSERT_EQ(CurIndex, 0);
        user->Cursors.clear();
    }
    // Where each action leaves the list: the caption after it.
    std::string After(const std::function<void()>& action) {
        action();
        return form->Caption();
    }
    void Key(uint16_t key, TShiftState shift = 0) { form->KeyDown(key, shift); }
    // Owned by Application and released by DestroyForms in the base TearDown, so it is not deleted
    // here.
    TFrmMainForm* form = nullptr;
};

// Steps go 0, 1, 2 and wrap to 0, then one step back wraps to 2. Four loads leave four pairs of
// busy and default cursor.
TEST_F(Stepping, ForwardAndBackWrapAtBothEndsWithCaptionAndHint) {
    EXPECT_EQ(After([&] { form->N4Click(form->N4); }), "Glimmora - B.bmp   [2/3]");
    EXPECT_EQ(form->Image1->Hint(), "B.bmp\rРазмеры: 1200x300");
    EXPECT_EQ(Shown()->Width(), 1200);
    EXPECT_EQ(After([&] { form->N4Click(form->N4); }), "Glimmora - c.bmp   [3/3]");
    EXPECT_EQ(After([&] { form->N4Click(form->N4); }), "Glimmora - a.bmp   [1/3]") << "after the last, the first";
    EXPECT_EQ(After([&] { form->N3Click(form->N3); }), "Glimmora - c.bmp   [3/3]") << "before the first, the last";
    EXPECT_EQ(form->Image1->Hint(), "c.bmp\rРазмеры: 10x20");
    EXPECT_EQ(CurIndex, 2);
    EXPECT_EQ(user->Cursors, (std::vector<int>{crHourGlass, crDefault, crHourGlass, crDefault, crHourGlass,
                                               crDefault, crHourGlass, crDefault}));
}

TEST_F(Stepping, MenuItemsCallTheirHandlers) {
    form->N4->Click();
    EXPECT_EQ(CurIndex, 1);
    form->N3->Click();
    form->N3->Click();
    EXPECT_EQ(CurIndex, 2);
}

// Up moves forward and Down moves back, with Shift or Ctrl making no difference: 0, 1, 0, 2, 1.
// The keys after that leave the index at 1.
TEST_F(Stepping, DownStepsBackAndUpForwardWhateverModifiers) {
    EXPECT_EQ(After([&] { Key(VK_UP); }), "Glimmora - B.bmp   [2/3]");
    EXPECT_EQ(After([&] { Key(VK_DOWN); }), "Glimmora - a.bmp   [1/3]");
    EXPECT_EQ(After([&] { Key(VK_DOWN, ssShift); }), "Glimmora - c.bmp   [3/3]");
    EXPECT_EQ(After([&] { Key(VK_DOWN, ssCtrl); }), "Glimmora - B.bmp   [2/3]");
    for (uint16_t other : {VK_LEFT, VK_RIGHT, VK_PRIOR, VK_NEXT, VK_RETURN, uint16_t('A')}) Key(other);
    EXPECT_EQ(CurIndex, 1);
    uint16_t key = VK_UP;
    form->FormKeyDown(form, key, 0);
    EXPECT_EQ(key, VK_UP) << "the key is left as it came";
}

TEST_F(Stepping, WheelStepsPerFullNotch) {
    // A notch is 120, and a negative turn steps back, so -240 goes from 0 over the wrap to 2 and
    // then to 1.
    form->MouseWheel(-240, 0, Point(0, 0));  // two notches towards the user
    EXPECT_EQ(CurIndex, 1);
    // Half a notch moves nothing but is remembered. The next -60 completes 120 and steps from 1
    // back to 0.
    form->MouseWheel(-60, 0, Point(0, 0));
    EXPECT_EQ(CurIndex, 1);
    form->MouseWheel(-60, 0, Point(0, 0));
    EXPECT_EQ(CurIndex, 0);
    form->MouseWheel(120, 0, Point(0, 0));
    EXPECT_EQ(CurIndex, 1);
    EXPECT_EQ(form->Caption(), "Glimmora - B.bmp   [2/3]");
}

TEST_F(Stepping, AFailedLoadLeavesTheIndexMovedAndTheTextsAsTheyWere) {
    form->N4Click(form);  // B.bmp
    // The list is not read again, so it still offers c.bmp and the step tries to load it.
    std::filesystem::remove(pics / "c.bmp");
    user->Cursors.clear();
    // The handler lets the load error out, so the call is wrapped the way the message loop would
    // wrap it. The index moves before loading, while caption and hint are written only after a
    // load succeeds.
    AsTheLoopDoes([&] { form->N4->Click(); });
    ASSERT_EQ(user->Errors.size(), 1u);
    EXPECT_EQ(user->Errors[0].rfind("Cannot open file \"" + (pics / "c.bmp") + "\". ", 0), 0u) << user->Errors[0];
    EXPECT_EQ(CurIndex, 2);
    EXPECT_EQ(form->Caption(), "Glimmora - B.bmp   [2/3]");
    EXPECT_EQ(form->Image1->Hint(), "B.bmp\rРазмеры: 1200x300");
    EXPECT_EQ(Shown()->Width(), 1200) << "the previous picture stays";
    EXPECT_EQ(user->Cursors, (std::vector<int>{crHourGlass, crDefault}));
    AsTheLoopDoes([&] { form->N4->Click(); });
    EXPECT_EQ(form->Caption(), "Glimmora - a.bmp   [1/3]") << "the next step starts from the moved index";
}

TEST_F(Stepping, DamagedDataIsReportedWithTheFormatsMessage) {
    pics.Touch("b2.bmp", "BMgarbage");
    // The new file is not listed until the list is read again. It then becomes entry 2 of four.
    form->FileListBox1->Update();  // a, B, b2, c
    AsTheLoopDoes([&] { form->N4->Click(); });
    AsTheLoopDoes([&] { form->N4->Click(); });
    EXPECT_EQ(user->Errors, std::vector<std::string>{"Bitmap image is not valid"});
    EXPECT_EQ(CurIndex, 2);
    // The caption comes from the first, successful step, which already counted four entries. The
    // failed step moved only the index.
    EXPECT_EQ(form->Caption(), "Glimmora - B.bmp   [2/4]");
}

// Uses the plain base fixture because the window has to start in a folder of its own, not on
// a.bmp.
class OneEntry : public MainFormTest {};

TEST_F(OneEntry, BothDirectionsShowOneOfOne) {
    TempFolder solo;
    WriteBmp(solo / "only.bmp", 5, 6, clRed);
    TFrmMainForm* f = Start({solo / "only.bmp"});
    f->Activate();
    // With one entry, both directions wrap from 0 to 0. The step still adds the position to the
    // caption.
    f->N4Click(f);
    EXPECT_EQ(f->Caption(), "Glimmora - only.bmp   [1/1]");
    f->N3Click(f);
    EXPECT_EQ(f->Caption(), "Glimmora - only.bmp   [1/1]");
    EXPECT_EQ(CurIndex, 0);
}

// ---- choosing a folder ----------------------------------------------------------------------

TEST_F(Stepping, ChoosingAFolderShowsItsFirstPictureAndKeepsTheHint) {
    TempFolder other;
    WriteBmp(other / "z.bmp", 7, 8, clRed);
    WriteBmp(other / "y.bmp", 3, 4, clRed);
    // Moves to index 1 and sets a hint first, so that the reset to 0 and the old hint can both be
    // seen afterwards.
    form->N4Click(form);
    user->FolderAnswers = {other.Path()};
    user->Cursors.clear();
    form->N8->Click();
    ASSERT_EQ(user->Dialogs.size(), 1u);
    EXPECT_EQ(user->Dialogs[0].Kind, "folder");
    EXPECT_EQ(user->Dialogs[0].Title, "Выберите папку с картинками:");
    EXPECT_EQ(form->FileListBox1->Directory(), other.Path());
    EXPECT_EQ(CurIndex, 0);
    // y.bmp is the first entry although z.bmp was written before it, because the list is sorted.
    EXPECT_EQ(form->Caption(), "Glimmora - y.bmp   [1/2]");
    EXPECT_EQ(Shown()->Width(), 3);
    EXPECT_EQ(form->Image1->Hint(), "B.bmp\rРазмеры: 1200x300") << "the hint waits for the next step";
    EXPECT_EQ(user->Cursors, (std::vector<int>{crHourGlass, crDefault}));
}

TEST_F(Stepping, CancellingTheBrowserChangesNothing) {
    form->N4Click(form);
    user->FolderAnswers = {std::nullopt};
    user->Cursors.clear();
    form->N8->Click();
    EXPECT_EQ(CurIndex, 1);
    EXPECT_EQ(form->Caption(), "Glimmora - B.bmp   [2/3]");
    EXPECT_TRUE(user->Cursors.empty());
}

// The list becomes empty while index, caption, hint and picture stay with the old folder, so steps
// have nothing to move through and must return early.
TEST_F(Stepping, AFolderWithoutPicturesKeepsEverythingAndStepsDoNothing) {
    TempFolder empty;
    empty.Touch("readme.txt");
    form->N4Click(form);
    user->FolderAnswers = {empty.Path()};
    user->Cursors.clear();
    form->N8->Click();
    EXPECT_EQ(CurIndex, 1);
    EXPECT_EQ(form->Caption(), "Glimmora - B.bmp   [2/3]");
    EXPECT_EQ(form->Image1->Hint(), "B.bmp\rРазмеры: 1200x300");
    EXPECT_EQ(Shown()->Width(), 1200);
    form->N4->Click();
    Key(VK_DOWN);
    EXPECT_TRUE(user->Cursors.empty());
    EXPECT_EQ(CurIndex, 1);

    user->FolderAnswers = {pics.Path()};
    // Going back to the first folder fills the list again and starts at its first entry, not at
    // the index kept meanwhile.
    form->N8->Click();
    EXPECT_EQ(form->Caption(), "Glimmora - a.bmp   [1/3]");
}

TEST_F(Stepping, ChoosingTheFolderAlreadyShownDoesNotReadItAgain) {
    form->N4Click(form);
    form->N4Click(form);
    WriteBmp(pics / "0.bmp", 2, 2, clRed);  // would sort first
    user->FolderAnswers = {pics.Path()};
    form->N8->Click();
    // Choosing the same folder still returns to entry 0, but of the list read earlier: the count
    // stays 3, and width 40 belongs to a.bmp, not to the new file 2 wide.
    EXPECT_EQ(CurIndex, 0);
    EXPECT_EQ(form->Caption(), "Glimmora - a.bmp   [1/3]");
    EXPECT_EQ(Shown()->Width(), 40);
}

TEST_F(Stepping, AFolderThatCannotBeEnteredShowsTheFirstPictureOfTheOldList) {
    form->N4Click(form);
    // This folder was never created. The list stays where it was and no error is raised, but the
    // command goes on as after a successful choice and moves from index 1 to 0.
    user->FolderAnswers = {pics / "gone"};
    form->N8->Click();
    EXPECT_EQ(form->FileListBox1->Directory(), pics.Path());
    EXPECT_EQ(CurIndex, 0);
    EXPECT_EQ(form->Caption(), "Glimmora - a.bmp   [1/3]");
    EXPECT_TRUE(user->Errors.empty());
}

}  // namespace
}  // namespace glim::testing
