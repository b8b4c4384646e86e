// Stream adapters over zlib: inflating reads from a source stream and deflating
// writes to a destination stream, both through 64 KB buffers.
#pragma once

#include <cstdint>
#include <memory>

#include "base/exceptions.h"
#include "base/streams.h"

namespace glim {

GLIM_EXCEPTION_CLASS(EZLibError, Exception)
GLIM_EXCEPTION_CLASS(EZCompressionError, EZLibError)
GLIM_EXCEPTION_CLASS(EZDecompressionError, EZLibError)

inline constexpr const char* SInvalidZStreamOperation = "Invalid ZStream operation!";
inline constexpr int ZStreamBufferSize = 64 * 1024;

// Reads inflate the zlib stream held by the source (window bits 15), pulled in 64 KB
// blocks (a memory stream's bytes are inflated where they lie). A read gives
// fewer bytes than asked only when the compressed data is exhausted or its end
// has been reached. Seeking to 0 restarts at the first byte of the source; seeking
// forward reads and drops; writing or seeking back raises EZDecompressionError.
class TZDecompressionStream : public TStream {
public:
    explicit TZDecompressionStream(TStream& Source);
    ~TZDecompressionStream() override;
    TZDecompressionStream(const TZDecompressionStream&) = delete;
    TZDecompressionStream& operator=(const TZDecompressionStream&) = delete;
    const char* ClassName() const override { return "TZDecompressionStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    // True once the end of the compressed stream has been read.
    bool StreamEnded() const { return ended_; }

private:
    struct State;
    void Restart();
    TStream& source_;
    std::unique_ptr<State> state_;
    bool ended_ = false;
};

// Writes deflate into the destination at the given level (-1: zlib's default),
// window bits 15, memory level 8 and the default strategy. Finish completes the zlib
// stream and may raise; the destructor only releases, so an unfinished stream
// leaves incomplete data behind. Reading or seeking (other than asking the
// position) raises EZCompressionError.
class TZCompressionStream : public TStream {
public:
    explicit TZCompressionStream(TStream& Dest, int Level = -1);
    ~TZCompressionStream() override;
    TZCompressionStream(const TZCompressionStream&) = delete;
    TZCompressionStream& operator=(const TZCompressionStream&) = delete;
    const char* ClassName() const override { return "TZCompressionStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    void Finish();
    bool Finished() const { return finished_; }

private:
    struct State;
    void Drain();
    TStream& dest_;
    std::unique_ptr<State> state_;
    bool finished_ = false;
};

}  // namespace glim
