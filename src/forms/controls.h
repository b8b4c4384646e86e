// Components and controls of the class library, each control over a Qt widget.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/classes.h"
#include "graphics/color.h"
#include "graphics/gdi.h"
#include "graphics/types.h"

class QWidget;
class QPainter;

namespace glim {

class TPopupMenu;
class TWinControl;
class TControlWidget;

// Modifier keys and mouse buttons held during an input event.
using TShiftState = uint8_t;
inline constexpr TShiftState ssShift = 0x01;
inline constexpr TShiftState ssAlt = 0x02;
inline constexpr TShiftState ssCtrl = 0x04;
inline constexpr TShiftState ssLeft = 0x08;
inline constexpr TShiftState ssRight = 0x10;
inline constexpr TShiftState ssMiddle = 0x20;

// Virtual-key codes.
inline constexpr uint16_t VK_BACK = 0x08;
inline constexpr uint16_t VK_TAB = 0x09;
inline constexpr uint16_t VK_RETURN = 0x0D;
inline constexpr uint16_t VK_SHIFT = 0x10;
inline constexpr uint16_t VK_CONTROL = 0x11;
inline constexpr uint16_t VK_MENU = 0x12;
inline constexpr uint16_t VK_PAUSE = 0x13;
inline constexpr uint16_t VK_CAPITAL = 0x14;
inline constexpr uint16_t VK_ESCAPE = 0x1B;
inline constexpr uint16_t VK_SPACE = 0x20;
inline constexpr uint16_t VK_PRIOR = 0x21;
inline constexpr uint16_t VK_NEXT = 0x22;
inline constexpr uint16_t VK_END = 0x23;
inline constexpr uint16_t VK_HOME = 0x24;
inline constexpr uint16_t VK_LEFT = 0x25;
inline constexpr uint16_t VK_UP = 0x26;
inline constexpr uint16_t VK_RIGHT = 0x27;
inline constexpr uint16_t VK_DOWN = 0x28;
inline constexpr uint16_t VK_INSERT = 0x2D;
inline constexpr uint16_t VK_DELETE = 0x2E;
inline constexpr uint16_t VK_F1 = 0x70;

using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TMouseWheelUpDownEvent =
    std::function<void(TObject* Sender, TShiftState Shift, const TPoint& MousePos, bool& Handled)>;

enum TAlign { alNone, alClient };
enum TBorderStyle { bsNone, bsSingle };

// Owns the components created with it as owner and frees them, newest first, when it goes.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    const char* ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& Value) { name_ = Value; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int Index) const;  // EListError out of range

protected:
    // Frees every owned component now (newest first).
    void DestroyComponents();
    // Lets go of every owned component without freeing it.
    void AbandonComponents() { components_.clear(); }

private:
    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> components_;
};

// A visible control. Every control owns one Qt widget, made by the control's class.
class TControl : public TComponent {
public:
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* Value);

    int Left() const;
    int Top() const;
    virtual int Width() const;
    virtual int Height() const;
    void SetLeft(int Value);
    void SetTop(int Value);
    virtual void SetWidth(int Value);
    virtual void SetHeight(int Value);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // The area inside the border.
    virtual int ClientWidth() const;
    virtual int ClientHeight() const;

    TAlign Align() const { return align_; }
    void SetAlign(TAlign Value);
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool Value);
    TColor Color() const { return color_; }
    void SetColor(TColor Value);

    // The hint is shown as a tool tip when ShowHint is on for the control or its form.
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& Value);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool Value);

    // Opens on a right click on the control.
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* Value) { popupMenu_ = Value; }

    void Invalidate();

    // The control's widget (for the forms layer itself).
    QWidget* Widget() const;

    // Called by the widget; not for the program's own use.
    virtual void WidgetPaint(QPainter& painter);
    virtual void WidgetResized();
    virtual void WidgetContextMenu(int screenX, int screenY);
    virtual void WidgetMoved() {}

protected:
    explicit TControl(TComponent* AOwner);
    // Places the alClient children over the client area.
    virtual TRect ClientRect() const;
    void UpdateToolTip();

    TControlWidget* widget_ = nullptr;

private:
    friend class TWinControl;
    TWinControl* parent_ = nullptr;
    TAlign align_ = alNone;
    bool visible_ = true;
    TColor color_ = clBtnFace;
    std::string hint_;
    bool showHint_ = false;
    TPopupMenu* popupMenu_ = nullptr;
};

// A control that holds other controls.
class TWinControl : public TControl {
public:
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int Index) const;
    // Lays the aligned children out again.
    void Realign();
    // The window's handle: the owner of dialogs it shows.
    HWND Handle() const;

    void WidgetResized() override;

protected:
    explicit TWinControl(TComponent* AOwner);

private:
    friend class TControl;
    std::vector<TControl*> controls_;
};

// A control drawn on its parent.
class TGraphicControl : public TControl {
public:
    const char* ClassName() const override { return "TGraphicControl"; }

protected:
    explicit TGraphicControl(TComponent* AOwner);
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
    const char* ClassName() const override { return "TPanel"; }
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut Value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle Value);
    int ClientWidth() const override;
    int ClientHeight() const override;

    void WidgetPaint(QPainter& painter) override;

protected:
    TRect ClientRect() const override;

private:
    int BorderWidth() const;
    TBevelCut bevelOuter_ = bvRaised;
    TBorderStyle borderStyle_ = bsNone;
};

enum TShapeType { stRectangle };

// A filled rectangle with an outline.
class TShape : public TGraphicControl {
public:
    explicit TShape(TComponent* AOwner);
    const char* ClassName() const override { return "TShape"; }
    TColor PenColor() const { return penColor_; }
    void SetPenColor(TColor Value);
    TColor BrushColor() const { return brushColor_; }
    void SetBrushColor(TColor Value);

    void WidgetPaint(QPainter& painter) override;

private:
    TColor penColor_ = clBlack;
    TColor brushColor_ = clWhite;
};

}  // namespace glim
