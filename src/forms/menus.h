// Popup menus with submenus, separators and glyphs from an image list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "forms/controls.h"

class QMenu;

namespace glim {

class TBitmap;

// Glyphs of one size; a glyph keeps a colour that shows as transparent.
class TImageList : public TComponent {
public:
    TImageList(TComponent* AOwner, int AWidth = 16, int AHeight = 16);
    ~TImageList() override;
    const char* ClassName() const override { return "TImageList"; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(glyphs_.size()); }
    // Adds a copy of the image; its pixels of MaskColor are transparent. Gives the index.
    int AddMasked(TBitmap* Image, TColor MaskColor);
    TBitmap* Bitmap(int Index) const;  // EListError out of range
    TColor MaskColor(int Index) const;

private:
    int width_;
    int height_;
    std::vector<std::unique_ptr<TBitmap>> glyphs_;
    std::vector<TColor> masks_;
};

// One command, a separator (caption "-") or a submenu of a menu.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;
    const char* ClassName() const override { return "TMenuItem"; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& Value) { caption_ = Value; }
    bool IsLine() const { return caption_ == "-"; }
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int Value) { imageIndex_ = Value; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value) { enabled_ = Value; }

    // The submenu items (the menu does not own them: their owner does).
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int Index) const;  // EListError out of range
    void Add(TMenuItem* Item);
    TMenuItem* Parent() const { return parent_; }

    // Runs OnClick.
    virtual void Click();
    TNotifyEvent OnClick;

private:
    std::string caption_;
    int imageIndex_ = -1;
    bool enabled_ = true;
    std::vector<TMenuItem*> items_;
    TMenuItem* parent_ = nullptr;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    const char* ClassName() const override { return "TPopupMenu"; }

    TMenuItem* Items() { return &items_; }
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* Value) { images_ = Value; }

    // Opens the menu at a screen position; a chosen item runs its Click.
    void Popup(int X, int Y);
    // The Qt menu of the last Popup (for the forms layer's tests), or none.
    QMenu* Shown() const { return menu_; }

private:
    TMenuItem items_;
    TImageList* images_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace glim
