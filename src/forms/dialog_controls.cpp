/*
 * Provides modal dialogs and the controls placed in them, each control wrapping a Qt widget that
 * fills the control's own. ShowModal runs a nested event loop until the form is hidden. Meanwhile
 * an application-wide filter offers Enter and Esc to the dialog's buttons before the focused field
 * sees them. A clicked button runs its handler and then hands its modal result to the dialog found
 * along its owner chain, which closes the form and so ends the loop. Handlers started by Qt events
 * go through RunHandler; those started by a direct call such as SetText run straight in the
 * caller.
 */
#include "forms/dialog_controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "base/exceptions.h"
#include "forms/qt_bridge.h"

namespace glim {

namespace {

// TButton stores its own pointer under this property on its QPushButton, so that TDialogKeyFilter
// can get from the focused widget back to the control.
constexpr const char* kButtonProperty = "glimmoraButton";

// The dialog font: 8 points at 96 pixels per inch.
QFont DialogFont() {
    QFont font;
    // The layout's font first, then faces of about its width where it is missing.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    // 8 points at 96 pixels per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11. A size in
    // pixels does not change with the screen's resolution setting, so the fixed layouts keep
    // fitting.
    font.setPixelSize(11);
    return font;
}

void FillParent(QWidget* child, QWidget* parent) { child->setGeometry(0, 0, parent->width(), parent->height()); }

// While a dialog is modal: Enter and Esc pressed anywhere in it go to its buttons first.
class TDialogKeyFilter : public QObject {
public:
    explicit TDialogKeyFilter(TDialogForm* form) : form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter sits on the application and sees the events of other windows too; those pass
        // untouched.
        if (!widget || widget->window() != form_->Widget()) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        uint16_t vk = 0;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) vk = VK_RETURN;
        else if (key == Qt::Key_Escape) vk = VK_ESCAPE;
        if (vk == 0) return false;
        bool taken = false;
        // A button that has the focus takes Enter itself.
        auto* focused = static_cast<TButton*>(widget->property(kButtonProperty).value<void*>());
        // A focused button wins over the default button for Enter only. Esc goes on to DialogKey,
        // as does Enter when the focused button is disabled.
        if (vk == VK_RETURN && focused && focused->Enabled()) {
            RunHandler(focused, [&] { focused->Click(); });
            return true;
        }
        RunHandler(form_, [&] { taken = form_->DialogKey(vk); });
        // True swallows the key. When no button takes it, the focused control gets it as usual.
        return taken;
    }

private:
    TDialogForm* form_;
};

// Ends the modal loop once the dialog is hidden, however that happens.
class THideWatcher : public QObject {
public:
    // Watching for the Hide event covers a modal result, the title bar's close button and a plain
    // hide alike.
    explicit THideWatcher(QEventLoop* loop) : loop_(loop) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) loop_->quit();
        return false;
    }

private:
    QEventLoop* loop_;
};

