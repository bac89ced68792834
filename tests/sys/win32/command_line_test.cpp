// This process's own command line, current folder and a thread with a large
// stack, asked of the real system.
#include "sys/command_line.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "sys/paths.h"
#include "sys/thread.h"

namespace fs = std::filesystem;

TEST(Win32CommandLine, ProgramFirstThenItsArguments) {
    const auto args = fennic::sys::command_line();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args.front().find("fennic_tests"), std::string::npos) << args.front();
    // CTest starts each test with its own filter.
    const auto rest = fennic::sys::program_arguments();
    EXPECT_EQ(rest.size() + 1, args.size());
    EXPECT_TRUE(std::any_of(rest.begin(), rest.end(),
                            [](const std::string& arg) { return arg.rfind("--gtest_filter=", 0) == 0; }));
}

TEST(Win32CommandLine, CurrentFolderAsUtf8Text) {
    fennic::test::TempDir dir;
    const fs::path folder = dir.path() / fs::path(L"caf\u00e9 \u00fcber");
    fs::create_directory(folder);
    const fs::path before = fs::current_path();
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
    const std::string text = fennic::sys::current_dir_text();
    ::SetCurrentDirectoryW(before.c_str());
    const std::string tail = "\\caf\xC3\xA9 \xC3\xBC" "ber";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(fennic::sys::current_dir_text(), fennic::sys::path_to_text(before));
}

namespace {

// Touches about six MiB of its own stack frame; more than a default thread
// stack (1 MiB) holds.
[[gnu::noinline]] unsigned deep_work() {
    volatile unsigned char block[6 << 20];
    for (std::size_t i = 0; i < sizeof(block); i += 4096) block[i] = static_cast<unsigned char>(i >> 12);
    unsigned sum = 0;
    for (std::size_t i = 0; i < sizeof(block); i += 4096) sum += block[i];
    return sum;
}

}  // namespace

TEST(Win32Thread, RunsTheWorkOnAnotherThreadWithTheGivenStack) {
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    unsigned sum = 0;
    const auto result = fennic::sys::run_on_thread_with_stack(8u << 20, [&] {
        worker = std::this_thread::get_id();
        sum = deep_work();
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_NE(worker, caller);
    unsigned expected = 0;
    for (std::size_t i = 0; i < (6u << 20); i += 4096) expected += static_cast<unsigned char>(i >> 12);
    EXPECT_EQ(sum, expected);
}
