/*
 * Reads and writes the outer structure of a GIF stream and owns the items found in it. The header
 * handles the signature, screen descriptor and global colour table and leaves the stream at the
 * first block. From there the frame list's loop reads one frame after another until it meets the
 * trailer, which it leaves unread. Lists own their items and announce a change through
 * ListChanging beforehand, which the frame list uses to stop painters. Warnings and progress go to
 * the owner image if there is one.
 */
#include "gif/gif_items.h"

#include <algorithm>
#include <cstring>

#include "base/exceptions.h"
#include "base/sysutils.h"
#include "gif/color_map.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"

namespace glim {

// ---- support routines ------------------------------------------------------------------------

void ReadExact(TStream& Stream, void* Buffer, int64_t Count) {
    if (Count <= 0) return;
    // A short read raises even when some bytes arrived, so Buffer may then be partly overwritten.
    if (Stream.Read(Buffer, Count) != Count) RaiseGIFError(SGIFPrematureEOF);
}

void WriteExact(TStream& Stream, const void* Buffer, int64_t Count) {
    if (Count > 0) Stream.WriteBuffer(Buffer, Count);
}

void PutByte(TStream& Stream, uint8_t Value) { Stream.WriteBuffer(&Value, 1); }

bool GetByte(TStream& Stream, uint8_t& Value) { return Stream.Read(&Value, 1) == 1; }

void WriteTextBlocks(TStream& Stream, const TStringList& Lines) {
    // An empty line writes nothing, because a length byte of 0 would end the sequence for the
    // reader. Long lines do not come back whole: 600 bytes go out as blocks of 255, 255 and 90 and
    // are read as three lines.
    for (const std::string& line : Lines.Items()) {
        size_t done = 0;
        while (done < line.size()) {
            const size_t n = std::min<size_t>(line.size() - done, GIFMaxSubBlock);
            PutByte(Stream, static_cast<uint8_t>(n));
            WriteExact(Stream, line.data() + done, static_cast<int64_t>(n));
            done += n;
        }
    }
    PutByte(Stream, 0);
}

void ReadTextBlocks(TStream& Stream, TStringList& Lines) {
    Lines.Clear();
    uint8_t size;
    char buffer[GIFMaxSubBlock];
    // The data ending where a length byte is due closes the text quietly; ending inside a block
    // raises through ReadExact.
    while (GetByte(Stream, size) && size != 0) {
        ReadExact(Stream, buffer, size);
        // The buffer has no terminator of its own, so the search for a 0 byte is bounded by size.
        Lines.Add(std::string(buffer, strnlen(buffer, size)));
    }
}

int BitsForColorCount(int Count) {
    if (Count <= 0) return 0;
    // Starting at 1 gives one colour a whole bit: 1 and 2 give 1, 3 gives 2, 256 gives 8, 257
    // gives 9. The shift is 64-bit because counts above 2^30 need n = 31, which an int shift could
    // not hold.
    int n = 1;
    while ((int64_t(1) << n) < Count) ++n;
    return n;
}

int AlignedRowBytes(int Width, int BitCount, int AlignmentBits) {
    // Adding AlignmentBits - 1 and masking the low bits rounds up, which works only for powers of
    // two. 5 pixels of 24 bits aligned to 32: 120 + 31 = 151, masked to 128, so 16 bytes.
    const int64_t bits = int64_t(Width) * BitCount + AlignmentBits - 1;
    return static_cast<int>((bits & ~int64_t(AlignmentBits - 1)) / 8);
}

uint8_t ProgressPercent(int64_t Done, int64_t Total) {
    // An unknown or empty total reports 0, which also keeps the division below away from 0.
    // Rounding examples: 1 of 8 gives 208 / 16 = 13, and 199 of 200 already gives 100.
    if (Total <= 0 || Done <= 0) return 0;
    if (Done >= Total) return 100;
    // Rounded to nearest, halves away from zero, as MulDiv does.
    return static_cast<uint8_t>((Done * 100 * 2 + Total) / (2 * Total));
}

HGDIOBJ EnsureGDIHandle(HGDIOBJ Handle) {
    if (Handle == 0) throw EOutOfResources(SOutOfResources);
    return Handle;
}

// ---- items and lists -------------------------------------------------------------------------

void TGIFItem::ReportWarning(uint8_t Severity, const std::string& Message) {
    if (ownerImage_) ownerImage_->ReportWarning(this, Severity, Message);
}

void TGIFItem::SaveToFile(const std::string& FileName) {
    // The whole item is written in memory first and then replaces the file, so a failed save
    // never leaves a half-written one.
    TMemoryStream stream;
    SaveToStream(stream);
    WriteFileAtomically(FileName, stream.Memory(), static_cast<size_t>(stream.Size()));
}

void TGIFItem::LoadFromFile(const std::string& FileName) {
    // Items read a few bytes at a time (block headers, sizes): through a buffer.
    TBufferedFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

// The derived part is gone by now, so Clear reaches the empty ListChanging of this class and not
// the frame list's override. Painters must have stopped before a frame list is destroyed.
TGIFList::~TGIFList() { Clear(); }

void TGIFList::ReportWarning(uint8_t Severity, const std::string& Message) {
    if (ownerImage_) ownerImage_->ReportWarning(this, Severity, Message);
}

void TGIFList::SaveToStream(TStream& Stream) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->SaveToStream(Stream);
}

void TGIFList::Clear() {
    if (Count() == 0) return;
    // Told once: freeing an item runs nothing that could join the list meanwhile. From the
    // end: each step is constant time, so a list of many frames clears in linear time.
    ListChanging();
    while (Count() > 0) FreeItem(Count() - 1);
}

void TGIFList::Delete(int Index) {
    GetItem(Index);  // EListError outside the list, before anything changes
    ListChanging();
    FreeItem(Index);
}

void TGIFList::FreeItem(int Index) {
    TGIFItem* item = GetItem(Index);
    items_.Delete(Index);
    // Marks the item while its destructor runs, so that a Remove call from there returns at once.
    // The mark is reset afterwards because a later item may get the same address and would then be
    // ignored by Remove.
    deleting_ = item;
    delete item;
    deleting_ = nullptr;
}

void TGIFList::SetOwnerImage(TGIFImage* Image) {
    ownerImage_ = Image;
    for (int i = 0; i < Count(); ++i) GetItem(i)->SetOwnerImage(Image);
}

int TGIFList::Remove(TGIFItem* Item) {
    if (Item == deleting_) return -1;  // Delete already took it out
    ListChanging();
    const int n = Count();
    // Trying the last place first spares the search when a list is emptied from its end.
    if (n > 0 && items_.Get(n - 1) == Item) {
        items_.Delete(n - 1);
        return n - 1;
    }
    return items_.Remove(Item);
}

// ---- header ----------------------------------------------------------------------------------

TGIFHeader::TGIFHeader(TGIFImage* Image)
    : TGIFItem(Image), globalColorMap_(std::make_unique<TGIFGlobalColorMap>(this)) {
    Clear();
}

TGIFHeader::~TGIFHeader() = default;

void TGIFHeader::Clear() {
    globalColorMap_->ClearColors();
    std::memset(ScreenDescriptor, 0, sizeof ScreenDescriptor);
}

void TGIFHeader::Assign(TPersistent* Source) {
    if (auto* header = dynamic_cast<TGIFHeader*>(Source)) {
        globalColorMap_->Assign(header->GlobalColorMap());
        std::memcpy(ScreenDescriptor, header->ScreenDescriptor, sizeof ScreenDescriptor);
    } else if (auto* map = dynamic_cast<TGIFColorMap*>(Source)) {
        // A bare colour table brings no screen, so size, background index and aspect ratio go back
        // to 0.
        Clear();
        globalColorMap_->Assign(map);
    } else {
        TGIFItem::Assign(Source);
    }
}

GIFVersion TGIFHeader::RequiredVersion() const {
    return globalColorMap_->Sorted() || AspectRatio() != 0 ? gv89a : gv87a;
}

int TGIFHeader::GlobalBitDepth() const { return globalColorMap_->BitDepth(); }

TColor TGIFHeader::BackgroundColor() { return globalColorMap_->ColorAt(BackgroundIndex()); }

void TGIFHeader::PackScreenFlags() {
    uint8_t packed = 0;
    if (globalColorMap_->ColorCount() > 0) {
        packed |= 0x80;
        if (globalColorMap_->Sorted()) packed |= 0x08;
    }
    // Inside an image the resolution covers more than the global table, so the image is asked; a
    // header on its own uses its table's depth. With both depths at 8 and an unsorted table, the
    // byte becomes 0x80 + 0x70 + 0x07 = 0xF7.
    const int resolution = ownerImage_ ? ownerImage_->ColorResolution() : GlobalBitDepth() - 1;
    packed |= static_cast<uint8_t>((resolution << 4) & 0x70);
    packed |= static_cast<uint8_t>((GlobalBitDepth() - 1) & 0x07);
    ScreenDescriptor[4] = packed;
}

namespace {

// "GIF" in any letter case in the first three bytes (up to a 0 byte).
bool IsGIFSignature(const uint8_t* p) {
    // Zero-filled, so the text is terminated wherever the loop stops; an early 0 byte leaves it
    // too short to match.
    char text[4] = {};
    for (int i = 0; i < 3 && p[i] != 0; ++i) {
        char c = static_cast<char>(p[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        text[i] = c;
    }
    return std::strcmp(text, "GIF") == 0;
}

}  // namespace

void TGIFHeader::LoadFromStream(TStream& Stream) {
    const int64_t start = Stream.Position();
    uint8_t signature[6];
    ReadExact(Stream, signature, 6);
    // Only the first three bytes decide; the version text after them is read but not checked.
    if (!IsGIFSignature(signature)) {
        // Some containers put 4 bytes in front of the GIF data.
        Stream.SetPosition(start + 4);
        // Data too short for this second try raises the premature end error, not the bad signature
        // one.
        ReadExact(Stream, signature, 6);
        if (!IsGIFSignature(signature)) RaiseGIFError(SGIFBadSignature);
    }
    ReadExact(Stream, ScreenDescriptor, sizeof ScreenDescriptor);
    // The low three bits give the table size: 0 means 2 << 0 = 2 colours, 7 means 256. Without the
    // flag, colours from an earlier load must go.
    if (PackedFields() & 0x80)
        globalColorMap_->ReadFromStream(Stream, 2 << (PackedFields() & 7));
    else
        globalColorMap_->ClearColors();
}

void TGIFHeader::SaveToStream(TStream& Stream) {
    // Frames can need a higher version than the header does, so the image decides when there is
    // one.
    const GIFVersion version = ownerImage_ ? ownerImage_->RequiredVersion() : RequiredVersion();
    if (version == gvNone) RaiseGIFError(SGIFUnsupportedVersion);
    // Must come before the descriptor is written and the flag tested below, so that flag, size
    // bits and table agree.
    PackScreenFlags();
    uint8_t signature[6] = {'G', 'I', 'F'};
    std::memcpy(signature + 3, version == gv87a ? GIFVersionText87a : GIFVersionText89a, 3);
    WriteExact(Stream, signature, 6);
    WriteExact(Stream, ScreenDescriptor, sizeof ScreenDescriptor);
    if (PackedFields() & 0x80) globalColorMap_->WriteToStream(Stream);
}

// ---- frame list ------------------------------------------------------------------------------

TGIFSubImage* TGIFImageList::FrameAt(int Index) const { return static_cast<TGIFSubImage*>(GetItem(Index)); }

void TGIFImageList::ListChanging() {
    if (ownerImage_) ownerImage_->StopAllPainters();
}

void TGIFImageList::LoadFromStream(TStream& Stream, TObject* Parent) {
    // The cast is unchecked: Parent must be a TGIFImage.
    auto* image = static_cast<TGIFImage*>(Parent);
    // Made once, not once a frame.
    static const std::string loading(SGIFLoading);
    loadedRight_ = loadedBottom_ = 0;
    uint8_t b;
    for (;;) {
        do {
            // Data that ends without a trailer is accepted, and the frames read so far stay.
            if (!GetByte(Stream, b)) return;
        } while (b == 0);
        // Steps back so that the frame reads its block from the introducing byte on.
        Stream.Seek(-1, soCurrent);
        if (b == bsTrailer) return;
        if (b != bsExtensionIntroducer && b != bsImageSeparator) {
            ReportWarning(1, SGIFUnknownBlock);
            return;
        }
        auto frame = std::make_unique<TGIFSubImage>(image);
        frame->ReadFrame(Stream, b);
        // Measured while the pointer still holds the frame, since release empties it.
        loadedRight_ = std::max<int64_t>(loadedRight_, int64_t(frame->Left()) + frame->Width());
        loadedBottom_ = std::max<int64_t>(loadedBottom_, int64_t(frame->Top()) + frame->Height());
        Add(frame.release());
        if (ownerImage_)
            ownerImage_->Progress(this, psRunning, ProgressPercent(Stream.Position(), Stream.Size()),
                                  RenderWhileLoading, TRect{}, loading);
    }
}

void TGIFImageList::SaveToStream(TStream& Stream) {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        FrameAt(i)->SaveToStream(Stream);
        // Counting i + 1 makes the last frame report 100: three frames give 33, 67, 100.
        if (ownerImage_)
            ownerImage_->Progress(this, psRunning, ProgressPercent(i + 1, count), false, TRect{},
                                  SGIFSaving);
    }
}

}  // namespace glim
