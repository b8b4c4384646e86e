// The editing commands of the main window's popup menu and the resize command.
#include "base/exceptions.h"
#include "base/sysutils.h"
#include "graphics/bitmap.h"
#include "viewer/edit_pipeline.h"
#include "viewer/image_routines.h"
#include "viewer/main_form.h"
#include "viewer/resize_form.h"

namespace glim {

void TFrmMainForm::BindEditCommands() {
    const std::pair<TMenuItem*, void (TFrmMainForm::*)(TObject*)> bindings[] = {
        {N1, &TFrmMainForm::N1Click},   {N2, &TFrmMainForm::N2Click},   {N7, &TFrmMainForm::N7Click},
        {N9, &TFrmMainForm::N9Click},   {N10, &TFrmMainForm::N10Click}, {N12, &TFrmMainForm::N12Click},
        {N14, &TFrmMainForm::N14Click}, {N15, &TFrmMainForm::N15Click}, {N17, &TFrmMainForm::N17Click},
        {N19, &TFrmMainForm::N19Click}, {N20, &TFrmMainForm::N20Click}, {N21, &TFrmMainForm::N21Click},
        {N22, &TFrmMainForm::N22Click}, {N23, &TFrmMainForm::N23Click}, {N24, &TFrmMainForm::N24Click},
        {N25, &TFrmMainForm::N25Click}, {N27, &TFrmMainForm::N27Click}, {N28, &TFrmMainForm::N28Click},
    };
    // The handler is captured by value because the table is local and gone by the time a click
    // arrives.
    for (const auto& [item, handler] : bindings) item->OnClick = [this, handler](TObject* s) { (this->*handler)(s); };
}

// Applies the routine to the file of entry CurIndex, so CurIndex must be set to the intended entry
// beforehand. The entry's name decides the format and EntryPath says where to write. The result
// goes to disk at once, so successive commands build on each other.
void TFrmMainForm::EditPicture(const TImageRoutine& routine) {
    TBusyCursor busy;
    const std::string name = FileListBox1->Items().Strings(CurIndex);
    EditPictureFile(Image1->Picture(), name, EntryPath(CurIndex), routine);
}

void TFrmMainForm::RotatImg() {
    EditPicture([](TBitmap* b) { RotateBmp(b, clWhite, 90.0); });
}

void TFrmMainForm::Kontrast(int32_t Amount) {
    EditPicture([Amount](TBitmap* b) { ContrastImg(b, Amount, true); });
}

void TFrmMainForm::N9Click(TObject*) { RotatImg(); }

void TFrmMainForm::N27Click(TObject*) {
    EditPicture([](TBitmap* b) { SkewImg(b, clWhite, 3.0, -3.0); });
}

// A reach of 5 lets FrostImg look at most 4 rows up or down, which keeps at most 9 original rows
// in its ring.
void TFrmMainForm::N12Click(TObject*) {
    EditPicture([](TBitmap* b) { FrostImg(b, 5, 5, clWhite); });
}

// The block size follows the picture: 645 x 480 gives blocks of 64 x 48, and an eleventh column
// covers the 5 pixels left over. A side under 10 pixels gives a block size of 0, which BlocksImg
// refuses, so the file stays as it was.
void TFrmMainForm::N10Click(TObject*) {
    EditPicture([](TBitmap* b) { BlocksImg(b, b->Width() / 10, b->Height() / 10, 4, clWhite); });
}

// Both values follow the width: 800 pixels give 16 and 20, while a width below 40 gives 0 for
// both.
void TFrmMainForm::N28Click(TObject*) {
    EditPicture([](TBitmap* b) { WaveImg(b, b->Width() / 50, b->Width() / 40, true, clWhite); });
}

void TFrmMainForm::N14Click(TObject*) {
    EditPicture([](TBitmap* b) { MosaicImg(b, 8, 8); });
}

// The bitmap is source and destination at once, since the pipeline saves the one it passed in.
void TFrmMainForm::N25Click(TObject*) {
    EditPicture([](TBitmap* b) { SharpenImg(b, b, 3.0f); });
}

void TFrmMainForm::N23Click(TObject*) {
    EditPicture([](TBitmap* b) { EmbossImg(b, 1); });
}

void TFrmMainForm::N15Click(TObject*) {
    EditPicture([](TBitmap* b) { InvertImg(b); });
}

void TFrmMainForm::N24Click(TObject*) {
    // Cancelling the dialog leaves before the file is touched.
    if (!ColorDialog1->Execute()) return;
    const TColor color = ColorDialog1->Color();
    EditPicture([color](TBitmap* b) { ColorChannelImg(b, b, color); });
}

void TFrmMainForm::N22Click(TObject*) {
    EditPicture([](TBitmap* b) { GammaImg(b, 0.8); });
}

void TFrmMainForm::N21Click(TObject*) {
    EditPicture([](TBitmap* b) { GammaImg(b, 1.3); });
}

void TFrmMainForm::N19Click(TObject*) { Kontrast(-5); }
void TFrmMainForm::N17Click(TObject*) { Kontrast(5); }

// ---- resize ---------------------------------------------------------------------------------

void TFrmMainForm::ResizeImg(int32_t width, int32_t height) {
    EditPicture([width, height](TBitmap* b) {
        // A size that cannot be made leaves the file alone rather than writing it back unchanged.
        if (!ResizeBmp(b, width, height))
            throw EInvalidGraphicOperation(Format("Cannot resize the picture to %dx%d", width, height));
    });
}

namespace {

// While the batch lets messages through, the window's commands (menu, keys, wheel) do
// nothing; closing the window asks the batch to stop after the current picture.
class TBatchGuard {
public:
    // Takes the form's handlers away for the guard's lifetime. They are also set to null
    // explicitly, as moving from a handler does not promise to leave it empty.
    explicit TBatchGuard(TFrmMainForm* form)
        : form_(form),
          menu_(form->Image1->PopupMenu()),
          keyDown_(std::move(form->OnKeyDown)),
          wheelDown_(std::move(form->OnMouseWheelDown)),
          wheelUp_(std::move(form->OnMouseWheelUp)),
          close_(form->OnClose) {
        form->Image1->SetPopupMenu(nullptr);
        form->OnKeyDown = nullptr;
        form->OnMouseWheelDown = nullptr;
        form->OnMouseWheelUp = nullptr;
        // The form's own handler runs first because it may set the action to caNone, which refuses
        // the close and lets the batch go on. The lambda holds this, hence the deleted copy
        // operations.
        form->OnClose = [this](TObject* sender, TCloseAction& action) {
            if (close_) close_(sender, action);
            if (action != caNone) stop_ = true;
        };
    }
    // Runs on an exception too, so a picture that fails in mid-batch does not leave the window
    // without its menu and keys.
    ~TBatchGuard() {
        form_->Image1->SetPopupMenu(menu_);
        form_->OnKeyDown = std::move(keyDown_);
        form_->OnMouseWheelDown = std::move(wheelDown_);
        form_->OnMouseWheelUp = std::move(wheelUp_);
        form_->OnClose = std::move(close_);
    }
    TBatchGuard(const TBatchGuard&) = delete;
    TBatchGuard& operator=(const TBatchGuard&) = delete;
    bool Stopped() const { return stop_; }

private:
    TFrmMainForm* form_;
    TPopupMenu* menu_;
    TKeyEvent keyDown_;
    TMouseWheelUpDownEvent wheelDown_;
    TMouseWheelUpDownEvent wheelUp_;
    TCloseEvent close_;
    bool stop_ = false;
};

}  // namespace

// Offers the current size in the dialog, then resizes one picture or the whole list. Any Tag other
// than 1 resizes nothing but still resets the check boxes.
void TFrmMainForm::N20Click(TObject*) {
    Form2->SpinEdit1->SetText(IntToStr(Image1->Picture()->Width()));
    Form2->SpinEdit2->SetText(IntToStr(Image1->Picture()->Height()));
    Form2->ShowModal();
    if (Form2->Tag() == 1) {
        if (Form2->CheckBox2->Checked()) {
            const int count = FileListBox1->Items().Count();
            TBatchGuard guard(this);
            for (int i = 0; i < count && !guard.Stopped(); ++i) {
                // Must come before ResizeImg, which reaches the file through CurIndex. After the
                // batch it stays at the last entry handled.
                CurIndex = i;
                {
                    // The inner block ends this busy cursor before EditPicture creates its own.
                    TBusyCursor busy;
                    Image1->Picture()->LoadFromFile(EntryPath(i));
                    SetCaption(CaptionWithPosition(FileListBox1->Items().Strings(i), i, FileListBox1->Items().Count()));
                }
                // Each picture gets the same typed size, whatever its proportions: with 800 and
                // 600, a 400 x 400 picture becomes 800 x 600.
                const int height = StrToInt(Form2->SpinEdit2->Text());
                const int width = StrToInt(Form2->SpinEdit1->Text());
                ResizeImg(width, height);
                // Lets a close request arrive between pictures; the guard notes it and the loop
                // condition ends the batch before the next entry.
                Application->ProcessMessages();
            }
        } else {
            const int height = StrToInt(Form2->SpinEdit2->Text());
            const int width = StrToInt(Form2->SpinEdit1->Text());
            ResizeImg(width, height);
        }
    }
    // Form2 is used again for the next resize, so its choices go back to their starting state.
    Form2->CheckBox1->SetChecked(true);
    Form2->CheckBox2->SetChecked(false);
}

}  // namespace glim
