// The edit pipeline: which files are changed, how they are written back, and what a failure at
// each step leaves behind.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/exceptions.h"
#include "edit_fixtures.h"
#include "graphics/picture.h"
#include "viewer/edit_pipeline.h"
#include "gif/gif_image.h"

namespace glim::testing {
namespace {

// Turns each channel value v into 255 - v, so a rewritten file differs from the old one and the
// new pixels can be worked out by hand.
const TImageRoutine kInvert = [](TBitmap* b) { InvertImg(b); };

// Only the all-capital and all-small spellings count, so photo.Jpg is no JPEG here. The match may
// sit anywhere: jpgs.bmp passes both tests, and so does bmpjpg.png, although its extension is
// neither.
TEST(EditPipeline, NameKindIsTwoCaseSensitiveTestsAnywhereInTheName) {
    struct Case {
        const char* name;
        bool bitmap;
        bool jpeg;
    };
    const Case cases[] = {
        {"PHOTO.JPG", false, true}, {"photo.jpg", false, true},   {"photo.Jpg", false, false},
        {"photo.jpeg", false, false}, {"scan.BMP", true, false},  {"scan.Bmp", false, false},
        {"anim.gif", false, false}, {"bmp-shot.jpg", true, true}, {"jpgs.bmp", true, true},
        {"bmpjpg.png", true, true}, {"dib.dib", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBitmapName(c.name), c.bitmap) << c.name;
        EXPECT_EQ(IsJPEGName(c.name), c.jpeg) << c.name;
    }
}

// A 1 x 1 GIF: the picture container has no class for it unless the GIF format is linked in.
const std::vector<uint8_t> kTinyGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                       0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                       0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// Calls the pipeline directly on a picture of the test's own, without a window, so failures reach
// the test as exceptions instead of going to the error box.
class EditFiles : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPlatformFormats();
        RegisterGIFFormat();
    }
    TempFolder folder;
};

// The name test is narrower than the loader's choice by extension: photo.jpeg and photo.Jpg are
// still shown as JPEG pictures, but their bytes stay as they were.
TEST_F(EditFiles, OnlyNamesThatPassATestAreRewrittenTheRestOnlyReloaded) {
    auto picture = Gradient(12, 9);
    struct Case {
        const char* name;
        bool jpegContent;
        bool changed;
    };
    const Case cases[] = {
        {"PHOTO.JPG", true, true}, {"photo.jpg", true, true},  {"photo.Jpg", true, false},
        {"photo.jpeg", true, false}, {"scan.BMP", false, true}, {"scan.Bmp", false, false},
    };
    for (const Case& c : cases) {
        const std::string path = folder / c.name;
        if (c.jpegContent) WriteJpeg(path, *picture);
        else WriteBmp(path, *picture);
        const std::vector<uint8_t> before = FileBytes(path);
        TPicture shown;
        EditPictureFile(&shown, c.name, path, kInvert);
        EXPECT_EQ(FileBytes(path) != before, c.changed) << c.name;
        // The picture on show is the file as it now is.
        ASSERT_NE(shown.Graphic(), nullptr) << c.name;
        EXPECT_EQ(shown.Graphic()->ClassName(), std::string(c.jpegContent ? "TJPEGImage" : "TBitmap")) << c.name;
        EXPECT_EQ(shown.Width(), 12) << c.name;
    }
}

TEST_F(EditFiles, AGifIsOnlyReloaded) {
    const std::string path = folder / "anim.gif";
    WriteBytes(path, kTinyGif);
    TPicture shown;
    TGraphicClass gif;
    if (TPicture::FindFileFormat("gif", gif)) {
        EditPictureFile(&shown, "anim.gif", path, kInvert);
        EXPECT_EQ(shown.Width(), 1);
    } else {
        // Without the GIF format the reload fails, and still nothing was written.
        EXPECT_THROW(EditPictureFile(&shown, "anim.gif", path, kInvert), EInvalidGraphic);
    }
    EXPECT_EQ(FileBytes(path), kTinyGif);
}