// The character a key press types, as the edit field's key-press event sees it; 0 for keys that
// type nothing (movement, Delete, Tab, function keys).
char TypedCharacter(const QKeyEvent& event) {
    const int key = event.key();
    if (key == Qt::Key_Backspace) return '\b';
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return '\r';
    if (key == Qt::Key_Escape) return 27;
    if (key == Qt::Key_Delete || key == Qt::Key_Tab || key == Qt::Key_Backtab) return 0;
    // Control with a letter gives the codes 1 to 26, for instance Ctrl+A gives 1 and Ctrl+V gives
    // 22, so a key-press handler can tell shortcuts from typed letters.
    if ((event.modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<char>(key - Qt::Key_A + 1);
    const QByteArray text = event.text().toUtf8();
    if (text.isEmpty() || static_cast<unsigned char>(text[0]) == 0x7F) return 0;
    // Only the first UTF-8 byte is returned. For "é" that is 0xC3; if the handler leaves it alone,
    // the editor still receives the complete character from the event.
    return text[0];
}

// The key events of an edit field: the key-press filter before a character goes in, the
// key-up event after each release.
class TEditKeyFilter : public QObject {
public:
    // The editor is the filter's parent and frees it.
    explicit TEditKeyFilter(TEdit* edit) : QObject(edit->Editor()), edit_(edit) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto& keyEvent = *static_cast<QKeyEvent*>(event);
            const char typed = TypedCharacter(keyEvent);
            if (typed == 0 || !edit_->OnKeyPress) return false;
            char key = typed;
            // Stays true when the handler throws before its last line; the key is then dropped,
            // just as when the handler sets it to 0.
            bool failed = true;
            RunHandler(edit_, [&] {
                edit_->OnKeyPress(edit_, key);
                failed = false;
            });
            if (failed || key == 0) return true;
            // Unchanged, the original event goes on to the editor, which also keeps Backspace and
            // the shortcuts working.
            if (key == typed) return false;
            // The handler typed another character in place of this one.
            edit_->Editor()->insert(QString(QChar::fromLatin1(key)));
            return true;
        }
        if (event->type() == QEvent::KeyRelease) {
            const auto& keyEvent = *static_cast<QKeyEvent*>(event);
            // A key held down sends repeated releases; skipping them leaves one OnKeyUp for the
            // real one.
            if (keyEvent.isAutoRepeat() || !edit_->OnKeyUp) return false;
            uint16_t key = VirtualKeyOf(keyEvent.key());
            const TShiftState shift = ShiftStateOf(keyEvent.modifiers(), Qt::NoButton);
            RunHandler(edit_, [&] { edit_->OnKeyUp(edit_, key, shift); });
        }
        return false;
    }

private:
    TEdit* edit_;
};

}  // namespace

// ---- TDialogForm ----------------------------------------------------------------------------

TDialogForm::TDialogForm(TComponent* AOwner) : TForm(AOwner) {
    // CustomizeWindowHint switches off the default decorations, so just the title and the close
    // button asked for here remain.
    widget_->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    widget_->setWindowModality(Qt::ApplicationModal);
    // Child widgets inherit the font, so the controls placed on the form need no font of their
    // own.
    widget_->setFont(DialogFont());
    SetColor(clBtnFace);
}

TDialogForm::~TDialogForm() = default;

void TDialogForm::SetClientSize(int AWidth, int AHeight) {
    // A fixed size also keeps the user from resizing the dialog.
    widget_->setFixedSize(std::max(1, AWidth), std::max(1, AHeight));
}

void TDialogForm::SetDefaultButton(TButton* Button, bool On) {
    // The button set last wins. Switching off a button that does not hold the place leaves the
    // current one alone.
    if (On) defaultButton_ = Button;
    else if (defaultButton_ == Button) defaultButton_ = nullptr;
}

void TDialogForm::SetCancelButton(TButton* Button, bool On) {
    if (On) cancelButton_ = Button;
    else if (cancelButton_ == Button) cancelButton_ = nullptr;
}

bool TDialogForm::DialogKey(uint16_t Key) {
    // A disabled button does not take the key, so false is returned and the key goes on to the
    // focused control.
    if (Key == VK_RETURN && defaultButton_ && defaultButton_->Enabled()) {
        defaultButton_->Click();
        return true;
    }
    if (Key == VK_ESCAPE && cancelButton_ && cancelButton_->Enabled()) {
        cancelButton_->Click();
        return true;
    }
    return false;
}

void TDialogForm::SetModalResult(TModalResult Value) {
    modalResult_ = Value;
    // mrNone keeps the dialog open. Outside ShowModal the value is only stored, and ShowModal
    // resets it at its start.
    if (Value != mrNone && modal_) Close();
}

