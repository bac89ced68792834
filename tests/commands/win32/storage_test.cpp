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
    fs::path folder = SUCCEEDED(hr) && raw != nullptr ? fs::path(std::wstring(raw)) : fs::path();
    ::CoTaskMemFree(raw);
    return folder;
}

TEST(Win32Storage, TheFileLivesInTheLocalAppDataKnownFolderAndTheCommandsUseIt) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    const fs::path local = known_folder(FOLDERID_LocalAppData);
    ASSERT_FALSE(local.empty());
    const fs::path file = local / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json";
    const auto path = local_state_path();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path->native(), file.native());

    EXPECT_EQ(to_json(read_app_storage()).dump(), R"({"success":true,"entries":{},"error":null})");
    EXPECT_FALSE(fs::exists(local / "Pellor-Vant-Ressik")) << "a read creates nothing";

    ASSERT_TRUE(write_app_storage_item("  theme ", "dark").success);
    ASSERT_TRUE(write_app_storage_item("path", "C:\\Users\\Ann\\caf\xC3\xA9").success);
    EXPECT_EQ(read_bytes(file), "{\n  \"path\": \"C:\\\\Users\\\\Ann\\\\caf\xC3\xA9\",\n  \"theme\": \"dark\"\n}");
    ASSERT_TRUE(remove_app_storage_item("path").success);
    EXPECT_EQ(read_bytes(file), "{\n  \"theme\": \"dark\"\n}");

    // A change made by another program is what the next command sees.
    write_bytes(file, "{\"from\": \"outside\"}");
    EXPECT_EQ(to_json(read_app_storage()).dump(), R"({"success":true,"entries":{"from":"outside"},"error":null})");
    ASSERT_TRUE(remove_app_storage_item("from").success);
    EXPECT_EQ(read_bytes(file), "{}");
}

TEST(Win32Storage, AFolderInPlaceOfTheFileFailsWithTheSystemText) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    const fs::path file = *local_state_path();
    fs::create_directories(file);
    write_bytes(file / "inside", "kept");

    const std::string denied = sys::win32::system_error_text(ERROR_ACCESS_DENIED);
    EXPECT_EQ(read_app_storage().error, "Failed to read local state file: " + denied);
    const auto written = write_local_state({{"a", "1"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Failed to write local state file: " + denied);
    EXPECT_EQ(read_bytes(file / "inside"), "kept");
}

TEST(Win32PurgeFolders, LocalAppDataVariableAndTheKnownFolders) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    test::FakeApp app;
    app.local_data = home.data / "com.fennic.moxtel";
    app.data = home.config / "com.fennic.moxtel";
    home.env.set("LOCALAPPDATA", sys::win32::to_utf8((tmp.path() / "env-local").native()));

    PurgeFolders folders = current_purge_folders(app);
    EXPECT_EQ(folders.local_env, tmp.path() / "env-local");
    EXPECT_EQ(folders.base, known_folder(FOLDERID_LocalAppData));
    EXPECT_EQ(folders.app_local_data, app.local_data);
    EXPECT_EQ(folders.app_data, app.data);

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
        EXPECT_EQ(same_target(p.b, p.a), p.same) << fs::path(p.b) << " vs " << fs::path(p.a);
    }
    const fs::path local = L"C:\\Users\\Ann\\AppData\\Local";
    const auto targets = purge_targets({fs::path(L"C:/Users/Ann/AppData/Local/"), local, local / "com.fennic.moxtel",
                                        fs::path(L"C:\\Users\\Ann\\AppData\\Roaming\\com.fennic.moxtel")});
    EXPECT_EQ(targets.size(), 6u) << "entries 4, 6 and 7 are the same folders as 1 to 3";
}

}  // namespace
}  // namespace fennic::commands
