#include "sys/move_into_place.h"

#include <windows.h>

#include "sys/win32/file_handle.h"
#include "sys/win32/system_error.h"

namespace fennic::sys {
namespace fs = std::filesystem;

Result<MoveOutcome> move_into_place(const fs::path& from, const fs::path& to, bool replace) {
    const std::wstring source = win32::long_path(from);
    const std::wstring target = win32::long_path(to);
    {
        // The content is on disk before any name points at it.
        win32::FileHandle file(::CreateFileW(source.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.valid()) return make_error(win32::system_error_text(::GetLastError()));
        if (!::FlushFileBuffers(file.get())) return make_error(win32::system_error_text(::GetLastError()));
    }
    // MOVEFILE_REPLACE_EXISTING replaces a link itself rather than its
    // target; without it an existing name is never replaced.
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (replace) flags |= MOVEFILE_REPLACE_EXISTING;
    if (!::MoveFileExW(source.c_str(), target.c_str(), flags)) {
        const DWORD code = ::GetLastError();
        if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) return MoveOutcome::TargetTaken;
        return make_error(win32::system_error_text(code));
    }
    return MoveOutcome::Moved;
}

}  // namespace fennic::sys
