/*
 * Checks that vectors using the large-buffer allocator hold separate bytes, start large blocks on
 * a 2 MiB boundary and give that memory back when freed. The test fills four buffers, rereads them
 * and notes the address range of each large one. Once they are freed, it looks for those ranges in
 * /proc/self/maps.
 */
#include "sys/large_buffer.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fennic::sys {
namespace {

// Whether any mapping of this process overlaps [begin, end).
bool mapped(std::uintptr_t begin, std::uintptr_t end) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream range(line);
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        range >> std::hex >> from >> dash >> to;
        // Both ranges exclude their end, so a mapping 1000-3000 does not overlap a buffer that
        // begins at 3000.
        if (from < end && begin < to) return true;
    }
    return false;
}

using Buffer = std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>>;

TEST(PayloadBuffer, LargeBuffersHoldTheirBytesAndAreReturnedWhole) {
    // The first size stays under the threshold and skips the alignment and return checks; the
    // other three make up the count asserted below.
    const std::size_t sizes[] = {kLargeBufferThreshold - 1, kLargeBufferThreshold,
                                 (std::size_t{2} << 20) + 1, 5'000'003};
    std::vector<Buffer> buffers;
    for (const std::size_t size : sizes) buffers.emplace_back(size);
    for (std::size_t b = 0; b < buffers.size(); ++b) {
        for (auto& byte : buffers[b]) byte = static_cast<std::uint8_t>(b + 1);
    }

    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> large_ranges;
    for (std::size_t b = 0; b < buffers.size(); ++b) {
        // Every buffer kept its own bytes: none overlaps another.
        for (const auto byte : buffers[b]) ASSERT_EQ(byte, b + 1) << "buffer of " << sizes[b];
        const auto begin = reinterpret_cast<std::uintptr_t>(buffers[b].data());
        if (sizes[b] >= kLargeBufferThreshold) {
            EXPECT_EQ(begin % (std::uintptr_t{2} << 20), 0u) << "buffer of " << sizes[b];
            large_ranges.emplace_back(begin, begin + sizes[b]);
        }
    }
    ASSERT_EQ(large_ranges.size(), 3u);

    buffers.clear();
    for (const auto& [begin, end] : large_ranges) {
        EXPECT_FALSE(mapped(begin, end)) << "a large buffer was not returned to the system";
    }
}

}  // namespace
}  // namespace fennic::sys