TModalResult TDialogForm::ShowModal() {
    if (modal_ || Showing()) throw EInvalidOperation("Cannot make a visible window modal");
    Application->Initialize();
    modalResult_ = mrNone;
    // Runs before the position is worked out, so a size set by the handler counts in the centring.
    if (OnShow) OnShow(this);

    // Centred on the main form (on the screen when there is none).
    QRect around;
    if (TForm* main = Application->MainForm(); main && main != this) around = main->Widget()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen()) around = screen->geometry();
    if (around.isValid()) {
        const QSize size = widget_->frameGeometry().size();
        // A 300 by 200 dialog around the centre (500, 400) goes to (350, 300).
        widget_->move(around.center().x() - size.width() / 2, around.center().y() - size.height() / 2);
    }

    QEventLoop loop;
    THideWatcher watcher(&loop);
    TDialogKeyFilter keys(this);
    widget_->installEventFilter(&watcher);
    qApp->installEventFilter(&keys);
    modal_ = true;
    // Its destructor undoes the modal state on a normal return and on an exception. It is declared
    // after the loop and the filters and so is destroyed before them, while the pointers it holds
    // are still good.
    struct TEnd {
        TDialogForm* form;
        THideWatcher* watcher;
        TDialogKeyFilter* keys;
        ~TEnd() {
            form->modal_ = false;
            qApp->removeEventFilter(keys);
            form->Widget()->removeEventFilter(watcher);
            form->Widget()->hide();
        }
    } end{this, &watcher, &keys};
    widget_->show();
    widget_->activateWindow();
    widget_->raise();
    // If the form was already hidden again while being shown, the watcher's quit came before the
    // loop ran and had no effect; exec would then wait for a Hide event that has passed.
    if (widget_->isVisible()) loop.exec();
    // Closing the window without choosing a button leaves mrNone, which callers receive as
    // mrCancel.
    return modalResult_ == mrNone ? mrCancel : modalResult_;
}

// ---- TEdit ----------------------------------------------------------------------------------

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner), editor_(new QLineEdit(widget_)) {
    editor_->setMaxLength(32767);
    // Focus given to the control's widget lands in the editor, where the typing happens.
    widget_->setFocusProxy(editor_);
    editor_->installEventFilter(new TEditKeyFilter(this));
    QObject::connect(editor_, &QLineEdit::textChanged, editor_, [this] {
        // SetText calls OnChange itself, so the signal is ignored during it and the handler runs
        // once per change.
        if (settingText_) return;
        RunHandler(this, [this] {
            if (OnChange) OnChange(this);
        });
    });
    // Typing and pasting stop at the limit; a longer text set by the program stays, and the
    // limit follows it down as it is shortened.
    QObject::connect(editor_, &QLineEdit::textEdited, editor_, [this](const QString& text) {
        // With a limit of 10 and 15 characters set by the program, deleting one makes the limit
        // 14, and so on down to 10. The limit is never below the present length, so nothing is cut
        // off.
        if (maxLength_ > 0) editor_->setMaxLength(std::max(maxLength_, static_cast<int>(text.size())));
    });
    SetColor(clWhite);
}

std::string TEdit::Text() const { return FromQString(editor_->text()); }

void TEdit::SetText(const std::string& Value) {
    const QString text = ToQString(Value);
    // Setting the same text again does not call OnChange.
    if (text == editor_->text()) return;
    settingText_ = true;
    // QLineEdit cuts a text to its maximum length, so the limit is raised before the text goes in.
    editor_->setMaxLength(std::max({maxLength_ > 0 ? maxLength_ : 32767, static_cast<int>(text.size())}));
    editor_->setText(text);
    settingText_ = false;
    if (OnChange) OnChange(this);
}

void TEdit::WidgetResized() { FillParent(editor_, widget_); }

// ---- TCheckBox ------------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner), box_(new QCheckBox(widget_)) {
    widget_->setFocusProxy(box_);
}

