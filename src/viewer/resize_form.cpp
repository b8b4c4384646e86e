/*
 * Asks for a new picture size and reports the answer through the form's Tag. FormShow takes the
 * current picture's size and clears the Tag. While the user types, the key-press handlers filter
 * characters, the change handler enables OK only for an acceptable pair, and the key-up handlers
 * recalculate the other field from the original proportions. OK sets the Tag to 1 and closes, so
 * after closing the Tag tells an accepted size from a cancelled one.
 */
#include "viewer/resize_form.h"

#include "base/sysutils.h"
#include "viewer/main_form.h"

namespace glim {

TForm2* Form2 = nullptr;
int32_t OrigWidth = 0;
int32_t OrigHeight = 0;

// Divides by the shrink factor when the side gets smaller and multiplies by the growth factor
// otherwise. For 640 x 480, a width of 160 gives 480 / 4 = 120 and a width of 1280 gives 2 * 480 =
// 960. origSide must not be zero, which FollowSize checks before calling.
double ProportionalSide(Extended side, Extended origSide, Extended origOther) {
    // In double the quotient's rounding error can push an exact half (58.5) off its half and so
    // round it the other way; in extended precision the result stays on it.
    const Extended other = origSide > side ? origOther / (origSide / side) : side / origSide * origOther;
    return static_cast<double>(other);
}

bool IsAcceptableSize(const std::string& widthText, const std::string& heightText) {
    int width = 0;
    int height = 0;
    // TryStrToInt returns false on an empty field instead of throwing, so the test can run on
    // every change while a number is half typed.
    return TryStrToInt(widthText, width) && TryStrToInt(heightText, height) && width > 0 && height > 0;
}

namespace {

// The form owns the label and parent only holds it, so left and top count from the parent's
// corner, here that of the group box.
TLabel* MakeLabel(TForm2* form, TWinControl* parent, const char* caption, int left, int top, int width, int height) {
    auto* label = new TLabel(form);
    label->SetParent(parent);
    label->SetBounds(left, top, width, height);
    label->SetCaption(caption);
    return label;
}

TEdit* MakeSizeField(TForm2* form, TWinControl* parent, int left, int top) {
    auto* edit = new TEdit(form);
    edit->SetParent(parent);
    edit->SetBounds(left, top, 97, 21);
    // Eight digits reach at most 99999999, which fits a 32-bit int, so typed digits cannot
    // overflow StrToInt.
    edit->SetMaxLength(8);
    edit->SetText("0");
    return edit;
}

TButton* MakeButton(TForm2* form, const char* caption, int top) {
    auto* button = new TButton(form);
    button->SetParent(form);
    button->SetBounds(218, top, 81, 25);
    button->SetCaption(caption);
    return button;
}

TCheckBox* MakeCheckBox(TForm2* form, TWinControl* parent, const char* caption, const TRect& bounds, bool checked) {
    auto* box = new TCheckBox(form);
    box->SetParent(parent);
    box->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    box->SetCaption(caption);
    box->SetChecked(checked);
    return box;
}

// Keeping the proportions after a key release in one field: the other field follows.
void FollowSize(TEdit* typed, TEdit* other, int32_t origTyped, int32_t origOther, bool keep) {
    // A field is empty for a moment while its number is retyped, and StrToInt would throw on that.
    if (typed->Text().empty() || other->Text().empty()) return;
    const Extended side = StrToInt(typed->Text());
    double otherSide = StrToInt(other->Text());
    // A zero side gives no ratio to work with. The original sides are zero if there was no main
    // window when the dialog was shown.
    if (side <= 0 || otherSide <= 0 || origTyped <= 0 || origOther <= 0) return;
    // Without keep the other field gets its own number back, which only tidies it: "007" becomes
    // "7".
    if (keep) otherSide = ProportionalSide(side, origTyped, origOther);
    other->SetText(IntToStr(Round(otherSide)));
}

// Digits and backspace go through; every other character is dropped.
void DigitFilter(char& Key) {
    // A Key of 0 cancels the key press. Backspace has to pass because it arrives here as a
    // character too.
    if (!((Key >= '0' && Key <= '9') || Key == '\b')) Key = 0;
}

}  // namespace

TForm2::TForm2(TComponent* AOwner) : TDialogForm(AOwner) {
    SetCaption(" Изменение размеров");
    SetClientSize(314, 155);
    OnShow = [this](TObject* s) { FormShow(s); };

    GroupBox1 = new TGroupBox(this);
    GroupBox1->SetParent(this);
    GroupBox1->SetBounds(12, 11, 193, 110);
    GroupBox1->SetCaption("Установить размер");

    Button1 = MakeButton(this, "ОК", 19);
    Button1->SetDefault(true);
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2 = MakeButton(this, "Отмена", 51);
    // Makes Escape act as this button; its modal result then ends the dialog.
    Button2->SetCancel(true);
    Button2->SetModalResult(mrCancel);
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };

