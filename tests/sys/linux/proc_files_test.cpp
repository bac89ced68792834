/*
 * Tests the readers of /proc against fixed stat lines, a real child process, this process and a
 * listening socket. The child case compares what the files say with the options the child was
 * spawned with, then collects it and expects the readers to find nothing. The socket case joins
 * two sources: the inode from the TCP table must turn up among the process's descriptor links.
 */
#include "sys/linux/proc_files.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/linux/processes.h"
#include "support/temp_dir.h"
#include "sys/posix/unique_fd.h"
#include "sys/process.h"

namespace fennic::sys::proc {
namespace {

namespace fs = std::filesystem;

TEST(ProcFiles, StatLinesAreReadFromTheLastParenthesis) {
    struct Case {
        std::string line;
        std::optional<ProcessStat> stat;
    };
    // The program name may itself hold parentheses and blanks, so only the last ")" ends it: in
    // "77 (a) (b) Z c) Z 5 77 0" the name is "a) (b) Z c", the state Z and the parent 5. A line
    // without a pid, or cut off before the parent, gives no value.
    const Case cases[] = {
        {"123 (sleep) S 1 123 123 0 -1 4194560", ProcessStat{123, 'S', 1}},
        {"77 (a) (b) Z c) Z 5 77 0", ProcessStat{77, 'Z', 5}},
        {"9 (with blank) R 3", ProcessStat{9, 'R', 3}},
        {"10 () D 0", ProcessStat{10, 'D', 0}},
        {"12 (x) S", std::nullopt},
        {"(x) S 1", std::nullopt},
        {"garbage", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto stat = parse_stat(c.line);
        ASSERT_EQ(stat.has_value(), c.stat.has_value()) << c.line;
        if (!stat) continue;
        EXPECT_EQ(stat->pid, c.stat->pid) << c.line;
        EXPECT_EQ(stat->state, c.stat->state) << c.line;
        EXPECT_EQ(stat->parent, c.stat->parent) << c.line;
    }
}

// A child whose program name holds blanks and parentheses, seen through every
// file this module reads, and gone from them once collected.
TEST(ProcFiles, ReadsARealChildThroughItsFiles) {
    test::TempDir tmp;
    const fs::path program = tmp / "odd) (name";
    fs::copy_file("/bin/sleep", program);
    SpawnOptions options;
    options.program = program;
    options.args = {"300"};
    options.environment = Environment{{"ONLY", "this"}};
    auto child = spawn(options);
    ASSERT_TRUE(child.ok()) << child.error();
    const auto pid = static_cast<pid_t>(child->id);
    // The fork is done at once; the exec of the program soon after.
    const fs::path resolved = fs::canonical(program);
    ASSERT_TRUE(test::wait_until(
        [&] {
            // Until the exec, this link still names the test's own binary, and the command line
            // and environment read below would not be the child's either.
            const auto exe = executable(pid);
            return exe.ok() && *exe == resolved;
        },
        std::chrono::seconds(10)));

    const auto stat = read_stat(pid);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->pid, pid);
    EXPECT_EQ(stat->parent, ::getpid());
    EXPECT_NE(stat->state, 'Z');
    const auto all = read_all_stats();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const ProcessStat& s) { return s.pid == pid; }));
    EXPECT_EQ(command_line(pid), (std::vector<std::string>{program.string(), "300"}));
    EXPECT_EQ(start_environment(pid), std::vector<std::string>{"ONLY=this"});
    EXPECT_EQ(descriptor_target(pid, 0), "/dev/null");
    // The whole list is compared, so a descriptor leaked from this process into the child would
    // fail here.
    EXPECT_EQ(descriptor_targets(pid), (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));

    kill_and_wait(*child, false);
    EXPECT_FALSE(read_stat(pid).has_value());
    EXPECT_FALSE(executable(pid).ok());
    EXPECT_TRUE(command_line(pid).empty());
}

TEST(ProcFiles, ThisProcessIsTheDefault) {
    EXPECT_EQ(read_stat(0)->pid, ::getpid());
    EXPECT_EQ(*executable(), fs::read_symlink("/proc/self/exe"));
    EXPECT_FALSE(command_line().empty());
}

// A listening socket of this process shows in the TCP table with its inode,
// and that inode among this process's descriptors.
TEST(ProcFiles, ListeningSocketIsFoundInTheTableAndTheDescriptors) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener.valid());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    socklen_t length = sizeof addr;
    // The port was left at 0 for bind, so the system picked one; it has to be read back before the
    // table can be searched.
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const unsigned port = ntohs(addr.sin_port);

    const auto table = read_tcp_table("tcp");
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const TcpSocket& s) { return s.local_port == port && s.state == 0x0A; });
    ASSERT_NE(entry, table.end());
    EXPECT_EQ(entry->local_address, "0100007F");
    const auto mine = descriptor_targets(::getpid());
    EXPECT_NE(std::find(mine.begin(), mine.end(), "socket:[" + std::to_string(entry->inode) + "]"), mine.end());
}

}  // namespace
}  // namespace fennic::sys::proc
