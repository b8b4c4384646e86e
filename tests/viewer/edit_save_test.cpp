// Save a BMP copy, make the picture the wallpaper, open the web page.
#include "edit_fixtures.h"
#include "forms/shell.h"
#include "viewer/save_commands.h"

namespace glim::testing {
namespace {

// Fixture for the copy command: pictures are written first, then each test opens the window with
// Start and saves through SaveAs. The GIF and PNG entries hold a few bytes and no image data, so
// they can stand in the list but cannot be decoded.
class SaveCopy : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        WriteJpeg(Path("colour.jpg"), *Gradient(10, 6));
        WriteGreyJpeg(Path("grey.jpg"), 9, 5);
        // Grey levels run from 0 at the top left to 3 + 4 * 3 = 15 at the bottom right, so all
        // sixteen pixels differ.
        WriteBmp(Path("scan.bmp"), *MakeGreyBitmap8(4, 4, [](int x, int y) { return x + 4 * y; }));
        WriteBytes(Path("anim.gif"), {'G', 'I', 'F', '8', '9', 'a'});
        WriteBytes(Path("pic.png"), {0x89, 'P', 'N', 'G'});
        target = folder.MakeFolder("out");
    }
    // Saves a copy of the named entry to the path the user gives.
    void SaveAs(const std::string& name, const std::optional<std::string>& answer) {
        // Start must have run, since the window and its list are used here. The command works on
        // the entry at CurIndex, so the name is turned into an index first; a name that is not
        // listed gives a negative index and ends this helper.
        CurIndex = FrmMainForm->FileListBox1->Items().IndexOf(name);
        ASSERT_GE(CurIndex, 0) << name;
        // Queued before the command runs, because the save dialog takes its answer from this list.
        // An empty optional stands for Cancel.
        user->FileAnswers.push_back(answer);
        Choose(FrmMainForm->N1);
    }
    // Subfolder "out" of the picture folder. It must exist for the paths through "/out/../" below
    // to resolve.
    std::string target;
};

TEST_F(SaveCopy, BmpAndJpegPicturesAreCopiedInTheirDecodedFormat) {
    Start("scan.bmp");
    struct Case {
        const char* name;
        int bits;
    };
    // The depth of the copy follows the decoded picture: a colour JPEG gives 24 bits, a grey JPEG
    // and an 8-bit BMP give 8.
    for (const Case& c : {Case{"colour.jpg", 24}, Case{"grey.jpg", 8}, Case{"scan.bmp", 8}}) {
        SCOPED_TRACE(c.name);
        std::string copy = target + "/copy-" + c.name;
        // Cuts the last extension, so "copy-grey.jpg" is typed as "copy-grey" and the file is
        // expected as "copy-grey.bmp".
        copy.erase(copy.rfind('.'));
        SaveAs(c.name, copy);
        EXPECT_TRUE(user->Errors.empty()) << (user->Errors.empty() ? "" : user->Errors[0]);
        // The dialog adds the default extension.
        const std::vector<uint8_t> bytes = FileBytes(copy + ".bmp");
        EXPECT_EQ(BmpBitCount(bytes), c.bits);
        TBitmap back;
        back.LoadFromFile(copy + ".bmp");
        TPicture source;
        source.LoadFromFile(Path(c.name));
        EXPECT_EQ(back.Width(), source.Width());
        EXPECT_EQ(back.Height(), source.Height());
        if (c.bits == 8 && std::string(c.name) == "grey.jpg") {
            // A grey palette: entry i is grey i.
            PALETTEENTRY entries[256];
            ASSERT_EQ(GetPaletteEntries(back.Palette(), 0, 256, entries), 256u);
            // Samples entries 0, 51, 102 up to 255. For entry 102 the three channels must add up
            // to 306.
            for (int i = 0; i < 256; i += 51) EXPECT_EQ(entries[i].peRed + entries[i].peGreen + entries[i].peBlue, 3 * i);
        }
    }
    // No cursor, and the window is as it was.
    EXPECT_TRUE(user->Cursors.empty());
    EXPECT_EQ(user->Dialogs.back().Kind, "save picture");
}

