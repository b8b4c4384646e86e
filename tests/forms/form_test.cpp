/*
 * Drives forms through direct calls and through Qt events sent to their widgets, then compares
 * what the handlers saw with what was expected. Errors and cursor changes go to a TScriptedUser,
 * which records them so that no box waits for an answer. Forms on the stack end with their test,
 * while those made by CreateForm belong to the shared Application and are destroyed in TearDown.
 * Work that is put off until the event loop runs, such as activation, needs ProcessMessages after
 * Show before it can be checked.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "base/exceptions.h"
#include "forms/forms.h"
#include "forms/image.h"
#include "forms/user_script.h"

namespace glim {
namespace {

// A form that records what reaches its handlers.
struct Recorder {
    std::vector<std::string> calls;
    // The handlers keep this object's address, so a Recorder must stay in place, uncopied, for as
    // long as the form may call them.
    explicit Recorder(TForm* form) {
        form->OnMouseWheelDown = [this](TObject*, TShiftState, const TPoint&, bool&) { calls.push_back("down"); };
        form->OnMouseWheelUp = [this](TObject*, TShiftState, const TPoint&, bool&) { calls.push_back("up"); };
        form->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState shift) {
            // Shift is written before ctrl whatever was pressed first: key 40 with both gives "key
            // 40 shift ctrl".
            calls.push_back("key " + std::to_string(key) + (shift & ssShift ? " shift" : "") +
                            (shift & ssCtrl ? " ctrl" : ""));
        };
    }
};

class Form : public ::testing::Test {
protected:
    // Application outlives the test. A form left over would still be there when a later test
    // expects its own first form to become the main form.
    void TearDown() override { Application->DestroyForms(); }
};

// A notch is 120 units, and what is left over is carried to the next event. With 100, 100, 100 the
// sum reaches 200, fires once and keeps 80, then reaches 180, fires again and keeps 60. With -100
// and 100 it returns to zero and nothing fires.
TEST_F(Form, WheelStepsOncePerFullNotchOfTheRunningSum) {
    struct {
        std::vector<int> deltas;
        std::vector<std::string> calls;
    } cases[] = {
        {{-120}, {"down"}},
        {{120}, {"up"}},
        {{-240}, {"down", "down"}},
        {{-60, -60}, {"down"}},
        {{-60}, {}},
        {{100, 100, 100}, {"up", "up"}},
        {{-100, 100}, {}},
        {{360}, {"up", "up", "up"}},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh form, because the remainder stays in the form: the -60 of one
        // case would otherwise count in the next.
        TForm form(nullptr);
        Recorder r(&form);
        for (int d : c.deltas) form.MouseWheel(d, 0, Point(0, 0));
        EXPECT_EQ(r.calls, c.calls) << "first delta " << c.deltas.front();
    }
}

TEST_F(Form, QtWheelAndKeyEventsReachTheHandlersAsVirtualKeys) {
    TForm form(nullptr);
    Recorder r(&form);
    QWidget* w = form.Widget();
    auto wheel = [&](int delta, QWidget* target) {
        // Only the angle delta is filled in; the pixel delta stays null, as with an ordinary mouse
        // wheel.
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    };
    auto key = [&](int qtKey, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, qtKey, mods);
        QApplication::sendEvent(w, &e);
    };
    wheel(-240, w);
    wheel(120, w);
    key(Qt::Key_Up, Qt::NoModifier);
    key(Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier);
    key(Qt::Key_A, Qt::NoModifier);
    // sendEvent returns after the handlers have run, so the calls are complete here. -240 gives
    // two steps down, 120 one up, and the Qt keys arrive as the Windows codes: 38 for up, 40 for
    // down, 65 for A.
    EXPECT_EQ(r.calls,
              (std::vector<std::string>{"down", "down", "up", "key 38", "key 40 shift ctrl", "key 65"}));
}

TEST_F(Form, WheelOverAChildControlReachesTheForm) {
    TForm form(nullptr);
    Recorder r(&form);
    auto* image = new TImage(&form);
    image->SetParent(&form);
    // The image fills the form, so in use the wheel event goes to the image's widget and has to be
    // passed on to the form.
    image->SetAlign(alClient);
    form.Show();
    Application->ProcessMessages();
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(image->Widget(), &e);
    EXPECT_EQ(r.calls, std::vector<std::string>{"up"});
}

// An exception must not travel through Qt's event dispatch, so it has to be caught around the
// handler. Three are thrown but only two are reported: EAbort ends the handler silently, while a
// standard exception is shown like the library's own.
TEST_F(Form, AFailureLeavingAHandlerGoesToTheErrorBoxTitledWithTheApplication) {
    TScriptedUser user;
    Application->SetTitle("Glimmora");
    TForm form(nullptr);
    form.OnKeyDown = [](TObject*, uint16_t&, TShiftState) { throw EListError("List index out of bounds (0)"); };
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(form.Widget(), &e);
    form.OnKeyDown = [](TObject*, uint16_t&, TShiftState) { throw EAbort("quiet"); };
    QApplication::sendEvent(form.Widget(), &e);
    form.OnKeyDown = [](TObject*, uint16_t&, TShiftState) { throw std::runtime_error("plain"); };
    QApplication::sendEvent(form.Widget(), &e);
    EXPECT_EQ(user->Errors, (std::vector<std::string>{"List index out of bounds (0)", "plain"}));
    EXPECT_EQ(user->ErrorTitles, (std::vector<std::string>{"Glimmora", "Glimmora"}));
}

// OnCreate is assigned in the derived constructor, so CreateForm can run it only once the object
// is fully constructed.
TEST_F(Form, CreateFormRunsOnCreateAndTheFirstFormIsTheMainForm) {
    struct Made : TForm {
        explicit Made(TComponent* owner) : TForm(owner) {
            OnCreate = [this](TObject*) { created = true; };
        }
        bool created = false;
    };
    Made* first = nullptr;
    Made* second = nullptr;
    Application->CreateForm(first);
    Application->CreateForm(second);
    EXPECT_TRUE(first->created);
    EXPECT_TRUE(second->created);
    EXPECT_EQ(Application->MainForm(), first);
}

// The failure does not leave CreateForm: the error is reported, and the caller's pointer still
// receives the form.
TEST_F(Form, AFailingOnCreateIsReportedAndTheFormStays) {
    TScriptedUser user;
    struct Failing : TForm {
        explicit Failing(TComponent* owner) : TForm(owner) {
            OnCreate = [](TObject*) { throw ERegistryException("Invalid data type for 'Width'"); };
        }
    };
    Failing* form = nullptr;
    Application->CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(user->Errors, std::vector<std::string>{"Invalid data type for 'Width'"});
}

TEST_F(Form, CloseRunsOnCloseAndTheMainFormEndsTheLoop) {
    struct Closing : TForm {
        explicit Closing(TComponent* owner) : TForm(owner) {
            OnClose = [this](TObject*, TCloseAction& action) {
                ++closes;
                // Reading the width here shows that the form's size is still available while it
                // closes, as a handler that saves it would need.
                seenWidth = Width();
                if (refuse) action = caNone;
            };
        }
        int closes = 0;
        int seenWidth = 0;
        bool refuse = false;
    };
    Closing* form = nullptr;
    Application->CreateForm(form);
    form->SetWidth(300);
    form->Show();
    Application->ProcessMessages();

    // Setting the action to caNone keeps the form open and the application running, though the
    // handler has been called. The second Close goes through, which makes two calls in all.
    form->refuse = true;
    form->Close();
    EXPECT_TRUE(form->Showing());
    EXPECT_FALSE(Application->Terminated());

    form->refuse = false;
    form->Close();
    EXPECT_EQ(form->closes, 2);
    EXPECT_EQ(form->seenWidth, 300);
    EXPECT_FALSE(form->Showing());
    EXPECT_TRUE(Application->Terminated());
}

// Closing the widget takes Qt's route instead of TForm::Close, yet OnClose must run exactly once.
// The form lives on the stack, so closing may hide it but not delete it.
TEST_F(Form, TheWindowSystemsCloseRequestRunsOnClose) {
    TForm form(nullptr);
    int closes = 0;
    form.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    form.Show();
    Application->ProcessMessages();
    form.Widget()->close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(form.Showing());
}

// Show only queues the activation, and ProcessMessages delivers it. Neither hiding and showing
// again nor a direct Activate runs the handler a second time.
TEST_F(Form, ActivationRunsOnceAfterTheFirstShow) {
    TForm form(nullptr);
    int activations = 0;
    form.OnActivate = [&](TObject*) { ++activations; };
    form.Show();
    EXPECT_EQ(activations, 0) << "not during the show itself";
    Application->ProcessMessages();
    EXPECT_EQ(activations, 1);
    form.Hide();
    form.Show();
    Application->ProcessMessages();
    form.Activate();
    EXPECT_EQ(activations, 1);
}

TEST_F(Form, OuterSizeIsKeptWithinWhatTheSystemAllows) {
    TForm form(nullptr);
    form.SetWidth(600);
    form.SetHeight(500);
    EXPECT_EQ(form.Width(), 600);
    EXPECT_EQ(form.Height(), 500);
    // The upper limit is the area of all screens together, not just the primary one; the lower
    // limit is 1, so -7 becomes 1.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    form.SetWidth(2000000000);
    form.SetHeight(-7);
    EXPECT_EQ(form.Width(), desktop.width());
    EXPECT_EQ(form.Height(), 1);
}

TEST_F(Form, ScreenCentreAndCaption) {
    TForm form(nullptr);
    form.SetCaption("Glimmora - фото.jpg");
    form.SetPosition(poScreenCenter);
    form.SetWidth(400);
    form.SetHeight(300);
    form.Show();
    Application->ProcessMessages();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Dividing by ten leaves room for a few pixels of rounding and window frame: centres at 512
    // and 517 both give 51.
    EXPECT_EQ(form.Widget()->frameGeometry().center().x() / 10, screen.center().x() / 10);
    EXPECT_EQ(form.Widget()->frameGeometry().center().y() / 10, screen.center().y() / 10);
    EXPECT_EQ(form.Widget()->windowTitle().toStdString(), "Glimmora - фото.jpg");
}

// Qt reads "[*]" in a title as the place of its modified mark; a file name holding it is shown
// as it is.
TEST_F(Form, TheCaptionReachesTheWindowSystemAsItIs) {
    TForm form(nullptr);
    // windowHandle is null until the native window has been created, so the form is shown first.
    form.Show();
    // Qt treats a doubled "[*]" as one literal mark, so names that already hold two in a row, or
    // only part of one, are tried as well. The final empty caption must clear the one before it.
    for (const char* caption : {"Glimmora - a[*].jpg", "Glimmora - [*][*]b.png", "Glimmora - [[*]]", "[*]",
                                "Glimmora - x[*]]y[*", "Glimmora - фото.jpg", ""}) {
        form.SetCaption(caption);
        EXPECT_EQ(form.Caption(), caption);
        ASSERT_NE(form.Widget()->windowHandle(), nullptr);
        // The title is read from the native window, after Qt has replaced its marks; the widget's
        // own title would still hold any escaping.
        EXPECT_EQ(form.Widget()->windowHandle()->title().toStdString(), caption);
    }
}

// The toolkit's own texts (its dialogs, the error box's buttons) are in the program's language.
TEST_F(Form, TheToolkitSpeaksRussian) {
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    // Each row holds the translation context, the source text and the expected text. A missing
    // translation returns the source text, so it would show up here as English.
    const char* const texts[][3] = {
        {"QPlatformTheme", "Cancel", "Отмена"},
        {"QFileDialog", "Look in:", "Перейти к:"},
        {"QFileDialog", "&Save", "&Сохранить"},
        {"QColorDialog", "Select Color", "Выбор цвета"},
    };
    for (const auto& text : texts)
        EXPECT_EQ(QCoreApplication::translate(text[0], text[1]).toStdString(), text[2]) << text[1];
}

TEST_F(Form, CursorChangesAreRecordedAndAppliedToEveryWindow) {
    TScriptedUser user;
    {
        // The block ends the busy cursor's life, and its destructor puts the former cursor back
        // before the checks below.
        TBusyCursor busy;
        EXPECT_EQ(Screen->Cursor(), crHourGlass);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(Screen->Cursor(), crDefault);
    // Null means that the override was removed, not covered by a second one with the default
    // shape, so widgets show their own cursors again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(user->Cursors, (std::vector<int>{crHourGlass, crDefault}));
}

TEST_F(Form, HintIsShownAsPlainTextWithItsLineBreak) {
    TForm form(nullptr);
    form.SetShowHint(true);
    auto* image = new TImage(&form);
    image->SetParent(&form);
    // The carriage return is the hint's line break. Qt shows the tip as rich text, so the break
    // has to become a tag while the "<b>" of the file name has to be escaped, or it would turn the
    // text bold. Hint still returns the text as it was set.
    image->SetHint("<b>a.jpg\rРазмеры: 2x3");
    const QString tip = image->Widget()->toolTip();
    EXPECT_TRUE(tip.contains("&lt;b&gt;a.jpg")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("<br")) << tip.toStdString();
    EXPECT_EQ(image->Hint(), "<b>a.jpg\rРазмеры: 2x3");
}

}  // namespace
}  // namespace glim
