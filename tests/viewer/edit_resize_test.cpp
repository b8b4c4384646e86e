// The resize dialog and the resize command, for one picture and for the whole folder.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "edit_fixtures.h"

namespace glim::testing {
namespace {

// The dialog blocks the command until it is left, so what the user does in it is handed over
// beforehand and runs in the dialog's own event loop. The helpers send keys to the real edit
// fields, so that the key filter and the work done at a key release take part.
class Resize : public ViewerTest {
protected:
    // Runs the resize command; `act` is what the user does in the dialog while it is shown.
    void ResizeWith(const std::function<void()>& act) {
        // Tells whether the dialog came up at all. The timer must be queued before Choose, which
        // does not return until the dialog is closed.
        bool acted = false;
        QTimer::singleShot(0, qApp, [&] {
            acted = true;
            EXPECT_TRUE(Form2->Modal());
            act();
            // A dialog that is still open is left by its close box.
            if (Form2->Showing()) Form2->Widget()->close();
        });
        Choose(FrmMainForm->N20);
        EXPECT_TRUE(acted);
        EXPECT_FALSE(Form2->Modal());
    }
    // Each click is a press, which the filter can refuse, and a release, after which the other
    // field is worked out.
    static void Type(TEdit* field, const QString& keys) { QTest::keyClicks(field->Editor(), keys); }
    static void Key(TEdit* field, Qt::Key key) { QTest::keyClick(field->Editor(), key); }
    static void Clear(TEdit* field) {
        field->Editor()->selectAll();
        Key(field, Qt::Key_Backspace);
    }
    static void SetSize(const char* width, const char* height) {
        // With proportions kept, a key in one field rewrites the other, so the box is cleared
        // before two unrelated numbers go in.
        Form2->CheckBox1->SetChecked(false);
        Form2->SpinEdit1->SetText(width);
        Form2->SpinEdit2->SetText(height);
    }
    // Return in a field stands for the OK button, and does nothing while that button is disabled.
    static void Ok() { Key(Form2->SpinEdit1, Qt::Key_Return); }

