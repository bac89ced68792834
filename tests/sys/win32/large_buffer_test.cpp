// Large buffers, against the real Windows memory functions.
#include "sys/large_buffer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace fennic::sys {
namespace {

// Allocates large buffers of several sizes and asks VirtualQuery for the state of their pages
// before and after they are freed, then grows a vector that uses the same memory through its
// allocator. The order is fixed: allocate, write, hint, free, query.
TEST(Win32LargeBuffer, BuffersAreCommittedWritableAndGivenBackWhole) {
    for (const std::size_t size : {kLargeBufferThreshold, std::size_t{5} << 20, (std::size_t{3} << 20) + 123}) {
        auto* memory = static_cast<unsigned char*>(allocate_large_buffer(size));
        ASSERT_NE(memory, nullptr);
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(::VirtualQuery(memory, &info, sizeof(info)), 0u);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
        EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
        // Regions come in whole pages, so 3 MiB + 123 bytes yields a larger region than was asked
        // for.
        EXPECT_GE(info.RegionSize, size);
        std::memset(memory, 0x5a, size);
        EXPECT_EQ(memory[size - 1], 0x5a);
        prefer_huge_pages(memory, size);
        free_large_buffer(memory, size);
        // Only queries the old address without reading it. MEM_FREE means the address range was
        // released too, not merely decommitted.
        ASSERT_NE(::VirtualQuery(memory, &info, sizeof(info)), 0u);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE)) << size;
    }
    // Through the allocator, as payload buffers are held.
    std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>> buffer(std::size_t{4} << 20);
    buffer.back() = 7;
    // Growing moves the data to a larger buffer; the 7 at index 4194303 must survive.
    buffer.resize(std::size_t{9} << 20);
    EXPECT_EQ(buffer[(std::size_t{4} << 20) - 1], 7);
}

}  // namespace
}  // namespace fennic::sys
