/*
 * Turns a tree of menu items into a Qt popup menu, with glyphs from an image list. The items hold
 * plain data and know nothing of Qt: Popup builds a new QMenu from them through Fill, so a changed
 * caption, glyph or enabled state shows at the next Popup. A chosen action leads back to its
 * item's Click.
 */
#include "forms/menus.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>

#include "base/exceptions.h"
#include "forms/qt_bridge.h"
#include "graphics/bitmap.h"

namespace glim {

// ---- TImageList -----------------------------------------------------------------------------

TImageList::TImageList(TComponent* AOwner, int AWidth, int AHeight)
    : TComponent(AOwner), width_(AWidth), height_(AHeight) {}

TImageList::~TImageList() = default;

int TImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(Image);
    // CopyBitmapToImage accepts only 24-bit and 32-bit bitmaps, so whatever format comes in is
    // converted here. glyphs_ and masks_ grow together, and one index serves both.
    copy->SetPixelFormat(pf32bit);
    glyphs_.push_back(std::move(copy));
    masks_.push_back(MaskColor);
    return Count() - 1;
}

TBitmap* TImageList::Bitmap(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListError(Index);
    return glyphs_[static_cast<size_t>(Index)].get();
}

TColor TImageList::MaskColor(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListError(Index);
    return masks_[static_cast<size_t>(Index)];
}

namespace {

QIcon GlyphIcon(TImageList* images, int index) {
    // An index out of range means no glyph here, while Bitmap would raise; items start with -1.
    if (!images || index < 0 || index >= images->Count()) return QIcon();
    QImage image = CopyBitmapToImage(*images->Bitmap(index));
    // Both sides are in QRgb order with alpha 0xFF: a mask of 0x0000FF, red as a TColor, becomes
    // 0xFFFF0000. Matching pixels are set to 0, which is fully transparent.
    const QRgb mask = ToQColor(images->MaskColor(index)).rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0xFFFFFF) == (mask & 0xFFFFFF)) row[x] = 0;
    }
    return QIcon(QPixmap::fromImage(image));
}

void Fill(QMenu* menu, TMenuItem* items, TImageList* images) {
    for (int i = 0; i < items->Count(); ++i) {
        TMenuItem* item = items->Items(i);
        // The order of the tests matters: a line is a separator even if it has subitems, and an
        // item with subitems gets no click connection, so its OnClick doesn't run from the menu.
        if (item->IsLine()) {
            menu->addSeparator();
        } else if (item->Count() > 0) {
            QMenu* sub = menu->addMenu(GlyphIcon(images, item->ImageIndex()), ToQString(item->Caption()));
            sub->setEnabled(item->Enabled());
            Fill(sub, item, images);
        } else {
            QAction* action = menu->addAction(GlyphIcon(images, item->ImageIndex()), ToQString(item->Caption()));
            action->setEnabled(item->Enabled());
            // The action keeps a bare pointer, so the item must live as long as this QMenu can be
            // used.
            QObject::connect(action, &QAction::triggered, [item] { RunHandler(item, [item] { item->Click(); }); });
        }
    }
}

}  // namespace

// ---- TMenuItem ------------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
TMenuItem::~TMenuItem() = default;

TMenuItem* TMenuItem::Items(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListError(Index);
    return items_[static_cast<size_t>(Index)];
}

void TMenuItem::Add(TMenuItem* Item) {
    items_.push_back(Item);
    Item->parent_ = this;
}

void TMenuItem::Click() {
    if (OnClick) OnClick(this);
}

// ---- TPopupMenu -----------------------------------------------------------------------------

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), items_(nullptr) {}

TPopupMenu::~TPopupMenu() { delete menu_; }

void TPopupMenu::Popup(int X, int Y) {
    // QMenu::popup returns without waiting for a choice, so the menu must outlive this call. It
    // has no Qt parent and stays in menu_ until the next Popup or the destructor deletes it.
    delete menu_;
    menu_ = new QMenu();
    Fill(menu_, &items_, images_);
    menu_->popup(QPoint(X, Y));
}

}  // namespace glim
