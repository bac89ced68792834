#include "shell/page_api_script.h"

#include <string>

#include "shell/scripts/embedded_scripts.h"

namespace fennic::shell {
namespace {

// Each transport script is a function expression taking the API's publish
// function, which is page_api_core.js; calling one with the other gives the
// script to inject.
std::string joined(std::string_view transport) {
    std::string script(transport);
    script += "(";
    script += scripts::page_api_core();
    script += ");\n";
    return script;
}

}  // namespace

std::string_view page_api_script() {
    static const std::string script = joined(scripts::page_api_webkit());
    return script;
}

std::string_view webview2_page_api_script() {
    static const std::string script = joined(scripts::page_api_webview2());
    return script;
}

}  // namespace fennic::shell
