/*
 * Couples zlib's inflate and deflate to the program's stream classes. Each class keeps a z_stream
 * and a fixed buffer in a private State, and the z_stream's running totals double as the stream
 * position. On the reading side, Read refills the input when it runs dry and Seek is built on Read
 * and Restart. On the writing side, Write and Finish deflate into the buffer, and Drain passes it
 * on whenever it is full and once more at the end. Finish has to follow the last Write, or the
 * tail of the data never reaches the destination.
 */
#include "png/zstreams.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace glim {

namespace {

// Picks the text for an exception. The message zlib left in the z_stream comes first because it
// names the exact cause, while zError knows just the general meaning of the code.
std::string ZlibText(const z_stream& z, int code) {
    if (z.msg != nullptr) return z.msg;
    if (code == Z_NEED_DICT) return "need dictionary";
    return zError(code);
}

// zlib counts in uInt; larger requests go in slices.
constexpr int64_t MaxSlice = 1 << 30;

}  // namespace

// ---- decompression ---------------------------------------------------------------------------

struct TZDecompressionStream::State {
    z_stream z{};
    uint8_t buffer[ZStreamBufferSize];
    bool sourceDone = false;
};

TZDecompressionStream::TZDecompressionStream(TStream& Source) : source_(Source), state_(new State) {
    int rc = inflateInit2(&state_->z, 15);
    if (rc != Z_OK) throw EZDecompressionError(ZlibText(state_->z, rc));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&state_->z); }

// Input left over from the old position is dropped by zeroing avail_in, and inflateReset zeroes
// total_out, which Seek reports as the position. With ended_ still set, Read would go on returning
// 0.
void TZDecompressionStream::Restart() {
    int rc = inflateReset(&state_->z);
    if (rc != Z_OK) throw EZDecompressionError(ZlibText(state_->z, rc));
    state_->z.next_in = state_->buffer;
    state_->z.avail_in = 0;
    state_->sourceDone = false;
    ended_ = false;
    source_.SetPosition(0);
}

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || ended_) return 0;
    z_stream& z = state_->z;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t produced = 0;
    while (produced < count) {
        // Input is fetched once the previous piece is used up, so unread compressed bytes carry
        // over from one Read call to the next.
        if (z.avail_in == 0 && !state_->sourceDone) {
            if (auto* memory = dynamic_cast<TMemoryStream*>(&source_)) {
                // Bytes already in memory are inflated where they lie.
                const int64_t at = memory->Position();
                const int64_t got = std::min(memory->Size() - at, MaxSlice);
                if (got <= 0) state_->sourceDone = true;
                z.next_in = got > 0 ? memory->Memory() + at : state_->buffer;
                z.avail_in = static_cast<uInt>(std::max<int64_t>(got, 0));
                // The memory stream moves past the whole slice at once, so its position can lie
                // beyond the bytes inflate has used so far.
                if (got > 0) memory->Seek(got, soCurrent);
            } else {
                const int64_t got = source_.Read(state_->buffer, ZStreamBufferSize);
                if (got <= 0) state_->sourceDone = true;
                z.next_in = state_->buffer;
                z.avail_in = static_cast<uInt>(std::max<int64_t>(got, 0));
            }
        }
        // A request for 3 GiB is met in three slices of 1 GiB, since avail_out could not be relied
        // on to hold larger counts.
        const uInt slice = static_cast<uInt>(std::min(count - produced, MaxSlice));
        z.next_out = out + produced;
        z.avail_out = slice;
        const uInt inBefore = z.avail_in;
        int rc = inflate(&z, Z_NO_FLUSH);
        const uInt made = slice - z.avail_out;
        // Counted before rc is looked at, because the call that reports Z_STREAM_END may also have
        // delivered the last bytes.
        produced += made;
        if (rc == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        if (rc == Z_BUF_ERROR) {
            // No progress was possible: without more input this is the end of what the source holds.
            if (z.avail_in == 0 && state_->sourceDone) break;
            // Z_BUF_ERROR is not fatal in zlib: with the input empty and the source not yet done,
            // the next round refills and tries again.
            if (z.avail_in == 0) continue;
            throw EZDecompressionError(ZlibText(z, rc));
        }
        if (rc != Z_OK) throw EZDecompressionError(ZlibText(z, rc));
        // Guards against looping forever when a call neither takes input nor gives output.
        if (made == 0 && z.avail_in == inBefore) {
            if (z.avail_in == 0 && state_->sourceDone) break;
            if (z.avail_in != 0) throw EZDecompressionError(ZlibText(z, Z_BUF_ERROR));
        }
    }
    // A short count with ended_ still false means the source ran out before the zlib stream was
    // complete; StreamEnded lets a caller tell the two apart.
    return produced;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) { throw EZDecompressionError(SInvalidZStreamOperation); }

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t current = static_cast<int64_t>(state_->z.total_out);
    int64_t target;
    switch (origin) {
        case soBeginning:
            target = offset;
            break;
        case soCurrent:
            target = current + offset;
            break;
        default:
            throw EZDecompressionError(SInvalidZStreamOperation);
    }
    // Tested before the comparison with current, which would otherwise reject a rewind as a
    // backward seek.
    if (origin == soBeginning && offset == 0) {
        Restart();
        return 0;
    }
    if (target < current) throw EZDecompressionError(SInvalidZStreamOperation);
    uint8_t scrap[4096];
    int64_t left = target - current;
    // Going from 0 to 5000 reads 4096 bytes and then 904. If the data ends sooner, the loop stops
    // and the position actually reached is returned.
    while (left > 0) {
        int64_t got = Read(scrap, std::min<int64_t>(left, sizeof scrap));
        if (got <= 0) break;
        left -= got;
    }
    return static_cast<int64_t>(state_->z.total_out);
}

