// The GIF stream items: the error class and support routines every GIF unit
// uses, the bases of items and item lists, the header with the logical screen
// and the global colour table, and the frame list that reads and writes the
// block sequence between header and trailer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/classes.h"
#include "base/streams.h"
#include "graphics/color.h"
#include "graphics/gdi.h"
#include "graphics/graphic.h"
#include "gif/errors.h"
#include "gif/gif_types.h"
#include "gif/limits.h"

namespace glim {

class TGIFImage;
class TGIFSubImage;
class TGIFGlobalColorMap;

// ---- support routines ------------------------------------------------------------------------

// Reads Count bytes or raises "Premature end of data".
void ReadExact(TStream& Stream, void* Buffer, int64_t Count);
// Writes the bytes or raises EWriteError "Stream write error".
void WriteExact(TStream& Stream, const void* Buffer, int64_t Count);
void PutByte(TStream& Stream, uint8_t Value);
// Reads one byte; false (Value untouched) at the end of the stream.
bool GetByte(TStream& Stream, uint8_t& Value);
// Each line as data sub-blocks of at most 255 bytes, then the block terminator.
void WriteTextBlocks(TStream& Stream, const TStringList& Lines);
// Empties Lines, then reads data sub-blocks up to the terminator (or the end of the data),
// one line each, cut at a sub-block's first 0 byte.
void ReadTextBlocks(TStream& Stream, TStringList& Lines);
// 0 for 0; else the smallest n >= 1 with 2^n >= Count.
int BitsForColorCount(int Count);
// Bytes of a row of Width pixels of BitCount bits, padded to AlignmentBits (a power of two).
int AlignedRowBytes(int Width, int BitCount, int AlignmentBits);
// Done * 100 / Total rounded to nearest, within 0 .. 100 (64-bit positions and sizes).
uint8_t ProgressPercent(int64_t Done, int64_t Total);
// A non-zero handle is returned; 0 raises EOutOfResources.
HGDIOBJ EnsureGDIHandle(HGDIOBJ Handle);

// Little-endian 16-bit fields of the fixed blocks.
inline uint16_t GetWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// ---- items and lists -------------------------------------------------------------------------

class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* Image) : ownerImage_(Image) {}
    const char* ClassName() const override { return "TGIFItem"; }

    virtual GIFVersion RequiredVersion() const { return gv87a; }
    // To the owner image's ReportWarning, with this item as the sender.
    virtual void ReportWarning(uint8_t Severity, const std::string& Message);
    virtual void SaveToStream(TStream& Stream) = 0;
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToFile(const std::string& FileName);
    virtual void LoadFromFile(const std::string& FileName);

    TGIFImage* OwnerImage() const { return ownerImage_; }
    // For a frame that moves to another image (TGIFSubImage::MoveToImage) and its extensions.
    void SetOwnerImage(TGIFImage* Image) { ownerImage_ = Image; }

protected:
    TGIFImage* ownerImage_;
};

// A list that owns its items.
class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGIFImage* Image) : ownerImage_(Image) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;
    const char* ClassName() const override { return "TGIFList"; }

    virtual void ReportWarning(uint8_t Severity, const std::string& Message);
    // Every item's SaveToStream, in list order.
    virtual void SaveToStream(TStream& Stream);
    virtual void LoadFromStream(TStream& Stream, TObject* Parent) = 0;

    // EListError "List index out of bounds (%d)" outside 0 .. Count - 1.
    TGIFItem* GetItem(int Index) const { return static_cast<TGIFItem*>(items_.Get(Index)); }
    int Count() const { return items_.Count(); }
    int Add(TGIFItem* Item) {
        ListChanging();
        return items_.Add(Item);
    }
    // Frees every item, the last one first.
    void Clear();
    // Takes the item out, then frees it.
    void Delete(int Index);
    // Takes the item out without freeing it; its former index, or -1.
    int Remove(TGIFItem* Item);
    int IndexOf(TGIFItem* Item) const { return items_.IndexOf(Item); }
    TGIFImage* OwnerImage() const { return ownerImage_; }
    // The list and every item in it answer to Image from now on.
    void SetOwnerImage(TGIFImage* Image);

protected:
    // Called before an item joins or leaves the list.
    virtual void ListChanging() {}

    TList items_;
    TGIFImage* ownerImage_;

private:
    // Takes the item out and frees it.
    void FreeItem(int Index);

    TGIFItem* deleting_ = nullptr;  // the item Delete is freeing (already out of the list)
};

// Signature, logical screen descriptor and global colour table.
class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* Image);
    ~TGIFHeader() override;
    const char* ClassName() const override { return "TGIFHeader"; }

    void Assign(TPersistent* Source) override;
    GIFVersion RequiredVersion() const override;
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    void Clear();
    void PackScreenFlags();
    TColor BackgroundColor();
    int GlobalBitDepth() const;
    int GlobalTableSizeField() const { return GlobalBitDepth() - 1; }

    TGIFGlobalColorMap* GlobalColorMap() const { return globalColorMap_.get(); }

    // The 7 bytes of the logical screen descriptor, as read or to be written.
    uint8_t ScreenDescriptor[7] = {};
    int Width() const { return GetWord(ScreenDescriptor); }
    int Height() const { return GetWord(ScreenDescriptor + 2); }
    void SetScreenWidth(uint16_t Value) { PutWord(ScreenDescriptor, Value); }
    void SetScreenHeight(uint16_t Value) { PutWord(ScreenDescriptor + 2, Value); }
    uint8_t PackedFields() const { return ScreenDescriptor[4]; }
    uint8_t BackgroundIndex() const { return ScreenDescriptor[5]; }
    uint8_t AspectRatio() const { return ScreenDescriptor[6]; }

private:
    std::unique_ptr<TGIFGlobalColorMap> globalColorMap_;
};

// The image's frames, the block sequence between header and trailer.
class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;
    const char* ClassName() const override { return "TGIFImageList"; }

    TGIFSubImage* FrameAt(int Index) const;
    void SaveToStream(TStream& Stream) override;
    // Appends the frames read; LoadedRight and LoadedBottom are then the furthest their
    // bounds reach.
    void LoadFromStream(TStream& Stream, TObject* Parent) override;
    int64_t LoadedRight() const { return loadedRight_; }
    int64_t LoadedBottom() const { return loadedBottom_; }

protected:
    // Painters read the frames without a lock: every one of them stops before the list changes.
    void ListChanging() override;

private:
    int64_t loadedRight_ = 0;
    int64_t loadedBottom_ = 0;
};

}  // namespace glim