TEST_F(EditFiles, AnEightBitBmpComesBackAsTwentyFourBitsChangedByTheRoutine) {
    auto grey = MakeGreyBitmap8(5, 3, [](int x, int y) { return x * 40 + y; });
    const std::string path = folder / "grey.bmp";
    WriteBmp(path, *grey);
    ASSERT_EQ(BmpBitCount(FileBytes(path)), 8);

    TPicture shown;
    EditPictureFile(&shown, "grey.bmp", path, kInvert);

    EXPECT_EQ(BmpBitCount(FileBytes(path)), 24);
    TBitmap back;
    back.LoadFromFile(path);
    ASSERT_EQ(back.PixelFormat(), pf24bit);
    // Grey values run from 0 to 162, which fits a byte; the pixel at 4,2 starts as 4 * 40 + 2 =
    // 162 and must come back as 255 - 162 = 93.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelOf(back, x, y), Grey(255 - (x * 40 + y))) << x << "," << y;
}

// The counterpart to the 24-bit case: the depth written follows the bitmap that the routine
// leaves, and this routine leaves 8 bits.
TEST_F(EditFiles, ARoutineThatKeepsThePixelFormatKeepsItInTheFile) {
    auto grey = MakeGreyBitmap8(20, 20, [](int x, int y) { return (x * 13 + y * 7) & 255; });
    const std::string path = folder / "tiles.bmp";
    WriteBmp(path, *grey);
    TPicture shown;
    EditPictureFile(&shown, "tiles.bmp", path, [](TBitmap* b) { BlocksImg(b, 2, 2, 4, clWhite); });
    EXPECT_EQ(BmpBitCount(FileBytes(path)), 8);
}

// Six kinds of source file, baseline and progressive at three qualities, must end with the same
// encoding, so neither setting is carried over from the old file.
TEST_F(EditFiles, AJpegIsWrittenBackBaselineAtQualityNinetyWhateverItWas) {
    auto picture = Smooth(40, 24);
    for (const bool progressive : {false, true}) {
        for (const int quality : {50, 90, 100}) {
            const std::string path = folder / "photo.jpg";
            WriteJpeg(path, *picture, quality, progressive);
            ASSERT_EQ(ReadJpegLayout(FileBytes(path)).progressive, progressive);

            TPicture shown;
            EditPictureFile(&shown, "photo.jpg", path, kInvert);

            const JpegLayout layout = ReadJpegLayout(FileBytes(path));
            EXPECT_TRUE(layout.baseline) << quality << progressive;
            EXPECT_FALSE(layout.progressive) << quality << progressive;
            // At quality 90 the scale is 200 - 180 = 20, so the first entry is (16 * 20 + 50) /
            // 100 = 3; a file still at quality 50 would have 16 there.
            EXPECT_EQ(layout.luma, LumaTableFor(90)) << quality << progressive;
            // The new file holds the changed picture.
            TBitmap decoded;
            decoded.Assign(shown.Graphic());
            // The source pixel has red 80 and green 176, so about 175 and 79 are expected. The
            // slack of 12 covers the loss of two JPEG encodings, the first at quality 50 in the
            // worst case.
            const TColor original = PixelOf(*picture, 20, 12);
            const TColor edited = PixelOf(decoded, 20, 12);
            EXPECT_NEAR(GetRValue(edited), 255 - GetRValue(original), 12);
            EXPECT_NEAR(GetGValue(edited), 255 - GetGValue(original), 12);
        }
    }
}

// Each file fits only one of its two paths. The error text tells which path failed, and the bytes
// on disk tell whether the other had already written.
TEST_F(EditFiles, AFileWithBothKindsInItsNameRunsBothPathsBitmapFirst) {
    auto picture = Gradient(8, 8);
    TPicture shown;

    // A JPEG whose name says bmp: the bitmap path fails first and nothing is written.
    const std::string jpeg = folder / "bmp-shot.jpg";
    WriteJpeg(jpeg, *picture);
    const std::vector<uint8_t> jpegBytes = FileBytes(jpeg);
    try {
        EditPictureFile(&shown, "bmp-shot.jpg", jpeg, kInvert);
        ADD_FAILURE() << "no failure";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Bitmap image is not valid");
    }
    EXPECT_EQ(FileBytes(jpeg), jpegBytes);
    EXPECT_EQ(shown.Graphic(), nullptr);

    // A BMP whose name says jpg: written by the bitmap path, then the JPEG decoder refuses it.
    const std::string bmp = folder / "jpgs.bmp";
    WriteBmp(bmp, *picture);
    try {
        EditPictureFile(&shown, "jpgs.bmp", bmp, kInvert);
        ADD_FAILURE() << "no failure";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message().rfind("JPEG error #", 0), 0u) << e.Message();
    }
    TBitmap back;
    back.LoadFromFile(bmp);
    // XOR with white flips all eight bits of each channel, the same as 255 - v. The changed pixel
    // shows that the bitmap path's write stays although the run failed later.
    EXPECT_EQ(PixelOf(back, 3, 4), RGB(255, 255, 255) ^ PixelOf(*picture, 3, 4));
    EXPECT_EQ(shown.Graphic(), nullptr);
}

