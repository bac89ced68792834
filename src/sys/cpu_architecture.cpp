// The architecture is the compiler's target, the same question whatever the
// system, so it is answered once here rather than per platform.
#include "sys/system_traits.h"

namespace fennic::sys {

std::string cpu_architecture() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
#error "unknown processor architecture"
#endif
}

}  // namespace fennic::sys
