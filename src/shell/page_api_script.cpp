#include "shell/page_api_script.h"

#include "shell/scripts/embedded_scripts.h"

namespace fennic::shell {

// The script is src/shell/scripts/page_api.js, embedded at build time.
std::string_view page_api_script() {
    return scripts::page_api();
}

}  // namespace fennic::shell
