/*
 * Makes junctions and symbolic links, then checks on disk that a link really exists before
 * reporting success. A junction starts as an ordinary new folder that is turned into a mount point
 * by writing reparse data to it. When a later step fails, whatever was created at the link path is
 * removed again and the reason is left in `why`.
 */
#include "support/win32/links.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "sys/win32/system_error.h"

namespace fennic::test {
namespace fs = std::filesystem;

namespace {

// The mount-point form of the reparse data (the system's headers for drivers
// define it; the program's do not).
struct MountPointHeader {
    // The field order and sizes are the layout the system expects, 16 bytes in all. The name
    // offsets count bytes from the end of this header, and the name lengths leave out the
    // terminating null.
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
};

bool fail(std::string& why, const char* what) {
    // The last error belongs to the thread and later calls may overwrite it, so call this right
    // after the failure and before any cleanup.
    why = std::string(what) + ": " + sys::win32::system_error_text(::GetLastError());
    return false;
}

// Some systems (Wine 8) answer that a link was made and make none.
bool really_a_link(const fs::path& link, std::string& why) {
    // The attributes are those of the link itself, not of its target, so the reparse bit tells the
    // two apart.
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    why = "the system reported a link but made none";
    return false;
}

}  // namespace

bool make_junction(const fs::path& link, const fs::path& target, std::string& why) {
    const std::wstring print = fs::absolute(target).native();
    const std::wstring substitute = L"\\??\\" + print;
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return fail(why, "CreateDirectoryW");
    // Backup semantics are required to open a folder at all, and the reparse flag opens the folder
    // itself instead of following it.
    const HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        fail(why, "CreateFileW");
        ::RemoveDirectoryW(link.c_str());
        return false;
    }
    // For the target "C:\t" the names have 8 and 4 characters. With their nulls they take (9 + 5)
    // * 2 = 28 bytes, so the buffer is 44 bytes and print_offset is 18.
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(MountPointHeader) + names, 0);
    MountPointHeader header{};
    header.tag = IO_REPARSE_TAG_MOUNT_POINT;
    // The tag, the length and the reserved field, 8 bytes together, are not counted: 16 - 8 + 28 =
    // 36 in the example above.
    header.data_length = static_cast<WORD>(sizeof(MountPointHeader) - 8 + names);
    header.substitute_offset = 0;
    header.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    header.print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    header.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::memcpy(buffer.data(), &header, sizeof(header));
    std::memcpy(buffer.data() + sizeof(header), substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + sizeof(header) + header.print_offset, print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL set = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    if (!set) fail(why, "FSCTL_SET_REPARSE_POINT");
    ::CloseHandle(folder);
    if (set && really_a_link(link, why)) return true;
    ::RemoveDirectoryW(link.c_str());
    return false;
}

bool make_symlink(const fs::path& link, const fs::path& target, bool folder, std::string& why) {
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return fail(why, "CreateSymbolicLinkW");
    if (really_a_link(link, why)) return true;
    // A folder link has to be removed as a folder and a file link as a file; neither call touches
    // the target.
    if (folder) {
        ::RemoveDirectoryW(link.c_str());
    } else {
        ::DeleteFileW(link.c_str());
    }
    return false;
}

}  // namespace fennic::test
