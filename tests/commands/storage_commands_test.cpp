// The storage commands as the page sees them: key handling, the exact file
// after a change, where the file lives, failures of the file system, and the
// storage lock under concurrent callers. The promises are written once; the
// cases that hold on one platform only sit in the marked blocks at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/local_state.h"
#include "commands/local_state_cache.h"
#include "commands/results.h"
#include "commands/storage_commands.h"
#include "commands/storage_support.h"

#if defined(_WIN32)
#include <windows.h>

#include <iterator>

#include "sys/win32/system_error.h"
#endif

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using testing::entries_in;
using testing::IsolatedHome;
using testing::kStorageFolder;
using testing::read_bytes;
using testing::state_file;
using testing::TempDir;
using testing::write_bytes;


// One command on a store in a given state: its reply, the file's exact
// bytes afterwards (always in the stored format, with no temporary file
// left beside it) and what a read then gives.
struct OneCommandCase {
    const char* name;
    std::optional<std::string> file_before;  // nothing: not even the folders exist
    std::function<CommandResult()> command;
    std::string file_after;
    std::string read_after;  // read_app_storage(kStorageFolder) as JSON text
};

TEST(StorageCommands, OneCommandLeavesTheExactFile) {
    const OneCommandCase cases[] = {
        {"writing one pair into an empty store", std::nullopt,
         [] { return write_app_storage_item(kStorageFolder, "a", "1"); }, "{\n  \"a\": \"1\"\n}",
         R"({"success":true,"entries":{"a":"1"},"error":null})"},
        {"removing an absent key with no file creates the folders and an empty object", std::nullopt,
         [] { return remove_app_storage_item(kStorageFolder, "missing"); }, "{}",
         R"({"success":true,"entries":{},"error":null})"},
        {"removing an absent key rewrites the file in the stored format", "{\"b\":\"2\",   \"a\":\"1\"}",
         [] { return remove_app_storage_item(kStorageFolder, "c"); }, "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}",
         R"({"success":true,"entries":{"a":"1","b":"2"},"error":null})"},
        {"a value holding a line feed and a quote round-trips", std::nullopt,
         [] { return write_app_storage_item(kStorageFolder, "note", "two\nlines \"quoted\" \xC3\xA9"); },
         "{\n  \"note\": \"two\\nlines \\\"quoted\\\" \xC3\xA9\"\n}",
         "{\"success\":true,\"entries\":{\"note\":\"two\\nlines \\\"quoted\\\" \xC3\xA9\"},\"error\":null}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        IsolatedHome home(tmp.path());
        if (c.file_before) {
            write_bytes(state_file(home.data), *c.file_before);
        } else {
            ASSERT_FALSE(fs::exists(home.data / "Pellor-Vant-Ressik"));
        }
        EXPECT_EQ(to_json(c.command()).dump(), R"({"success":true,"error":null})");
        EXPECT_EQ(read_bytes(state_file(home.data)), c.file_after);
        EXPECT_EQ(entries_in(state_file(home.data).parent_path()), 1u) << "no temporary file is left behind";
        EXPECT_EQ(to_json(read_app_storage(kStorageFolder)).dump(), c.read_after);
    }
}

TEST(StorageCommands, KeysAreTrimmedOfUnicodeWhiteSpaceAndValuesAreStoredAsGiven) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "  theme  ", " dark ").success);
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "\xC2\xA0\tfont\xE3\x80\x80\n", "").success);
    EXPECT_EQ(read_app_storage(kStorageFolder).entries, (LocalState{{"font", ""}, {"theme", " dark "}}));

    ASSERT_TRUE(remove_app_storage_item(kStorageFolder, "theme").success);
    ASSERT_TRUE(remove_app_storage_item(kStorageFolder, " font\xE2\x80\x83").success);
    EXPECT_EQ(to_json(read_app_storage(kStorageFolder)).dump(), R"({"success":true,"entries":{},"error":null})");
    EXPECT_EQ(read_bytes(state_file(home.data)), "{}");
}

