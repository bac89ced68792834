#pragma once
// What the update client says about the program it updates: the target
// system, the processor architecture and how the program was packaged, and
// the platform keys looked up in a manifest.
#include <optional>
#include <string>
#include <vector>

namespace fennic::update {

struct Platform {
    std::string target;       // "windows", "linux"
    std::string arch;         // "x86_64", "aarch64"
    std::string bundle_type;  // "nsis" on Windows, "zip" for the Linux bundle folder
};

// The platform this program was built for. The bundle type is a build-time
// setting; the architecture is the one the executable was compiled for.
Platform this_platform();

// {target}-{arch}-{bundle_type}, then {target}-{arch}; only `page_target`
// when the page named its own.
std::vector<std::string> platform_keys(const Platform& platform, const std::optional<std::string>& page_target);

}  // namespace fennic::update