// Three ways to get no file: a GIF entry, a PNG entry, and a BMP whose dialog is cancelled. None
// of them counts as an error.
TEST_F(SaveCopy, OtherPicturesAndACancelledDialogWriteNothing) {
    Start("scan.bmp");
    SaveAs("anim.gif", target + "/a.bmp");
    SaveAs("pic.png", target + "/b.bmp");
    SaveAs("scan.bmp", std::nullopt);
    EXPECT_TRUE(FolderEntries(target).empty());
    EXPECT_TRUE(user->Errors.empty());
}

TEST_F(SaveCopy, AnExistingFileIsReplacedWithoutAQuestionButNeverThePictureItself) {
    Start("scan.bmp");
    const std::string existing = target + "/old.bmp";
    // Three bytes that are no bitmap, so reading 24 bits back shows that the content was replaced.
    WriteBytes(existing, {'o', 'l', 'd'});
    SaveAs("colour.jpg", existing);
    EXPECT_EQ(BmpBitCount(FileBytes(existing)), 24);
    EXPECT_TRUE(user->Errors.empty());

    // Covers a source that is converted and one that is already a BMP. The bytes are taken before
    // the save and the errors cleared, so each round judges its own attempt alone.
    for (const char* name : {"colour.jpg", "scan.bmp"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> before = FileBytes(Path(name));
        user->Errors.clear();
        // Also when the dialog names it by another path to the same file.
        SaveAs(name, folder.Path() + "/out/../" + name);
        ASSERT_EQ(user->Errors.size(), 1u);
        // The message quotes the path as the dialog gave it, not the resolved one.
        EXPECT_EQ(user->Errors[0], "Cannot create file \"" + folder.Path() + "/out/../" + name +
                                       "\". A copy cannot replace the picture it is made from");
        EXPECT_EQ(FileBytes(Path(name)), before);
    }
}

TEST_F(SaveCopy, ATargetThatCannotBeCreatedGivesTheCreateError) {
    Start("scan.bmp");
    SaveAs("scan.bmp", target + "/missing/copy.bmp");
    ASSERT_EQ(user->Errors.size(), 1u);
    // Searching with rfind from position 0 is a "starts with" test. The reason after the prefix is
    // left open.
    EXPECT_EQ(user->Errors[0].rfind("Cannot create file \"" + target + "/missing/copy.bmp\". ", 0), 0u) << user->Errors[0];
}

// ---- wallpaper and web page ---------------------------------------------------------------------

class Wallpaper : public ViewerTest {
protected:
    // Replaces the program runner with one that records the arguments and reports success, so no
    // desktop is changed by these tests.
    void SetUp() override {
        ViewerTest::SetUp();
        setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
        SetProgramRunner([this](const std::vector<std::string>& argv, std::string&) {
            runs.push_back(argv);
            return 0;
        });
    }
    // The runner holds a pointer to this fixture and the environment belongs to the whole process,
    // so both are reset before the fixture goes away.
    void TearDown() override {
        SetProgramRunner({});
        unsetenv("XDG_CURRENT_DESKTOP");
        ViewerTest::TearDown();
    }
    // "none" is the fallback for a missing value, which lets a test tell "never written" from any
    // path.
    std::string Registered() { return TRegIniFile(DesktopKey).ReadString("Desktop", "Wallpaper", "none"); }
    std::vector<std::vector<std::string>> runs;
};

TEST_F(Wallpaper, AJpegGoesThroughGlimmoraBmpAnyOtherPictureIsItsOwnFile) {
    WriteJpeg(Path("one.jpg"), *Gradient(10, 6));
    WriteJpeg(Path("two.jpg"), *Gradient(3, 2));
    WriteBmp(Path("scan.bmp"), *Gradient(4, 4));
    WriteBytes(Path("anim.gif"), {'G', 'I', 'F'});
    Start("one.jpg");
    const std::string made = folder.Path() + "/Glimmora.bmp";
    struct Case {
        const char* name;
        std::string wallpaper;
        int width;  // of Glimmora.bmp afterwards
    };
    const Case cases[] = {
        {"one.jpg", made, 10},
        {"two.jpg", made, 3},  // the second replaces the first
        {"scan.bmp", Path("scan.bmp"), 3},
        {"anim.gif", Path("anim.gif"), 3},
    };
    // The order of the rows matters because they share one Glimmora.bmp: two.jpg leaves it 3 wide,
    // and the two rows after it expect 3 because their pictures must not touch it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurIndex = FrmMainForm->FileListBox1->Items().IndexOf(c.name);
        runs.clear();
        user->Cursors.clear();
        Choose(FrmMainForm->N2);
        EXPECT_TRUE(user->Errors.empty()) << (user->Errors.empty() ? "" : user->Errors[0]);
        EXPECT_EQ(WallDir, folder.Path());
        EXPECT_EQ(Registered(), c.wallpaper);
        EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"plasma-apply-wallpaperimage", c.wallpaper}}));
        TBitmap bmp;
        bmp.LoadFromFile(made);
        EXPECT_EQ(bmp.Width(), c.width);
        EXPECT_EQ(user->Cursors, kBusyThenDefault);
    }
}

