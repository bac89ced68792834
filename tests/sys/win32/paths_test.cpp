// The Win32 path facilities, against the real system (under Wine in the
// cross build's test run).
#include "sys/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using fennic::test::ScopedEnv;
using fennic::test::TempDir;

// Checks the path functions by steering them through environment variables or by comparing them
// with what Windows itself reports. ScopedEnv objects limit each change of a variable to the test
// or block that makes it, so the cases do not depend on each other's order.
TEST(Win32Paths, TempDirFollowsTmpWithATrailingBackslash) {
    TempDir dir;
    ScopedEnv tmp("TMP", dir.path().string().c_str());
    const fs::path temp = fennic::sys::temp_dir();
    EXPECT_EQ(temp.native(), dir.path().native() + L"\\");
    EXPECT_TRUE(fs::is_directory(temp));
}

TEST(Win32Paths, TempDirFallsBackToTempWhenTmpIsUnset) {
    TempDir dir;
    ScopedEnv env;
    // Windows looks at TMP before TEMP, so a TMP left in place would hide the value set below.
    env.unset("TMP");
    env.set("TEMP", dir.path().string());
    EXPECT_EQ(fennic::sys::temp_dir().native(), dir.path().native() + L"\\");
}

TEST(Win32Paths, ExecutableDirHoldsTheRunningProgram) {
    const auto dir = fennic::sys::executable_dir();
    ASSERT_TRUE(dir.has_value());
    wchar_t module[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
    const fs::path exe(module);
    // Joins the folder with the program's own file name, which shows that the result is the folder
    // and not the path of the program.
    EXPECT_TRUE(fs::exists(*dir / exe.filename()));
    EXPECT_EQ(*dir, exe.parent_path());
}

TEST(Win32Paths, KnownFoldersAreAbsoluteAndLocalDataExists) {
    const auto local = fennic::sys::local_app_data_dir();
    const auto roaming = fennic::sys::roaming_app_data_dir();
    ASSERT_TRUE(local.has_value());
    ASSERT_TRUE(roaming.has_value());
    EXPECT_TRUE(local->is_absolute());
    EXPECT_TRUE(roaming->is_absolute());
    EXPECT_NE(*local, *roaming);
    EXPECT_TRUE(fs::is_directory(*local));
    for (const auto folder : {fennic::sys::UserFolder::Documents, fennic::sys::UserFolder::Pictures,
                              fennic::sys::UserFolder::Videos, fennic::sys::UserFolder::Desktop}) {
        const auto path = fennic::sys::user_folder(folder);
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(path->is_absolute()) << path->string();
    }
}

TEST(Win32Paths, LocalAppDataVariableOnlyWhenAbsolute) {
    TempDir dir;
    {
        ScopedEnv env("LOCALAPPDATA", dir.path().string().c_str());
        const auto value = fennic::sys::local_app_data_env();
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, dir.path());
    }
    {
        // A relative value is treated like an unset one, giving no path instead of one that
        // depends on the current folder.
        ScopedEnv env("LOCALAPPDATA", "relative\\folder");
        EXPECT_FALSE(fennic::sys::local_app_data_env().has_value());
    }
    {
        ScopedEnv env("LOCALAPPDATA", nullptr);
        EXPECT_FALSE(fennic::sys::local_app_data_env().has_value());
    }
}

TEST(Win32Paths, PathTextIsUtf8WithUnpairedSurrogatesReplaced) {
    // U+1F600 is a surrogate pair in UTF-16 and must come out as one four-byte sequence, not as
    // two replacements.
    EXPECT_EQ(fennic::sys::path_to_text(fs::path(L"C:\\Caf\u00e9\\\U0001F600")),
              "C:\\Caf\xC3\xA9\\\xF0\x9F\x98\x80");
    const std::wstring lone_high = std::wstring(L"a") + wchar_t(0xD800) + L"b";
    const std::wstring lone_low = std::wstring(L"a") + wchar_t(0xDC00);
    // Each unpaired half becomes U+FFFD, the bytes EF BF BD. The literal is split because b is a
    // hex digit and would otherwise be read as part of the \xBD escape.
    EXPECT_EQ(fennic::sys::path_to_text(fs::path(lone_high)), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(fennic::sys::path_to_text(fs::path(lone_low)), "a\xEF\xBF\xBD");
}
