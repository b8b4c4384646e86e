/*
 * Builds an ownership tree of components and, over it, controls that each drive one Qt widget. Two
 * relations run side by side: the owner deletes a component, while the parent decides where its
 * widget sits and which client area it may fill. Position and size live in the widget alone;
 * alignment, visibility, colour and hint are kept in the control and passed on by a layout, a
 * repaint or a new tool tip. Destruction follows a fixed order: owned components first, then the
 * link to the parent, then the widget.
 */
#include "forms/controls.h"

#include <QPainter>
#include <QTextDocument>
#include <algorithm>

#include "base/exceptions.h"
#include "forms/forms.h"
#include "forms/menus.h"
#include "forms/qt_bridge.h"

namespace glim {

// ---- TComponent -----------------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    // Leaves the owner's list so that the owner does not delete this component a second time.
    // Inside the owner's DestroyComponents owner_ is already null and the search is skipped.
    if (owner_) {
        auto& list = owner_->components_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

TComponent* TComponent::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount()) RaiseListError(Index);
    return components_[static_cast<size_t>(Index)];
}

void TComponent::DestroyComponents() {
    // Each entry leaves the list and loses its owner before the delete, so its destructor does not
    // touch the list. The list is read afresh on each pass, so a destructor may delete a sibling
    // too.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        last->owner_ = nullptr;
        delete last;
    }
}

// ---- TControl -------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
    // Qt needs its application object before the first widget can be made.
    Application->Initialize();
    widget_ = new TControlWidget(this, nullptr);
}

TControl::~TControl() {
    // Owned components go first, while the widgets they sit on still exist.
    DestroyComponents();
    // A parent that lives on would otherwise reach a freed control in its next Realign.
    if (parent_) {
        auto& list = parent_->controls_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    widget_->Detach();
    delete widget_;
}

QWidget* TControl::Widget() const { return widget_; }

void TControl::SetParent(TWinControl* Value) {
    if (Value == parent_) return;
    if (parent_) {
        auto& list = parent_->controls_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    parent_ = Value;
    widget_->setParent(Value ? Value->widget_ : nullptr);
    if (Value) {
        Value->controls_.push_back(this);
        // QWidget::setParent hides the widget, so the stored state is applied again after it. With
        // a null parent the widget stays hidden.
        widget_->setVisible(visible_);
        Value->Realign();
    }
    // ShowHint is inherited through the parents, so a move can change the tool tips of the whole
    // subtree.
    UpdateToolTip();
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }
void TControl::SetLeft(int Value) { widget_->move(Value, widget_->y()); }
void TControl::SetTop(int Value) { widget_->move(widget_->x(), Value); }
void TControl::SetWidth(int Value) { widget_->resize(std::max(0, Value), widget_->height()); }
void TControl::SetHeight(int Value) { widget_->resize(widget_->width(), std::max(0, Value)); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    widget_->setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
}

int TControl::ClientWidth() const { return ClientRect().Width(); }
int TControl::ClientHeight() const { return ClientRect().Height(); }
TRect TControl::ClientRect() const { return Rect(0, 0, widget_->width(), widget_->height()); }

void TControl::SetAlign(TAlign Value) {
    align_ = Value;
    if (parent_) parent_->Realign();
}

void TControl::SetVisible(bool Value) {
    visible_ = Value;
    // A parentless widget would open as a window of its own, so only the wish is stored; SetParent
    // applies it later.
    if (parent_) widget_->setVisible(Value);
}

void TControl::SetColor(TColor Value) {
    color_ = Value;
    Invalidate();
}

void TControl::SetHint(const std::string& Value) {
    hint_ = Value;
    UpdateToolTip();
}

void TControl::SetShowHint(bool Value) {
    showHint_ = Value;
    UpdateToolTip();
}

// Climbs from the control through its parents until one has ShowHint on, then does the same for
// each child, because their answer may hang on this control.
void TControl::UpdateToolTip() {
    bool show = false;
    for (const TControl* c = this; c && !show; c = c->parent_) show = c->showHint_;
    if (show && !hint_.empty()) {
        // The hint is plain text whose line breaks are carriage returns.
        std::string text = hint_;
        std::replace(text.begin(), text.end(), '\r', '\n');
        // The conversion escapes markup characters, so a hint such as "a < b" appears as typed,
        // and it keeps the line breaks.
        widget_->setToolTip(Qt::convertFromPlainText(ToQString(text), Qt::WhiteSpaceNormal));
    } else {
        widget_->setToolTip(QString());
    }
    if (auto* self = dynamic_cast<TWinControl*>(this))
        for (TControl* child : self->controls_) child->UpdateToolTip();
}

void TControl::Invalidate() { widget_->update(); }

void TControl::WidgetPaint(QPainter&) {}
void TControl::WidgetResized() {}

void TControl::WidgetContextMenu(int screenX, int screenY) {
    if (popupMenu_) popupMenu_->Popup(screenX, screenY);
}

// ---- TWinControl ----------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Owned children must go while controls_ still exists, since ~TControl removes them from it.
    // The later calls in the base destructors then find nothing left.
    DestroyComponents();
    // Children that belong to someone else leave with their widgets, which Qt would free.
    for (TControl* child : controls_) {
        child->parent_ = nullptr;
        child->widget_->setParent(nullptr);
    }
    controls_.clear();
}

TControl* TWinControl::Controls(int Index) const {
    if (Index < 0 || Index >= ControlCount()) RaiseListError(Index);
    return controls_[static_cast<size_t>(Index)];
}

// Gives each alClient child the full client area, so several of them lie on top of one another.
// ClientRect is virtual, which is how a panel keeps its border free.
void TWinControl::Realign() {
    const TRect r = ClientRect();
    for (TControl* child : controls_)
        if (child->Align() == alClient) child->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

// The handle is the widget's pointer in disguise, not a native window id, so it means something
// only to code that casts it back.
HWND TWinControl::Handle() const { return reinterpret_cast<HWND>(widget_); }

void TWinControl::WidgetResized() { Realign(); }

// ---- TGraphicControl ------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {
    // Qt does not clear the background before painting, so whatever WidgetPaint leaves out is not
    // erased first.
    widget_->setAttribute(Qt::WA_NoSystemBackground);
}

// ---- TPanel ---------------------------------------------------------------------------------

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) {}