// ---- failures: the file, the picture on show, the cursor and the message -----------------------

class EditFailures : public ViewerTest {
protected:
    // Runs the invert command (through the menu) and gives what it left.
    void Invert() { Choose(FrmMainForm->N15); }
    // Used for its address: the same pointer before and after a command means that the window's
    // picture was not replaced.
    TGraphic* Shown() { return FrmMainForm->Image1->Picture()->Graphic(); }
};

TEST_F(EditFailures, AFileThatCannotBeReadChangesNothing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // none: the file is gone
        const char* message;
    };
    const Case cases[] = {
        {"gone.bmp", {}, "Cannot open file \""},
        {"junk.bmp", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}, "Bitmap image is not valid"},
        {"junk.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, "JPEG error #"},
    };
    auto picture = Gradient(6, 6);
    WriteBmp(Path("a-start.bmp"), *picture);
    // Even the file that is to be missing is written first, so that it has a place in the list
    // when the window starts.
    for (const Case& c : cases)
        if (!c.bytes.empty()) WriteBytes(Path(c.name), c.bytes);
        else WriteBmp(Path(c.name), *picture);
    Start("a-start.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the index makes the file current without showing it, so the window keeps the
        // picture of a-start.bmp and a wrong replacement can be seen.
        CurIndex = FrmMainForm->FileListBox1->Items().IndexOf(c.name);
        ASSERT_GE(CurIndex, 0);
        if (c.bytes.empty()) std::filesystem::remove(Path(c.name));
        TGraphic* before = Shown();
        user->Cursors.clear();
        user->Errors.clear();
        Invert();
        ASSERT_EQ(user->Errors.size(), 1u);
        EXPECT_EQ(user->Errors[0].rfind(c.message, 0), 0u) << user->Errors[0];
        EXPECT_EQ(user->Cursors, kBusyThenDefault);
        EXPECT_EQ(Shown(), before);
        if (!c.bytes.empty()) {
            EXPECT_EQ(FileBytes(Path(c.name)), c.bytes);
        }
    }
}

// At 2 x 2 both files can be read, and it is the routine that fails. For the JPEG this also shows
// that the window gets its picture only after the routine has succeeded.
TEST_F(EditFailures, ARoutineFailureLeavesTheFileAndThePicture) {
    auto tiny = Gradient(2, 2);
    WriteBmp(Path("tiny.bmp"), *tiny);
    WriteJpeg(Path("tiny.jpg"), *tiny);
    Start("tiny.bmp");
    for (const char* name : {"tiny.bmp", "tiny.jpg"}) {
        SCOPED_TRACE(name);
        CurIndex = FrmMainForm->FileListBox1->Items().IndexOf(name);
        const std::vector<uint8_t> bytes = FileBytes(Path(name));
        TGraphic* before = Shown();
        user->Errors.clear();
        user->Cursors.clear();
        Choose(FrmMainForm->N25);  // sharpen needs 3 x 3
        ASSERT_EQ(user->Errors.size(), 1u);
        EXPECT_NE(user->Errors[0].find("Bitmap must be at least 3x3"), std::string::npos) << user->Errors[0];
        EXPECT_EQ(FileBytes(Path(name)), bytes);
        EXPECT_EQ(Shown(), before);
        EXPECT_EQ(user->Cursors, kBusyThenDefault);
    }
}

// The index is still 0 from the start on only.bmp, which gives the 0 in the message. The busy
// cursor must go back to the default even when there is no file name to work with.
TEST_F(EditFailures, AnEmptyFolderListFailsWithTheListIndex) {
    auto picture = Gradient(4, 4);
    WriteBmp(Path("only.bmp"), *picture);
    Start("only.bmp");
    std::filesystem::remove(Path("only.bmp"));
    const std::string other = folder.MakeFolder("empty");
    FrmMainForm->FileListBox1->ApplyFilePath(other);
    ASSERT_EQ(FrmMainForm->FileListBox1->Items().Count(), 0);
    Invert();
    EXPECT_EQ(user->Errors, std::vector<std::string>{"List index out of bounds (0)"});
    EXPECT_EQ(user->Cursors, kBusyThenDefault);
}

