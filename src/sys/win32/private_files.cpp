#include "sys/private_files.h"

#include <windows.h>

#include <random>
#include <sstream>
#include <vector>

#include "sys/win32/file_handle.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace fs = std::filesystem;
using win32::FileHandle;

namespace {

std::wstring random_suffix() {
    std::random_device random;
    std::wostringstream text;
    text << std::hex << random() << random();
    return text.str();
}

// The security of a folder that only this user may enter: one entry, full
// control for the user's own account, handed down to everything inside, and
// nothing taken over from the parent folder. The temporary folder is already
// the user's own on a usual system, but one that an administrator shared
// (or a TMP pointing elsewhere) is not, and an update waits here.
class OwnerOnlySecurity {
public:
    bool build() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        ::CloseHandle(token);
        if (!got) return false;
        const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        return ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
               ::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                       sid) &&
               ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
               ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
    SECURITY_ATTRIBUTES* attributes() {
        attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
        return &attributes_;
    }

private:
    std::vector<unsigned char> user_;
    std::vector<unsigned char> acl_;  // ACL entries must stay where they were written
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

struct PrivateFile::Native {
    FileHandle handle;
};

Result<fs::path> make_private_dir(const fs::path& parent, const std::string& prefix) {
    const auto failed = [&](DWORD code) {
        return make_error("cannot create a folder in " + win32::to_utf8(parent.native()) + " (" +
                          win32::system_error_text(code) + ")");
    };
    OwnerOnlySecurity security;
    if (!security.build()) return failed(::GetLastError());
    const fs::path stem = parent / prefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = stem;
        candidate += random_suffix();
        const std::wstring path = win32::long_path(candidate);
        if (::CreateDirectoryW(path.c_str(), security.attributes())) return candidate;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return failed(::GetLastError());
    }
    return failed(ERROR_ALREADY_EXISTS);
}

Result<void> make_private_folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return make_error(ec.message());
    OwnerOnlySecurity security;
    if (!security.build()) return make_error(win32::system_error_text(::GetLastError()));
    const std::wstring wide = win32::long_path(path);
    if (::CreateDirectoryW(wide.c_str(), security.attributes())) return {};
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return make_error(win32::system_error_text(::GetLastError()));
    // An existing folder is given the same security; a link there is
    // refused rather than followed.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return make_error(win32::system_error_text(::GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return make_error(win32::system_error_text(ERROR_DIRECTORY));
    }
    // The descriptor is the one a new folder gets: its list is protected,
    // so nothing of the parent's is handed down to the folder.
    if (!::SetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, security.attributes()->lpSecurityDescriptor)) {
        return make_error(win32::system_error_text(::GetLastError()));
    }
    return {};
}

Result<PrivateFile> PrivateFile::create(const fs::path& path) {
    // CREATE_NEW fails on any existing entry, a link included, so the file
    // is always one this call made.
    FileHandle handle(::CreateFileW(win32::long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        return make_error("cannot create " + win32::to_utf8(path.native()) + " (" +
                          win32::system_error_text(::GetLastError()) + ")");
    }
    return PrivateFile(std::make_unique<Native>(Native{std::move(handle)}));
}

PrivateFile::PrivateFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}
PrivateFile::PrivateFile(PrivateFile&& other) noexcept = default;
PrivateFile::~PrivateFile() = default;

Result<void> PrivateFile::write(std::string_view data) {
    while (!data.empty()) {
        const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!::WriteFile(native_->handle.get(), data.data(), chunk, &written, nullptr) || written == 0) {
            return make_error("cannot write the download (" + win32::system_error_text(::GetLastError()) + ")");
        }
        data.remove_prefix(written);
    }
    return {};
}

Result<void> PrivateFile::close() {
    if (!native_->handle.close()) {
        return make_error("cannot write the download (" + win32::system_error_text(::GetLastError()) + ")");
    }
    return {};
}

// Windows answers "may I create here" only by trying: the folder's access
// list, its inherited entries and the user's groups all take part. A probe
// file is created and deleted again when its handle closes.
bool folder_writable(const fs::path& folder) {
    const std::wstring base = win32::long_path(folder);
    const DWORD attributes = ::GetFileAttributesW(base.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring probe = base + L"\\.fennic-probe-" + random_suffix();
        FileHandle handle(::CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (handle.valid()) return true;
        if (::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

}  // namespace fennic::sys
