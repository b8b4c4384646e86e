// GIF extension blocks (graphic control, plain text, comment, application and
// looping), the list of them in front of a frame's image, the registries that
// map a label or an application identifier to the class that reads it, and the
// trailer item.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/classes.h"
#include "gif/gif_items.h"

namespace glim {

class TGIFExtension;
struct TGIFExtensionClassRec;
// A class reference: what the registries hand out and what creates an extension.
using TGIFExtensionClass = const TGIFExtensionClassRec*;

struct TGIFExtensionClassRec {
    const char* ClassName;
    // The virtual constructor: a new extension of the class for the frame (not yet listed).
    TGIFExtension* (*Create)(TGIFSubImage* Frame);
    // Looks at the block after the label and answers the class to use (Self when it keeps it,
    // none when the data ends).
    TGIFExtensionClass (*ResolveSubclass)(TGIFExtensionClass Self, TStream& Stream);
};

inline constexpr uint8_t bsPlainTextExtension = 0x01;
inline constexpr uint8_t bsGraphicControlExtension = 0xF9;
inline constexpr uint8_t bsCommentExtension = 0xFE;
inline constexpr uint8_t bsApplicationExtension = 0xFF;

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* Frame);
    // Leaves the frame's extension list.
    ~TGIFExtension() override;
    const char* ClassName() const override { return "TGIFExtension"; }

    GIFVersion RequiredVersion() const override { return gv89a; }
    // Writes the introducer and the label; each class then writes its body.
    void SaveToStream(TStream& Stream) override;
    // Reads and checks the introducer and the label; each class then reads its body.
    void LoadFromStream(TStream& Stream) override;

    virtual uint8_t ExtensionLabel() const = 0;
    virtual TGIFExtensionClass ClassType() const = 0;

    // The stream stands just after a "!": the class to create, or none. The position is
    // unchanged afterwards, except when not even the label could be read.
    static TGIFExtensionClass ResolveExtensionClass(TStream& Stream);
    static TGIFExtensionClass ResolveSelf(TGIFExtensionClass Self, TStream& Stream);
    // Reads the two header bytes; "Invalid extension introducer" when the first is not "!".
    static uint8_t ReadExtensionHeader(TStream& Stream);

    TGIFSubImage* OwnerFrame() const { return ownerFrame_; }