TEST_F(Wallpaper, TheSettingIsWrittenAlsoWhenTheDesktopRefuses) {
    WriteBmp(Path("scan.bmp"), *Gradient(4, 4));
    Start("scan.bmp");
    for (const char* desktop : {"", "Unknown"}) {
        setenv("XDG_CURRENT_DESKTOP", desktop, 1);
        // Cleared so that a value inherited from the session running the tests cannot take the
        // place of the desktop name.
        unsetenv("DESKTOP_SESSION");
        runs.clear();
        Choose(FrmMainForm->N2);
        EXPECT_TRUE(runs.empty());
        EXPECT_TRUE(user->Errors.empty());
        EXPECT_EQ(Registered(), Path("scan.bmp"));
    }
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    // Now the desktop is known but its program fails with exit code 1. The command still reports
    // no error.
    SetProgramRunner([](const std::vector<std::string>&, std::string&) { return 1; });
    // The rounds above stored the same path, so the registry file is removed to prove that this
    // command writes it again.
    std::filesystem::remove(RegistryFile());
    Choose(FrmMainForm->N2);
    EXPECT_TRUE(user->Errors.empty());
    EXPECT_EQ(Registered(), Path("scan.bmp"));
}

// Decoding comes first, so a failure there leaves no program run, no registry value and no
// Glimmora.bmp, while the cursor still returns to the default.
TEST_F(Wallpaper, ADamagedJpegEndsTheCommandBeforeAnythingIsSet) {
    WriteBytes(Path("bad.jpg"), {0xFF, 0xD8, 0xFF});
    Start("bad.jpg");
    Choose(FrmMainForm->N2);
    ASSERT_EQ(user->Errors.size(), 1u);
    EXPECT_EQ(user->Errors[0].rfind("JPEG error #", 0), 0u);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(Registered(), "none");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/Glimmora.bmp"));
    EXPECT_EQ(user->Cursors, kBusyThenDefault);
}

TEST_F(Wallpaper, TheWebPageGoesToTheUrlHandlerOnly) {
    WriteBmp(Path("scan.bmp"), *Gradient(4, 4));
    Start("scan.bmp");
    std::vector<std::string> opened;
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    Choose(FrmMainForm->N7);
    // The opener refers to a local variable and must be removed before the test returns.
    SetUrlOpener({});
    EXPECT_EQ(opened, std::vector<std::string>{WebPageAddress});
    EXPECT_EQ(std::string(WebPageAddress).rfind("https://", 0), 0u);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(user->Errors.empty());
}

}  // namespace
}  // namespace glim::testing