void TPanel::SetBevelOuter(TBevelCut Value) {
    bevelOuter_ = Value;
    Realign();
    Invalidate();
}

void TPanel::SetBorderStyle(TBorderStyle Value) {
    borderStyle_ = Value;
    Realign();
    Invalidate();
}

int TPanel::BorderWidth() const { return (borderStyle_ == bsSingle ? 1 : 0) + (bevelOuter_ != bvNone ? 1 : 0); }

TRect TPanel::ClientRect() const {
    const int b = BorderWidth();
    // With a border and a bevel b is 2, so a 100 by 40 panel gives (2, 2, 98, 38), 96 by 36
    // inside. The max stops a tiny panel from getting a negative size: at width 3 the right edge
    // is 2, not 1.
    return Rect(b, b, std::max(b, widget_->width() - b), std::max(b, widget_->height() - b));
}

int TPanel::ClientWidth() const { return ClientRect().Width(); }
int TPanel::ClientHeight() const { return ClientRect().Height(); }

void TPanel::WidgetPaint(QPainter& painter) {
    const int w = widget_->width();
    const int h = widget_->height();
    painter.fillRect(0, 0, w, h, ToQColor(Color()));
    int inset = 0;
    if (borderStyle_ == bsSingle && w > 0 && h > 0) {
        painter.setPen(ToQColor(clWindowFrame));
        // A one-pixel outline covers one pixel more than the size passed to drawRect, hence w - 1
        // and h - 1.
        painter.drawRect(0, 0, w - 1, h - 1);
        inset = 1;
    }
    // The bevel goes inside the border and is left out when the border has used up all the room.
    if (bevelOuter_ != bvNone && w > 2 * inset && h > 2 * inset) {
        const QColor light = ToQColor(clBtnHighlight);
        const QColor dark = ToQColor(clBtnShadow);
        const int r = w - 1 - inset;
        const int b = h - 1 - inset;
        painter.setPen(bevelOuter_ == bvRaised ? light : dark);
        painter.drawLine(inset, inset, r, inset);
        painter.drawLine(inset, inset, inset, b);
        // These two lines come last and so own the corners they share with the first pair.
        painter.setPen(bevelOuter_ == bvRaised ? dark : light);
        painter.drawLine(inset, b, r, b);
        painter.drawLine(r, inset, r, b);
    }
}

// ---- TShape ---------------------------------------------------------------------------------

TShape::TShape(TComponent* AOwner) : TGraphicControl(AOwner) {}

void TShape::SetPenColor(TColor Value) {
    penColor_ = Value;
    Invalidate();
}

void TShape::SetBrushColor(TColor Value) {
    brushColor_ = Value;
    Invalidate();
}

void TShape::WidgetPaint(QPainter& painter) {
    const int w = widget_->width();
    const int h = widget_->height();
    if (w <= 0 || h <= 0) return;
    painter.fillRect(0, 0, w, h, ToQColor(brushColor_));
    painter.setPen(ToQColor(penColor_));
    painter.drawRect(0, 0, w - 1, h - 1);
}

}  // namespace glim
