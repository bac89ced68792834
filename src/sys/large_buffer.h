#pragma once
// Memory for large byte buffers, such as a decoded payload of many
// megabytes. Where the system allows, such a buffer is backed by huge pages:
// the first touch of fresh memory then costs one fault per 2 MiB instead of
// one per 4 KiB, which on virtual machines is most of the time spent on a
// buffer of that size.
// Implementations: Linux: sys/linux/large_buffer.cpp; Windows: sys/win32/large_buffer.cpp.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace fennic::sys {

// Buffers from this size on come from allocate_large_buffer; smaller ones
// from the ordinary heap.
inline constexpr std::size_t kLargeBufferThreshold = std::size_t{1} << 20;

// Throws std::bad_alloc when the memory cannot be had.
void* allocate_large_buffer(std::size_t size);
// `size` as given to allocate_large_buffer.
void free_large_buffer(void* memory, std::size_t size) noexcept;

// Asks for huge pages on the whole huge pages inside [memory, memory + size)
// that nothing has touched yet, such as the fresh capacity of a string that
// is about to receive many megabytes. A request only; nothing when the
// system has none.
void prefer_huge_pages(void* memory, std::size_t size) noexcept;

// An allocator for containers of plain values that takes large buffers from
// allocate_large_buffer and leaves values default-initialised on resize (the
// bytes are about to be overwritten, so zeroing them first is wasted work).
template <typename T>
class LargeBufferAllocator {
public:
    static_assert(std::is_trivially_copyable_v<T>);
    using value_type = T;

    LargeBufferAllocator() noexcept = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kLargeBufferThreshold) return static_cast<T*>(allocate_large_buffer(bytes));
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kLargeBufferThreshold) {
            free_large_buffer(p, bytes);
        } else {
            std::allocator<T>().deallocate(p, n);
        }
    }

    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const LargeBufferAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace fennic::sys
