// Byte streams: the abstract stream, memory and file streams, and an atomic
// whole-file writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/classes.h"

namespace glim {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TPersistent {
public:
    const char* ClassName() const override { return "TStream"; }
    // Transfers up to count bytes; gives the number moved (0 at the end or for count <= 0).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Gives the new position. Seeking past the end is allowed; before 0 raises EStreamError.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t size);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
    // Raise EReadError "Stream read error" / EWriteError "Stream write error" on a short transfer.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's position; count 0 copies the whole source from its start.
    // Gives the number of bytes copied; a short source raises EReadError.
    int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
    const char* ClassName() const override { return "TMemoryStream"; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;  // new bytes are 0; the position is kept (clamped to the size)

    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    void Clear();
    void LoadFromStream(TStream& source);   // whole source from its start; position 0
    void SaveToStream(TStream& dest);       // whole content
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);  // atomically
    std::vector<uint8_t>& Bytes() { return data_; }
    const std::vector<uint8_t>& Bytes() const { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// File modes: one of fmCreate / fmOpenRead / fmOpenWrite / fmOpenReadWrite,
// or-ed with a share mode (recorded, advisory on this system).
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
public:
    // fmCreate makes or truncates the file (EFCreateError "Cannot create file "path". reason");
    // otherwise opens it (EFOpenError "Cannot open file "path". reason"). Folders are refused.
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    const char* ClassName() const override { return "TFileStream"; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }

private:
    std::string fileName_;
    int fd_ = -1;
};

// A file stream that reads through a buffer of its own, so that a reader taking a few bytes at
// a time makes one system call per buffer, not one per read. Reads of a buffer or more go to
// the file directly; seeks within the buffered bytes and asking the position make no system
// call. Writes and size changes first drop what is buffered, so the file sees them at the
// stream's position.
class TBufferedFileStream : public TFileStream {
public:
    static constexpr int64_t DefaultBufferSize = 32 * 1024;
    TBufferedFileStream(const std::string& fileName, uint16_t mode, int64_t bufferSize = DefaultBufferSize);
    const char* ClassName() const override { return "TBufferedFileStream"; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;

private:
    // Puts the file's position back at the stream's and empties the buffer.
    void DropBuffer();
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;  // file offset of buffer_[0]
    int64_t bufferFill_ = 0;   // bytes buffered; the file's position is bufferStart_ + bufferFill_
    int64_t bufferAt_ = 0;     // the stream's position within the buffer
};

// Gives the file fileName names the content data, whole or not at all. Symbolic links are
// followed: the file at the end of the chain (made when it is missing) is replaced by a new file
// written beside it and renamed over it, keeping its mode. A file with more than one name (hard
// links), or one in a folder that takes no new file, is rewritten in place instead, after room for
// the content is taken; a device, pipe or socket is written to as it is, never replaced. On any
// failure the old file stays as it was, no temporary file is left, and EFCreateError (with the
// system's reason), EWriteError or EReadError is raised.
void WriteFileAtomically(const std::string& fileName, const void* data, size_t size);

// Reads a whole file (EFOpenError / EReadError).
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);

}  // namespace glim
