#include "forms/forms.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cstdlib>

#include "base/exceptions.h"
#include "base/sysutils.h"
#include "base/threads.h"
#include "forms/desktop_clipboard.h"
#include "graphics/icon.h"
#include "forms/qt_bridge.h"
#include "forms/user_script.h"

namespace glim {

namespace {

TApplication& TheApplication() {
    static TApplication application;
    return application;
}

TScreen& TheScreen() {
    static TScreen screen;
    return screen;
}

QScreen* PrimaryScreen() { return QCoreApplication::instance() ? QGuiApplication::primaryScreen() : nullptr; }

// The program speaks Russian, and so do the toolkit's own dialogs (file, folder and colour
// dialogs, the error box's button) with the toolkit's translations, when they are installed.
void SpeakRussian() {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(russian, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace

TApplication* const Application = &TheApplication();
TScreen* const Screen = &TheScreen();

// ---- TForm ----------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    widget_->setWindowFlag(Qt::Window);
    widget_->setFocusPolicy(Qt::StrongFocus);
    ApplySize();
}

TForm::~TForm() {
    DestroyComponents();
    Application->RemoveForm(this);
}

void TForm::SetCaption(const std::string& Value) {
    caption_ = Value;
    widget_->setWindowTitle(WindowTitle(Value));
}

int TForm::FrameWidth() const { return widget_->isVisible() ? widget_->frameGeometry().width() - widget_->width() : 0; }
int TForm::FrameHeight() const { return widget_->isVisible() ? widget_->frameGeometry().height() - widget_->height() : 0; }

int TForm::Width() const { return widget_->isVisible() ? widget_->frameGeometry().width() : width_; }
int TForm::Height() const { return widget_->isVisible() ? widget_->frameGeometry().height() : height_; }
int TForm::ClientWidth() const { return widget_->width(); }
int TForm::ClientHeight() const { return widget_->height(); }
TRect TForm::ClientRect() const { return Rect(0, 0, widget_->width(), widget_->height()); }

namespace {

// The largest window the system allows: the whole desktop with the window's frame.
int LargestOuter(bool horizontal, int frame) {
    QScreen* screen = PrimaryScreen();
    if (!screen) return 1 << 15;
    const QRect desktop = screen->virtualGeometry();
    return std::max(1, (horizontal ? desktop.width() : desktop.height()) + frame);
}

}  // namespace

void TForm::SetWidth(int Value) {
    width_ = std::clamp(Value, 1, LargestOuter(true, FrameWidth()));
    ApplySize();
}

void TForm::SetHeight(int Value) {
    height_ = std::clamp(Value, 1, LargestOuter(false, FrameHeight()));
    ApplySize();
}

void TForm::ApplySize() {
    widget_->resize(std::max(1, width_ - FrameWidth()), std::max(1, height_ - FrameHeight()));
}

void TForm::PlaceOnScreen() {
    QScreen* screen = PrimaryScreen();
    if (!screen || position_ != poScreenCenter) return;
    const QRect area = screen->geometry();
    const int x = area.left() + std::max(0, (area.width() - width_) / 2);
    const int y = area.top() + std::max(0, (area.height() - height_) / 2);
    widget_->move(x, y);
}

void TForm::Show() {
    if (!placed_) {
        placed_ = true;
        PlaceOnScreen();
    }
    widget_->show();
}

void TForm::Hide() { widget_->hide(); }
bool TForm::Showing() const { return widget_->isVisible(); }

void TForm::WidgetMoved() {
    // The window system tells the frame's size once the window is on the screen: the outer size
    // and the place are made exact then.
    if (frameKnown_ || (FrameWidth() == 0 && FrameHeight() == 0)) return;
    frameKnown_ = true;
    ApplySize();
    PlaceOnScreen();
}

void TForm::WidgetShown() {
    WidgetMoved();
    if (activated_ || activationQueued_) return;
    activationQueued_ = true;
    QTimer::singleShot(0, widget_, [this] {
        widget_->activateWindow();
        widget_->setFocus();
        Activate();
    });
}

void TForm::Activate() {
    if (activated_) return;
    activated_ = true;
    if (OnActivate) RunHandler(this, [this] { OnActivate(this); });
}

bool TForm::CloseForm() {
    // Read the size while the window is still on the screen.
    width_ = Width();
    height_ = Height();
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) return false;
    if (Application->MainForm() == this) Application->Terminate();
    return true;
}

void TForm::Close() {
    if (CloseForm()) widget_->hide();
}

bool TForm::WindowCloseRequest() {
    bool closed = false;
    RunHandler(this, [&] { closed = CloseForm(); });
    return closed;
}

void TForm::MouseWheel(int WheelDelta, TShiftState Shift, const TPoint& MousePos) {
    wheelAccumulator_ += WheelDelta;
    while (wheelAccumulator_ >= 120 || wheelAccumulator_ <= -120) {
        const bool down = wheelAccumulator_ < 0;
        wheelAccumulator_ += down ? 120 : -120;
        bool handled = false;
        if (down) {
            if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
        } else {
            if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
        }
    }
}

void TForm::KeyDown(uint16_t& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TForm::DoCreate() {
    if (OnCreate) RunHandler(this, [this] { OnCreate(this); });
}

// ---- TApplication ---------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr), icon_(std::make_unique<TIcon>()) {
    icon_->OnChange = [this](TObject*) { ShowIcon(); };
}

void TApplication::ShowIcon() {
    if (Initialized()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(IconImage(*icon_))));
}

TApplication::~TApplication() {
    SetWakeMainThreadHook({});
    SetMessagePumpHook({});
    if (qt_) {
        // The program ended without Finalize: the window system's statics may be gone already,
        // so its objects are left to the end of the process.
        (void)qt_.release();
        AbandonComponents();
    }
}

void TApplication::Finalize() {
    DestroyForms();
    DisconnectDesktopClipboard();
    SetWakeMainThreadHook({});
    SetMessagePumpHook({});
    qt_.reset();
}

void TApplication::Initialize() {
    if (QCoreApplication::instance()) return;
    // Qt reads options of its own from the command line; the program's only argument is a
    // picture path, so Qt sees nothing but the program's name.
    static std::string programName = ParamStr(0).empty() ? std::string("glimmora") : ParamStr(0);
    static char* argv[] = {programName.data(), nullptr};
    static int argc = 1;
    qt_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SpeakRussian();
    // The desktop entry is named as the program: window systems that take a window's icon
    // from its entry (Wayland's) find it by this name.
    QGuiApplication::setDesktopFileName(ToQString(ExtractFileName(programName)));
    SetWakeMainThreadHook([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
    });
    // Code that works inside a handler and keeps the loop alive takes the waiting events here;
    // an end of the loop asked for meanwhile stays asked for.
    SetMessagePumpHook([this] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        while (CheckSynchronize(0)) {
        }
        return !terminated_;
    });
    ConnectDesktopClipboard();
    ShowIcon();
}

