// Where things live and how a path reads as text, against the real system
// (under Wine in the cross build's test run). The promises of sys/paths.h
// are written once; the cases that hold on one platform only sit in the
// marked blocks at the end.
#include "sys/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fennic::sys {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// The running program as the system names it, asked here rather than
// through the code under test.
fs::path running_program() {
#if defined(_WIN32)
    wchar_t module[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, module, MAX_PATH) == 0) return {};
    return fs::path(module);
#else
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
#endif
}

TEST(Paths, ExecutableDirHoldsTheRunningProgram) {
    const auto dir = executable_dir();
    ASSERT_TRUE(dir.has_value());
    const fs::path exe = running_program();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(fs::exists(*dir / exe.filename()));
    EXPECT_EQ(*dir, exe.parent_path());
}

// The environment's own local-data variable counts only when it holds an
// absolute path.
TEST(Paths, LocalAppDataVariableOnlyWhenAbsolute) {
#if defined(_WIN32)
    const char* variable = "LOCALAPPDATA";
    const char* relative = "relative\\folder";
#else
    const char* variable = "XDG_DATA_HOME";
    const char* relative = "relative/folder";
#endif
    TempDir dir;
    {
        ScopedEnv env(variable, dir.path().string().c_str());
        const auto value = local_app_data_env();
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, dir.path());
    }
    {
        ScopedEnv env(variable, relative);
        EXPECT_FALSE(local_app_data_env().has_value());
    }
    {
        ScopedEnv env(variable, nullptr);
        EXPECT_FALSE(local_app_data_env().has_value());
    }
}

// A path as text is UTF-8; what the platform's path holds that is no
// character (invalid UTF-8 bytes on Linux, unpaired surrogates on Windows)
// becomes U+FFFD. The Linux texts are Python's bytes.decode('utf-8',
// 'replace') of the same bytes: one U+FFFD per maximal subpart.
TEST(PathText, TextIsUtf8WithWhatIsNoCharacterReplaced) {
    struct Case {
        fs::path path;
        std::string text;
    };
#if defined(_WIN32)
    const std::vector<Case> cases = {
        {fs::path(L"C:\\Caf\u00e9\\\U0001F600"), "C:\\Caf\xC3\xA9\\\xF0\x9F\x98\x80"},
        {fs::path(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xEF\xBF\xBD" "b"},
        {fs::path(std::wstring(L"a") + wchar_t(0xDC00)), "a\xEF\xBF\xBD"},
    };
#else
    const std::vector<Case> cases = {
        {fs::path("/home/j\xC3\xB6rg/\xE2\x82\xAC"), "/home/j\xC3\xB6rg/\xE2\x82\xAC"},
        {fs::path("/d/a\xE2\x82" "b\xF0\x90\x80"), "/d/a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {fs::path("/d/\xFF\xC0\xAF"), "/d/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
#endif
    for (const auto& c : cases) EXPECT_EQ(path_to_text(c.path), c.text) << c.path;
}

#if defined(_WIN32)
// Windows only: the temporary folder from TMP, else TEMP, and the known
// folders.

TEST(Paths, TempDirFollowsTmpWithATrailingBackslash) {
    TempDir dir;
    ScopedEnv tmp("TMP", dir.path().string().c_str());
    const fs::path temp = temp_dir();
    EXPECT_EQ(temp.native(), dir.path().native() + L"\\");
    EXPECT_TRUE(fs::is_directory(temp));
}

TEST(Paths, TempDirFallsBackToTempWhenTmpIsUnset) {
    TempDir dir;
    ScopedEnv env;
    env.unset("TMP");
    env.set("TEMP", dir.path().string());
    EXPECT_EQ(temp_dir().native(), dir.path().native() + L"\\");
}

TEST(Paths, KnownFoldersAreAbsoluteAndLocalDataExists) {
    const auto local = local_app_data_dir();
    const auto roaming = roaming_app_data_dir();
    ASSERT_TRUE(local.has_value());
    ASSERT_TRUE(roaming.has_value());
    EXPECT_TRUE(local->is_absolute());
    EXPECT_TRUE(roaming->is_absolute());
    EXPECT_NE(*local, *roaming);
    EXPECT_TRUE(fs::is_directory(*local));
    for (const auto folder : {UserFolder::Documents, UserFolder::Pictures, UserFolder::Videos, UserFolder::Desktop,
                              UserFolder::Downloads}) {
        const auto path = user_folder(folder);
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(path->is_absolute()) << path->string();
    }
}
#endif

}  // namespace
}  // namespace fennic::sys
