// The app storage file and the purge's folders on Windows, with real files:
// the file sits in the local application data known folder as the system
// reports it, the commands write, read and remove there, and the purge
// builds its list on LOCALAPPDATA and the known folder.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/local_state.h"
#include "commands/purge_targets.h"
#include "commands/results.h"
#include "commands/storage_commands.h"
#include "commands/storage_support.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using testing::IsolatedHome;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Asked of the system here, not through the code under test.
fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
    // The text is copied into the path before the buffer is freed, and a failed call gives an
    // empty path.
    fs::path folder = SUCCEEDED(hr) && raw != nullptr ? fs::path(std::wstring(raw)) : fs::path();
    ::CoTaskMemFree(raw);
    return folder;
}

TEST(Win32Storage, TheFileLivesInTheLocalAppDataKnownFolderAndTheCommandsUseIt) {
    TempDir tmp;
    // Declared after tmp, so it is destroyed first and moves the saved folders out of tmp while
    // that still exists.
    IsolatedHome home(tmp.path());
    const fs::path local = known_folder(FOLDERID_LocalAppData);
    ASSERT_FALSE(local.empty());
    const fs::path file = local / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json";
    const auto path = local_state_path();
    ASSERT_TRUE(path.ok()) << path.error();
    // The native strings are compared because path equality on Windows would accept either kind of
    // slash.
    EXPECT_EQ(path->native(), file.native());

    EXPECT_EQ(to_json(read_app_storage()).dump(), R"({"success":true,"entries":{},"error":null})");
    EXPECT_FALSE(fs::exists(local / "Pellor-Vant-Ressik")) << "a read creates nothing";

    // The blanks around the key are dropped: the file below holds "theme".
    ASSERT_TRUE(write_app_storage_item("  theme ", "dark").success);
    ASSERT_TRUE(write_app_storage_item("path", "C:\\Users\\Ann\\caf\xC3\xA9").success);
    // "path" was written second but stands first, so the order is not that of the writes. Each
    // backslash is doubled by JSON, while the two UTF-8 bytes of the last letter stay as they are.
    EXPECT_EQ(read_bytes(file), "{\n  \"path\": \"C:\\\\Users\\\\Ann\\\\caf\xC3\xA9\",\n  \"theme\": \"dark\"\n}");
    ASSERT_TRUE(remove_app_storage_item("path").success);
    EXPECT_EQ(read_bytes(file), "{\n  \"theme\": \"dark\"\n}");
    fs::path lock = file;
    // += extends the last name to local-storage-state.json.lock; /= would name an entry inside the
    // file.
    lock += L".lock";
    EXPECT_TRUE(fs::exists(lock)) << "the lock between processes sits beside the file";

    // A change made by another program is what the next command sees.
    write_bytes(file, "{\"from\": \"outside\"}");
    EXPECT_EQ(to_json(read_app_storage()).dump(), R"({"success":true,"entries":{"from":"outside"},"error":null})");
    ASSERT_TRUE(remove_app_storage_item("from").success);
    // Removing the last entry leaves an empty object, not a missing file.
    EXPECT_EQ(read_bytes(file), "{}");
}