private:
    TGIFSubImage* ownerFrame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* Frame);
    ~TGIFGraphicControlExtension() override;
    const char* ClassName() const override { return "TGIFGraphicControlExtension"; }
    static const TGIFExtensionClassRec Class;
    TGIFExtensionClass ClassType() const override { return &Class; }
    uint8_t ExtensionLabel() const override { return bsGraphicControlExtension; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    bool TransparencyFlag() const { return (Block[1] & 0x01) != 0; }
    void SetTransparencyFlag(bool Value);
    bool UserInputFlag() const { return (Block[1] & 0x02) != 0; }
    FrameDisposal DisposalMethod() const { return static_cast<FrameDisposal>((Block[1] & 0x1C) >> 2); }
    void SetDisposalMethod(uint8_t Value);
    uint16_t DelayTime() const { return GetWord(Block + 2); }
    void SetDelayTime(uint16_t Value) { PutWord(Block + 2, Value); }
    uint8_t TransparentIndex() const { return Block[4]; }
    void SetTransparentIndex(int Value);
    uint8_t BlockSize() const { return Block[0]; }
    uint8_t PackedFields() const { return Block[1]; }

    // Block size, packed fields, delay (2 bytes), transparent index, terminator.
    uint8_t Block[6] = {4, 0, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
public:
    explicit TGIFTextExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}
    const char* ClassName() const override { return "TGIFTextExtension"; }
    static const TGIFExtensionClassRec Class;
    TGIFExtensionClass ClassType() const override { return &Class; }
    uint8_t ExtensionLabel() const override { return bsPlainTextExtension; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    uint16_t GridLeft() const { return GetWord(Block + 1); }
    uint16_t GridTop() const { return GetWord(Block + 3); }
    uint16_t GridWidth() const { return GetWord(Block + 5); }
    uint16_t GridHeight() const { return GetWord(Block + 7); }
    uint8_t CellWidth() const { return Block[9]; }
    uint8_t CellHeight() const { return Block[10]; }
    uint8_t ForegroundIndex() const { return Block[11]; }
    uint8_t BackgroundIndex() const { return Block[12]; }

    TStringList TextLines;
    uint8_t Block[13] = {12};
};

class TGIFCommentExtension : public TGIFExtension {
public:
    explicit TGIFCommentExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}
    const char* ClassName() const override { return "TGIFCommentExtension"; }
    static const TGIFExtensionClassRec Class;
    TGIFExtensionClass ClassType() const override { return &Class; }
    uint8_t ExtensionLabel() const override { return bsCommentExtension; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    TStringList CommentLines;
};

// An application extension: an 11-byte identifier, then data sub-blocks read by the class
// the identifier names.
class TGIFApplicationExtension : public TGIFExtension {
public:
    explicit TGIFApplicationExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}
    const char* ClassName() const override { return "TGIFApplicationExtension"; }
    static const TGIFExtensionClassRec Class;
    TGIFExtensionClass ClassType() const override { return &Class; }
    uint8_t ExtensionLabel() const override { return bsApplicationExtension; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    static TGIFExtensionClass ResolveApplication(TGIFExtensionClass Self, TStream& Stream);

    // The 8-byte application identifier and the 3-byte authentication code.
    uint8_t AppIdentifier[11] = {};
    // Bytes of a block longer than 11, after the identifier: kept and written back, so the
    // block keeps its size and a reader meets it as it was.
    std::vector<uint8_t> BlockTail;

protected:
    virtual void WriteSubBlocks(TStream& Stream);
    virtual void ReadSubBlocks(TStream& Stream);
};

// One data sub-block kept as it was read.
class TGIFBlock : public TObject {
public:
    explicit TGIFBlock(uint8_t ByteCount) : bytes_(ByteCount, 0) {}
    const char* ClassName() const override { return "TGIFBlock"; }
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream);
    uint8_t ByteCount() const { return static_cast<uint8_t>(bytes_.size()); }
    const uint8_t* BlockBytes() const { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

// An application extension nobody interprets: its sub-blocks pass through unchanged.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    explicit TGIFUnknownAppExtension(TGIFSubImage* Frame) : TGIFApplicationExtension(Frame) {}
    const char* ClassName() const override { return "TGIFUnknownAppExtension"; }
    static const TGIFExtensionClassRec Class;
    TGIFExtensionClass ClassType() const override { return &Class; }
    const std::vector<std::unique_ptr<TGIFBlock>>& SubBlocks() const { return subBlocks_; }

protected:
    void WriteSubBlocks(TStream& Stream) override;
    void ReadSubBlocks(TStream& Stream) override;

private:
    std::vector<std::unique_ptr<TGIFBlock>> subBlocks_;
};

// The looping extension ("NETSCAPE2.0", "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* Frame);
    const char* ClassName() const override { return "TGIFAppExtNSLoop"; }
    static const TGIFExtensionClassRec Class;
    TGIFExtensionClass ClassType() const override { return &Class; }

    uint16_t LoopCount = 0;
    uint32_t StreamBufferSize = 0;

protected:
    void WriteSubBlocks(TStream& Stream) override;
    void ReadSubBlocks(TStream& Stream) override;
};

// The trailer ";" that ends a GIF file.
class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    const char* ClassName() const override { return "TGIFTrailer"; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
};

// The extensions in front of a frame's image, in file order.
class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;
    const char* ClassName() const override { return "TGIFExtensionList"; }
    TGIFExtension* ExtensionAt(int Index) const;
    // Parent: the frame being read.
    void LoadFromStream(TStream& Stream, TObject* Parent) override;
};

// ---- registries ------------------------------------------------------------------------------

class TExtensionList {
public:
    TExtensionList();
    void RegisterLabel(uint8_t Label, TGIFExtensionClass Class);
    // The latest registration of the label wins; none when there is none.
    TGIFExtensionClass FindByLabel(uint8_t Label) const;

private:
    struct TRecord {
        TGIFExtensionClass Class;
        uint8_t Label;
    };
    std::vector<TRecord> records_;
};

class TAppExtensionList {
public:
    TAppExtensionList();
    void RegisterIdentifier(const char (&Identifier)[12], TGIFExtensionClass Class);
    void RegisterIdentifier(const uint8_t* Identifier, TGIFExtensionClass Class);
    // All 11 bytes compared exactly, the latest registration first.
    TGIFExtensionClass FindByIdentifier(const uint8_t* Identifier) const;

private:
    struct TRecord {
        TGIFExtensionClass Class;
        uint8_t Identifier[11];
    };
    std::vector<TRecord> records_;
};

TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();

}  // namespace glim