    Label1 = MakeLabel(this, GroupBox1, "Ширина:", 15, 28, 42, 13);
    Label2 = MakeLabel(this, GroupBox1, "Высота:", 15, 55, 41, 13);
    CheckBox2 = MakeCheckBox(this, this, "Применить для всех картинок в каталоге", Bounds(13, 130, 244, 17), false);
    CheckBox1 = MakeCheckBox(this, GroupBox1, "Сохранять пропорции", Bounds(16, 82, 145, 17), true);
    SpinEdit1 = MakeSizeField(this, GroupBox1, 65, 25);
    SpinEdit2 = MakeSizeField(this, GroupBox1, 65, 51);

    // Bound only now that both fields exist, because SpinEdit1Change reads both texts. The two
    // fields share that handler, since OK depends on the pair.
    SpinEdit1->OnChange = [this](TObject* s) { SpinEdit1Change(s); };
    SpinEdit1->OnKeyPress = [this](TObject* s, char& k) { SpinEdit1KeyPress(s, k); };
    SpinEdit1->OnKeyUp = [this](TObject* s, uint16_t& k, TShiftState sh) { SpinEdit1KeyUp(s, k, sh); };
    SpinEdit2->OnChange = [this](TObject* s) { SpinEdit1Change(s); };
    SpinEdit2->OnKeyPress = [this](TObject* s, char& k) { SpinEdit2KeyPress(s, k); };
    SpinEdit2->OnKeyUp = [this](TObject* s, uint16_t& k, TShiftState sh) { SpinEdit2KeyUp(s, k, sh); };

    SetTabOrder({CheckBox1, SpinEdit1, SpinEdit2, Button1, Button2, CheckBox2});
    // OK follows the texts from the start: the fields' "0" leaves it disabled.
    SpinEdit1Change(this);
}

// Closes explicitly, because Button1 is given no modal result as Button2 is.
void TForm2::Button1Click(TObject*) {
    SetTag(1);
    Close();
}

// Clearing the Tag at each showing removes the 1 left by an earlier OK, so closing the dialog in
// another way does not count as accepting.
void TForm2::FormShow(TObject*) {
    OrigWidth = FrmMainForm ? FrmMainForm->Image1->Picture()->Width() : 0;
    OrigHeight = FrmMainForm ? FrmMainForm->Image1->Picture()->Height() : 0;
    SetTag(0);
}

void TForm2::Button2Click(TObject*) { SetTag(0); }

void TForm2::SpinEdit1KeyUp(TObject*, uint16_t&, TShiftState) {
    FollowSize(SpinEdit1, SpinEdit2, OrigWidth, OrigHeight, CheckBox1->Checked());
}

// Here the height leads, so the fields and the original sides are both swapped: for 640 x 480 a
// typed height of 240 gives a width of 320.
void TForm2::SpinEdit2KeyUp(TObject*, uint16_t&, TShiftState) {
    FollowSize(SpinEdit2, SpinEdit1, OrigHeight, OrigWidth, CheckBox1->Checked());
}

void TForm2::SpinEdit1KeyPress(TObject*, char& Key) { DigitFilter(Key); }
void TForm2::SpinEdit2KeyPress(TObject*, char& Key) { DigitFilter(Key); }

void TForm2::SpinEdit1Change(TObject*) {
    Button1->SetEnabled(IsAcceptableSize(SpinEdit1->Text(), SpinEdit2->Text()));
}

}  // namespace glim
