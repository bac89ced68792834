// The startup log in the system's temporary directory: created by the first
// append, appended to by every later one and by several writers at once,
// never truncated, and silent when the directory cannot be used.
#include "app/startup_log.h"

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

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

// Writers that append at once (a second launch's boot line while the
// running instance logs) keep every line whole and lose none, and what was
// in the file before stays at its start.
TEST(StartupLog, ConcurrentWritersAppendWholeLinesBelowTheOldContent) {
    TempDir tmp;
    ScopedEnv env(test::temp_dir_variable(), tmp.path().string().c_str());
    test::write_file(startup_log_path(), "earlier run\n");
    constexpr int kWriters = 4, kLines = 150;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (int i = 0; i < kLines; ++i) {
                append_startup_log("writer " + std::to_string(w) + " line " + std::to_string(i) +
                                   " with some length to widen the window for interleaving");
            }
        });
    }
    for (auto& writer : writers) writer.join();

    const std::string text = read_file(startup_log_path());
    ASSERT_EQ(text.rfind("earlier run\n", 0), 0u);
    std::istringstream lines(text.substr(12));
    std::multiset<std::string> seen;
    for (std::string line; std::getline(lines, line);) seen.insert(line);
    std::multiset<std::string> expected;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert("writer " + std::to_string(w) + " line " + std::to_string(i) +
                            " with some length to widen the window for interleaving");
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace fennic::app
