#include "sys/durable_file.h"

#include <windows.h>
#include <aclapi.h>

#include <atomic>

#include "sys/win32/file_handle.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace fs = std::filesystem;
using win32::FileHandle;
using win32::long_path;

namespace {

// What a link met where none may be followed is reported as.
constexpr DWORD kLinkRefused = ERROR_CANT_RESOLVE_FILENAME;

Error system_error(DWORD code) { return make_error(win32::system_error_text(code)); }
Error last_error() { return system_error(::GetLastError()); }

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// A single name inside a folder: no separator (it would leave the folder),
// no ':' (it would name a data stream of another file), not "." or "..".
bool is_single_name(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

std::wstring joined(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

// Creates a new, empty temporary file in `folder`. The name is short, starts
// with a dot and carries the process id and a counter, so two writers never
// share one; CREATE_NEW keeps a left-over file of a crashed writer (or a
// link planted under that name) from being reused.
FileHandle create_temp_in(const std::wstring& folder, std::wstring& temp_path) {
    static std::atomic<unsigned> counter{0};
    const std::wstring stem = L".fennic-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temp_path = joined(folder, stem + std::to_wstring(counter.fetch_add(1)) + L".tmp");
        FileHandle file(::CreateFileW(temp_path.c_str(), GENERIC_WRITE | WRITE_DAC | READ_CONTROL, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file.valid() || (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)) {
            return file;
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return FileHandle();
}

// A replaced file keeps who may use it: a file whose access list was set on
// it alone (protected from the folder's) hands that list to the new file; any
// other new file gets the folder's inherited list, as the old one had. Only
// a courtesy: when the list cannot be read or set, the content is still
// replaced.
void keep_old_access(HANDLE temp, const std::wstring& target) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        return;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (dacl != nullptr && ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
        (control & SE_DACL_PROTECTED) != 0) {
        ::SetSecurityInfo(temp, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, dacl, nullptr);
    }
    ::LocalFree(descriptor);
}

bool is_plain_file(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Writes the new content beside `name` in `folder` (a long path) and moves
// it over `name`; the move replaces the entry itself, whatever it is, and
// with MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
Result<void> replace_in(const std::wstring& folder, const std::wstring& name, std::string_view bytes) {
    const std::wstring target = joined(folder, name);
    std::wstring temp_path;
    FileHandle file = create_temp_in(folder, temp_path);
    if (!file.valid()) return last_error();

    if (is_plain_file(::GetFileAttributesW(target.c_str()))) keep_old_access(file.get(), target);
    DWORD error = ERROR_SUCCESS;
    if (!write_all(file.get(), bytes) || !::FlushFileBuffers(file.get())) error = ::GetLastError();
    // Closed before the move either way; a close error counts as a failed write.
    if (!file.close() && error == ERROR_SUCCESS) error = ::GetLastError();
    if (error == ERROR_SUCCESS &&
        !::MoveFileExW(temp_path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        ::DeleteFileW(temp_path.c_str());
        return system_error(error);
    }
    return {};
}

// The folder part and the name of a long path.
std::pair<std::wstring, std::wstring> split_last(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return {L".", path};
    std::wstring folder = path.substr(0, slash);
    // "\\?\C:" alone is no folder; its root is "\\?\C:\".
    if (folder.size() >= 2 && folder.back() == L':') folder += L'\\';
    return {folder, path.substr(slash + 1)};
}

// The file that the bytes are meant for: a link is followed, so replacing a
// link replaces the file it points to, as writing through it would. A link
// whose target is missing is replaced itself.
std::wstring resolve_target(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    FileHandle target(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target.valid()) return path;
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(target.get(), final_path.data(),
                                                         static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return path;
        if (length < final_path.size()) {
            final_path.resize(length);
            return final_path;
        }
        final_path.resize(length);
    }
}

}  // namespace

Result<std::string> read_whole_file(const fs::path& path) {
    FileHandle file(::CreateFileW(long_path(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();

    // Read straight into the string, sized from the file's length plus one
    // byte, so that the usual read is one call and the end is seen on the
    // second; a file that grows meanwhile is read to its new end all the same.
    LARGE_INTEGER size{};
    std::size_t expected = 64 * 1024;
    if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
        expected = static_cast<std::size_t>(size.QuadPart) + 1;
    }
    std::string content(expected, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const std::size_t room = content.size() - used;
        const DWORD chunk = room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room);
        DWORD read = 0;
        if (!::ReadFile(file.get(), content.data() + used, chunk, &read, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // a pipe's writer has gone: its end
            return last_error();
        }
        if (read == 0) break;
        used += read;
    }
    content.resize(used);
    return content;
}

Result<void> replace_file_durably(const fs::path& requested, std::string_view bytes) {
    const std::wstring path = resolve_target(long_path(requested));
    const auto [folder, name] = split_last(path);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return system_error(ERROR_DIRECTORY);
    return replace_in(folder, name, bytes);
}

// Every folder from the base down to the one reached stays open, shared for
// reading and writing but not for deleting: while they are held none of them
// can be renamed, moved or swapped for a link, so the path of the last one
// names that very folder.
struct OpenFolder::Native {
    std::vector<FileHandle> held;
    std::wstring path;
};

OpenFolder::OpenFolder(std::unique_ptr<Native> native) : native_(std::move(native)) {}
OpenFolder::OpenFolder(OpenFolder&&) noexcept = default;
OpenFolder::~OpenFolder() = default;

namespace {

// Opened for listing and passing through: a handle with no more than
// attribute access would not take part in the sharing check, and the folder
// could be renamed under it.
FileHandle open_folder_handle(const std::wstring& path, DWORD extra_flags) {
    return FileHandle(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr));
}

}  // namespace

Result<OpenFolder> open_folder_beneath(const fs::path& base, const std::vector<std::string>& parts) {
    auto native = std::make_unique<OpenFolder::Native>();
    // The base is the caller's choice: a link there is followed, and from
    // then on its real path is used, held like the rest.
    FileHandle base_handle = open_folder_handle(long_path(base), 0);
    if (!base_handle.valid()) return last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(base_handle.get(), &info)) return last_error();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return system_error(ERROR_DIRECTORY);
    std::wstring current(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(base_handle.get(), current.data(),
                                                         static_cast<DWORD>(current.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return last_error();
        const bool fits = length < current.size();
        current.resize(length);
        if (fits) break;
    }
    native->held.push_back(std::move(base_handle));

    for (const auto& part : parts) {
        const std::wstring name = win32::to_wide(part);
        if (!is_single_name(name)) return system_error(ERROR_INVALID_NAME);
        const std::wstring next = joined(current, name);
        if (!::CreateDirectoryW(next.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return last_error();
        }
        // FILE_FLAG_OPEN_REPARSE_POINT opens a link (symbolic link or
        // junction) itself instead of where it leads; it is then refused.
        FileHandle folder = open_folder_handle(next, FILE_FLAG_OPEN_REPARSE_POINT);
        if (!folder.valid()) return last_error();
        if (!::GetFileInformationByHandle(folder.get(), &info)) return last_error();
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return system_error(kLinkRefused);
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return system_error(ERROR_DIRECTORY);
        native->held.push_back(std::move(folder));
        current = next;
    }
    native->path = current;
    return OpenFolder(std::move(native));
}

Result<void> replace_file_durably_in(const OpenFolder& folder, const std::string& name, std::string_view bytes) {
    const std::wstring wide_name = win32::to_wide(name);
    if (!is_single_name(wide_name)) return system_error(ERROR_INVALID_NAME);
    // The move would replace a link rather than follow it; it is refused
    // instead, so a link the user made is neither followed nor lost.
    const DWORD attributes = ::GetFileAttributesW(joined(folder.native().path, wide_name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return system_error(kLinkRefused);
    }
    return replace_in(folder.native().path, wide_name, bytes);
}

}  // namespace fennic::sys
