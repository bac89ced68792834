/*
 * Gives a test a clean slate in the real per-user application data folders of Windows. The
 * constructor moves the program's own folders aside under the test's root; the destructor deletes
 * what the test left and moves the old ones back, using the same names and tags. The root must
 * outlive the object, because it holds the user's folders meanwhile.
 */
#include "commands/storage_support.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <stdexcept>
#include <string>

#include "sys/paths.h"

namespace fennic::testing {
namespace fs = std::filesystem;

namespace {

// The folders of this program that the storage and purge tests create or
// delete inside the application data folders.
constexpr const char* kOwnFolders[] = {"Pellor-Vant-Ressik", "Pellor Vant Ressik", "Quenmar-Dalo",
                                       "com.fennic.moxtel"};

fs::path known(const std::optional<fs::path>& folder, const char* what) {
    if (!folder) throw std::runtime_error(std::string("the ") + what + " application data folder is unknown");
    return *folder;
}

}  // namespace

fs::path known_local_app_data() {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
    fs::path folder = SUCCEEDED(hr) && raw != nullptr ? fs::path(std::wstring(raw)) : fs::path();
    ::CoTaskMemFree(raw);
    return folder;
}

IsolatedHome::IsolatedHome(const fs::path& root)
    : home(root / "home"),
      data(known(sys::local_app_data_dir(), "local")),
      config(known(sys::roaming_app_data_dir(), "roaming")),
      saved_(root / "saved-app-folders") {
    for (const auto& [base, tag] : {std::pair{data, "local"}, std::pair{config, "roaming"}}) {
        fs::create_directories(saved_ / tag);
        for (const char* name : kOwnFolders) {
            // symlink_status looks at the link itself, so even a link whose target is gone counts
            // as present and is moved.
            if (fs::exists(fs::symlink_status(base / name))) fs::rename(base / name, saved_ / tag / name);
        }
    }
}

IsolatedHome::~IsolatedHome() {
    std::error_code ignored;
    for (const auto& [base, tag] : {std::pair{data, "local"}, std::pair{config, "roaming"}}) {
        for (const char* name : kOwnFolders) {
            // The test's folder goes first, since a rename cannot replace a folder that has
            // contents.
            fs::remove_all(base / name, ignored);
            if (fs::exists(fs::symlink_status(saved_ / tag / name))) fs::rename(saved_ / tag / name, base / name, ignored);
        }
    }
}

}  // namespace fennic::testing
