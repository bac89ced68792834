#include "update/platform.h"

#ifndef FENNIC_BUNDLE_TYPE
#ifdef _WIN32
#define FENNIC_BUNDLE_TYPE "nsis"
#else
#define FENNIC_BUNDLE_TYPE "zip"
#endif
#endif

namespace fennic::update {

Platform this_platform() {
    Platform p;
#if defined(_WIN32)
    p.target = "windows";
#elif defined(__APPLE__)
    p.target = "darwin";
#else
    p.target = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    p.arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    p.arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    p.arch = "i686";
#elif defined(__arm__)
    p.arch = "armv7";
#else
#error "unknown processor architecture"
#endif
    p.bundle_type = FENNIC_BUNDLE_TYPE;
    return p;
}

std::vector<std::string> platform_keys(const Platform& platform, const std::optional<std::string>& page_target) {
    if (page_target) return {*page_target};
    const std::string base = platform.target + "-" + platform.arch;
    return {base + "-" + platform.bundle_type, base};
}

}  // namespace fennic::update
