// GIF colour tables: up to 256 entries of red, green and blue bytes, exactly as
// the file stores them, bound to the header (global table) or a frame (local).
#pragma once

#include <cstdint>

#include "base/classes.h"
#include "base/streams.h"
#include "graphics/color.h"
#include "graphics/gdi.h"

namespace glim {

class TGIFHeader;
class TGIFImage;
class TGIFSubImage;

struct TGIFColor {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    bool operator==(const TGIFColor&) const = default;
};

// How often each entry is used, and where it stood before sorting.
struct TUsageEntry {
    int32_t Count = 0;
    int32_t Index = 0;
};
using TColorUsage = TUsageEntry[256];
// Old entry index to new entry index.
using TColorTranslation = uint8_t[256];

class TGIFColorMap : public TPersistent {
public:
    TGIFColorMap() = default;
    ~TGIFColorMap() override;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;
    const char* ClassName() const override { return "TGIFColorMap"; }

    void Assign(TPersistent* Source) override;
    // The image the table belongs to (through its header or frame), or none.
    virtual TGIFImage* OwnerImage() const = 0;
    // To the owner image's ReportWarning, with the table as the sender.
    virtual void ReportWarning(int Severity, const std::string& Message);
    virtual void CountUsage(TColorUsage& Usage) = 0;
    virtual void RemapPixels(const TColorTranslation& Map) = 0;
    virtual bool SortByUse() = 0;
    virtual void ColorsChanged() = 0;

    static TGIFColor ColorToTriple(TColor Color);
    static TColor TripleToColor(const TGIFColor& Triple);

    void ClearColors();
    TColor ColorAt(int Index);
    int FindColor(TColor Color) const;
    int AddColor(TColor Color);
    int AddIfMissing(TColor Color);
    void RemoveColor(int Index);
    void EnsureCapacity(int Count);
    int BitDepth() const;
    void ReadFromStream(TStream& Stream, int Count);
    void WriteToStream(TStream& Stream) const;
    void SetFromPalette(HPALETTE Palette);
    void SetFromColorTable(const RGBQUAD* Colors, int Count);
    void SetFromDIBColors(HDC DC);
    HPALETTE MakePalette() const;
    bool SortColorsByUse();

    int ColorCount() const { return colorCount_; }
    int Capacity() const { return capacity_; }
    bool Sorted() const { return sorted_; }
    // Entries 0 .. ColorCount - 1 (nullptr while the capacity is 0).
    const TGIFColor* Entries() const { return entries_; }

protected:
    // Counts pixel p of a frame's buffer into Usage[p]; indices past ColorCount are counted past
    // the sorted range.
    void CountFramePixels(TGIFSubImage* Frame, TColorUsage& Usage) const;
    // Replaces pixel p by Map[p] (indices past ColorCount stay) and follows the transparent index.
    void RemapFramePixels(TGIFSubImage* Frame, const TColorTranslation& Map) const;
    void StartUsage(TColorUsage& Usage) const;
    // Whether a file may hold pixels past the table, up to what its code size reaches (the
    // global table): sorting then keeps the table's size while such pixels exist.
    virtual bool HoldsIndicesPastTable() const { return false; }

private:
    TGIFColor* entries_ = nullptr;
    int colorCount_ = 0;
    int capacity_ = 0;
    bool sorted_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* Header) : header_(Header) {}
    ~TGIFGlobalColorMap() override;
    const char* ClassName() const override { return "TGIFGlobalColorMap"; }
    TGIFImage* OwnerImage() const override;
    void CountUsage(TColorUsage& Usage) override;
    void RemapPixels(const TColorTranslation& Map) override;
    bool SortByUse() override;
    void ColorsChanged() override;
    TGIFHeader* Header() const { return header_; }

protected:
    bool HoldsIndicesPastTable() const override { return true; }

private:
    TGIFHeader* header_;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* Frame) : frame_(Frame) {}
    ~TGIFLocalColorMap() override;
    const char* ClassName() const override { return "TGIFLocalColorMap"; }
    TGIFImage* OwnerImage() const override;
    void CountUsage(TColorUsage& Usage) override;
    void RemapPixels(const TColorTranslation& Map) override;
    bool SortByUse() override;
    void ColorsChanged() override;
    TGIFSubImage* Frame() const { return frame_; }

private:
    TGIFSubImage* frame_;
};

}  // namespace glim