std::string TCheckBox::Caption() const { return FromQString(box_->text()); }
void TCheckBox::SetCaption(const std::string& Value) { box_->setText(ToQString(Value)); }
bool TCheckBox::Checked() const { return box_->isChecked(); }
void TCheckBox::SetChecked(bool Value) { box_->setChecked(Value); }
void TCheckBox::WidgetResized() { FillParent(box_, widget_); }

// ---- TButton --------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner), button_(new QPushButton(widget_)) {
    widget_->setFocusProxy(button_);
    // Enter is handled by TDialogKeyFilter, so Qt must not pick a default button by itself.
    button_->setAutoDefault(false);
    button_->setProperty(kButtonProperty, QVariant::fromValue<void*>(this));
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { RunHandler(this, [this] { Click(); }); });
}

TButton::~TButton() {
    // Keeps DialogKey from calling a button that was deleted on its own while the dialog lives on.
    if (TDialogForm* dialog = Dialog()) {
        dialog->SetDefaultButton(this, false);
        dialog->SetCancelButton(this, false);
    }
}

TDialogForm* TButton::Dialog() const {
    // Follows owners, not parents: a button owned by a group box that the dialog owns is found,
    // whereas merely being placed on the dialog is not enough.
    for (TComponent* c = Owner(); c; c = c->Owner())
        if (auto* dialog = dynamic_cast<TDialogForm*>(c)) return dialog;
    return nullptr;
}

std::string TButton::Caption() const { return FromQString(button_->text()); }
void TButton::SetCaption(const std::string& Value) { button_->setText(ToQString(Value)); }
bool TButton::Enabled() const { return button_->isEnabled(); }
void TButton::SetEnabled(bool Value) { button_->setEnabled(Value); }

void TButton::SetDefault(bool Value) {
    default_ = Value;
    // This marks the button's look; the Enter key follows the dialog's own pointer, set below.
    button_->setDefault(Value);
    if (TDialogForm* dialog = Dialog()) dialog->SetDefaultButton(this, Value);
}

void TButton::SetCancel(bool Value) {
    cancel_ = Value;
    if (TDialogForm* dialog = Dialog()) dialog->SetCancelButton(this, Value);
}

void TButton::Click() {
    if (!Enabled()) return;
    // The handler runs before the modal result is read. If it throws, the result is not passed on
    // and the dialog stays open.
    if (OnClick) OnClick(this);
    if (modalResult_ != mrNone)
        if (TDialogForm* dialog = Dialog()) dialog->SetModalResult(modalResult_);
}

void TButton::WidgetResized() { FillParent(button_, widget_); }

// ---- TGroupBox, TLabel ----------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner), frame_(new QGroupBox(widget_)) {
    // The frame lies under the controls placed in it.
    frame_->lower();
}

std::string TGroupBox::Caption() const { return FromQString(frame_->title()); }
void TGroupBox::SetCaption(const std::string& Value) { frame_->setTitle(ToQString(Value)); }
void TGroupBox::WidgetResized() {
    FillParent(frame_, widget_);
    // Unlike the edit, check box and button, a group box holds aligned children, so the inherited
    // layout must still run.
    TWinControl::WidgetResized();
}

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner), label_(new QLabel(widget_)) {}

std::string TLabel::Caption() const { return FromQString(label_->text()); }
void TLabel::SetCaption(const std::string& Value) { label_->setText(ToQString(Value)); }
void TLabel::WidgetResized() { FillParent(label_, widget_); }

// Links neighbours in pairs: {A, B, C} gives A to B, then B to C. Qt links only widgets of the
// same window, so the controls need their parents first. An empty or single-entry list changes
// nothing, and null entries are not allowed.
void SetTabOrder(std::initializer_list<TWinControl*> Controls) {
    const TWinControl* previous = nullptr;
    for (TWinControl* control : Controls) {
        if (previous) QWidget::setTabOrder(previous->Widget(), control->Widget());
        previous = control;
    }
}

}  // namespace glim
