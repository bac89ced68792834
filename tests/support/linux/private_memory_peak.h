#pragma once
// The highest private (anonymous) resident memory of this process while the
// object lives, sampled from /proc/self/status every millisecond. Mapped
// files and shared libraries are left out: a file read through a mapping
// costs file cache, not the program's own memory. A sample can miss a short
// spike, so tests use it only with bounds far apart (a copy of a whole file
// against a few pieces of it).
#include <atomic>
#include <cstdint>
#include <thread>

namespace fennic::test {

// AddressSanitizer holds freed memory in quarantine rather than reusing it,
// so under it private memory grows with everything ever allocated and a
// bound on it says nothing about copies.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kFreedMemoryIsReused = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kFreedMemoryIsReused = false;
#else
inline constexpr bool kFreedMemoryIsReused = true;
#endif
#else
inline constexpr bool kFreedMemoryIsReused = true;
#endif

// RssAnon of /proc/self/status in KiB; -1 when it cannot be read.
std::int64_t private_resident_kib();

class PrivateMemoryPeak {
public:
    PrivateMemoryPeak();
    ~PrivateMemoryPeak();
    PrivateMemoryPeak(const PrivateMemoryPeak&) = delete;
    PrivateMemoryPeak& operator=(const PrivateMemoryPeak&) = delete;

    // Stops sampling; the highest sample less the one at the start, in KiB.
    std::int64_t growth_kib();

private:
    std::int64_t start_kib_;
    std::atomic<std::int64_t> peak_kib_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

}  // namespace fennic::test
