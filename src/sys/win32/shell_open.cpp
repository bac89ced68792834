#include "sys/shell_open.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {

Result<void> shell_open(const std::filesystem::path& file, const std::string& parameters) {
    const std::wstring wide_parameters = win32::to_wide(parameters);
    SetLastError(ERROR_SUCCESS);
    const auto code = reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, L"open", file.c_str(), wide_parameters.c_str(), nullptr, SW_SHOWNORMAL));
    if (code > 32) return {};
    // Values up to 32 are the shell's failure codes; most are Win32 error
    // codes too, and the last error holds the precise one when it is set.
    DWORD error = GetLastError();
    if (error == ERROR_SUCCESS) error = code == 0 ? ERROR_OUTOFMEMORY : static_cast<DWORD>(code);
    const auto path = file.u8string();
    return make_error("cannot start through the system shell: " + std::string(path.begin(), path.end()) + " (" +
                      win32::system_error_text(error) + ")");
}

}  // namespace fennic::sys