TEST(Win32Storage, AFolderInPlaceOfTheFileFailsWithTheSystemText) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    const fs::path file = *local_state_path();
    // This makes a folder under the file's own name, which Windows refuses to open as a plain
    // file.
    fs::create_directories(file);
    write_bytes(file / "inside", "kept");

    const std::string denied = sys::win32::system_error_text(ERROR_ACCESS_DENIED);
    EXPECT_EQ(read_app_storage().error, "Failed to read local state file: " + denied);
    const auto written = write_local_state({{"a", "1"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Failed to write local state file: " + denied);
    EXPECT_EQ(read_bytes(file / "inside"), "kept");
}

// The local application data known folder moved for the object's life, as
// a user or an administrator moves it (the "Local AppData" value of the
// user's shell folders), and put back after.
class MovedLocalAppData {
public:
    explicit MovedLocalAppData(const fs::path& to) {
        // The folder must exist before the check below, because SHGetKnownFolderPath without flags
        // fails for a folder that is not there.
        fs::create_directories(to);
        // The right to set values also covers deleting one, which the destructor may need.
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        // The size goes in as the buffer's room in bytes, 1024 characters of 2 bytes or 2048, and
        // comes out as the length of the value read.
        DWORD type = 0, size = sizeof original_;
        had_value_ = ::RegQueryValueExW(key_, kValue, nullptr, &type, reinterpret_cast<BYTE*>(original_), &size) ==
                     ERROR_SUCCESS;
        // Type and length are kept with the raw bytes, so a value holding unexpanded variables
        // goes back exactly as it was.
        original_type_ = type;
        original_size_ = size;
        const std::wstring text = to.native();
        // The byte count includes the closing null: a path of 10 characters is stored as 22 bytes.
        // The system is asked only after the write succeeded, and moved_ needs both.
        moved_ = ::RegSetValueExW(key_, kValue, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
                 known_folder(FOLDERID_LocalAppData) == to;
    }
    ~MovedLocalAppData() {
        // The test is on the key and not on moved_, since the value may have been written although
        // the system did not report the new folder.
        if (key_ == nullptr) return;
        if (had_value_) {
            ::RegSetValueExW(key_, kValue, 0, original_type_, reinterpret_cast<const BYTE*>(original_), original_size_);
        } else {
            ::RegDeleteValueW(key_, kValue);
        }
        ::RegCloseKey(key_);
    }
    // A copy would restore the value and close the same key a second time.
    MovedLocalAppData(const MovedLocalAppData&) = delete;
    MovedLocalAppData& operator=(const MovedLocalAppData&) = delete;
    bool moved() const { return moved_; }

private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* kValue = L"Local AppData";
    HKEY key_ = nullptr;
    bool had_value_ = false;
    DWORD original_type_ = 0, original_size_ = 0;
    wchar_t original_[1024] = {};
    bool moved_ = false;
};

// A user whose name lies outside the ANSI code page (C:\Users\田中) has such
// a local data folder; the store and its lock work there as anywhere.
TEST(Win32Storage, CommandsWorkUnderALocalDataFolderBeyondTheAnsiCodePage) {
    TempDir tmp;
    const fs::path local = tmp.path() / L"\u7530\u4e2d" / L"AppData" / L"Local";
    // Taken before the move, to compare with once the inner block has ended and the destructor has
    // run.
    const fs::path before = known_folder(FOLDERID_LocalAppData);
    {
        MovedLocalAppData moved(local);
        ASSERT_TRUE(moved.moved()) << "the known folder could not be moved here";
        const fs::path file = local / L"Pellor-Vant-Ressik" / L"state" / L"local-storage-state.json";
        EXPECT_EQ(*local_state_path(), file);

        const CommandResult wrote = write_app_storage_item("k", "v");
        EXPECT_EQ(to_json(wrote).dump(), R"({"success":true,"error":null})");
        EXPECT_EQ(to_json(read_app_storage()).dump(), R"({"success":true,"entries":{"k":"v"},"error":null})");
        EXPECT_EQ(read_bytes(file), "{\n  \"k\": \"v\"\n}");
        // The lock that makes two processes' changes take turns is there
        // too, not under a name garbled on the way.
        fs::path lock = file;
        lock += L".lock";
        EXPECT_TRUE(fs::exists(lock));
        // Exactly two entries, the file and its lock, so no temporary file stays behind either.
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 2);
    }
    EXPECT_EQ(known_folder(FOLDERID_LocalAppData), before) << "the known folder was put back";
}

TEST(Win32PurgeFolders, LocalAppDataVariableAndTheKnownFolders) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    test::FakeApp app;
    app.local_data = home.data / "com.fennic.moxtel";
    app.data = home.config / "com.fennic.moxtel";
    // This differs from the known folder, so the checks below can tell local_env from base.
    home.env.set("LOCALAPPDATA", sys::win32::to_utf8((tmp.path() / "env-local").native()));

    PurgeFolders folders = current_purge_folders(app);
    EXPECT_EQ(folders.local_env, tmp.path() / "env-local");
    EXPECT_EQ(folders.base, known_folder(FOLDERID_LocalAppData));
    EXPECT_EQ(folders.app_local_data, app.local_data);
    EXPECT_EQ(folders.app_data, app.data);

    // None of these is an absolute path. "D:data" names a drive but no root, so it depends on the
    // current folder of that drive. They give the same result as an unset variable.
    for (const char* value : {"", "relative\\data", "D:data"}) {
        home.env.set("LOCALAPPDATA", value);
        EXPECT_EQ(current_purge_folders(app).local_env, std::nullopt) << '"' << value << '"';
    }
    home.env.unset("LOCALAPPDATA");
    EXPECT_EQ(current_purge_folders(app).local_env, std::nullopt);
}

TEST(Win32PurgeFolders, SpellingsOfOneWindowsFolderAreOneTarget) {
    struct Pair {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    const Pair pairs[] = {
        {L"C:\\Users\\Ann\\AppData\\Local", L"C:/Users/Ann/AppData/Local", true},
        {L"C:\\Users\\Ann\\AppData\\Local", L"C:\\Users\\Ann\\AppData\\Local\\", true},
        {L"C:\\Users\\Ann\\AppData\\Local", L"C:\\Users\\Ann\\AppData\\.\\Local", true},
        {L"C:\\Users\\Ann\\AppData\\Local", L"D:\\Users\\Ann\\AppData\\Local", false},
        {L"C:\\Users\\Ann\\AppData\\Local", L"C:\\Users\\Ann\\AppData\\Roaming", false},
        {L"\\\\host\\share\\Local", L"//host/share/Local/", true},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(same_target(p.a, p.b), p.same) << fs::path(p.a) << " vs " << fs::path(p.b);
        // The swapped order must give the same answer.
        EXPECT_EQ(same_target(p.b, p.a), p.same) << fs::path(p.b) << " vs " << fs::path(p.a);
    }
    const fs::path local = L"C:\\Users\\Ann\\AppData\\Local";
    // The first two folders are one folder spelled in two ways, and the third lies inside it. Nine
    // entries less the three repeated ones leave six.
    const auto targets = purge_targets({fs::path(L"C:/Users/Ann/AppData/Local/"), local, local / "com.fennic.moxtel",
                                        fs::path(L"C:\\Users\\Ann\\AppData\\Roaming\\com.fennic.moxtel")});
    EXPECT_EQ(targets.size(), 6u) << "entries 4, 6 and 7 are the same folders as 1 to 3";
}

}  // namespace
}  // namespace fennic::commands
