/*
 * Allocates zero-filled picture buffers under a process-wide ceiling. Sizes are checked in 64 bits
 * before any memory is asked for, and an overflow, a size past the ceiling or a refusal by the
 * system all end in EOutOfMemory. A buffer lives either on the heap or, when large, in its own
 * mapping; mapped_ records which, and Free depends on it.
 */
#include "base/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "base/exceptions.h"

namespace glim {

namespace {

// Must stay a power of two: the rounding below masks with this value less one.
constexpr size_t HugePageBytes = size_t(2) << 20;

// Length bytes (a multiple of HugePageBytes) of fresh zero pages starting at a huge-page
// boundary; null when the system refuses.
uint8_t* MapAligned(size_t length) {
    // One extra huge page leaves room to move the start up to a boundary and still have length
    // bytes.
    void* p = ::mmap(nullptr, length + HugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* const start = static_cast<uint8_t*>(p);
    // Rounds up to the boundary. A mapping at 5 MB gives 6 MB; the 1 MB before it and the 1 MB
    // left after the block are then unmapped.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(start) + HugePageBytes - 1) & ~uintptr_t(HugePageBytes - 1);
    auto* const aligned = start + (at - reinterpret_cast<uintptr_t>(start));
    if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
    const size_t after = static_cast<size_t>(start + length + HugePageBytes - (aligned + length));
    if (after > 0) ::munmap(aligned + length, after);
    return aligned;
}

}  // namespace

namespace detail {
std::atomic<uint64_t> PictureMemoryCeiling{DefaultPictureMemoryLimit};
void RaisePictureTooLarge() { throw EOutOfMemory(SOutOfMemory); }
}  // namespace detail

// Applies to later checks only; buffers already allocated stay.
void SetPictureMemoryLimit(uint64_t bytes) { detail::PictureMemoryCeiling.store(bytes, std::memory_order_relaxed); }

uint64_t CheckedPictureSize(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) throw EOutOfMemory(SOutOfMemory);
    CheckPictureSize(product);
    return product;
}

uint64_t CheckedPictureSize(uint64_t a, uint64_t b, uint64_t c) {
    // The product of a and b must pass the ceiling by itself, even when c is 0.
    return CheckedPictureSize(CheckedPictureSize(a, b), c);
}

TPictureBuffer::TPictureBuffer(const TPictureBuffer& other) {
    // The copy comes from the heap whatever the source used, since Allocate does not map.
    Allocate(other.size_);
    if (size_) std::memcpy(data_, other.data_, size_);
}

TPictureBuffer& TPictureBuffer::operator=(const TPictureBuffer& other) {
    if (this != &other) {
        // Copying first means that a failed allocation leaves this buffer's old content intact.
        TPictureBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TPictureBuffer::TPictureBuffer(TPictureBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

TPictureBuffer& TPictureBuffer::operator=(TPictureBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

TPictureBuffer::~TPictureBuffer() { Release(); }

void TPictureBuffer::Allocate(uint64_t bytes) {
    // The old content goes before the size is checked, so a failure leaves the buffer empty and
    // old and new never coexist.
    Release();
    if (bytes == 0) return;
    CheckPictureSize(bytes);
    if (bytes > SIZE_MAX) throw EOutOfMemory(SOutOfMemory);
    void* p = std::calloc(static_cast<size_t>(bytes), 1);
    if (!p) throw EOutOfMemory(SOutOfMemory);
    data_ = static_cast<uint8_t*>(p);
    size_ = bytes;
}

void TPictureBuffer::AllocateLarge(uint64_t bytes) {
    if (bytes < LargePictureBufferBytes) {
        Allocate(bytes);
        return;
    }
    Release();
    CheckPictureSize(bytes);
    // Leaves room for the rounding below and for the extra huge page in MapAligned, so neither sum
    // can wrap.
    if (bytes > SIZE_MAX - 2 * HugePageBytes) throw EOutOfMemory(SOutOfMemory);
    // Rounds up to whole huge pages: 17 MB maps 18 MB, while size_ stays at 17 MB.
    const size_t length = (static_cast<size_t>(bytes) + HugePageBytes - 1) & ~(HugePageBytes - 1);
    uint8_t* p = MapAligned(length);
    if (!p) throw EOutOfMemory(SOutOfMemory);
    // Refused where the system gives no huge pages: the buffer then has small ones.
    ::madvise(p + HugePageBytes, length - HugePageBytes, MADV_HUGEPAGE);
    data_ = p;
    size_ = bytes;
    // Free must unmap this rounded length, not size_.
    mapped_ = length;
}

void TPictureBuffer::Free() {
    if (mapped_) ::munmap(data_, mapped_);
    else std::free(data_);
    // Clearing the fields makes a second Release do nothing.
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

}  // namespace glim
