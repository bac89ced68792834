#include "update/platform.h"

#include "sys/system_traits.h"

namespace fennic::update {

Platform this_platform() {
    Platform p;
    p.target = sys::system_name();
    p.arch = sys::cpu_architecture();
    // A build-time setting of the build files: how this build is packaged.
    p.bundle_type = FENNIC_BUNDLE_TYPE;
    return p;
}

std::vector<std::string> platform_keys(const Platform& platform, const std::optional<std::string>& page_target) {
    if (page_target) return {*page_target};
    const std::string base = platform.target + "-" + platform.arch;
    return {base + "-" + platform.bundle_type, base};
}

}  // namespace fennic::update
