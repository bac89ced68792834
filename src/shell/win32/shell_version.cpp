#include <windows.h>
#include <WebView2.h>

#include "shell/application.h"
#include "sys/win32/wide_text.h"

namespace fennic::shell {

// The version of the WebView2 runtime that the program's views would use,
// for example "131.0.2903.70"; empty when no runtime is installed.
std::string shell_version() {
    LPWSTR version = nullptr;
    if (FAILED(::GetAvailableCoreWebView2BrowserVersionString(nullptr, &version)) || version == nullptr) return {};
    std::string text = sys::win32::to_utf8(version);
    ::CoTaskMemFree(version);
    return text;
}

}  // namespace fennic::shell