TEST(StorageCommands, BlankKeysAreRefusedWithoutTouchingTheFileSystem) {
    const std::string blanks[] = {"", " ", "   ", "\t", "\n\r", "\xC2\xA0", " \xE3\x80\x80\t", "\xE2\x80\xA8\xE2\x80\x8A"};
    TempDir tmp;
    IsolatedHome home(tmp.path());
    for (const std::string& key : blanks) {
        SCOPED_TRACE(::testing::PrintToString(key));
        const CommandResult wrote = write_app_storage_item(kStorageFolder, key, "v");
        const CommandResult removed = remove_app_storage_item(kStorageFolder, key);
        EXPECT_EQ(to_json(wrote).dump(), R"({"success":false,"error":"Storage key is required"})");
        EXPECT_EQ(to_json(removed).dump(), R"({"success":false,"error":"Storage key is required"})");
    }
    EXPECT_FALSE(fs::exists(home.data / "Pellor-Vant-Ressik"));
}

TEST(StorageCommands, AFailedReadIsReportedWithNullEntries) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    write_bytes(state_file(home.data), "[]");
    EXPECT_EQ(to_json(read_app_storage(kStorageFolder)).dump(),
              R"({"success":false,"entries":null,"error":"Failed to parse local state file: parse error at line 1, column 1: expected an object of string values, found an array"})");
}

// The whole store has a size bound: a change that would take the file past
// it, and past its present size, is refused with the command's failure and
// leaves the file, the folders and the kept map as they were. A change that
// shrinks a store already over the bound (written by a build with a larger
// one) is still taken, so such a store can be brought back under it.
struct BoundCase {
    const char* name;
    std::optional<std::string> file_before;  // nothing: not even the folders exist
    LocalStateChange change;
    std::size_t max_bytes;
    bool refused;
};

TEST(StorageBound, AChangeThatWouldPassTheBoundChangesNothing) {
    const std::string one = "{\n  \"a\": \"1\"\n}";                      // 14 bytes
    const std::string two = "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}";  // 26 bytes
    const BoundCase cases[] = {
        {"a new key past the bound", one, {"b", "2"}, 25, true},
        {"a new key exactly at the bound", one, {"b", "2"}, 26, false},
        {"a longer value past the bound", one, {"a", "12"}, 14, true},
        {"the first write into no file past the bound", std::nullopt, {"a", "1"}, 13, true},
        {"a remove from a store over the bound", two, {"b", std::nullopt}, 10, false},
        {"a shorter value in a store over the bound", two, {"b", ""}, 10, false},
        {"a longer value in a store over the bound", two, {"b", "22"}, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path file = state_file(tmp.path());
        if (c.file_before) write_bytes(file, *c.file_before);
        LocalStateCache cache;
        const auto before = load_local_state(cache, file);
        ASSERT_TRUE(before) << before.error();
        const LocalState kept_before = **before;

        const auto changed = change_local_state(cache, file, c.change, c.max_bytes);
        if (!c.refused) {
            ASSERT_TRUE(changed) << changed.error();
            EXPECT_LE(read_bytes(file).size(), std::max(c.max_bytes, c.file_before.value_or("").size()));
            continue;
        }
        ASSERT_FALSE(changed);
        LocalState wanted = kept_before;
        wanted[c.change.key] = *c.change.value;
        const std::size_t would = encode_local_state(wanted)->size();
        EXPECT_EQ(changed.error(), "Failed to store the item: the store would hold " + std::to_string(would) +
                                       " bytes, more than its limit of " + std::to_string(c.max_bytes));
        if (c.file_before) {
            EXPECT_EQ(read_bytes(file), *c.file_before);
        } else {
            EXPECT_FALSE(fs::exists(tmp.path() / "Pellor-Vant-Ressik")) << "no folder is made for a refused write";
        }
        // The kept map is the file's, not the refused change's.
        const auto after = load_local_state(cache, file);
        ASSERT_TRUE(after) << after.error();
        EXPECT_EQ(**after, kept_before);
    }
}

// The commands apply the build's bound: a value as large as the bound
// cannot fit with its key, and the page is told so in the result.
TEST(StorageBound, TheCommandsRefuseAStoreLargerThanTheBuildsBound) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "small", "1").success);
    const std::string before = read_bytes(state_file(home.data));

    const CommandResult result = write_app_storage_item(kStorageFolder, "big", std::string(kMaxLocalStateBytes, 'x'));
    EXPECT_EQ(to_json(result).dump(),
              "{\"success\":false,\"error\":\"Failed to store the item: the store would hold " +
                  std::to_string(before.size() + kMaxLocalStateBytes + 13) + " bytes, more than its limit of " +
                  std::to_string(kMaxLocalStateBytes) + "\"}");
    EXPECT_EQ(read_bytes(state_file(home.data)), before);
    EXPECT_EQ(to_json(read_app_storage(kStorageFolder)).dump(),
              R"({"success":true,"entries":{"small":"1"},"error":null})");
}

