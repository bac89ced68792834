// The storage commands as the page sees them: key handling, the exact file
// after a change, where the file lives, failures of the file system, and the
// storage lock under concurrent callers.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/local_state.h"
#include "commands/results.h"
#include "commands/storage_commands.h"
#include "commands/storage_support.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using testing::entries_in;
using testing::IsolatedHome;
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
    std::string read_after;  // read_app_storage() as JSON text
};

TEST(StorageCommands, OneCommandLeavesTheExactFile) {
    const OneCommandCase cases[] = {
        {"writing one pair into an empty store", std::nullopt, [] { return write_app_storage_item("a", "1"); },
         "{\n  \"a\": \"1\"\n}", R"({"success":true,"entries":{"a":"1"},"error":null})"},
        {"removing an absent key with no file creates the folders and an empty object", std::nullopt,
         [] { return remove_app_storage_item("missing"); }, "{}", R"({"success":true,"entries":{},"error":null})"},
        {"removing an absent key rewrites the file in the stored format", "{\"b\":\"2\",   \"a\":\"1\"}",
         [] { return remove_app_storage_item("c"); }, "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}",
         R"({"success":true,"entries":{"a":"1","b":"2"},"error":null})"},
        {"a value holding a line feed and a quote round-trips", std::nullopt,
         [] { return write_app_storage_item("note", "two\nlines \"quoted\" \xC3\xA9"); },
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
        EXPECT_EQ(to_json(read_app_storage()).dump(), c.read_after);
    }
}

TEST(StorageCommands, KeysAreTrimmedOfUnicodeWhiteSpaceAndValuesAreStoredAsGiven) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    ASSERT_TRUE(write_app_storage_item("  theme  ", " dark ").success);
    ASSERT_TRUE(write_app_storage_item("\xC2\xA0\tfont\xE3\x80\x80\n", "").success);
    EXPECT_EQ(read_app_storage().entries, (LocalState{{"font", ""}, {"theme", " dark "}}));

    ASSERT_TRUE(remove_app_storage_item("theme").success);
    ASSERT_TRUE(remove_app_storage_item(" font\xE2\x80\x83").success);
    EXPECT_EQ(to_json(read_app_storage()).dump(), R"({"success":true,"entries":{},"error":null})");
    EXPECT_EQ(read_bytes(state_file(home.data)), "{}");
}

TEST(StorageCommands, BlankKeysAreRefusedWithoutTouchingTheFileSystem) {
    const std::string blanks[] = {"", " ", "   ", "\t", "\n\r", "\xC2\xA0", " \xE3\x80\x80\t", "\xE2\x80\xA8\xE2\x80\x8A"};
    TempDir tmp;
    IsolatedHome home(tmp.path());
    for (const std::string& key : blanks) {
        SCOPED_TRACE(::testing::PrintToString(key));
        const CommandResult wrote = write_app_storage_item(key, "v");
        const CommandResult removed = remove_app_storage_item(key);
        EXPECT_EQ(to_json(wrote).dump(), R"({"success":false,"error":"Storage key is required"})");
        EXPECT_EQ(to_json(removed).dump(), R"({"success":false,"error":"Storage key is required"})");
    }
    EXPECT_FALSE(fs::exists(home.data / "Pellor-Vant-Ressik"));
}

TEST(StorageCommands, AFailedReadIsReportedWithNullEntries) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    write_bytes(state_file(home.data), "[]");
    EXPECT_EQ(to_json(read_app_storage()).dump(),
              R"({"success":false,"entries":null,"error":"Failed to parse local state file: parse error at line 1, column 1: expected an object of string values, found an array"})");
}

TEST(StorageLocation, LivesUnderTheLocalDataFolderElseTheRoamingOne) {
    const fs::path local = "/l/share", roaming = "/r/config";
    EXPECT_EQ(*local_state_path_in(local, roaming), state_file(local));
    EXPECT_EQ(*local_state_path_in(std::nullopt, roaming), state_file(roaming));
    const auto none = local_state_path_in(std::nullopt, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Unable to resolve local app data directory");
}

TEST(StorageFileSystemFailure, AFileInPlaceOfTheFolderFailsTheFolderCreation) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    write_bytes(home.data / "Pellor-Vant-Ressik", "not a folder");
    const CommandResult result = write_app_storage_item("a", "1");
    EXPECT_FALSE(result.success);
    const std::string prefix = "Failed to create local state directory: ";
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->substr(0, prefix.size()), prefix) << *result.error;
    EXPECT_NE(result.error->find(" (os error "), std::string::npos) << *result.error;
    EXPECT_EQ(read_bytes(home.data / "Pellor-Vant-Ressik"), "not a folder");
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
                if (!write_app_storage_item(key, std::to_string(i)).success) ++failures[t];
                if (i % 5 == 4 && !remove_app_storage_item(key).success) ++failures[t];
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
    EXPECT_EQ(read_app_storage().entries, expected);
    EXPECT_EQ(entries_in(state_file(home.data).parent_path()), 1u);
}

}  // namespace
}  // namespace fennic::commands
