/*
 * Keeps a GIF colour table as a C-allocated array of three-byte entries, converts it to and from
 * streams, palettes and DIB colours, and sorts it by use. The base class does the work and relies
 * on its global and local variants for the owner, the pixels that use the table and the notice of
 * a change. A sort counts indexes in the frames, orders the entries, rewrites the pixels and only
 * then moves the colours and trims the table. Edits such as AddColor end with ColorsChanged, which
 * sets the palette of the owning image or frame to 0.
 */
#include "gif/color_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/exceptions.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/gif_items.h"
#include "gif/sub_image.h"

namespace glim {

TGIFColorMap::~TGIFColorMap() { ClearColors(); }

// Can be called again on an empty table, since free accepts null; destruction does so. It does not
// call ColorsChanged, so a caller that needs the notice gives it.
void TGIFColorMap::ClearColors() {
    std::free(entries_);
    entries_ = nullptr;
    colorCount_ = 0;
    capacity_ = 0;
    sorted_ = false;
}

void TGIFColorMap::ReportWarning(int Severity, const std::string& Message) {
    // Without an owning image the warning is dropped.
    if (TGIFImage* image = OwnerImage()) image->ReportWarning(this, static_cast<uint8_t>(Severity), Message);
}

TGIFColor TGIFColorMap::ColorToTriple(TColor Color) {
    // Red sits in the lowest byte: 0x102030 gives red 0x30, green 0x20 and blue 0x10. The top byte
    // is dropped.
    const auto c = static_cast<uint32_t>(Color);
    return TGIFColor{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}

TColor TGIFColorMap::TripleToColor(const TGIFColor& Triple) {
    return static_cast<TColor>(Triple.Red | (Triple.Green << 8) | (Triple.Blue << 16));
}

void TGIFColorMap::EnsureCapacity(int Count) {
    if (Count < capacity_) return;
    // Small tables get 16 places, larger ones the next multiple of 32: 17 gives 32 and 33 gives
    // 64. Callers keep Count within GIFMaxColors, since the cap below would otherwise give less
    // room than was asked for.
    int capacity = Count <= 16 ? 16 : (Count + 31) / 32 * 32;
    capacity = std::min(capacity, GIFMaxColors);
    if (capacity == capacity_) return;
    auto* grown = static_cast<TGIFColor*>(std::realloc(entries_, sizeof(TGIFColor) * capacity));
    // A failed realloc leaves the old block valid, and entries_ still points to it because the
    // result went to a local first.
    if (!grown) throw EOutOfMemory(SOutOfMemory);
    entries_ = grown;
    capacity_ = capacity;
}

// An index outside the table is reported and falls back to entry 0; an empty table has no such
// entry and raises.
TColor TGIFColorMap::ColorAt(int Index) {
    if (Index < 0 || Index >= colorCount_) {
        ReportWarning(1, SGIFInvalidColorIndex);
        if (colorCount_ == 0) RaiseGIFError(SGIFEmptyColorTable);
        Index = 0;
    }
    return TripleToColor(entries_[Index]);
}

int TGIFColorMap::FindColor(TColor Color) const {
    const TGIFColor c = ColorToTriple(Color);
    // A sorted table has its most used colours first, so the search starts there; otherwise it
    // starts at the latest entry. With duplicates this gives the lowest index in a sorted table
    // and the highest in an unsorted one.
    if (sorted_) {
        for (int i = 0; i < colorCount_; ++i)
            if (entries_[i] == c) return i;
    } else {
        for (int i = colorCount_ - 1; i >= 0; --i)
            if (entries_[i] == c) return i;
    }
    return -1;
}

int TGIFColorMap::AddColor(TColor Color) {
    // A full table raises before anything changes. The colour is not looked up first, so
    // duplicates are possible; AddIfMissing avoids them.
    if (colorCount_ >= GIFMaxColors) RaiseGIFError(SGIFColorTableOverflow);
    if (colorCount_ >= capacity_) EnsureCapacity(colorCount_ + 1);
    entries_[colorCount_] = ColorToTriple(Color);
    sorted_ = false;
    const int index = colorCount_++;
    ColorsChanged();
    return index;
}

int TGIFColorMap::AddIfMissing(TColor Color) {
    const int index = FindColor(Color);
    return index >= 0 ? index : AddColor(Color);
}

void TGIFColorMap::RemoveColor(int Index) {
    if (Index < 0 || Index >= colorCount_) RaiseGIFError(SGIFInvalidColorIndex);
    // Later entries move down one place, so the old entry 3 becomes 2 when 2 is removed; pixels
    // are not rewritten here. The ranges overlap, which memcpy does not allow.
    std::memmove(entries_ + Index, entries_ + Index + 1, sizeof(TGIFColor) * (colorCount_ - Index - 1));
    --colorCount_;
    sorted_ = false;
    ColorsChanged();
}

int TGIFColorMap::BitDepth() const { return BitsForColorCount(colorCount_); }

void TGIFColorMap::ReadFromStream(TStream& Stream, int Count) {
    ClearColors();
    Count = std::clamp(Count, 0, GIFMaxColors);
    if (Count == 0) return;
    EnsureCapacity(Count);
    ReadExact(Stream, entries_, int64_t(3) * Count);
    // Set only after the read: if that throws, the table counts as empty and not as half read.
    colorCount_ = Count;
}

void TGIFColorMap::WriteToStream(TStream& Stream) const {
    if (colorCount_ == 0) return;
    // The file holds a power of two of entries, so the rest is written as black: 5 colours at a
    // bit depth of 3 take 8 entries, 24 bytes.
    uint8_t table[3 * GIFMaxColors] = {};
    std::memcpy(table, entries_, sizeof(TGIFColor) * colorCount_);
    WriteExact(Stream, table, int64_t(3) << BitDepth());
}

void TGIFColorMap::SetFromPalette(HPALETTE Palette) {
    ClearColors();
    PALETTEENTRY entries[GIFMaxColors];
    const unsigned count = std::min<unsigned>(GetPaletteEntries(Palette, 0, GIFMaxColors, entries), GIFMaxColors);
    if (count == 0 || count == GDI_ERROR) return;
    EnsureCapacity(static_cast<int>(count));
    for (unsigned i = 0; i < count; ++i)
        entries_[i] = TGIFColor{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    colorCount_ = static_cast<int>(count);
    ColorsChanged();
}

void TGIFColorMap::SetFromColorTable(const RGBQUAD* Colors, int Count) {
    ClearColors();
    Count = std::clamp(Count, 0, GIFMaxColors);
    // The old colours are gone by now, so a null Colors empties the table.
    if (Count == 0 || !Colors) return;
    EnsureCapacity(Count);
    for (int i = 0; i < Count; ++i) entries_[i] = TGIFColor{Colors[i].rgbRed, Colors[i].rgbGreen, Colors[i].rgbBlue};
    colorCount_ = Count;
    ColorsChanged();
}

void TGIFColorMap::SetFromDIBColors(HDC DC) {
    ClearColors();
    RGBQUAD table[GIFMaxColors];
    const unsigned count = GetDIBColorTable(DC, 0, GIFMaxColors, table);
    SetFromColorTable(table, static_cast<int>(std::min<unsigned>(count, GIFMaxColors)));
    // SetFromColorTable returns early for zero colours without giving this notice, so it is given
    // here for that case too.
    ColorsChanged();
}

// Gives 0 for an empty table, else a new palette. PC_NOCOLLAPSE keeps an entry in a place of its
// own instead of matching it to an equal system colour.
HPALETTE TGIFColorMap::MakePalette() const {
    if (colorCount_ == 0) return 0;
    TMaxLogPalette pal;
    pal.palVersion = 0x300;
    pal.palNumEntries = static_cast<uint16_t>(colorCount_);
    for (int i = 0; i < colorCount_; ++i)
        pal.palPalEntry[i] = PALETTEENTRY{entries_[i].Red, entries_[i].Green, entries_[i].Blue, PC_NOCOLLAPSE};
    return CreatePalette(&pal);
}

void TGIFColorMap::Assign(TPersistent* Source) {
    auto* source = dynamic_cast<TGIFColorMap*>(Source);
    if (!source) {
        TPersistent::Assign(Source);
        return;
    }
    // Without this test ClearColors would free the very entries that are to be copied.
    if (source == this) return;
    ClearColors();
    if (source->capacity_ > 0) {
        entries_ = static_cast<TGIFColor*>(std::calloc(source->capacity_, sizeof(TGIFColor)));
        // A throw here leaves a consistent empty table: ClearColors has zeroed the count and the
        // capacity, and they are set only after the copy.
        if (!entries_) throw EOutOfMemory(SOutOfMemory);
        std::memcpy(entries_, source->entries_, sizeof(TGIFColor) * source->colorCount_);
    }
    capacity_ = source->capacity_;
    colorCount_ = source->colorCount_;
    sorted_ = source->sorted_;
    ColorsChanged();
}

// ---- sorting by use --------------------------------------------------------------------------

namespace {

// Orders Usage[L..R] by decreasing count; the exchanges decide the order of equal counts.
void SortHistogram(TUsageEntry* Usage, int L, int R) {
    // Recursion takes the left part and the loop goes on with the right. Counts 1, 5, 3: the first
    // round has pivot 5 and gives 5, 1, 3; the next, over the last two with pivot 1, gives 5, 3,
    // 1.
    for (;;) {
        int i = L, j = R;
        // Kept as a value, since the exchanges can move the pivot's entry.
        const int32_t pivot = Usage[(L + R) >> 1].Count;
        do {
            while (Usage[i].Count > pivot) ++i;
            while (Usage[j].Count < pivot) --j;
            if (i <= j) {
                std::swap(Usage[i], Usage[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (L < j) SortHistogram(Usage, L, j);
        L = i;
        if (i >= R) return;
    }
}

}  // namespace

void TGIFColorMap::StartUsage(TColorUsage& Usage) const {
    // Each count starts beside its own index, which then travels with it through the sort.
    for (int k = 0; k < GIFMaxColors; ++k) Usage[k] = TUsageEntry{0, k};
}

void TGIFColorMap::CountFramePixels(TGIFSubImage* Frame, TColorUsage& Usage) const {
    const uint8_t* p = Frame->PixelData();
    if (!p) return;
    // The wide counters cannot wrap on a large frame, and the running sum over frames is held at
    // INT32_MAX. Byte values past the table are counted too, because SortColorsByUse looks for
    // them.
    uint64_t counts[GIFMaxColors] = {};
    for (uint64_t i = 0, n = Frame->PixelDataSize(); i < n; ++i) ++counts[p[i]];
    for (int k = 0; k < GIFMaxColors; ++k)
        Usage[k].Count = static_cast<int32_t>(std::min<uint64_t>(uint64_t(Usage[k].Count) + counts[k], INT32_MAX));
}

void TGIFColorMap::RemapFramePixels(TGIFSubImage* Frame, const TColorTranslation& Map) const {
    // Map has an entry for every byte value, so a pixel past the table is a valid subscript as
    // well.
    if (uint8_t* p = Frame->PixelData())
        for (uint64_t i = 0, n = Frame->PixelDataSize(); i < n; ++i) p[i] = Map[p[i]];
    // A transparent index past the table (an entry no pixel used, dropped by an earlier sort)
    // stays where it is.
    if (Frame->IsTransparent() && Frame->ControlExtension->TransparentIndex() < colorCount_)
        Frame->ControlExtension->SetTransparentIndex(Map[Frame->ControlExtension->TransparentIndex()]);
}

// Gives false when there are fewer than two entries to order. Pixels must be rewritten before
// colorCount_ shrinks, because RemapFramePixels compares the transparent index with the old count.
bool TGIFColorMap::SortColorsByUse() {
    if (colorCount_ <= 1) return false;
    sorted_ = true;
    TColorUsage usage;
    CountUsage(usage);
    // Pixels past the table: the table keeps its size, so that the file can still hold them.
    const bool pastTable = HoldsIndicesPastTable() && std::any_of(usage + colorCount_, usage + GIFMaxColors,
                                                                  [](const TUsageEntry& u) { return u.Count > 0; });
    // Only the table's own entries are ordered, so an index past the table can never move into it.
    SortHistogram(usage, 0, colorCount_ - 1);
    bool moved = false;
    for (int k = 0; k < colorCount_; ++k)
        if (usage[k].Index != k) moved = true;
    if (!moved) return true;

    // Indices past the table stay as they are.
    TColorTranslation map;
    for (int k = 0; k < GIFMaxColors; ++k) map[k] = static_cast<uint8_t>(k);
    // usage[k].Index is the old place of the entry that goes to k, and map turns this round. With
    // counts 1, 5, 3 the sorted indexes are 1, 2, 0, so map[1] = 0, map[2] = 1 and map[0] = 2.
    for (int k = 0; k < colorCount_; ++k) map[usage[k].Index] = static_cast<uint8_t>(k);
    RemapPixels(map);

    TGIFColor old[GIFMaxColors];
    // The entries change places among themselves, so moving them without a copy would overwrite
    // colours still to be moved.
    std::memcpy(old, entries_, sizeof(TGIFColor) * colorCount_);
    for (int k = 0; k < colorCount_; ++k) entries_[map[k]] = old[k];
    int count = colorCount_;
    // Unused entries now stand at the end, so the first zero count marks the new size: counts 5,
    // 3, 0, 0 leave two entries.
    for (int k = 0; k < colorCount_ && !pastTable; ++k)
        if (usage[k].Count == 0) {
            count = k;
            break;
        }
    colorCount_ = count;
    ColorsChanged();
    return true;
}

// ---- the global table ------------------------------------------------------------------------

TGIFGlobalColorMap::~TGIFGlobalColorMap() {
    // Clearing and notice happen here because a virtual call from the base destructor would no
    // longer reach this class.
    ClearColors();
    ColorsChanged();
}

TGIFImage* TGIFGlobalColorMap::OwnerImage() const { return header_ ? header_->OwnerImage() : nullptr; }

void TGIFGlobalColorMap::CountUsage(TColorUsage& Usage) {
    StartUsage(Usage);
    TGIFImage* image = OwnerImage();
    if (!image) return;
    for (int i = 0; i < image->Frames()->Count(); ++i) {
        TGIFSubImage* frame = image->Frames()->FrameAt(i);
        // Indexes in a frame that draws from another table mean other colours and must not be
        // counted here.
        if (frame->EffectiveColorMap() == this) CountFramePixels(frame, Usage);
    }
    // The screen's background colour is an entry in use even when no pixel shows it.
    if (header_) {
        const uint8_t background = header_->BackgroundIndex();
        // One use is enough to sort it ahead of the unused entries, so the trim cannot drop it.
        if (background < ColorCount() && Usage[background].Count == 0) Usage[background].Count = 1;
    }
}

// Picks frames by the same test as CountUsage; a frame left out here would keep old indexes and
// show wrong colours.
void TGIFGlobalColorMap::RemapPixels(const TColorTranslation& Map) {
    TGIFImage* image = OwnerImage();
    if (!image) return;
    for (int i = 0; i < image->Frames()->Count(); ++i) {
        TGIFSubImage* frame = image->Frames()->FrameAt(i);
        if (frame->EffectiveColorMap() == this) RemapFramePixels(frame, Map);
    }
    // The background colour index moves with its colour.
    header_->ScreenDescriptor[5] = Map[header_->BackgroundIndex()];
}

bool TGIFGlobalColorMap::SortByUse() {
    TGIFImage* image = OwnerImage();
    // With no frame to count, nearly every entry would look unused and be trimmed.
    if (!image || image->Frames()->Count() == 0) return false;
    return SortColorsByUse();
}

void TGIFGlobalColorMap::ColorsChanged() {
    if (TGIFImage* image = OwnerImage()) image->SetPalette(0);
}

// ---- the local table -------------------------------------------------------------------------

TGIFLocalColorMap::~TGIFLocalColorMap() {
    ClearColors();
    ColorsChanged();
}

TGIFImage* TGIFLocalColorMap::OwnerImage() const { return frame_ ? frame_->OwnerImage() : nullptr; }

// Its own frame is the only one counted; without a frame all counts stay 0.
void TGIFLocalColorMap::CountUsage(TColorUsage& Usage) {
    StartUsage(Usage);
    if (frame_) CountFramePixels(frame_, Usage);
}

void TGIFLocalColorMap::RemapPixels(const TColorTranslation& Map) {
    if (frame_) RemapFramePixels(frame_, Map);
}

bool TGIFLocalColorMap::SortByUse() { return SortColorsByUse(); }

void TGIFLocalColorMap::ColorsChanged() {
    // The notice goes to the frame, where the global table's goes to the image.
    if (frame_) frame_->SetFramePalette(0);
}

}  // namespace glim
