#include "sys/open_with_default_handler.h"

#include <windows.h>
#include <shellapi.h>

#include "sys/win32/com_apartment.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {

// The shell's "open" verb on the target itself: it is the file (or address)
// of the request, never a command line, so no interpreter reads it and the
// handler's own registered command receives it as its one item. There are
// no parameters.
Result<void> open_with_default_handler(const std::string& target) {
    // Some handlers are COM objects; the shell wants an apartment for them.
    // A thread already in the multithreaded one is used as it is.
    const win32::ComApartment com;
    const std::wstring file = win32::to_wide(target);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    // NOASYNC: return only once the request has been handed over.
    // FLAG_NO_UI: a failure comes back as an error, never as a message box.
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"open";
    request.lpFile = file.c_str();
    request.lpParameters = nullptr;
    request.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&request)) return make_error(win32::system_error_text(::GetLastError()));
    return {};
}

}  // namespace fennic::sys