    struct TSize {
        int w, h;
        bool operator==(const TSize&) const = default;
    };
    TSize SizeOf(const std::string& name) {
        TPicture picture;
        picture.LoadFromFile(Path(name));
        return TSize{picture.Width(), picture.Height()};
    }
};

// Start creates the dialog without showing it, so the layout can be read here with no modal run.
TEST_F(Resize, TheDialogAsLaidOut) {
    WriteBmp(Path("a.bmp"), *Gradient(4, 4));
    Start("a.bmp");
    EXPECT_EQ(Form2->Caption(), " Изменение размеров");
    EXPECT_EQ(Form2->GroupBox1->Caption(), "Установить размер");
    EXPECT_EQ(Form2->Label1->Caption(), "Ширина:");
    EXPECT_EQ(Form2->Label2->Caption(), "Высота:");
    EXPECT_EQ(Form2->CheckBox1->Caption(), "Сохранять пропорции");
    EXPECT_EQ(Form2->CheckBox2->Caption(), "Применить для всех картинок в каталоге");
    EXPECT_EQ(Form2->Button1->Caption(), "ОК");
    EXPECT_EQ(Form2->Button2->Caption(), "Отмена");
    EXPECT_TRUE(Form2->CheckBox1->Checked());
    EXPECT_FALSE(Form2->CheckBox2->Checked());
    EXPECT_EQ(Form2->SpinEdit1->MaxLength(), 8);
    EXPECT_EQ(Form2->ClientWidth(), 314);
    EXPECT_EQ(Form2->ClientHeight(), 155);
    EXPECT_EQ(Form2->SpinEdit1->Parent(), Form2->GroupBox1);
    EXPECT_EQ(Form2->CheckBox2->Parent(), Form2);
    EXPECT_FALSE(Form2->Showing());
}

TEST_F(Resize, OnlyDigitsAndBackspaceAreTypedAndAtMostEightOfThem) {
    WriteBmp(Path("a.bmp"), *Gradient(4, 4));
    Start("a.bmp");
    ResizeWith([&] {
        Form2->CheckBox1->SetChecked(false);
        Clear(Form2->SpinEdit1);
        // Only 1, 2, 3 and 4 get through; the signs, the space, the point and the comma are
        // refused like the letters.
        Type(Form2->SpinEdit1, "1a2 -3.4,+x");
        EXPECT_EQ(Form2->SpinEdit1->Text(), "1234");
        // A letter beyond ASCII, as a keyboard of another language types it.
        QKeyEvent letter(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("ж"));
        QApplication::sendEvent(Form2->SpinEdit1->Editor(), &letter);
        Type(Form2->SpinEdit1, "5");
        Key(Form2->SpinEdit1, Qt::Key_Backspace);
        EXPECT_EQ(Form2->SpinEdit1->Text(), "1234");
        // Nine digits are typed after 1234, but only 5678 fit within the length of 8.
        Type(Form2->SpinEdit1, "567890123");
        EXPECT_EQ(Form2->SpinEdit1->Text(), "12345678");
        Key(Form2->SpinEdit1, Qt::Key_Escape);
    });
    EXPECT_EQ(SizeOf("a.bmp"), (TSize{4, 4}));
}

TEST_F(Resize, TheOtherFieldKeepsTheProportionsOfTheShownPicture) {
    WriteBmp(Path("wide.bmp"), *Gradient(640, 480));
    Start("wide.bmp");
    ResizeWith([&] {
        EXPECT_EQ(OrigWidth, 640);
        EXPECT_EQ(OrigHeight, 480);
        EXPECT_EQ(Form2->SpinEdit1->Text(), "640");
        EXPECT_EQ(Form2->SpinEdit2->Text(), "480");
        // Typing 3, 2, 0 into the emptied width: a height after each key release.
        Clear(Form2->SpinEdit1);
        std::vector<std::string> heights;
        // From 640 x 480, a width of 3 gives 2.25, shown as 2; 32 gives 24 and 320 gives 240.
        for (const char* digit : {"3", "2", "0"}) {
            Type(Form2->SpinEdit1, digit);
            heights.push_back(Form2->SpinEdit2->Text());
        }
        EXPECT_EQ(heights, (std::vector<std::string>{"2", "24", "240"}));

        // Exact halves go to the even neighbour: width 2 gives 1.5 and shows 2, 6 gives 4.5 and
        // shows 4, 10 gives 7.5 and shows 8.
        const std::pair<const char*, const char*> widths[] = {
            {"1000", "750"}, {"2", "2"}, {"6", "4"}, {"10", "8"}, {"1", "1"},
            // Exact halves, which rounding in double would push off: 58.5, 100.5, 211.5.
            {"78", "58"}, {"134", "100"}, {"282", "212"}};
        for (const auto& [width, height] : widths) {
            Clear(Form2->SpinEdit1);
            Type(Form2->SpinEdit1, width);
            EXPECT_EQ(Form2->SpinEdit2->Text(), height) << width;
        }
        // The other way round, 100 * 640 / 480 = 133.33 shows as 133.
        Clear(Form2->SpinEdit2);
        Type(Form2->SpinEdit2, "100");
        EXPECT_EQ(Form2->SpinEdit1->Text(), "133");

        // Without the proportions the other field only loses its leading zeros.
        Form2->CheckBox1->SetChecked(false);
        Form2->SpinEdit2->SetText("0480");
        Clear(Form2->SpinEdit1);
        Type(Form2->SpinEdit1, "7");
        EXPECT_EQ(Form2->SpinEdit2->Text(), "480");
        Key(Form2->SpinEdit1, Qt::Key_Escape);
    });
}

TEST_F(Resize, OkNeedsTwoPositiveWholeNumbers) {
    struct Case {
        const char* width;
        const char* height;
        bool ok;
    };
    // The size check is tried by itself first, then through the button. Zero is refused however it
    // is written, and 99999999999 does not fit in a 32-bit integer.
    const Case cases[] = {{"640", "480", true}, {"1", "1", true},  {"", "480", false}, {"640", "", false},
                          {"0", "480", false},  {"00", "5", false}, {"5", "0", false}, {"12a", "3", false},
                          {"-5", "3", false},   {"99999999999", "3", false}};
    for (const Case& c : cases) EXPECT_EQ(IsAcceptableSize(c.width, c.height), c.ok) << c.width << " " << c.height;

    WriteBmp(Path("a.bmp"), *Gradient(8, 6));
    Start("a.bmp");
    const std::vector<uint8_t> before = FileBytes(Path("a.bmp"));
    ResizeWith([&] {
        EXPECT_TRUE(Form2->Button1->Enabled());
        Clear(Form2->SpinEdit1);
        EXPECT_FALSE(Form2->Button1->Enabled());
        Type(Form2->SpinEdit1, "00");
        EXPECT_FALSE(Form2->Button1->Enabled());
        // Enter does nothing while OK is disabled.
        Ok();
        EXPECT_TRUE(Form2->Showing());
        // The field now reads 004, which counts as 4, so leading zeros do not keep OK disabled.
        Type(Form2->SpinEdit1, "4");
        EXPECT_TRUE(Form2->Button1->Enabled());
        // A proportion that rounds to 0 shows 0 and disables OK.
        Form2->CheckBox1->SetChecked(true);
        Clear(Form2->SpinEdit1);
        Type(Form2->SpinEdit1, "1");
        EXPECT_EQ(Form2->SpinEdit2->Text(), "1");
        Clear(Form2->SpinEdit2);
        Type(Form2->SpinEdit2, "0");
        EXPECT_FALSE(Form2->Button1->Enabled());
        Key(Form2->SpinEdit2, Qt::Key_Escape);
    });
    EXPECT_EQ(FileBytes(Path("a.bmp")), before);
}

TEST_F(Resize, PastedTextThatIsNoNumberIsReportedAtTheKeyReleaseAndTheDialogStays) {
    WriteBmp(Path("a.bmp"), *Gradient(8, 6));
    Start("a.bmp");
    ResizeWith([&] {
        Clear(Form2->SpinEdit1);
        // A paste goes round the key filter.
        Form2->SpinEdit1->Editor()->insert("12a");
        EXPECT_EQ(Form2->SpinEdit1->Text(), "12a");
        EXPECT_FALSE(Form2->Button1->Enabled());
        // The button follows the text at once, while the message waits for a key release. Shift
        // adds no text, so its release alone sets off the conversion of what was pasted.
        QTest::keyRelease(Form2->SpinEdit1->Editor(), Qt::Key_Shift);
        EXPECT_EQ(user->Errors, std::vector<std::string>{"'12a' is not a valid integer value"});
        EXPECT_TRUE(Form2->Showing());
        Ok();
        EXPECT_TRUE(Form2->Showing());
        Key(Form2->SpinEdit1, Qt::Key_Escape);
    });
    EXPECT_EQ(SizeOf("a.bmp"), (TSize{8, 6}));
}

TEST_F(Resize, CancelEscAndTheCloseBoxChangeNoFileAndResetTheCheckBoxes) {
    WriteBmp(Path("a.bmp"), *Gradient(8, 6));
    Start("a.bmp");
    const std::vector<uint8_t> before = FileBytes(Path("a.bmp"));
    const std::function<void()> leave[] = {
        [] { Form2->Button2->Button()->click(); },
        [] { Key(Form2->SpinEdit2, Qt::Key_Escape); },
        [] { Form2->Widget()->close(); },
    };
    for (const auto& how : leave) {
        ResizeWith([&] {
            // Both check boxes end up opposite to their defaults, since SetSize clears the first
            // one; otherwise the reset checked below could not be seen.
            SetSize("3", "3");
            Form2->CheckBox2->SetChecked(true);
            how();
            // Checked before ResizeWith closes a dialog that is still open, which would hide a way
            // out that does not work.
            EXPECT_FALSE(Form2->Showing());
        });
        EXPECT_EQ(Form2->Tag(), 0);
        EXPECT_EQ(FileBytes(Path("a.bmp")), before);
        EXPECT_TRUE(Form2->CheckBox1->Checked());
        EXPECT_FALSE(Form2->CheckBox2->Checked());
        EXPECT_TRUE(user->Errors.empty());
    }
}

TEST_F(Resize, OkResizesTheCurrentFileToExactlyTheTypedSize) {
    WriteBmp(Path("a.bmp"), *Gradient(8, 6));
    WriteJpeg(Path("b.jpg"), *Gradient(20, 10));
    Start("a.bmp");
    FrmMainForm->Image1->SetHint("hint");
    ResizeWith([] {
        SetSize("30", "7");
        Ok();
    });
    EXPECT_TRUE(user->Errors.empty()) << (user->Errors.empty() ? "" : user->Errors[0]);
    EXPECT_EQ(SizeOf("a.bmp"), (TSize{30, 7}));
    EXPECT_EQ(FrmMainForm->Image1->Picture()->Width(), 30);
    EXPECT_EQ(FrmMainForm->Image1->Hint(), "hint");
    EXPECT_EQ(Form2->Tag(), 1);

    // The second file becomes current while the window still shows a.bmp, so the command must take
    // the file from the index and not from the window's picture.
    CurIndex = 1;
    ResizeWith([] {
        SetSize("5", "9");
        Form2->Button1->Button()->click();
    });
    EXPECT_EQ(SizeOf("b.jpg"), (TSize{5, 9}));
    EXPECT_EQ(ReadJpegLayout(FileBytes(Path("b.jpg"))).luma, LumaTableFor(90));
}

// Eight nines pass the length limit and the check for a positive whole number, so OK is enabled
// and the failure comes only when the picture is to be made. Both files are tried, since BMP and
// JPEG go through separate paths.
TEST_F(Resize, ASizeThatCannotBeMadeIsReportedAndTheFileStays) {
    WriteBmp(Path("a.bmp"), *Gradient(8, 6));
    WriteJpeg(Path("b.jpg"), *Gradient(8, 6));
    Start("a.bmp");
    for (int index : {0, 1}) {
        CurIndex = index;
        const std::string name = FrmMainForm->FileListBox1->Items()[index];
        const std::vector<uint8_t> before = FileBytes(Path(name));
        user->Errors.clear();
        ResizeWith([] {
            SetSize("99999999", "99999999");
            Ok();
        });
        ASSERT_EQ(user->Errors.size(), 1u) << name;
        EXPECT_EQ(user->Errors[0], "Cannot resize the picture to 99999999x99999999");
        EXPECT_EQ(FileBytes(Path(name)), before) << name;
    }
}

// The file breaks off after four bytes, so there is no picture to show and both sides read 0,
// which leaves no ratio to apply to the other field.
TEST_F(Resize, AnEmptyPictureAreaShowsZeroesWithOkDisabled) {
    WriteBytes(Path("broken.bmp"), {'B', 'M', 0, 0});
    WriteBmp(Path("c.bmp"), *Gradient(8, 6));
    Start("broken.bmp");
    ASSERT_EQ(FrmMainForm->Image1->Picture()->Graphic(), nullptr);
    ResizeWith([&] {
        EXPECT_EQ(Form2->SpinEdit1->Text(), "0");
        EXPECT_EQ(Form2->SpinEdit2->Text(), "0");
        EXPECT_FALSE(Form2->Button1->Enabled());
        // No proportions without a picture: the other field stays.
        Clear(Form2->SpinEdit1);
        Type(Form2->SpinEdit1, "5");
        EXPECT_EQ(Form2->SpinEdit2->Text(), "0");
        Key(Form2->SpinEdit1, Qt::Key_Escape);
    });
}

// Four files in list order: a BMP and a JPEG that get rewritten, c.jpeg, whose name passes neither
// kind test, and an 8-bit BMP. The tests call Start themselves, so that one of them can add a file
// first.
class ResizeFolder : public Resize {
protected:
    void SetUp() override {
        Resize::SetUp();
        WriteBmp(Path("a.bmp"), *Gradient(30, 20));
        WriteJpeg(Path("b.jpg"), *Gradient(10, 40));
        WriteJpeg(Path("c.jpeg"), *Gradient(12, 12));
        WriteBmp(Path("d.bmp"), *MakeGreyBitmap8(7, 3, [](int x, int) { return x; }));
    }
    void ResizeAll(const char* width, const char* height) {
        ResizeWith([=] {
            SetSize(width, height);
            Form2->CheckBox2->SetChecked(true);
            Ok();
        });
    }
};

TEST_F(ResizeFolder, EveryBmpAndJpegBecomesTheTypedSizeAndTheLastIsCurrent) {
    Start("a.bmp");
    const std::vector<uint8_t> jpeg = FileBytes(Path("c.jpeg"));
    ResizeAll("16", "12");
    EXPECT_TRUE(user->Errors.empty()) << (user->Errors.empty() ? "" : user->Errors[0]);
    for (const char* name : {"a.bmp", "b.jpg", "d.bmp"}) EXPECT_EQ(SizeOf(name), (TSize{16, 12})) << name;
    EXPECT_EQ(FileBytes(Path("c.jpeg")), jpeg);
    // The index counts from 0 and the caption from 1, so the last of four is 3 here and 4/4 there.
    EXPECT_EQ(CurIndex, 3);
    EXPECT_EQ(FrmMainForm->Caption(), "Glimmora - d.bmp   [4/4]");
    EXPECT_FALSE(Form2->CheckBox2->Checked());
    // The commands are back.
    EXPECT_EQ(FrmMainForm->Image1->PopupMenu(), FrmMainForm->PopupMenu1);
    // Up moves one file on, and from the last of four it wraps round to 0. While a batch runs the
    // same key is ignored, so this also shows that the lock is gone.
    uint16_t up = VK_UP;
    FrmMainForm->KeyDown(up, 0);
    EXPECT_EQ(CurIndex, 0);
}

// The dot sorts before the digit, so c0.dib stands fourth, after c.jpeg and before d.bmp. The two
// files resized ahead of it keep their new size, and d.bmp is never reached.
TEST_F(ResizeFolder, ADibFileEndsTheBatchWhereItStands) {
    WriteBytes(Path("c0.dib"), {'B', 'M'});
    Start("a.bmp");
    ResizeAll("5", "5");
    EXPECT_EQ(user->Errors, std::vector<std::string>{"Unknown picture file extension (.dib)"});
    EXPECT_EQ(SizeOf("a.bmp"), (TSize{5, 5}));
    EXPECT_EQ(SizeOf("b.jpg"), (TSize{5, 5}));
    EXPECT_EQ(SizeOf("c.jpeg"), (TSize{12, 12}));
    EXPECT_EQ(SizeOf("d.bmp"), (TSize{7, 3}));
    EXPECT_EQ(CurIndex, 3);
    // The check boxes keep their state until a command completes.
    EXPECT_TRUE(Form2->CheckBox2->Checked());
    EXPECT_EQ(user->Cursors.back(), crDefault);
}

TEST_F(ResizeFolder, WhileTheBatchRunsCommandsDoNothingAndClosingStopsIt) {
    Start("a.bmp");
    int closedAt = -1;
    // With an interval of 0 the timer fires whenever the event loop runs, so it can act between
    // two pictures. It must be started before ResizeAll, which returns only when the batch is
    // over.
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The window has no popup menu while the batch runs, so a missing menu outside the dialog
        // marks the moment to act.
        if (Form2->Modal() || FrmMainForm->Image1->PopupMenu() != nullptr) return;
        // Between two pictures: keys, the wheel and the menu are inert.
        const int at = CurIndex;
        uint16_t key = VK_UP;
        FrmMainForm->KeyDown(key, 0);
        FrmMainForm->MouseWheel(-120, 0, TPoint{0, 0});
        EXPECT_EQ(CurIndex, at);
        closedAt = at;
        FrmMainForm->Close();
        watcher.stop();
    });
    watcher.start();
    ResizeAll("9", "9");
    // The close came after the first picture and before the index moved on, so a.bmp is done and
    // the files after it keep their sizes.
    ASSERT_EQ(closedAt, 0);
    EXPECT_EQ(SizeOf("a.bmp"), (TSize{9, 9}));
    EXPECT_EQ(SizeOf("b.jpg"), (TSize{10, 40}));
    EXPECT_EQ(SizeOf("d.bmp"), (TSize{7, 3}));
    // The close stored the window size as every close does.
    TRegIniFile options(OptionsKey);
    EXPECT_TRUE(options.ValueExists(OptionsSection, "Width"));
}

}  // namespace
}  // namespace glim::testing
