// The controls of dialog windows (edit field, check box, button, group box, label) and the form
// that is shown modally.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "forms/controls.h"
#include "forms/forms.h"

class QLineEdit;
class QCheckBox;
class QPushButton;
class QGroupBox;
class QLabel;

namespace glim {

class TButton;

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;

// Key is the typed character; setting it to 0 drops it.
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

// A form shown as a modal dialog: a tool window of a fixed client size, placed centred on the
// main form each time it is shown; Enter clicks the default button while it is enabled, Esc
// the cancel button.
class TDialogForm : public TForm {
public:
    explicit TDialogForm(TComponent* AOwner);
    ~TDialogForm() override;
    const char* ClassName() const override { return "TDialogForm"; }

    // Fixed size of the area inside the frame.
    void SetClientSize(int AWidth, int AHeight);
    // Runs OnShow, shows the window, runs the message loop until it closes, hides it; gives
    // ModalResult (mrCancel when it was closed without one).
    TModalResult ShowModal();
    bool Modal() const { return modal_; }
    TModalResult ModalResult() const { return modalResult_; }
    // A result other than mrNone closes a modal dialog.
    void SetModalResult(TModalResult Value);

    // The component's free-use number.
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t Value) { tag_ = Value; }

    TNotifyEvent OnShow;

    // Called by the buttons.
    void SetDefaultButton(TButton* Button, bool On);
    void SetCancelButton(TButton* Button, bool On);
    // Enter (the default button) and Esc (the cancel button); true when a button took the key.
    bool DialogKey(uint16_t Key);

private:
    TButton* defaultButton_ = nullptr;
    TButton* cancelButton_ = nullptr;
    bool modal_ = false;
    TModalResult modalResult_ = mrNone;
    int32_t tag_ = 0;
};

// A one-line edit field.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);
    const char* ClassName() const override { return "TEdit"; }

    std::string Text() const;
    // Setting the text it already has changes nothing and fires no OnChange.
    void SetText(const std::string& Value);
    // The most characters typing or pasting can give (0: no limit); text set by the program
    // may be longer.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int Value) { maxLength_ = Value; }

    // Before a typed character is inserted.
    TKeyPressEvent OnKeyPress;
    // After every key release in the field.
    TKeyEvent OnKeyUp;
    // After every change of the text, also when the program sets it.
    TNotifyEvent OnChange;

    void WidgetResized() override;
    QLineEdit* Editor() const { return editor_; }

private:
    QLineEdit* editor_;
    int maxLength_ = 0;
    bool settingText_ = false;
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    const char* ClassName() const override { return "TCheckBox"; }
    std::string Caption() const;
    void SetCaption(const std::string& Value);
    bool Checked() const;
    void SetChecked(bool Value);
    void WidgetResized() override;
    QCheckBox* Box() const { return box_; }

private:
    QCheckBox* box_;
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;
    const char* ClassName() const override { return "TButton"; }
    std::string Caption() const;
    void SetCaption(const std::string& Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    // The dialog's default button (Enter) and cancel button (Esc).
    bool Default() const { return default_; }
    void SetDefault(bool Value);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool Value);
    // Handed to the dialog after OnClick has run.
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult Value) { modalResult_ = Value; }

    // A click: OnClick, then the modal result to the dialog. Nothing while disabled.
    void Click();
    TNotifyEvent OnClick;

    void WidgetResized() override;
    QPushButton* Button() const { return button_; }

private:
    TDialogForm* Dialog() const;
    QPushButton* button_;
    bool default_ = false;
    bool cancel_ = false;
    TModalResult modalResult_ = mrNone;
};

// A frame with a caption around other controls.
class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner);
    const char* ClassName() const override { return "TGroupBox"; }
    std::string Caption() const;
    void SetCaption(const std::string& Value);
    void WidgetResized() override;

private:
    QGroupBox* frame_;
};

class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner);
    const char* ClassName() const override { return "TLabel"; }
    std::string Caption() const;
    void SetCaption(const std::string& Value);
    void WidgetResized() override;

private:
    QLabel* label_;
};

// The keyboard order of controls: focus moves from each to the next.
void SetTabOrder(std::initializer_list<TWinControl*> Controls);

}  // namespace glim
