/*
 * Keeps one picture in three forms: the ICO file's bytes, the decoded colour and mask bitmaps, and
 * an icon handle made on first request. Loading or assigning builds the new picture before
 * touching the old one, then drops the handle, which would otherwise still show the former
 * picture. Handles are built from cloned surfaces, so an icon handle, the bitmaps behind it and
 * copies of either can be deleted independently.
 */
#include "graphics/icon.h"

#include <algorithm>

#include "base/memory.h"
#include "base/streams.h"
#include "graphics/canvas.h"
#include "graphics/gdi_internal.h"
#include "graphics/ico_file.h"

namespace glim {

// ---- icon handles ------------------------------------------------------------------------------

namespace {

using gdi::IconObject;
using gdi::LookupIcon;

HICON InsertIcon(std::shared_ptr<IconObject> icon) { return gdi::Insert(std::move(icon)); }

// Clones both surfaces; sharing one would tie the copy to the original's pixels.
std::shared_ptr<IconObject> CloneIcon(const IconObject& icon) {
    auto copy = std::make_shared<IconObject>();
    copy->color = gdi::CloneSurface(*icon.color);
    copy->mask = gdi::CloneSurface(*icon.mask);
    return copy;
}

// A bitmap handle of its own for a copy of the surface; a failure deletes nothing of the caller's.
HBITMAP InsertSurfaceCopy(const gdi::Surface& surface) { return gdi::Insert(gdi::CloneSurface(surface)); }

}  // namespace

bool GetIconInfo(HICON icon, ICONINFO* info) {
    auto object = LookupIcon(icon);
    if (!object || !info) return false;
    ICONINFO result;
    result.hbmMask = InsertSurfaceCopy(*object->mask);
    // The mask's handle already exists here, so a failed colour copy must delete it before the
    // exception leaves. The caller's structure is written only once both handles exist.
    try {
        result.hbmColor = InsertSurfaceCopy(*object->color);
    } catch (...) {
        DeleteObject(result.hbmMask);
        throw;
    }
    *info = result;
    return true;
}

bool DestroyIcon(HICON icon) { return LookupIcon(icon) && gdi::Remove(icon); }

THandle CopyImage(THandle image, unsigned type, int cx, int cy, unsigned /*flags*/) {
    if (type == IMAGE_BITMAP) {
        auto surface = gdi::LookupBitmap(image);
        if (!surface) return 0;
        // Nothing is scaled, and each side is checked alone: for a 32 x 32 bitmap, cx 0 with cy 32
        // gives a copy, while 48 x 48 gives 0.
        if ((cx != 0 && cx != surface->width) || (cy != 0 && cy != surface->height)) return 0;
        return InsertSurfaceCopy(*surface);
    }
    if (type == IMAGE_ICON) {
        auto icon = LookupIcon(image);
        if (!icon) return 0;
        if ((cx != 0 && cx != icon->color->width) || (cy != 0 && cy != icon->color->height)) return 0;
        return InsertIcon(CloneIcon(*icon));
    }
    return 0;
}

// ---- the icon graphic --------------------------------------------------------------------------

TIcon::TIcon() = default;

TIcon::~TIcon() { ReleaseHandle(); }

void TIcon::ReleaseHandle() {
    if (handle_) DestroyIcon(handle_);
    handle_ = 0;
}

void TIcon::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        ReleaseHandle();
        file_.clear();
        color_.reset();
        mask_.reset();
        Changed(this);
        return;
    }
    if (auto* icon = dynamic_cast<TIcon*>(Source)) {
        if (icon == this) return;
        // The copies go into locals first, so an exception while making them leaves this icon as
        // it was. color_ and mask_ are set or null together, which is why testing color_ is
        // enough. The source's handle is not taken over; Handle() makes a new one when asked.
        std::unique_ptr<TBitmap> color, mask;
        if (icon->color_) {
            color = std::make_unique<TBitmap>();
            color->Assign(icon->color_.get());
            mask = std::make_unique<TBitmap>();
            mask->Assign(icon->mask_.get());
        }
        std::vector<uint8_t> file = icon->file_;
        ReleaseHandle();
        file_ = std::move(file);
        color_ = std::move(color);
        mask_ = std::move(mask);
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

int TIcon::Width() const { return color_ ? color_->Width() : 0; }
int TIcon::Height() const { return color_ ? color_->Height() : 0; }
void TIcon::SetWidth(int) { throw EInvalidGraphicOperation(SChangeIconSize); }
void TIcon::SetHeight(int) { throw EInvalidGraphicOperation(SChangeIconSize); }

void TIcon::LoadFromStream(TStream& Stream) {
    std::vector<uint8_t> file = ReadRestOfStream(Stream);

    TIconBitmaps picture = ReadIconFile(file);

    ReleaseHandle();
    file_ = std::move(file);
    color_ = std::move(picture.Color);
    mask_ = std::move(picture.Mask);
    Changed(this);
}

void TIcon::SaveToStream(TStream& Stream) {
    if (!file_.empty()) Stream.WriteBuffer(file_.data(), static_cast<int64_t>(file_.size()));
}

HICON TIcon::Handle() {
    if (handle_ || !color_) return handle_;
    auto color = gdi::LookupBitmap(color_->Handle());
    auto mask = gdi::LookupBitmap(mask_->Handle());
    // Nothing is cached on this path, so a later call tries again.
    if (!color || !mask) return 0;
    auto icon = std::make_shared<IconObject>();
    icon->color = gdi::CloneSurface(*color);
    icon->mask = gdi::CloneSurface(*mask);
    handle_ = InsertIcon(std::move(icon));
    return handle_;
}

void TIcon::Draw(TCanvas* ACanvas, const TRect& Rect) {
    if (!color_) return;
    HDC dest = ACanvas->Handle();
    HDC source = CreateCompatibleDC(0);
    if (!source) return;
    ACanvas->Changing();
    // With the mask white where transparent, background 0x123456 AND 0xFFFFFF stays 0x123456, and
    // a black colour pixel leaves it so under the exclusive or. Where the mask is black the AND
    // gives 0, and the exclusive or then yields the icon's own colour. The two blits cannot be
    // swapped.
    const HGDIOBJ old = SelectObject(source, mask_->Handle());
    StretchBlt(dest, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), source, 0, 0, Width(), Height(), SRCAND);
    SelectObject(source, color_->Handle());
    StretchBlt(dest, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), source, 0, 0, Width(), Height(), SRCINVERT);
    // The bitmap must be out of the device context before that is deleted, as it still belongs to
    // color_.
    SelectObject(source, old);
    DeleteDC(source);
    ACanvas->Changed();
}

}  // namespace glim
