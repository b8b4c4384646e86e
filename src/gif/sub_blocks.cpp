#include "gif/sub_blocks.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "base/exceptions.h"
#include "gif/gif_items.h"

namespace glim {

// ---- reader ----------------------------------------------------------------------------------

namespace {

// The first piece read from a stream that is not in memory.
constexpr size_t FirstRead = 256;

}  // namespace

TImageDataReader::TImageDataReader(TStream& Stream, TGIFItem& Reporter)
    : stream_(Stream), reporter_(Reporter), nextRead_(FirstRead) {
    // A memory stream itself, not one made from it that may read otherwise.
    if (typeid(Stream) == typeid(TMemoryStream)) {
        auto* memory = static_cast<TMemoryStream*>(&Stream);
        inMemory_ = true;
        const int64_t position = memory->Position(), size = memory->Size();
        if (position < size) {
            raw_ = memory->Memory() + position;
            rawEnd_ = static_cast<size_t>(size - position);
        }
    }
}

size_t TImageDataReader::NextBytes(const uint8_t*& Data) {
    // The last sub-block, whole among the bytes at hand (as the one sub-block of a small frame
    // mostly is), is handed out where it stands.
    if (BlockBytesReady() && rawEnd_ - rawPos_ > blockLeft_ && raw_[rawPos_ + blockLeft_] == 0) {
        Data = raw_ + rawPos_;
        const size_t n = blockLeft_;
        rawPos_ += n;
        blockLeft_ = 0;
        return n;
    }
    size_t n = 0;
    while (n < sizeof data_ && BlockBytesReady()) {
        const size_t k = std::min({blockLeft_, rawEnd_ - rawPos_, sizeof data_ - n});
        std::memcpy(data_ + n, raw_ + rawPos_, k);
        rawPos_ += k;
        blockLeft_ -= k;
        n += k;
    }
    Data = data_;
    return n;
}

void TImageDataReader::Finish() {
    while (BlockBytesReady()) {
        const size_t k = std::min(blockLeft_, rawEnd_ - rawPos_);
        rawPos_ += k;
        blockLeft_ -= k;
    }
    // The stream stands after the bytes read from it; a memory stream was not read at all.
    const int64_t back = inMemory_ ? -static_cast<int64_t>(rawPos_) : static_cast<int64_t>(rawEnd_ - rawPos_);
    if (back != 0) stream_.Seek(-back, soCurrent);
    rawPos_ = rawEnd_ = 0;
}

bool TImageDataReader::BlockBytesReady() {
    if (ended_) return false;
    if (blockLeft_ == 0 && !StartBlock()) return false;
    if (rawPos_ == rawEnd_ && !FillRaw()) {
        // The sub-block announced more bytes than the stream still holds.
        reporter_.ReportWarning(1, SGIFPrematureEOF);
        ended_ = true;
        return false;
    }
    return true;
}

bool TImageDataReader::StartBlock() {
    if (rawPos_ == rawEnd_ && !FillRaw()) {
        ended_ = true;
        return false;
    }
    blockLeft_ = raw_[rawPos_++];
    if (blockLeft_ == 0) {
        terminated_ = ended_ = true;
        return false;
    }
    return true;
}

bool TImageDataReader::FillRaw() {
    if (inMemory_) return false;
    const int64_t got = stream_.Read(rawBuffer_, static_cast<int64_t>(nextRead_));
    nextRead_ = sizeof rawBuffer_;
    rawPos_ = 0;
    rawEnd_ = got > 0 ? static_cast<size_t>(got) : 0;
    return rawEnd_ > 0;
}

// ---- writer ----------------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseInvalidStream() { throw Exception(SGIFInvalidStream); }

}  // namespace

int64_t TGIFStream::Read(void*, int64_t) { RaiseInvalidStream(); }
int64_t TGIFStream::Write(const void*, int64_t) { RaiseInvalidStream(); }
int64_t TGIFStream::Seek(int64_t, TSeekOrigin) { RaiseInvalidStream(); }
int64_t TGIFStream::Size() { RaiseInvalidStream(); }
void TGIFStream::SetSize(int64_t) { RaiseInvalidStream(); }

TGIFWriter::~TGIFWriter() {
    // Reached with data pending only when an exception is on its way: write
    // what was encoded so far, and let that first exception go on.
    if (Dirty()) {
        try {
            FlushSubBlock();
        } catch (...) {
        }
    }
}

int64_t TGIFWriter::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
    int64_t left = Count;
    while (left > 0) {
        int64_t n = 256 - bufferCount_;
        if (n > left) n = left;
        std::memcpy(buffer_ + bufferCount_, p, static_cast<size_t>(n));
        bufferCount_ += static_cast<int>(n);
        p += n;
        left -= n;
        if (bufferCount_ == 256) FlushSubBlock();
    }
    return Count;
}

void TGIFWriter::FlushSubBlock() {
    buffer_[0] = static_cast<uint8_t>(bufferCount_ - 1);
    int count = bufferCount_;
    // Reset first: a failed write must not be written again by the destructor.
    bufferCount_ = 1;
    target_.WriteBuffer(buffer_, count);
}

}  // namespace glim
