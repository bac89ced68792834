// The update server's answer: the manifest read with each platform-key form.
// Never crashes; a release it accepts has a version that parses.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> keys{"linux-x86_64-zip", "linux-x86_64"};
    for (const bool page_target : {false, true}) {
        auto release = fennic::update::read_manifest(body, keys, page_target);
        if (release && !fennic::update::parse_version(release->version.text())) std::abort();
    }
    return 0;
}