// A rewrite that runs out of room part-way: the old file stays byte for byte and no piece of
// the new one is left in the folder.
TEST_F(EditFailures, AFullDiskLeavesTheOldFileWhole) {
    // At three bytes a pixel the BMP needs 64 * 3 * 48 = 9216 bytes for its pixels alone, so the
    // limit of 256 set below cuts the write off part-way.
    auto picture = Smooth(64, 48);
    WriteBmp(Path("big.bmp"), *picture);
    WriteJpeg(Path("big.jpg"), *picture);
    Start("big.bmp");
    for (const char* name : {"big.bmp", "big.jpg"}) {
        SCOPED_TRACE(name);
        CurIndex = FrmMainForm->FileListBox1->Items().IndexOf(name);
        const std::vector<uint8_t> bytes = FileBytes(Path(name));
        const std::vector<std::string> entries = FolderEntries(folder.Path());
        user->Errors.clear();
        user->Cursors.clear();
        {
            // The limit holds for the whole process, so the block ends it before the checks run.
            FileSizeLimit full(256);
            Invert();
        }
        ASSERT_EQ(user->Errors.size(), 1u);
        EXPECT_EQ(user->Errors[0], "Stream write error");
        EXPECT_EQ(FileBytes(Path(name)), bytes);
        EXPECT_EQ(FolderEntries(folder.Path()), entries);
        EXPECT_EQ(user->Cursors, kBusyThenDefault);
    }
    // The JPEG path had handed the changed picture to the window already: it shows it, the file
    // is the old one, and no reload happened.
    TBitmap shown;
    // The loop ends on big.jpg, so this is that file's picture. Red at 10,10 is 40 + 20 = 60 in
    // the source, so the window must show about 195.
    shown.Assign(Shown());
    EXPECT_NEAR(GetRValue(PixelOf(shown, 10, 10)), 255 - GetRValue(PixelOf(*picture, 10, 10)), 12);
}

TEST_F(EditFailures, AReadOnlyFileIsNotReplaced) {
    auto picture = Gradient(6, 6);
    WriteBmp(Path("locked.bmp"), *picture);
    WriteJpeg(Path("locked.jpg"), *picture);
    // The folder is open to everyone, so an ordinary user could rename a new file over the old one
    // there; only the file's own mode is left to stop the rewrite.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
    for (const char* name : {"locked.bmp", "locked.jpg"}) ASSERT_EQ(chmod(Path(name).c_str(), 0444), 0);
    // Run by root, the check runs in a child that is an ordinary user: a file mode holds no
    // one back who may write anything.
    const auto attempt = [&](const std::string& name) -> bool {
        // True only for the create error that names this path; the reason that follows in the
        // message is not compared.
        try {
            TPicture shown;
            EditPictureFile(&shown, name, Path(name), kInvert);
        } catch (const EFCreateError& e) {
            return e.Message().rfind("Cannot create file \"" + Path(name) + "\". ", 0) == 0;
        }
        return false;
    };
    for (const char* name : {"locked.bmp", "locked.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = FileBytes(Path(name));
        if (geteuid() == 0) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The group is dropped first, because a process that has given up root may no
                // longer change it. Exit code 2 keeps a failed switch apart from a failed check,
                // which gives 1.
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
                // Ends the child here, so that it does not go on into the parent's checks, the
                // teardown and the remaining tests.
                _exit(attempt(name) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            EXPECT_TRUE(attempt(name));
        }
        EXPECT_EQ(FileBytes(Path(name)), bytes);
        struct stat st {};
        ASSERT_EQ(stat(Path(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
}

TEST_F(EditFiles, ARewriteKeepsTheFileMode) {
    auto picture = Gradient(6, 6);
    const std::string path = folder / "shared.bmp";
    WriteBmp(path, *picture);
    // A newly created file takes its mode from the umask, usually ending as 0644, so 0640 after
    // the edit means that the old mode was carried over.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    TPicture shown;
    EditPictureFile(&shown, "shared.bmp", path, kInvert);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace glim::testing
