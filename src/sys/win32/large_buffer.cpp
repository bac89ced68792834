#include "sys/large_buffer.h"

#include <windows.h>

namespace fennic::sys {

// Fresh pages straight from the system, zero-filled on first touch and given
// back whole on free. Windows' large pages need the "lock pages in memory"
// right, which an ordinary user does not hold, so these are ordinary pages;
// the allocation still skips the heap, which would otherwise keep the
// memory of a freed many-megabyte buffer.
void* allocate_large_buffer(std::size_t size) {
    void* memory = ::VirtualAlloc(nullptr, size == 0 ? 1 : size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

// Nothing to ask for: see above.
void prefer_huge_pages(void*, std::size_t) noexcept {}

void free_large_buffer(void* memory, std::size_t) noexcept {
    if (memory != nullptr) ::VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace fennic::sys
