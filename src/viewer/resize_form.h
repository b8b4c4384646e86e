// The resize dialog: a new width and height for the current picture or for every picture of
// the folder, optionally keeping the picture's proportions while a size is typed.
#pragma once

#include <cstdint>
#include <string>

#include "base/sysutils.h"
#include "forms/dialog_controls.h"

namespace glim {

class TForm2 : public TDialogForm {
public:
    explicit TForm2(TComponent* AOwner);
    const char* ClassName() const override { return "TForm2"; }

    TGroupBox* GroupBox1;
    TButton* Button1;
    TButton* Button2;
    TLabel* Label1;
    TLabel* Label2;
    TCheckBox* CheckBox2;
    TCheckBox* CheckBox1;
    TEdit* SpinEdit1;
    TEdit* SpinEdit2;

    void Button1Click(TObject* Sender);
    void FormShow(TObject* Sender);
    void Button2Click(TObject* Sender);
    void SpinEdit1KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void SpinEdit2KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void SpinEdit1KeyPress(TObject* Sender, char& Key);
    void SpinEdit2KeyPress(TObject* Sender, char& Key);
    void SpinEdit1Change(TObject* Sender);
};

// The one dialog, made hidden at start-up, second after the main window.
extern TForm2* Form2;
// The size of the picture on show, taken each time the dialog is shown.
extern int32_t OrigWidth;
extern int32_t OrigHeight;

// The other side of a picture of origSide x origOther when this side becomes side, keeping the
// proportions (a 640 x 480 picture 320 wide is 240 high), computed in extended precision and
// stored as a double: a 640 x 480 picture 78 wide is 58.5 high, which rounds to 58.
double ProportionalSide(Extended side, Extended origSide, Extended origOther);

// Whether the dialog's OK may be pressed for these field texts: both positive whole numbers.
bool IsAcceptableSize(const std::string& widthText, const std::string& heightText);

}  // namespace glim
