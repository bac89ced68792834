// The startup log in the system's temporary directory: created by the first
// append, appended to by every later one and by several writers at once,
// never truncated, and silent when the directory cannot be used.
#include "app/startup_log.h"

#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sys/append_file.h"

namespace fennic::app {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;

TEST(StartupLog, FirstAppendCreatesTheFileAndLaterAppendsGoBelow) {
    TempDir tmp;
    ScopedEnv env(test::temp_dir_variable(), tmp.path().string().c_str());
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
    ScopedEnv env(test::temp_dir_variable(), missing.string().c_str());
    append_startup_log("lost");
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(startup_log_path(), missing / "fennic-moxtel-startup.log");
}

// Two writers with the file open at once (a second launch writing its boot
// line while the running instance logs): each write lands at the end as it
// is then, below the other writer's, whatever the file held when its handle
// was opened; nothing written before is overwritten.
TEST(StartupLog, WritersOpenAtOnceEachAppendAtTheCurrentEnd) {
    TempDir tmp;
    ScopedEnv env(test::temp_dir_variable(), tmp.path().string().c_str());
    test::write_file(startup_log_path(), "earlier run\n");
    auto first = sys::AppendFile::open(startup_log_path());
    auto second = sys::AppendFile::open(startup_log_path());
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(second->append("second: boot\n"));
    ASSERT_TRUE(first->append("first: focusing\n"));
    append_startup_log("third: one whole line");
    ASSERT_TRUE(second->append("second: done\n"));
    EXPECT_EQ(read_file(startup_log_path()),
              "earlier run\nsecond: boot\nfirst: focusing\nthird: one whole line\nsecond: done\n");
}

}  // namespace
}  // namespace fennic::app
