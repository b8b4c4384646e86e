/*
 * Reads and writes the extension blocks in front of a frame's image. The list reader meets an
 * introducer, asks ResolveExtensionClass for a class record, creates the object through it and
 * lets the object load itself from the introducer on. Resolution starts from the label registry;
 * for application blocks it goes on to the identifier registry. Loading and saving run from base
 * to derived class: header first, then the body, then any sub-blocks. A graphic control extension
 * also shares state with its frame, through ControlExtension and HasTransparency, and must keep
 * both in step.
 */
#include "gif/extensions.h"

#include <cstring>

#include "gif/gif_image.h"
#include "gif/sub_image.h"

namespace glim {

namespace {

template <class T>
TGIFExtension* CreateExtension(TGIFSubImage* Frame) {
    // An ordinary function, so its address can sit in a class record. The caller owns the new
    // object until it hands it to a list.
    return new T(Frame);
}

// Moves the stream Count bytes on (a seek from the current position).
void Skip(TStream& Stream, int64_t Count) {
    // A count of zero or less leaves the stream where it is, so callers can pass a remainder
    // without testing it.
    if (Count > 0) Stream.Seek(Count, soCurrent);
}

}  // namespace

const TGIFExtensionClassRec TGIFGraphicControlExtension::Class = {
    "TGIFGraphicControlExtension", CreateExtension<TGIFGraphicControlExtension>, TGIFExtension::ResolveSelf};
const TGIFExtensionClassRec TGIFTextExtension::Class = {"TGIFTextExtension", CreateExtension<TGIFTextExtension>,
                                                        TGIFExtension::ResolveSelf};
const TGIFExtensionClassRec TGIFCommentExtension::Class = {
    "TGIFCommentExtension", CreateExtension<TGIFCommentExtension>, TGIFExtension::ResolveSelf};
const TGIFExtensionClassRec TGIFApplicationExtension::Class = {
    "TGIFApplicationExtension", CreateExtension<TGIFApplicationExtension>,
    TGIFApplicationExtension::ResolveApplication};
const TGIFExtensionClassRec TGIFUnknownAppExtension::Class = {
    "TGIFUnknownAppExtension", CreateExtension<TGIFUnknownAppExtension>,
    TGIFApplicationExtension::ResolveApplication};
const TGIFExtensionClassRec TGIFAppExtNSLoop::Class = {"TGIFAppExtNSLoop", CreateExtension<TGIFAppExtNSLoop>,
                                                       TGIFApplicationExtension::ResolveApplication};

// ---- registries ------------------------------------------------------------------------------

TExtensionList::TExtensionList() {
    // The built-in classes go in first, so a later registration of the same label overrides them.
    RegisterLabel(bsPlainTextExtension, &TGIFTextExtension::Class);
    RegisterLabel(bsGraphicControlExtension, &TGIFGraphicControlExtension::Class);
    RegisterLabel(bsCommentExtension, &TGIFCommentExtension::Class);
    RegisterLabel(bsApplicationExtension, &TGIFApplicationExtension::Class);
}

void TExtensionList::RegisterLabel(uint8_t Label, TGIFExtensionClass Class) { records_.push_back({Class, Label}); }

TGIFExtensionClass TExtensionList::FindByLabel(uint8_t Label) const {
    // Searches from the newest record back; older records of the same label stay in the vector but
    // are no longer reached.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it)
        if (it->Label == Label) return it->Class;
    return nullptr;
}

TAppExtensionList::TAppExtensionList() {
    RegisterIdentifier("NETSCAPE2.0", &TGIFAppExtNSLoop::Class);
    RegisterIdentifier("ANIMEXTS1.0", &TGIFAppExtNSLoop::Class);
}

void TAppExtensionList::RegisterIdentifier(const char (&Identifier)[12], TGIFExtensionClass Class) {
    // The array type admits only literals of 11 characters plus the terminator. The cast selects
    // the byte overload; without it this function would call itself.
    RegisterIdentifier(reinterpret_cast<const uint8_t*>(Identifier), Class);
}

void TAppExtensionList::RegisterIdentifier(const uint8_t* Identifier, TGIFExtensionClass Class) {
    TRecord record{Class, {}};
    // Copies 11 bytes and so drops the terminator, matching the 11 bytes that FindByIdentifier
    // compares.
    std::memcpy(record.Identifier, Identifier, 11);
    records_.push_back(record);
}

TGIFExtensionClass TAppExtensionList::FindByIdentifier(const uint8_t* Identifier) const {
    for (auto it = records_.rbegin(); it != records_.rend(); ++it)
        if (std::memcmp(it->Identifier, Identifier, 11) == 0) return it->Class;
    return nullptr;
}

TExtensionList& ExtensionRegistry() {
    // Built on the first call, so the registry is ready even for code that registers a class
    // during static initialisation.
    static TExtensionList registry;
    return registry;
}

TAppExtensionList& AppExtensionRegistry() {
    static TAppExtensionList registry;
    return registry;
}

// ---- the base --------------------------------------------------------------------------------

TGIFExtension::TGIFExtension(TGIFSubImage* Frame)
    : TGIFItem(Frame ? Frame->OwnerImage() : nullptr), ownerFrame_(Frame) {}

TGIFExtension::~TGIFExtension() {
    // Runs for every extension with a frame, including one whose loading failed before it was
    // added, so Remove must accept an item that is not in the list.
    if (ownerFrame_) ownerFrame_->ExtensionBlocks()->Remove(this);
}

void TGIFExtension::SaveToStream(TStream& Stream) {
    const uint8_t header[2] = {bsExtensionIntroducer, ExtensionLabel()};
    WriteExact(Stream, header, 2);
}

uint8_t TGIFExtension::ReadExtensionHeader(TStream& Stream) {
    uint8_t header[2];
    ReadExact(Stream, header, 2);
    if (header[0] != bsExtensionIntroducer) RaiseGIFError(SGIFBadExtensionIntroducer);
    return header[1];
}

void TGIFExtension::LoadFromStream(TStream& Stream) {
    if (ReadExtensionHeader(Stream) != ExtensionLabel())
        RaiseGIFError(SGIFExtensionMismatch);
}

TGIFExtensionClass TGIFExtension::ResolveSelf(TGIFExtensionClass Self, TStream&) { return Self; }

TGIFExtensionClass TGIFExtension::ResolveExtensionClass(TStream& Stream) {
    // Resolving reads ahead, so the position after the introducer is kept and restored at the end;
    // the chosen class then reads the same bytes itself.
    const int64_t start = Stream.Position();
    uint8_t label;
    if (!GetByte(Stream, label)) return nullptr;
    TGIFExtensionClass c = ExtensionRegistry().FindByLabel(label);
    // Each class may pass the block on to a more specific one, until a class answers itself. A
    // NETSCAPE2.0 block goes from the application class to the looping class; the next pass meets
    // a sub-block size of 3, keeps the class and ends the loop.
    while (c) {
        TGIFExtensionClass s = c->ResolveSubclass(c, Stream);
        if (s == c) break;
        c = s;
    }
    Stream.SetPosition(start);
    return c;
}

// ---- graphic control -------------------------------------------------------------------------

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {
    // The first graphic control extension created for a frame becomes its ControlExtension; later
    // ones do not replace it.
    if (Frame && !Frame->ControlExtension) Frame->ControlExtension = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    // This runs before the base destructor takes the object off the list. The pointer is cleared
    // only if it refers to this object, so removing a second extension leaves the first one in
    // use.
    if (TGIFSubImage* frame = OwnerFrame()) {
        if (TransparencyFlag()) frame->HasTransparency = false;
        if (frame->ControlExtension == this) frame->ControlExtension = nullptr;
    }
}

void TGIFGraphicControlExtension::SetTransparencyFlag(bool Value) {
    if (OwnerFrame()) OwnerFrame()->HasTransparency = Value;
    Block[1] = static_cast<uint8_t>(Value ? Block[1] | 0x01 : Block[1] & ~0x01);
}

void TGIFGraphicControlExtension::SetDisposalMethod(uint8_t Value) {
    // The method occupies bits 2 to 4, and 0xE3 keeps the other bits. Value 2 becomes 0x08; bits
    // of Value above the lowest three are dropped.
    Block[1] = static_cast<uint8_t>((Block[1] & 0xE3) | ((Value << 2) & 0x1C));
}

void TGIFGraphicControlExtension::SetTransparentIndex(int Value) {
    const TGIFColorMap* map = OwnerFrame() ? OwnerFrame()->EffectiveColorMap() : nullptr;
    const int count = map ? map->ColorCount() : 0;
    // The limit applies only when a colour map with entries is known. With 16 colours, index 16
    // gives a warning and becomes 0, while 15 is kept.
    if (count > 0 && Value >= count) {
        ReportWarning(1, SGIFInvalidColorIndex);
        Value = 0;
    }
    Block[4] = static_cast<uint8_t>(Value);
}

void TGIFGraphicControlExtension::SaveToStream(TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    // Always the standard form: block size 4, the four fields, the terminator.
    uint8_t block[6] = {4, Block[1], Block[2], Block[3], Block[4], 0};
    WriteExact(Stream, block, sizeof block);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    // A short read is only a warning here, unlike the ReadExact calls of the other classes. The
    // bytes that did arrive stay in Block, but the frame is not told of transparency.
    if (Stream.Read(Block, sizeof Block) < static_cast<int64_t>(sizeof Block)) {
        ReportWarning(1, SGIFPrematureEOF);
        return;
    }
    // Block was filled directly, without SetTransparencyFlag, so the frame has to be told here.
    if (TransparencyFlag() && OwnerFrame()) OwnerFrame()->HasTransparency = true;
}

// ---- plain text and comment ------------------------------------------------------------------

void TGIFTextExtension::SaveToStream(TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    WriteExact(Stream, Block, sizeof Block);
    WriteTextBlocks(Stream, TextLines);
}

void TGIFTextExtension::LoadFromStream(TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    ReadExact(Stream, Block, sizeof Block);
    ReadTextBlocks(Stream, TextLines);
}

void TGIFCommentExtension::SaveToStream(TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    WriteTextBlocks(Stream, CommentLines);
}

void TGIFCommentExtension::LoadFromStream(TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    ReadTextBlocks(Stream, CommentLines);
}

// ---- application extensions ------------------------------------------------------------------

TGIFExtensionClass TGIFApplicationExtension::ResolveApplication(TGIFExtensionClass Self, TStream& Stream) {
    const int64_t start = Stream.Position();
    uint8_t size;
    // A null answer means the data ended, and the list reader turns it into an error.
    if (!GetByte(Stream, size)) return nullptr;
    uint8_t identifier[11];
    if (size == 10) return Stream.Read(identifier, 10) == 10 ? &TGIFUnknownAppExtension::Class : nullptr;
    if (size == 11 && Stream.Read(identifier, 11) == 11) {
        TGIFExtensionClass c = AppExtensionRegistry().FindByIdentifier(identifier);
        return c ? c : &TGIFUnknownAppExtension::Class;
    }
    // Goes back to the size byte so that another pass sees the same block. With size 12 or more
    // the first pass answers the unknown class, and the second reads that size again and keeps it.
    Stream.SetPosition(start);
    // A block of 12 bytes or more carries an identifier too; nobody interprets it.
    if (size >= 12 && Self == &TGIFApplicationExtension::Class) return &TGIFUnknownAppExtension::Class;
    return Self;
}

void TGIFApplicationExtension::SaveToStream(TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    // The tail counts towards the block size. A block read with size 15 has a tail of 4 and is
    // written with 15 again; a tail read from a stream is at most 244 bytes, so the sum fits the
    // byte.
    PutByte(Stream, static_cast<uint8_t>(11 + BlockTail.size()));
    WriteExact(Stream, AppIdentifier, sizeof AppIdentifier);
    if (!BlockTail.empty()) WriteExact(Stream, BlockTail.data(), static_cast<int64_t>(BlockTail.size()));
    WriteSubBlocks(Stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    uint8_t size = 0;
    if (!GetByte(Stream, size)) RaiseGIFError(SGIFPrematureEOF);
    if (size < 10) RaiseGIFError(SGIFBadAppExtensionSize);
    BlockTail.clear();
    if (size == 10) {
        // Ten bytes do not fill the identifier, so the eleventh must be zeroed; saving writes all
        // 11.
        std::memset(AppIdentifier, 0, sizeof AppIdentifier);
        ReadExact(Stream, AppIdentifier, 10);
    } else {
        ReadExact(Stream, AppIdentifier, 11);
        BlockTail.resize(size - 11u);
        if (!BlockTail.empty()) ReadExact(Stream, BlockTail.data(), static_cast<int64_t>(BlockTail.size()));
    }
    ReadSubBlocks(Stream);
}

// Only its subclasses are ever read; the base knows no sub-blocks of its own.
void TGIFApplicationExtension::ReadSubBlocks(TStream&) {
    RaiseGIFError(SGIFBadAppExtensionSize);
}

void TGIFApplicationExtension::WriteSubBlocks(TStream& Stream) { PutByte(Stream, 0); }

void TGIFBlock::SaveToStream(TStream& Stream) const {
    PutByte(Stream, ByteCount());
    WriteExact(Stream, bytes_.data(), static_cast<int64_t>(bytes_.size()));
}

void TGIFBlock::LoadFromStream(TStream& Stream) {
    // The size byte has already been read by the caller and fixed the length of bytes_, so only
    // the data follows. Saving, in contrast, writes the size itself.
    ReadExact(Stream, bytes_.data(), static_cast<int64_t>(bytes_.size()));
}

void TGIFUnknownAppExtension::ReadSubBlocks(TStream& Stream) {
    // Without this, loading a second time would append to the old blocks.
    subBlocks_.clear();
    uint8_t size;
    while (GetByte(Stream, size) && size != 0) {
        auto block = std::make_unique<TGIFBlock>(size);
        block->LoadFromStream(Stream);
        subBlocks_.push_back(std::move(block));
    }
}

void TGIFUnknownAppExtension::WriteSubBlocks(TStream& Stream) {
    for (const auto& block : subBlocks_) block->SaveToStream(Stream);
    // A zero size ends the sequence. Reading never stores an empty block, so none of those it read
    // can end it early.
    PutByte(Stream, 0);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* Frame) : TGIFApplicationExtension(Frame) {
    // Only a default for new objects: loading overwrites it, so an ANIMEXTS1.0 block is saved
    // under its own identifier.
    std::memcpy(AppIdentifier, "NETSCAPE2.0", 11);
}

void TGIFAppExtNSLoop::ReadSubBlocks(TStream& Stream) {
    for (;;) {
        uint8_t size, kind;
        if (!GetByte(Stream, size) || size == 0) return;
        if (!GetByte(Stream, kind)) return;
        // The size includes the kind byte just read.
        int remaining = size - 1;
        switch (kind & 7) {
            case 1: {
                if (remaining < 2) RaiseGIFError(SGIFInvalidData);
                uint8_t b[2];
                ReadExact(Stream, b, 2);
                LoopCount = GetWord(b);
                remaining -= 2;
                break;
            }
            case 2: {
                if (remaining < 4) RaiseGIFError(SGIFInvalidData);
                uint8_t b[4];
                ReadExact(Stream, b, 4);
                // Each byte is widened to unsigned before its shift, so a high bit in the last one
                // does not run into the sign of an int.
                StreamBufferSize = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
                remaining -= 4;
                break;
            }
            default:
                break;
        }
        // Moves past unknown kinds and surplus bytes to the next size byte. Kind 1 with size 5
        // leaves 2 bytes to skip, with size 3 none.
        Skip(Stream, remaining);
    }
}

void TGIFAppExtNSLoop::WriteSubBlocks(TStream& Stream) {
    // Low byte first: a LoopCount of 300 is written as 3, 1, 44, 1.
    const uint8_t loop[4] = {3, 1, static_cast<uint8_t>(LoopCount), static_cast<uint8_t>(LoopCount >> 8)};
    WriteExact(Stream, loop, sizeof loop);
    // Zero is also the default, so leaving the sub-block out reads back as the same value.
    if (StreamBufferSize != 0) {
        const uint32_t v = StreamBufferSize;
        const uint8_t buffer[6] = {5, 2, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                   static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        WriteExact(Stream, buffer, sizeof buffer);
    }
    PutByte(Stream, 0);
}

// ---- trailer ---------------------------------------------------------------------------------

void TGIFTrailer::SaveToStream(TStream& Stream) { PutByte(Stream, bsTrailer); }

void TGIFTrailer::LoadFromStream(TStream& Stream) {
    uint8_t b;
    // A missing byte passes silently; only a wrong one gives a warning.
    if (GetByte(Stream, b) && b != bsTrailer) ReportWarning(1, SGIFBadTrailer);
}

// ---- extension list --------------------------------------------------------------------------

TGIFExtension* TGIFExtensionList::ExtensionAt(int Index) const { return static_cast<TGIFExtension*>(GetItem(Index)); }

void TGIFExtensionList::LoadFromStream(TStream& Stream, TObject* Parent) {
    auto* frame = static_cast<TGIFSubImage*>(Parent);
    uint8_t b;
    if (!GetByte(Stream, b)) return;
    while (b != bsImageSeparator && b != bsTrailer) {
        if (b != bsExtensionIntroducer) {
            ReportWarning(1, SGIFBadExtensionIntroducer);
            // The stray byte is put back and the list ends here, leaving the caller to deal with
            // it.
            Stream.Seek(-1, soCurrent);
            return;
        }
        TGIFExtensionClass cls = TGIFExtension::ResolveExtensionClass(Stream);
        if (!cls) RaiseGIFError(SGIFUnknownExtension);
        // Resolution left the stream after the introducer; one step back lets LoadFromStream read
        // and check the whole header.
        Stream.Seek(-1, soCurrent);
        std::unique_ptr<TGIFExtension> extension(cls->Create(frame));
        extension->LoadFromStream(Stream);
        // Released only after loading succeeded; if loading throws, the unique_ptr destroys the
        // extension.
        Add(extension.release());
        if (!GetByte(Stream, b)) return;
    }
    // Puts the separator or trailer back, so the caller reads it as the start of the next item.
    Stream.Seek(-1, soCurrent);
}

}  // namespace glim