// The file sits in the user's local data folder (XDG_DATA_HOME on Linux,
// the local application data known folder on Windows) and every command
// works on it there.
TEST(StorageLocation, TheFileLivesInTheLocalDataFolderAndTheCommandsUseIt) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    const fs::path file = state_file(home.data);
#if defined(_WIN32)
    // Asked of the system here, not through the code under test.
    ASSERT_EQ(home.data, testing::known_local_app_data());
#endif
    const auto path = local_state_path(kStorageFolder);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path->native(), file.native());

    EXPECT_EQ(to_json(read_app_storage(kStorageFolder)).dump(), R"({"success":true,"entries":{},"error":null})");
    EXPECT_FALSE(fs::exists(home.data / "Pellor-Vant-Ressik")) << "a read creates nothing";

    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "  theme ", "dark").success);
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "path", "C:\\Users\\Ann\\caf\xC3\xA9").success);
    EXPECT_EQ(read_bytes(file), "{\n  \"path\": \"C:\\\\Users\\\\Ann\\\\caf\xC3\xA9\",\n  \"theme\": \"dark\"\n}");
    ASSERT_TRUE(remove_app_storage_item(kStorageFolder, "path").success);
    EXPECT_EQ(read_bytes(file), "{\n  \"theme\": \"dark\"\n}");
    fs::path lock = file;
    lock += ".lock";
    EXPECT_TRUE(fs::exists(lock)) << "the lock between processes sits beside the file";

    // A change made by another program is what the next command sees.
    write_bytes(file, "{\"from\": \"outside\"}");
    EXPECT_EQ(to_json(read_app_storage(kStorageFolder)).dump(),
              R"({"success":true,"entries":{"from":"outside"},"error":null})");
    ASSERT_TRUE(remove_app_storage_item(kStorageFolder, "from").success);
    EXPECT_EQ(read_bytes(file), "{}");
}

TEST(StorageLocation, LivesUnderTheLocalDataFolderElseTheRoamingOne) {
    const fs::path local = "/l/share", roaming = "/r/config";
    EXPECT_EQ(*local_state_path_in(kStorageFolder, local, roaming), state_file(local));
    EXPECT_EQ(*local_state_path_in(kStorageFolder, std::nullopt, roaming), state_file(roaming));
    const auto none = local_state_path_in(kStorageFolder, std::nullopt, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Unable to resolve local app data directory");
}

TEST(StorageFileSystemFailure, AFileInPlaceOfTheFolderFailsTheFolderCreation) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    write_bytes(home.data / "Pellor-Vant-Ressik", "not a folder");
    const CommandResult result = write_app_storage_item(kStorageFolder, "a", "1");
    EXPECT_FALSE(result.success);
    const std::string prefix = "Failed to create local state directory: ";
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->substr(0, prefix.size()), prefix) << *result.error;
    EXPECT_NE(result.error->find(" (os error "), std::string::npos) << *result.error;
    EXPECT_EQ(read_bytes(home.data / "Pellor-Vant-Ressik"), "not a folder");
}

TEST(StorageFileSystemFailure, AFolderInPlaceOfTheFileFailsReadsAndWritesAndLeavesNoTemporaryFile) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    const fs::path file = state_file(home.data);
    fs::create_directories(file);
    write_bytes(file / "inside", "kept");
#if defined(_WIN32)
    const std::string system_text = sys::win32::system_error_text(ERROR_ACCESS_DENIED);
#else
    const std::string system_text = "Is a directory (os error 21)";
