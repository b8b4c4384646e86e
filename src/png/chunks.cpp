/*
 * Reads and writes PNG chunks as objects held by an owning list. ReadChunk looks the stored type
 * up in the registry, has the class found there create the object, fills its data buffer and
 * appends it; the data of later IDAT chunks is joined to the first one instead. SaveToStream turns
 * a chunk back into length, type, data and CRC. Chunks reach their neighbours, such as the header,
 * through the owning list. The list caches its first IDAT chunk for ReadChunk, so code that
 * changes the list must drop that cache.
 */
#include "png/chunks.h"

#include <cstring>

#include "png/chunk_types.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/limits.h"

namespace glim {

std::string ChunkTypeText(const TChunkType& type) { return std::string(type.begin(), type.end()); }

uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void WriteBigEndian32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// ---- TChunk ----------------------------------------------------------------------------------

const TChunkClassInfo TChunk::Class = {"TChunk", [](TChunkList* owner) -> TChunk* { return new TChunk(owner); }};

TChunk::TChunk(TChunkList* Owner, TChunkClass Cls) : ownerList_(Owner) {
    const TChunkClasses& registry = RegisteredChunks();
    const int i = registry.IndexOfClass(Cls);
    // A class without a registry entry keeps four zero bytes as its type until SetChunkType is
    // called.
    if (i >= 0) chunkType_ = registry.GetItem(i).ChunkType;
}

TChunk::~TChunk() = default;

void TChunk::Assign(TChunk* Source) {
    if (Source == this) return;
    chunkData_.Bytes() = Source->chunkData_.Bytes();
    // The old position could lie beyond the end of the new data.
    chunkData_.SetPosition(0);
    chunkType_ = Source->chunkType_;
}

void TChunk::SaveToStream(TStream& Stream) {
    // This also skips a chunk whose type was never set, as its fourth byte is 0.
    if (chunkType_[3] < 'A' || chunkType_[3] > 'Z') return;
    const std::vector<uint8_t>& data = chunkData_.Bytes();
    // Checked before the first write, so a refused chunk leaves nothing in the stream.
    if (data.size() > MaxChunkLength) RaisePNGError(SPNGCorruptedData);
    uint8_t head[8];
    WriteBigEndian32(head, static_cast<uint32_t>(data.size()));
    std::memcpy(head + 4, chunkType_.data(), 4);
    uint8_t tail[4];
    // The CRC covers type and data but not the length. An empty chunk still gets one, which makes
    // it 12 bytes long.
    WriteBigEndian32(tail, ChunkCRC(chunkType_.data(), data.data(), data.size()));
    Stream.WriteBuffer(head, 8);
    if (!data.empty()) Stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    Stream.WriteBuffer(tail, 4);
}

TPNGImage* TChunk::GetOwnerImage() const { return ownerList_ ? ownerList_->OwnerImage() : nullptr; }

TChunkIHDR* TChunk::HeaderChunk() const {
    // An empty list gives this same index error from GetItem; the missing-header error means that
    // item 0 has another class.
    if (ownerList_ == nullptr) RaisePNGError(SPNGChunkIndexOutOfRange);
    auto* header = dynamic_cast<TChunkIHDR*>(ownerList_->GetItem(0));
    if (header == nullptr) RaisePNGError(SPNGNoHeaderChunk);
    return header;
}

TChunkGAMA* TChunk::FindGammaChunk() const {
    if (ownerList_ == nullptr) return nullptr;
    for (int i = 0; i < ownerList_->Count(); ++i) {
        TChunk* c = ownerList_->GetItem(i);
        if (c->ClassType() == &TChunkGAMA::Class) {
            auto* gamma = static_cast<TChunkGAMA*>(c);
            // A gAMA chunk without a gamma value is passed over and the search goes on.
            if (gamma->HoldsGamma()) return gamma;
        }
    }
    return nullptr;
}

int TChunk::Index() const { return ownerList_ ? ownerList_->IndexOf(this) : -1; }

// ---- TChunkList ------------------------------------------------------------------------------

TChunkList::~TChunkList() { Clear(); }

TChunk* TChunkList::GetItem(int Index) const {
    if (Index < 0 || Index >= Count()) RaisePNGError(SPNGChunkIndexOutOfRange);
    return static_cast<TChunk*>(items_.Get(Index));
}

TChunk* TChunkList::Add(TChunk* Chunk) {
    items_.Add(Chunk);
    // An IDAT chunk may have been added, so the next IDAT read has to search again.
    firstDataKnown_ = false;
    return Chunk;
}

TChunk* TChunkList::AddNew(TChunkClass ChunkClass) {
    TChunk* chunk = ChunkClass->Create(this);
    try {
        return Add(chunk);
    } catch (...) {
        // The list owns the chunk only once Add has succeeded.
        delete chunk;
        throw;
    }
}

void TChunkList::Remove(TChunk* Chunk) {
    const int i = IndexOf(Chunk);
    // Being in the list is not enough: the chunk must have been created for this list, as Add does
    // not set the owner.
    if (Chunk == nullptr || Chunk->ownerList_ != this || i < 0) RaisePNGError(SPNGChunkNotInList);
    items_.Delete(i);
    firstDataKnown_ = false;
    delete Chunk;
}

void TChunkList::Move(int CurIndex, int NewIndex) {
    if (CurIndex < 0 || CurIndex >= Count()) RaisePNGError(SPNGChunkIndexOutOfRange);
    items_.Move(CurIndex, NewIndex);
    firstDataKnown_ = false;
}

int TChunkList::IndexOf(const TChunk* Chunk) const { return items_.IndexOf(const_cast<TChunk*>(Chunk)); }

int TChunkList::IndexOfClass(TChunkClass ChunkClass) const {
    for (int i = 0; i < Count(); ++i)
        if (static_cast<TChunk*>(items_.Get(i))->ClassType() == ChunkClass) return i;
    return -1;
}

void TChunkList::Clear() {
    // Remove does not lower this count; only clearing the list does.
    dataBytesRead_ = 0;
    // firstData_ keeps its old address, which must not be used until a new search has set this
    // flag.
    firstDataKnown_ = false;
    for (int i = Count() - 1; i >= 0; --i) {
        auto* chunk = static_cast<TChunk*>(items_.Get(i));
        items_.Delete(i);
        delete chunk;
    }
}

namespace {

// Reads Count bytes of chunk data into Data at Offset, then checks the CRC over
// the type and those bytes.
void ReadChunkData(TStream& Stream, const TChunkType& type, std::vector<uint8_t>& Data, size_t Offset,
                   uint32_t Count) {
    // The buffer only grows: with 16 initial bytes and a Count of 4, bytes 4 to 15 keep what the
    // constructor put there. DataRead tells the chunk how many came from the file.
    if (Offset + Count > Data.size()) Data.resize(Offset + Count);
    if (Count > 0) Stream.ReadBuffer(Data.data() + Offset, Count);
    uint8_t stored[4];
    Stream.ReadBuffer(stored, 4);
    // The buffer has already changed by now; ReadChunk undoes that by cutting it back or deleting
    // the chunk.
    if (ChunkCRC(type.data(), Data.data() + Offset, Count) != ReadBigEndian32(stored)) RaisePNGError(SPNGCorruptedData);
}

}  // namespace

TChunk* TChunkList::ReadChunk(TStream& Stream) { return ReadChunk(Stream, Stream.Size()); }

TChunk* TChunkList::ReadChunk(TStream& Stream, int64_t StreamSize) {
    uint8_t head[8];
    Stream.ReadBuffer(head, 8);
    const uint32_t length = ReadBigEndian32(head);
    TChunkType type;
    std::memcpy(type.data(), head + 4, 4);
    // The length is checked before anything is allocated for it.
    if (length > MaxChunkLength) RaisePNGError(SPNGCorruptedData);
    // This still includes the four CRC bytes, so a stream that ends inside the CRC passes here and
    // is left to the later read.
    const int64_t left = StreamSize - Stream.Position();
    if (int64_t(length) > left) throw EReadError(SReadError);

    const TChunkClasses& registry = RegisteredChunks();
    const int entry = registry.IndexOfType(type);
    // Bit 0x20 is the lowercase bit of an ASCII letter. An unregistered type starting with 'I'
    // (0x49) stops the read, while one starting with 't' (0x74) is kept as a plain TChunk.
    if ((type[0] & 0x20) == 0 && entry < 0) RaisePNGError(SPNGUnknownCriticalChunk);
    const TChunkClass cls = entry >= 0 ? registry.GetItem(entry).ChunkClass : &TChunk::Class;
    if (cls == &TChunkIDAT::Class && !firstDataKnown_) {
        // A null result is cached too, so a known cache can mean that there is no IDAT chunk yet.
        firstData_ = FirstOf<TChunkIDAT>();
        firstDataKnown_ = true;
    }
    TChunkIDAT* const firstData = cls == &TChunkIDAT::Class ? firstData_ : nullptr;
    // Joined IDAT data adds no list item, so only the byte limit applies to it.
    if ((!firstData && Count() >= MaxChunkCount) || dataBytesRead_ + length > MaxChunkDataBytes())
        RaisePNGError(SPNGTooManyChunks);

    // Image data of every further IDAT chunk goes straight to the end of the first one.
    if (cls == &TChunkIDAT::Class) {
        if (TChunkIDAT* first = firstData) {
            std::vector<uint8_t>& data = first->ChunkData().Bytes();
            const size_t before = data.size();
            // The rest of the image data is at most what the stream still holds: one
            // allocation for it, not one per chunk.
            if (data.capacity() < before + length) data.reserve(before + size_t(left));
            try {
                ReadChunkData(Stream, type, data, before, length);
            } catch (...) {
                // Cuts off the failed bytes, so the first chunk keeps just the data of the earlier
                // chunks.
                data.resize(before);
                throw;
            }
            dataBytesRead_ += length;
            return first;
        }
    }

    TChunk* chunk = cls->Create(this);
    try {
        // Replaces the type the constructor looked up by class, which is zero for a plain TChunk
        // unless that class is registered.
        chunk->SetChunkType(type);
        ReadChunkData(Stream, type, chunk->ChunkData().Bytes(), 0, length);
        chunk->DataRead(length);
        // Calling Add here would drop the cached IDAT chunk, which an append cannot displace.
        // Nothing after this line throws, so the handler below never deletes a chunk that is
        // already listed.
        items_.Add(chunk);
        dataBytesRead_ += length;
        // Appended at the end, it is the first image-data chunk only when there was none.
        if (cls == &TChunkIDAT::Class && firstDataKnown_ && !firstData_) firstData_ = static_cast<TChunkIDAT*>(chunk);
    } catch (...) {
        delete chunk;
        throw;
    }
    return chunk;
}

// ---- TChunkClasses ---------------------------------------------------------------------------

const TChunkClassEntry& TChunkClasses::GetItem(int Index) const {
    if (Index < 0 || Index >= Count()) RaisePNGError(SPNGChunkClassIndexOutOfRange);
    return entries_[static_cast<size_t>(Index)];
}

void TChunkClasses::Add(const TChunkType& ChunkType, TChunkClass ChunkClass) {
    // Duplicates are accepted, but lookups return the first match: registering gAMA again leaves
    // TChunkGAMA in use for reading.
    entries_.push_back({ChunkType, ChunkClass});
}

int TChunkClasses::IndexOfType(const TChunkType& ChunkType) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].ChunkType == ChunkType) return static_cast<int>(i);
    return -1;
}

int TChunkClasses::IndexOfClass(TChunkClass ChunkClass) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].ChunkClass == ChunkClass) return static_cast<int>(i);
    return -1;
}

TChunkClasses& RegisteredChunks() {
    // Built on the first call, so registration also works during static initialisation; the
    // entries hold only addresses of the class records.
    static TChunkClasses registry = [] {
        TChunkClasses r;
        r.Add(MakeChunkType("IEND"), &TChunkIEND::Class);
        r.Add(MakeChunkType("IHDR"), &TChunkIHDR::Class);
        r.Add(MakeChunkType("gAMA"), &TChunkGAMA::Class);
        r.Add(MakeChunkType("IDAT"), &TChunkIDAT::Class);
        r.Add(MakeChunkType("PLTE"), &TChunkPLTE::Class);
        r.Add(MakeChunkType("tEXt"), &TChunkTEXT::Class);
        r.Add(MakeChunkType("tRNS"), &TChunkTRNS::Class);
        return r;
    }();
    return registry;
}

void RegisterChunk(const TChunkType& ChunkType, TChunkClass ChunkClass) { RegisteredChunks().Add(ChunkType, ChunkClass); }

}  // namespace glim
