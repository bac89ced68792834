/*
 * Samples the process's anonymous memory on a thread of its own and reports the growth over the
 * first reading.
 */
#include "support/linux/private_memory_peak.h"

#include <chrono>
#include <fstream>
#include <string>

namespace fennic::test {

std::int64_t private_resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The number starts after the 8 characters of the label; stoll skips the blanks and stops
        // at the unit.
        if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8));
    }
    return -1;
}

PrivateMemoryPeak::PrivateMemoryPeak() : start_kib_(private_resident_kib()), peak_kib_(start_kib_) {
    sampler_ = std::thread([this] {
        while (!stop_.load()) {
            const auto now = private_resident_kib();
            if (now > peak_kib_.load()) peak_kib_.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

PrivateMemoryPeak::~PrivateMemoryPeak() { growth_kib(); }

std::int64_t PrivateMemoryPeak::growth_kib() {
    // Later calls find the thread joined and return the same figure.
    if (sampler_.joinable()) {
        stop_.store(true);
        sampler_.join();
    }
    return peak_kib_.load() - start_kib_;
}

}  // namespace fennic::test
