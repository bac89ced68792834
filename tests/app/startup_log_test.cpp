#include "app/startup_log.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fennic::app {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;

TEST(StartupLog, FirstAppendCreatesTheFileAndLaterAppendsGoBelow) {
    TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.path().c_str());
    EXPECT_EQ(startup_log_path(), tmp.path() / "fennic-moxtel-startup.log");

    append_startup_log("================ app boot ================");
    EXPECT_EQ(read_file(startup_log_path()), "================ app boot ================\n");

    append_startup_log("");
    append_startup_log("path=/home/用户/数据");
    EXPECT_EQ(read_file(startup_log_path()),
              "================ app boot ================\n\npath=/home/\xe7\x94\xa8\xe6\x88\xb7/"
              "\xe6\x95\xb0\xe6\x8d\xae\n");
}

TEST(StartupLog, UnusableTemporaryDirectoryCostsOnlyTheLine) {
    TempDir tmp;
    const auto missing = tmp.path() / "does-not-exist";
    ScopedEnv env("TMPDIR", missing.c_str());
    append_startup_log("lost");
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(startup_log_path(), missing / "fennic-moxtel-startup.log");
}

TEST(StartupLog, RelativeTmpdirFallsBackToTmp) {
    ScopedEnv env("TMPDIR", "relative/dir");
    EXPECT_EQ(startup_log_path(), std::filesystem::path("/tmp/fennic-moxtel-startup.log"));
}

TEST(StartupLog, NeverWritesThroughALinkPlantedAtTheLogPath) {
    // The temporary directory is shared: another user could plant a link
    // there to make the program append to a file of their choosing.
    TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.path().c_str());
    test::write_file(tmp / "victim", "keep");
    std::filesystem::create_symlink(tmp / "victim", startup_log_path());
    append_startup_log("line");
    EXPECT_EQ(read_file(tmp / "victim"), "keep");
}

TEST(StartupLog, NewFileIsPrivateToTheUser) {
    TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.path().c_str());
    append_startup_log("x");
    const auto perms = std::filesystem::status(startup_log_path()).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

}  // namespace
}  // namespace fennic::app
