// Forms, the application object with its message loop and error box, and the screen cursor.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/controls.h"

class QApplication;

namespace glim {

class TIcon;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

enum TPosition { poDesigned, poScreenCenter };

// A top-level window. Width and Height are its outer size, frame included.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& Value);

    int Width() const override;
    int Height() const override;
    // The outer size; the system keeps it between one pixel and the largest window it allows.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    int ClientWidth() const override;
    int ClientHeight() const override;

    TPosition Position() const { return position_; }
    void SetPosition(TPosition Value) { position_ = Value; }

    // Shows the window (placed by Position the first time).
    void Show();
    void Hide();
    bool Showing() const;
    // Runs OnClose; unless it answers caNone the window is hidden, and closing the main form
    // ends the message loop.
    void Close();

    // Runs OnActivate the first time the window becomes active; later activations do nothing.
    void Activate();
    bool Activated() const { return activated_; }
    // Wheel movement in units of 120 a notch (positive away from the user): OnMouseWheelDown or
    // OnMouseWheelUp once for every full 120 units of the running sum.
    void MouseWheel(int WheelDelta, TShiftState Shift, const TPoint& MousePos);
    // A key press: OnKeyDown with its virtual-key code.
    void KeyDown(uint16_t& Key, TShiftState Shift);

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;
    TCloseEvent OnClose;
    TKeyEvent OnKeyDown;
    TMouseWheelUpDownEvent OnMouseWheelDown;
    TMouseWheelUpDownEvent OnMouseWheelUp;

    // Runs OnCreate (the application calls it once the form's components exist); a failure
    // goes to the error box and the form stays.
    void DoCreate();

    // Called by the window system's close request (close button, Alt+F4); gives false when
    // OnClose refused.
    bool WindowCloseRequest();
    void WidgetShown();
    void WidgetMoved() override;

protected:
    TRect ClientRect() const override;

private:
    void ApplySize();
    void PlaceOnScreen();
    int FrameWidth() const;
    int FrameHeight() const;
    bool CloseForm();

    std::string caption_;
    int width_ = 320;
    int height_ = 240;
    TPosition position_ = poDesigned;
    bool placed_ = false;
    bool frameKnown_ = false;
    bool activated_ = false;
    bool activationQueued_ = false;
    int wheelAccumulator_ = 0;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    // Starts the window system (once). Command-line arguments never reach Qt: the program's
    // only argument is a picture path.
    void Initialize();
    bool Initialized() const;

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& Value) { title_ = Value; }

    // The application's icon, which the window system shows for every window of the program;
    // a change shows at once.
    TIcon* Icon() const { return icon_.get(); }

    // Makes a form owned by the application, sets Reference to it, then runs its OnCreate.
    // The first form made becomes the main form.
    template <class T>
    void CreateForm(T*& Reference) {
        Initialize();
        T* form = new T(this);
        Reference = form;
        AddForm(form);
        form->DoCreate();
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the message loop until the main form closes.
    void Run();
    // Handles every pending message and hand-over call, then returns.
    void ProcessMessages();
    // Ends the message loop.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Call inside a catch block: shows the failure being handled in the error box (an abort
    // stays silent).
    void HandleException(TObject* Sender);
    void ShowException(const std::exception& E);

    // Frees the forms (tests and the end of the program).
    void DestroyForms();
    // The end of the program: frees the forms, then closes the window system. Called before
    // main returns, while the window system's own statics still exist.
    void Finalize();
    // Forgets a form that is being freed.
    void RemoveForm(TForm* form);

private:
    void AddForm(TForm* form);
    void ShowIcon();
    std::string title_;
    std::unique_ptr<TIcon> icon_;
    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
    bool terminated_ = false;
    bool running_ = false;
    std::unique_ptr<QApplication> qt_;
    bool ownsQt_ = false;
};

extern TApplication* const Application;

// The error box: a modal message titled with the application's title.
void ShowErrorBox(const std::string& Message);

using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crHourGlass = -11;

class TScreen {
public:
    TCursor Cursor() const { return cursor_; }
    // For every window of the program.
    void SetCursor(TCursor Value);
    int Width() const;
    int Height() const;

private:
    TCursor cursor_ = crDefault;
};

extern TScreen* const Screen;

// Sets the hourglass and puts the default cursor back when it goes, however the scope ends.
class TBusyCursor {
public:
    TBusyCursor() { Screen->SetCursor(crHourGlass); }
    ~TBusyCursor() { Screen->SetCursor(crDefault); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace glim