#endif

    const auto read = read_app_storage(kStorageFolder);
    EXPECT_EQ(read.error, "Failed to read local state file: " + system_text);

    const auto written = write_local_state(kStorageFolder, {{"a", "1"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Failed to write local state file: " + system_text);
    EXPECT_EQ(entries_in(file.parent_path()), 1u) << "the temporary file was removed";
    EXPECT_EQ(read_bytes(file / "inside"), "kept");
}

// Without the lock around the whole read-change-write, concurrent writers
// would read the same old map and overwrite each other's keys.
TEST(StorageLock, ConcurrentWritersLoseNoUpdate) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    constexpr int kThreads = 8, kWritesEach = 25;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kWritesEach; ++i) {
                const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (!write_app_storage_item(kStorageFolder, key, std::to_string(i)).success) ++failures[t];
                if (i % 5 == 4 && !remove_app_storage_item(kStorageFolder, key).success) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    LocalState expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kWritesEach; ++i) {
            if (i % 5 != 4) expected["t" + std::to_string(t) + "-" + std::to_string(i)] = std::to_string(i);
        }
    }
    EXPECT_EQ(read_app_storage(kStorageFolder).entries, expected);
    EXPECT_EQ(entries_in(state_file(home.data).parent_path()), 1u);
}

#if defined(_WIN32)
// Windows only: a local data folder whose name lies outside the ANSI code
// page.

// The local application data known folder moved for the object's life, as
// a user or an administrator moves it (the "Local AppData" value of the
// user's shell folders), and put back after.
class MovedLocalAppData {
public:
    explicit MovedLocalAppData(const fs::path& to) {
        fs::create_directories(to);
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD type = 0, size = sizeof original_;
        had_value_ = ::RegQueryValueExW(key_, kValue, nullptr, &type, reinterpret_cast<BYTE*>(original_), &size) ==
                     ERROR_SUCCESS;
        original_type_ = type;
        original_size_ = size;
        const std::wstring text = to.native();
        moved_ = ::RegSetValueExW(key_, kValue, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
                 testing::known_local_app_data() == to;
    }
    ~MovedLocalAppData() {
        if (key_ == nullptr) return;
        if (had_value_) {
            ::RegSetValueExW(key_, kValue, 0, original_type_, reinterpret_cast<const BYTE*>(original_), original_size_);
        } else {
            ::RegDeleteValueW(key_, kValue);
        }
        ::RegCloseKey(key_);
    }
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
TEST(StorageLocation, CommandsWorkUnderALocalDataFolderBeyondTheAnsiCodePage) {
    TempDir tmp;
    const fs::path local = tmp.path() / L"\u7530\u4e2d" / L"AppData" / L"Local";
    const fs::path before = testing::known_local_app_data();
    {
        MovedLocalAppData moved(local);
        ASSERT_TRUE(moved.moved()) << "the known folder could not be moved here";
        const fs::path file = local / L"Pellor-Vant-Ressik" / L"state" / L"local-storage-state.json";
        EXPECT_EQ(*local_state_path(kStorageFolder), file);

        const CommandResult wrote = write_app_storage_item(kStorageFolder, "k", "v");
        EXPECT_EQ(to_json(wrote).dump(), R"({"success":true,"error":null})");
        EXPECT_EQ(to_json(read_app_storage(kStorageFolder)).dump(),
                  R"({"success":true,"entries":{"k":"v"},"error":null})");
        EXPECT_EQ(read_bytes(file), "{\n  \"k\": \"v\"\n}");
        // The lock that makes two processes' changes take turns is there
        // too, not under a name garbled on the way.
        fs::path lock = file;
        lock += L".lock";
        EXPECT_TRUE(fs::exists(lock));
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 2);
    }
    EXPECT_EQ(testing::known_local_app_data(), before) << "the known folder was put back";
}

#else
// POSIX only: the data folder's fallback when XDG_DATA_HOME is unset.

TEST(StorageLocation, WithoutXdgDataHomeTheFileIsUnderDotLocalShare) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    home.env.unset("XDG_DATA_HOME");
    EXPECT_EQ(*local_state_path(kStorageFolder), state_file(home.home / ".local" / "share"));
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "k", "v").success);
    EXPECT_EQ(read_bytes(state_file(home.home / ".local" / "share")), "{\n  \"k\": \"v\"\n}");
}
#endif

}  // namespace
}  // namespace fennic::commands
