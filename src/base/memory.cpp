#include "base/memory.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "base/exceptions.h"

namespace glim {

namespace {
std::atomic<uint64_t> g_limit{DefaultPictureMemoryLimit};
}

uint64_t PictureMemoryLimit() { return g_limit.load(); }
void SetPictureMemoryLimit(uint64_t bytes) { g_limit.store(bytes); }

void CheckPictureSize(uint64_t bytes) {
    if (bytes > PictureMemoryLimit()) throw EOutOfMemory(SOutOfMemory);
}

uint64_t CheckedPictureSize(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) throw EOutOfMemory(SOutOfMemory);
    CheckPictureSize(product);
    return product;
}

uint64_t CheckedPictureSize(uint64_t a, uint64_t b, uint64_t c) {
    return CheckedPictureSize(CheckedPictureSize(a, b), c);
}

TPictureBuffer::TPictureBuffer(const TPictureBuffer& other) {
    Allocate(other.size_);
    if (size_) std::memcpy(data_, other.data_, size_);
}

TPictureBuffer& TPictureBuffer::operator=(const TPictureBuffer& other) {
    if (this != &other) {
        TPictureBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TPictureBuffer::TPictureBuffer(TPictureBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

TPictureBuffer& TPictureBuffer::operator=(TPictureBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

TPictureBuffer::~TPictureBuffer() { Release(); }

void TPictureBuffer::Allocate(uint64_t bytes) {
    Release();
    if (bytes == 0) return;
    CheckPictureSize(bytes);
    if (bytes > SIZE_MAX) throw EOutOfMemory(SOutOfMemory);
    void* p = std::calloc(static_cast<size_t>(bytes), 1);
    if (!p) throw EOutOfMemory(SOutOfMemory);
    data_ = static_cast<uint8_t*>(p);
    size_ = bytes;
}

void TPictureBuffer::Release() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace glim
