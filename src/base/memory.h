// The one gate through which picture memory is allocated: sizes in 64 bits,
// a ceiling that a small hostile file cannot talk past.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace glim {

inline constexpr uint64_t DefaultPictureMemoryLimit = uint64_t(1) << 30;  // 1 GiB

namespace detail {
extern std::atomic<uint64_t> PictureMemoryCeiling;
[[noreturn]] void RaisePictureTooLarge();
}  // namespace detail

inline uint64_t PictureMemoryLimit() { return detail::PictureMemoryCeiling.load(std::memory_order_relaxed); }
void SetPictureMemoryLimit(uint64_t bytes);  // tests and callers that know better

// a * b, raising EOutOfMemory when the product overflows or exceeds the ceiling.
uint64_t CheckedPictureSize(uint64_t a, uint64_t b);
uint64_t CheckedPictureSize(uint64_t a, uint64_t b, uint64_t c);
// Raises EOutOfMemory when bytes exceeds the ceiling.
// (Asked for every frame of an animation: kept inline.)
inline void CheckPictureSize(uint64_t bytes) {
    if (bytes > PictureMemoryLimit()) detail::RaisePictureTooLarge();
}

// From this size on, TPictureBuffer::AllocateLarge maps a buffer of its own; below it, mapping
// and making huge pages cost more than they save and the heap serves.
inline constexpr uint64_t LargePictureBufferBytes = uint64_t(16) << 20;

// An owned, zero-filled byte buffer allocated through the gate.
class TPictureBuffer {
public:
    TPictureBuffer() = default;
    explicit TPictureBuffer(uint64_t bytes) { Allocate(bytes); }
    TPictureBuffer(const TPictureBuffer& other);
    TPictureBuffer& operator=(const TPictureBuffer& other);
    TPictureBuffer(TPictureBuffer&& other) noexcept;
    TPictureBuffer& operator=(TPictureBuffer&& other) noexcept;
    ~TPictureBuffer();

    // Frees the old content, then allocates bytes zero-filled. Raises EOutOfMemory
    // (leaving the buffer empty) past the ceiling or when the system refuses.
    void Allocate(uint64_t bytes);
    // The same for a buffer that is written from its start on. From LargePictureBufferBytes it
    // is mapped afresh at a 2 MB boundary with huge pages asked for past its first 2 MB, so that
    // filling it takes a page fault for every 2 MB where the system gives huge pages, not for
    // every 4 KB. Pages nothing writes stay untouched zero pages, and a huge page is made only
    // once writes have passed the first 2 MB: what becomes resident is never more than twice
    // what was written.
    void AllocateLarge(uint64_t bytes);
    void Release() {
        if (data_) Free();
    }

    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    uint64_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    uint8_t& operator[](uint64_t i) { return data_[i]; }
    const uint8_t& operator[](uint64_t i) const { return data_[i]; }

private:
    void Free();

    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    size_t mapped_ = 0;  // bytes mapped; 0 when the heap holds the buffer
};

}  // namespace glim