int64_t TZDecompressionStream::Size() { throw EZDecompressionError(SInvalidZStreamOperation); }

// ---- compression -----------------------------------------------------------------------------

struct TZCompressionStream::State {
    z_stream z{};
    uint8_t buffer[ZStreamBufferSize];
};

TZCompressionStream::TZCompressionStream(TStream& Dest, int Level) : dest_(Dest), state_(new State) {
    int rc = deflateInit2(&state_->z, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) throw EZCompressionError(ZlibText(state_->z, rc));
    state_->z.next_out = state_->buffer;
    state_->z.avail_out = ZStreamBufferSize;
}

TZCompressionStream::~TZCompressionStream() { deflateEnd(&state_->z); }

// Hands over the filled part of the buffer and makes all of it free again. With avail_out at
// 65000, 536 bytes are written.
void TZCompressionStream::Drain() {
    z_stream& z = state_->z;
    const int64_t have = ZStreamBufferSize - z.avail_out;
    if (have > 0) dest_.WriteBuffer(state_->buffer, have);
    z.next_out = state_->buffer;
    z.avail_out = ZStreamBufferSize;
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (finished_) throw EZCompressionError(SInvalidZStreamOperation);
    z_stream& z = state_->z;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    while (left > 0) {
        const uInt slice = static_cast<uInt>(std::min(left, MaxSlice));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = slice;
        while (z.avail_in > 0) {
            // deflate needs room to make progress, so a full buffer is emptied first. Bytes it has
            // taken may stay inside zlib until later calls or Finish.
            if (z.avail_out == 0) Drain();
            int rc = deflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZCompressionError(ZlibText(z, rc));
        }
        in += slice;
        left -= slice;
    }
    return count;
}

// Z_FINISH is repeated until zlib reports Z_STREAM_END, as the remaining output may exceed one
// buffer. A second call does nothing, and finished_ is set after the last Drain, so a failed write
// does not count as finished.
void TZCompressionStream::Finish() {
    if (finished_) return;
    z_stream& z = state_->z;
    z.next_in = nullptr;
    z.avail_in = 0;
    for (;;) {
        if (z.avail_out == 0) Drain();
        int rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZCompressionError(ZlibText(z, rc));
    }
    Drain();
    finished_ = true;
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError(SInvalidZStreamOperation); }

// Asking for the position gives the number of uncompressed bytes taken so far, not the compressed
// size.
int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (origin == soCurrent && offset == 0) return static_cast<int64_t>(state_->z.total_in);
    throw EZCompressionError(SInvalidZStreamOperation);
}

int64_t TZCompressionStream::Size() { throw EZCompressionError(SInvalidZStreamOperation); }

}  // namespace glim