bool TApplication::Initialized() const { return QCoreApplication::instance() != nullptr; }

void TApplication::AddForm(TForm* form) {
    forms_.push_back(form);
    if (!mainForm_) mainForm_ = form;
}

void TApplication::RemoveForm(TForm* form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::DestroyForms() {
    DestroyComponents();
    forms_.clear();
    mainForm_ = nullptr;
    terminated_ = false;
}

void TApplication::Run() {
    Initialize();
    if (!mainForm_ || terminated_) return;
    mainForm_->Show();
    if (terminated_) return;
    running_ = true;
    QApplication::exec();
    running_ = false;
}

void TApplication::ProcessMessages() {
    Initialize();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    CheckSynchronize(0);
}

void TApplication::Terminate() {
    terminated_ = true;
    // Only a running loop is told: an exit asked for outside it would end every modal loop
    // that comes later at once.
    if (running_) QCoreApplication::exit(0);
}

void TApplication::HandleException(TObject*) {
    try {
        throw;
    } catch (const EAbort&) {
        // An abort ends the handler without a message.
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowErrorBox("Unknown failure");
    }
}

void TApplication::ShowException(const std::exception& E) {
    const auto* own = dynamic_cast<const Exception*>(&E);
    ShowErrorBox(own ? own->Message() : std::string(E.what()));
}

void ShowErrorBox(const std::string& Message) {
    if (TUserScript* script = UserScript()) {
        script->Errors.push_back(Message);
        script->ErrorTitles.push_back(Application->Title());
        return;
    }
    Application->Initialize();
    QMessageBox box(QMessageBox::Critical, WindowTitle(Application->Title()), ToQString(Message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// ---- TScreen --------------------------------------------------------------------------------

void TScreen::SetCursor(TCursor Value) {
    cursor_ = Value;
    if (TUserScript* script = UserScript()) script->Cursors.push_back(Value);
    if (!QCoreApplication::instance()) return;
    if (Value == crDefault) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    } else if (QApplication::overrideCursor()) {
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

int TScreen::Width() const {
    QScreen* screen = PrimaryScreen();
    return screen ? screen->geometry().width() : 0;
}

int TScreen::Height() const {
    QScreen* screen = PrimaryScreen();
    return screen ? screen->geometry().height() : 0;
}

}  // namespace glim
