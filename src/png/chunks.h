// The chunk structure of PNG files: the chunk base class, the ordered chunk list
// of one image, and the process-wide registry of chunk classes by type.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/classes.h"
#include "base/streams.h"

namespace glim {

class TChunk;
class TChunkList;
class TChunkIHDR;
class TChunkIDAT;
class TChunkGAMA;
class TPNGImage;

// The eight bytes every PNG file starts with.
inline constexpr uint8_t PNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Four type letters as stored in the file, compared byte for byte.
using TChunkType = std::array<uint8_t, 4>;
constexpr TChunkType MakeChunkType(const char (&letters)[5]) {
    return {uint8_t(letters[0]), uint8_t(letters[1]), uint8_t(letters[2]), uint8_t(letters[3])};
}
std::string ChunkTypeText(const TChunkType& type);

// A chunk class: its name and its virtual constructor. Classes compare by identity.
struct TChunkClassInfo {
    const char* Name;
    TChunk* (*Create)(TChunkList* Owner);
};
using TChunkClass = const TChunkClassInfo*;

// Reverses the byte order of a 32-bit value (file big-endian to native and back).
constexpr uint32_t SwapLong(uint32_t Value) { return __builtin_bswap32(Value); }
uint32_t ReadBigEndian32(const uint8_t* p);
void WriteBigEndian32(uint8_t* p, uint32_t value);

class TChunk : public TObject {
public:
    explicit TChunk(TChunkList* Owner) : TChunk(Owner, &Class) {}
    ~TChunk() override;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;
    const char* ClassName() const override { return ClassType()->Name; }

    static const TChunkClassInfo Class;
    virtual TChunkClass ClassType() const { return &Class; }

    // Run once for every chunk after a file has been read; the base does nothing.
    virtual void ApplyToImage() {}
    // Copies Source's data and type.
    virtual void Assign(TChunk* Source);
    // Writes length, type, data and CRC; nothing at all when the fourth type
    // letter is not an uppercase ASCII letter.
    virtual void SaveToStream(TStream& Stream);
    // Told by the reader that Length bytes of data came from the file (written over
    // whatever initial data the constructor made).
    virtual void DataRead(uint32_t /*Length*/) {}

    TChunkList* OwnerList() const { return ownerList_; }
    TMemoryStream& ChunkData() { return chunkData_; }
    const TMemoryStream& ChunkData() const { return chunkData_; }
    const TChunkType& ChunkType() const { return chunkType_; }
    void SetChunkType(const TChunkType& Value) { chunkType_ = Value; }

    TPNGImage* GetOwnerImage() const;
    // Item 0 of the owning list, which is always the header.
    TChunkIHDR* HeaderChunk() const;
    // The first gAMA chunk of the list whose data is a gamma value, or none.
    TChunkGAMA* FindGammaChunk() const;
    int Index() const;

protected:
    // Subclasses pass their own class, so that the type is looked up for it.
    TChunk(TChunkList* Owner, TChunkClass Cls);

private:
    friend class TChunkList;
    TChunkList* ownerList_;
    TMemoryStream chunkData_;
    TChunkType chunkType_{};
};

// Declares the class identity of a chunk subclass.
#define GLIM_CHUNK_CLASS(Name)                                      \
public:                                                             \
    explicit Name(TChunkList* Owner);                               \
    static const TChunkClassInfo Class;                             \
    TChunkClass ClassType() const override { return &Class; }       \
                                                                    \
private:

// The chunks of one image in file order; owns them.
class TChunkList : public TObject {
public:
    explicit TChunkList(TPNGImage* Owner) : ownerImage_(Owner) {}
    ~TChunkList() override;
    TChunkList(const TChunkList&) = delete;
    TChunkList& operator=(const TChunkList&) = delete;
    const char* ClassName() const override { return "TChunkList"; }

    TPNGImage* OwnerImage() const { return ownerImage_; }
    int Count() const { return items_.Count(); }
    // The chunk index especified is out of the range.
    TChunk* GetItem(int Index) const;
    // Appends Chunk (the list takes it over) and gives it back.
    TChunk* Add(TChunk* Chunk);
    TChunk* AddNew(TChunkClass ChunkClass);
    // Takes the chunk out of the list and frees it.
    void Remove(TChunk* Chunk);
    void Move(int CurIndex, int NewIndex);
    int IndexOf(const TChunk* Chunk) const;
    // The first chunk whose class is exactly ChunkClass (subclasses do not match), or -1.
    int IndexOfClass(TChunkClass ChunkClass) const;
    // Frees every chunk, the last first.
    void Clear();
    // Reads one chunk from Stream; gives the chunk that now holds its data (for a
    // second image-data chunk, the first one, which the data is appended to). Past
    // MaxChunkCount chunks or MaxChunkDataBytes of data read since the list was last
    // cleared, EPNGImageException SPNGTooManyChunks, before anything is allocated.
    TChunk* ReadChunk(TStream& Stream);
    // The same, with the stream's size already known (a loader asks for it once).
    TChunk* ReadChunk(TStream& Stream, int64_t StreamSize);

    template <class T>
    T* FirstOf() const {
        const int i = IndexOfClass(&T::Class);
        return i < 0 ? nullptr : static_cast<T*>(GetItem(i));
    }

private:
    TPNGImage* ownerImage_;
    TList items_;
    uint64_t dataBytesRead_ = 0;  // chunk data read by ReadChunk since the last Clear
    // The first image-data chunk as ReadChunk last found it, kept until the list changes, so
    // that many image-data chunks behind many others do not search the list each time.
    TChunkIDAT* firstData_ = nullptr;
    bool firstDataKnown_ = false;
};

struct TChunkClassEntry {
    TChunkType ChunkType;
    TChunkClass ChunkClass;
};

// The registry of chunk classes by type.
class TChunkClasses : public TObject {
public:
    const char* ClassName() const override { return "TChunkClasses"; }
    int Count() const { return static_cast<int>(entries_.size()); }
    // The chunk class index especified is  out of range.
    const TChunkClassEntry& GetItem(int Index) const;
    void Add(const TChunkType& ChunkType, TChunkClass ChunkClass);
    int IndexOfType(const TChunkType& ChunkType) const;
    int IndexOfClass(TChunkClass ChunkClass) const;

private:
    std::vector<TChunkClassEntry> entries_;
};

// The one registry, with the format's own chunk classes registered on first use.
TChunkClasses& RegisteredChunks();
void RegisterChunk(const TChunkType& ChunkType, TChunkClass ChunkClass);

}  // namespace glim
