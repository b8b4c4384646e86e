// The editing commands of the popup menu: each runs its routine with its arguments on the
// current file through the pipeline.
#include "edit_fixtures.h"

namespace glim::testing {
namespace {

// Two files hold the same picture and the second is opened, so the current index is 1 and a
// command that jumped back to the first file would show. Caption and hint are set after Start, so
// that a reload which rewrote them would be noticed.
class EditCommands : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        auto picture = Gradient(60, 45);
        WriteBmp(Path("a.bmp"), *picture);
        WriteBmp(Path("b.bmp"), *picture);
        Start("b.bmp");
        FrmMainForm->SetCaption("caption");
        FrmMainForm->Image1->SetHint("hint");
    }

    // What the routine makes of the file's picture.
    std::vector<uint8_t> Expected(const std::function<void(TBitmap*)>& routine) {
        // Loads its own copy from disk, so it must run before the command rewrites the file;
        // afterwards the routine would be applied twice.
        TBitmap bitmap;
        bitmap.LoadFromFile(Path("b.bmp"));
        routine(&bitmap);
        TMemoryStream stream;
        bitmap.SaveToStream(stream);
        return stream.Bytes();
    }
};

TEST_F(EditCommands, EachItemRunsItsRoutineWithItsArgumentsOnTheCurrentFile) {
    struct Case {
        const char* caption;
        // A pointer to member, looked up on the running window when the item is chosen below.
        TMenuItem* TFrmMainForm::*item;
        std::function<void(TBitmap*)> routine;
    };
    const Case cases[] = {
        {"rotate", &TFrmMainForm::N9, [](TBitmap* b) { RotateBmp(b, clWhite, 90.0); }},
        {"skew", &TFrmMainForm::N27, [](TBitmap* b) { SkewImg(b, clWhite, 3.0, -3.0); }},
        {"waves", &TFrmMainForm::N28, [](TBitmap* b) { WaveImg(b, 1, 1, true, clWhite); }},
        {"mosaic", &TFrmMainForm::N14, [](TBitmap* b) { MosaicImg(b, 8, 8); }},
        {"sharpen", &TFrmMainForm::N25, [](TBitmap* b) { SharpenImg(b, b, 3.0f); }},
        {"emboss", &TFrmMainForm::N23, [](TBitmap* b) { EmbossImg(b, 1); }},
        {"invert", &TFrmMainForm::N15, [](TBitmap* b) { InvertImg(b); }},
        {"darker", &TFrmMainForm::N22, [](TBitmap* b) { GammaImg(b, 0.8); }},
        {"lighter", &TFrmMainForm::N21, [](TBitmap* b) { GammaImg(b, 1.3); }},
        {"contrast -", &TFrmMainForm::N19, [](TBitmap* b) { ContrastImg(b, -5, true); }},
        {"contrast +", &TFrmMainForm::N17, [](TBitmap* b) { ContrastImg(b, 5, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // A fresh picture for each case keeps the effects from piling up, and the expected bytes
        // are taken from it before the menu item changes it.
        WriteBmp(Path("b.bmp"), *Gradient(60, 45));
        const std::vector<uint8_t> expected = Expected(c.routine);
        user->Cursors.clear();
        Choose(FrmMainForm->*c.item);
        EXPECT_TRUE(user->Errors.empty()) << (user->Errors.empty() ? "" : user->Errors[0]);
        EXPECT_EQ(FileBytes(Path("b.bmp")), expected);
        EXPECT_EQ(user->Cursors, kBusyThenDefault);
        // The window shows the file as it now is; caption, hint and position stay.
        TBitmap file;
        // The size is read from the file, not fixed at 60 x 45, so the check also holds for a
        // routine that changes the size.
        file.LoadFromFile(Path("b.bmp"));
        EXPECT_EQ(FrmMainForm->Image1->Picture()->Width(), file.Width());
        EXPECT_EQ(FrmMainForm->Image1->Picture()->Height(), file.Height());
        EXPECT_EQ(FrmMainForm->Caption(), "caption");
        EXPECT_EQ(FrmMainForm->Image1->Hint(), "hint");
        EXPECT_EQ(CurIndex, 1);
    }
}

// With random output there are no expected bytes to compare, only a difference and the size. The
// second effect works on what the first one left in the file.
TEST_F(EditCommands, TheRandomEffectsChangeTheFileAndKeepItsSize) {
    for (TMenuItem* item : {FrmMainForm->N12, FrmMainForm->N10}) {
        SCOPED_TRACE(item->Caption());
        const std::vector<uint8_t> before = FileBytes(Path("b.bmp"));
        Choose(item);
        EXPECT_TRUE(user->Errors.empty());
        EXPECT_NE(FileBytes(Path("b.bmp")), before);
        EXPECT_EQ(FrmMainForm->Image1->Picture()->Width(), 60);
        EXPECT_EQ(FrmMainForm->Image1->Picture()->Height(), 45);
    }
}

// 9 x 30 puts only the width under ten, so one short side is enough to fail. The window still
// shows the 60 x 45 picture from Start: it is the file's size that counts.
TEST_F(EditCommands, BlocksOnAPictureUnderTenPixelsGetsABlockSizeOfZero) {
    auto small = Gradient(9, 30);
    WriteBmp(Path("b.bmp"), *small);
    const std::vector<uint8_t> before = FileBytes(Path("b.bmp"));
    Choose(FrmMainForm->N10);
    EXPECT_EQ(user->Errors.size(), 1u);
    EXPECT_EQ(FileBytes(Path("b.bmp")), before);
}

TEST_F(EditCommands, TheColourChannelAsksForTheColourFirst) {
    // Cancelled: no cursor, no file change, no reload.
    const std::vector<uint8_t> before = FileBytes(Path("b.bmp"));
    TGraphic* shown = FrmMainForm->Image1->Picture()->Graphic();
    // An empty answer plays the user cancelling the dialog; the same graphic pointer afterwards
    // means that the window's picture was not replaced.
    user->ColorAnswers.push_back(std::nullopt);
    Choose(FrmMainForm->N24);
    EXPECT_EQ(FileBytes(Path("b.bmp")), before);
    EXPECT_TRUE(user->Cursors.empty());
    EXPECT_EQ(FrmMainForm->Image1->Picture()->Graphic(), shown);

    // Chosen: the channel of that colour.
    const TColor colour = RGB(255, 128, 0);
    // The bytes must be worked out before the command runs, since the routine starts from the
    // unchanged file.
    const std::vector<uint8_t> expected = Expected([&](TBitmap* b) { ColorChannelImg(b, b, colour); });
    user->ColorAnswers.push_back(colour);
    Choose(FrmMainForm->N24);
    EXPECT_EQ(FileBytes(Path("b.bmp")), expected);
    EXPECT_EQ(user->Cursors, kBusyThenDefault);
    EXPECT_EQ(FrmMainForm->ColorDialog1->Color(), colour);
}

}  // namespace
}  // namespace glim::testing
