#include "update/platform.h"

#include "sys/system_traits.h"

namespace fennic::update {

namespace {

// The system's name as update manifests use it in their platform keys.
std::string target_name(sys::System system) {
    switch (system) {
        case sys::System::Windows: return "windows";
        case sys::System::Linux: return "linux";
    }
    return "linux";
}

}  // namespace

Platform this_platform() {
    Platform p;
    p.target = target_name(sys::this_system());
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
