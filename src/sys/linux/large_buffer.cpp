#include "sys/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace fennic::sys {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t rounded(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

// Maps a little more than needed, trims it to a huge-page aligned range and
// asks for huge pages there (a request only: without them the range is
// ordinary memory).
void* allocate_large_buffer(std::size_t size) {
    const std::size_t length = rounded(size);
    if (length < size || length + kHugePage < length) throw std::bad_alloc();
    void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (const std::size_t head = aligned - start; head > 0) ::munmap(mapped, head);
    if (const std::size_t tail = kHugePage - (aligned - start); tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    void* memory = reinterpret_cast<void*>(aligned);
    ::madvise(memory, length, MADV_HUGEPAGE);
    return memory;
}

void prefer_huge_pages(void* memory, std::size_t size) noexcept {
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    const std::uintptr_t end = (start + size) & ~(std::uintptr_t{kHugePage} - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void free_large_buffer(void* memory, std::size_t size) noexcept {
    if (memory != nullptr) ::munmap(memory, rounded(size));
}

}  // namespace fennic::sys
