// Several real processes claiming one instance, as the program does: the
// probe program (probe/instance_probe.cpp, probe/win32/instance_probe.cpp)
// claims and logs the hand-overs it serves. On Linux through the real lock
// file and Unix socket, on Windows through the real named mutex and hidden
// hand-over window. The promises of sys/single_instance.h are written once;
// the cases that hold on one platform only sit in the marked blocks at the
// end.
#include "sys/single_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>

#include "support/win32/child_process.h"
#include "sys/win32/wide_text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/linux/processes.h"
#include "sys/posix/handover_frame.h"
#endif

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::read_file;

#if defined(_WIN32)
using sys::win32::to_utf8;
using sys::win32::to_wide;
using Probe = test::Win32Child;
using ProbeEnv = test::WinEnvList;
#else
using Probe = test::ChildProcess;
using ProbeEnv = test::EnvList;
#endif

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

// The probe's exit code, or nothing while it still runs at the limit.
std::optional<long> exit_code(Probe& probe, std::chrono::milliseconds limit) {
    const auto code = probe.wait_for_exit(limit);
    if (!code) return std::nullopt;
    return static_cast<long>(*code);
}

class SingleInstanceProcesses : public ::testing::Test {
protected:
#if defined(_WIN32)
    // A name of this test run's own, so that nothing else on the desktop
    // shares the instance.
    const std::string id_ = "org.test.probe." + std::to_string(::GetCurrentProcessId());
    const sys::InstanceNames names_ = sys::instance_names(id_);
    test::TempDir tmp_;
    const fs::path probe_ = test::test_program_dir() / "fennic_instance_probe.exe";
#else
    SingleInstanceProcesses() {
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
    }
    const std::string id_ = "org.test.probe";
    test::TempDir tmp_;
    fs::path runtime_ = tmp_ / "runtime";
    const fs::path probe_ = FENNIC_INSTANCE_PROBE;
#endif

    // A probe started in a working folder of the test's choosing (by
    // default the test's own folder).
    std::unique_ptr<Probe> start(const std::string& name, const std::vector<std::string>& args, ProbeEnv env = {},
                                 std::optional<fs::path> cwd = {}) {
        std::vector<std::string> all{id_};
        all.insert(all.end(), args.begin(), args.end());
#if defined(_WIN32)
        env.emplace_back("PROBE_LOG", to_utf8((tmp_ / "handovers.log").wstring()));
        auto child = std::make_unique<Probe>(probe_, all, cwd.value_or(tmp_.path()), tmp_ / (name + ".out"), env);
        EXPECT_TRUE(child->started()) << name;
        return child;
#else
        ProbeEnv environment{{"XDG_RUNTIME_DIR", runtime_.string()}, {"PROBE_LOG", (tmp_ / "handovers.log").string()}};
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<std::string> shell{"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", cwd.value_or(tmp_.path()).string(),
                                       probe_.string()};
        shell.insert(shell.end(), all.begin(), all.end());
        return std::make_unique<Probe>("/bin/sh", shell, environment, tmp_ / (name + ".out"));
#endif
    }
    std::string output(const std::string& name) const { return read_file(tmp_ / (name + ".out")); }

    // What a probe prints: the Windows probe first says that it claims.
    static std::string said(const std::string& lines) {
#if defined(_WIN32)
        return "claiming\n" + lines;
#else
        return lines;
#endif
    }

    // Starts an instance and waits until it serves.
    std::unique_ptr<Probe> start_running(const std::string& name, ProbeEnv env = {}) {
        auto probe = start(name, {}, std::move(env));
        EXPECT_TRUE(test::wait_until([&] { return output(name) == said("running\n"); }, 20s)) << output(name);
        return probe;
    }

    // Asks a running probe to let go of the instance and end (SIGTERM; on
    // Windows WM_QUIT to its thread), and checks that it ended well.
    static void quit(Probe& probe) {
#if defined(_WIN32)
        ASSERT_TRUE(::PostThreadMessageW(probe.main_thread_id(), WM_QUIT, 0, 0));
#else
        probe.send_signal(SIGTERM);
#endif
        EXPECT_EQ(exit_code(probe, 20s), 0);
    }

    // Ends a probe from outside, running none of its code.
    static void kill(Probe& probe) {
#if defined(_WIN32)
        probe.terminate();  // its mutex is abandoned, its window destroyed by the system
#else
        probe.send_signal(SIGKILL);
        ASSERT_EQ(exit_code(probe, 10s), 128 + SIGKILL);
#endif
    }

    std::vector<json> handovers() const {
        std::vector<json> found;
        if (!fs::exists(tmp_ / "handovers.log")) return found;
        std::istringstream in(read_file(tmp_ / "handovers.log"));
        for (std::string line; std::getline(in, line);) found.push_back(json::parse(line));
        return found;
    }

    // Paths as the probe writes them: UTF-8.
    static std::string text(const fs::path& path) {
#if defined(_WIN32)
        return to_utf8(path.wstring());
#else
        return path.string();
#endif
    }

#if defined(_WIN32)
    HWND instance_window() const {
        return ::FindWindowW(to_wide(names_.window_class).c_str(), to_wide(names_.window_title).c_str());
    }

    // Holds the instance's mutex on this thread, as an instance does before
    // it has made its window. Close the handle after ReleaseMutex.
    HANDLE hold_mutex() const {
        ::SetLastError(ERROR_SUCCESS);
        HANDLE held = ::CreateMutexW(nullptr, TRUE, to_wide(names_.mutex).c_str());
        // A mutex that a probe of the test before has not quite let go of
        // yet is taken once it has.
        if (held != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {
            const DWORD waited = ::WaitForSingleObject(held, 20000);
            EXPECT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
        }
        return held;
    }
#else
    fs::path socket_path() const { return runtime_ / (id_ + "-sim"); }
#endif
};

TEST_F(SingleInstanceProcesses, ASecondLaunchHandsItsFolderAndArgumentsToTheRunningOne) {
    auto first = start_running("first");
    const fs::path cwd = tmp_.path() / fs::path(u8"work dir j\u00f6rg \u65e5\u672c");
    fs::create_directories(cwd);
    const std::string wide_arg = "na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80";
    auto second = start("second", {"--open", "a|b", wide_arg, "with blank"}, {}, cwd);
    EXPECT_EQ(exit_code(*second, 20s), 0);
    EXPECT_EQ(output("second"), said("handed-over\n"));

    const auto received = handovers();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["tag"], 1542);
    EXPECT_EQ(received[0]["cwd"], text(cwd));
    EXPECT_EQ(received[0]["args"], (json{text(probe_), id_, "--open", "a", "b", wide_arg, "with blank"}));
#if defined(_WIN32)
    // The Windows probe logs the exact bytes it was handed, once.
    const std::string sent = text(cwd) + "|" + text(probe_) + "|" + id_ + "|--open|a|b|" + wide_arg + "|with blank" +
                             std::string(1, '\0');
    EXPECT_EQ(received[0]["bytes"], hex(sent));
#endif

    // Letting go removes what the instance made (the socket; on Windows the
    // window, and the mutex is free): the next launch becomes the running
    // instance.
    quit(*first);
#if defined(_WIN32)
    EXPECT_EQ(output("first"), "claiming\nrunning\nreleased\n");
    EXPECT_EQ(instance_window(), nullptr);
#else
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path())));
#endif
    auto next = start_running("next");
#if defined(_WIN32)
    EXPECT_NE(instance_window(), nullptr);
#else
    EXPECT_TRUE(fs::exists(fs::symlink_status(socket_path())));
#endif
    quit(*next);
}

TEST_F(SingleInstanceProcesses, ALaunchAfterAKilledInstanceTakesOver) {
    auto first = start_running("first");
    kill(*first);
#if !defined(_WIN32)
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket_path())));  // its stale socket is left behind
#endif

    auto next = start_running("next");
    auto third = start("third", {"x"});
    EXPECT_EQ(exit_code(*third, 20s), 0);
    EXPECT_EQ(output("third"), said("handed-over\n"));
    ASSERT_EQ(handovers().size(), 1u);
    quit(*next);
}

TEST_F(SingleInstanceProcesses, ALaunchWaitsWhileTheRunningOneIsBusy) {
    // The running instance handles nothing for two seconds, as while it
    // waits for its server; the hand-over is taken when it gets to it.
    auto first = start_running("first", {{"PROBE_BUSY_MS", "2000"}});
    auto second = start("second", {"late"});
#if !defined(_WIN32)
    // (Under Wine starting the second launch can take most of the two
    // seconds.)
    EXPECT_EQ(exit_code(*second, 1500ms), std::nullopt);
#endif
    EXPECT_EQ(exit_code(*second, 30s), 0);
    EXPECT_EQ(output("second"), said("handed-over\n"));
    ASSERT_EQ(handovers().size(), 1u);
    EXPECT_EQ(handovers()[0]["args"].back(), "late");
    quit(*first);
}

TEST_F(SingleInstanceProcesses, AnInstanceThatNeverAnswersEndsTheWaitWithAnError) {
    // What holds the instance without ever answering: on Linux the lock with
    // nobody serving the socket; on Windows a window that is never pumped,
    // and the mutex held before any window exists.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<void>()> hold;
    };
#if defined(_WIN32)
    const Case cases[] = {
        {"a window that is never pumped",
         [&] { return std::shared_ptr<void>(start_running("silent", {{"PROBE_BUSY_MS", "600000"}})); }},
        {"a mutex held without a window",
         [&] {
             HANDLE held = hold_mutex();
             EXPECT_NE(held, nullptr);
             return std::shared_ptr<void>(held, [](HANDLE h) {
                 if (h == nullptr) return;
                 ::ReleaseMutex(h);
                 ::CloseHandle(h);
             });
         }},
    };
#else
    const Case cases[] = {
        {"a lock held with nobody serving the socket",
         [&] {
             const auto lock_path = runtime_ / (id_ + "-sim.lock");
             const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             EXPECT_EQ(::flock(lock, LOCK_EX), 0);
             return std::shared_ptr<void>(new int(lock), [](int* fd) {
                 ::close(*fd);
                 delete fd;
             });
         }},
    };
#endif
    for (const Case& c : cases) {
        const auto held = c.hold();
        auto second = start("second", {}, {{"PROBE_LIMIT_MS", "700"}});
        EXPECT_EQ(exit_code(*second, 20s), 1) << c.what;
        EXPECT_EQ(output("second"), said("error: the running instance did not answer the hand-over within 700 ms\n"))
            << c.what;
    }
    EXPECT_TRUE(handovers().empty());
}

#if defined(_WIN32)
// Windows only: the foreground permission, WM_COPYDATA's own limits and the
// moment between taking the mutex and making the window.

// The running instance sits behind a window of the test's that has the
// foreground; the second launch hands the foreground permission to the
// process that owns the hand-over window, before it hands over.
TEST_F(SingleInstanceProcesses, ASecondLaunchLetsTheRunningOneComeToTheFront) {
    auto first = start_running("first");
    HWND front = ::CreateWindowExW(0, L"STATIC", L"in front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(front, nullptr);
    ::SetForegroundWindow(front);
    const fs::path permissions = tmp_ / "foreground.log";
    auto second = start("second", {"again"}, {{"PROBE_FOREGROUND_LOG", to_utf8(permissions.wstring())}});
    EXPECT_EQ(second->wait_for_exit(20s), 0u);
    EXPECT_EQ(output("second"), "claiming\nhanded-over\n");
    EXPECT_EQ(read_file(permissions), std::to_string(::GetProcessId(first->process())) + "\n");
    EXPECT_EQ(handovers().size(), 1u);
    ::DestroyWindow(front);
    quit(*first);
}

// Sends one WM_COPYDATA and gives back the window's answer, or nothing when
// the message did not get through.
std::optional<DWORD_PTR> send_copy_data(HWND window, ULONG_PTR tag, const std::string& bytes) {
    COPYDATASTRUCT copy{};
    copy.dwData = tag;
    copy.cbData = static_cast<DWORD>(bytes.size());
    copy.lpData = const_cast<char*>(bytes.data());
    DWORD_PTR answer = 0;
    if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 20000,
                              &answer) == 0)
        return std::nullopt;
    return answer;
}

TEST_F(SingleInstanceProcesses, OversizedMessagesAreRefusedAndOtherTagsAnsweredWithoutAHandOver) {
    auto first = start_running("first");
    const HWND window = instance_window();
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* what;
        ULONG_PTR tag;
        std::string bytes;
        DWORD_PTR answer;
        bool logged;
    };
    const Case cases[] = {
        {"one byte too many", sys::kHandOverTag, std::string(sys::kMaxHandOverBytes + 1, 'x'), FALSE, false},
        {"the largest accepted", sys::kHandOverTag, std::string(sys::kMaxHandOverBytes, 'y'), TRUE, true},
        {"another tag", 99, std::string("ignored\0", 8), TRUE, true},
        {"a tag beyond 32 bits", (ULONG_PTR{1} << 32) | sys::kHandOverTag, std::string("wide\0", 5), TRUE, false},
        {"nothing at all", sys::kHandOverTag, "", TRUE, true},
    };
    std::vector<const Case*> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(send_copy_data(window, c.tag, c.bytes), c.answer) << c.what;
        if (c.logged) expected.push_back(&c);
    }
    // Closing the hidden window is not for other programs to do.
    ::SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 20000, nullptr);
    EXPECT_TRUE(::IsWindow(window));

    auto next = start("next", {"after"});
    EXPECT_EQ(next->wait_for_exit(20s), 0u);
    EXPECT_EQ(output("next"), "claiming\nhanded-over\n");

    const auto received = handovers();
    ASSERT_EQ(received.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(received[i]["tag"], expected[i]->tag) << expected[i]->what;
        EXPECT_EQ(received[i]["bytes"], hex(expected[i]->bytes)) << expected[i]->what;
    }
    EXPECT_EQ(received.back()["args"].back(), "after");
    quit(*first);
}

// Pumps this thread's messages until the condition holds.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return test::wait_until(
        [&] {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
            return condition();
        },
        limit);
}

TEST_F(SingleInstanceProcesses, ALaunchWaitsForAWindowThatIsNotThereYet) {
    // This test is the first instance, caught between taking the mutex and
    // making its window: a launch in that moment must wait for the window
    // rather than run as a second instance.
    HANDLE held = hold_mutex();
    ASSERT_NE(held, nullptr);
    auto second = start("second", {"early"});
    ASSERT_TRUE(test::wait_until([&] { return output("second") == "claiming\n"; }, 20s));
    EXPECT_EQ(second->wait_for_exit(300ms), std::nullopt);  // still looking for the window

    std::vector<sys::HandOverMessage> received;
    DWORD handled_on = 0;
    sys::InstanceClaimRequest request;
    request.names = names_;
    request.on_handover = [&](const sys::HandOverMessage& message) {
        received.push_back(message);
        handled_on = ::GetCurrentThreadId();
    };
    // The mutex belongs to this thread already, so the claim takes it again.
    auto claim = sys::claim_single_instance(std::move(request));
    ASSERT_TRUE(claim) << claim.error();
    ASSERT_EQ(claim->outcome, sys::ClaimOutcome::Running);
    ::ReleaseMutex(held);
    ::CloseHandle(held);

    EXPECT_TRUE(pump_until([&] { return !received.empty() && second->wait_for_exit(0ms).has_value(); }, 20s));
    EXPECT_EQ(second->wait_for_exit(0ms), 0u);
    EXPECT_EQ(output("second"), "claiming\nhanded-over\n");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].tag, sys::kHandOverTag);
    EXPECT_EQ(received[0].data, to_utf8(tmp_.path().wstring()) + "|" + text(probe_) + "|" + id_ + "|early" +
                                    std::string(1, '\0'));
    EXPECT_EQ(handled_on, ::GetCurrentThreadId());

    // Once the guard is gone, the mutex is free for the next claim.
    claim->guard.reset();
    EXPECT_EQ(instance_window(), nullptr);
    auto next = start_running("next");
    quit(*next);
}

#else
// Linux only: the socket's bad peers and the private folder under the
// temporary directory.

// Opens a connection to the running instance's socket.
int connect_raw(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends what it can without waiting: a peer that stops reading must not
// stall the test either.
void send_some(int fd, const std::string& bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

TEST_F(SingleInstanceProcesses, BadPeersDoNotHoldUpTheNextHandOver) {
    auto first = start_running("first");
    const std::string header_only = sys::encode_handover_frame({sys::kHandOverTag, "/w|never completed\0"}).substr(0, 10);
    std::string huge_header = sys::encode_handover_frame({sys::kHandOverTag, ""}).substr(0, 4);
    huge_header += std::string("\xff\xff\xff\x7f", 4);  // two gigabytes announced
    const std::string several_megabytes = sys::encode_handover_frame({sys::kHandOverTag, std::string(8 << 20, 'x')});

    const int silent = connect_raw(socket_path());
    const int halfway = connect_raw(socket_path());
    const int garbage = connect_raw(socket_path());
    const int flood = connect_raw(socket_path());
    const int other_tag = connect_raw(socket_path());
    ASSERT_TRUE(silent >= 0 && halfway >= 0 && garbage >= 0 && flood >= 0 && other_tag >= 0);
    send_some(halfway, header_only);
    send_some(garbage, huge_header);
    send_some(flood, several_megabytes);
    send_some(other_tag, sys::encode_handover_frame({99, "ignored\0"}));

    // Meanwhile real hand-overs go through at once.
    for (int i = 0; i < 3; ++i) {
        auto next = start("next", {std::to_string(i)});
        EXPECT_EQ(next->wait_for_exit(3s), 0) << i;
        EXPECT_EQ(output("next"), "handed-over\n");
    }
    // A message with another tag is answered too (and left for the program
    // to ignore).
    char answer[4] = {};
    EXPECT_EQ(::recv(other_tag, answer, sizeof answer, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(answer, 4), sys::encode_handover_answer());
    // Oversized and garbage messages are closed without an answer.
    EXPECT_EQ(::recv(garbage, answer, sizeof answer, 0), 0);

    ::close(halfway);  // a peer that disconnects halfway
    const auto received = handovers();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(std::count_if(received.begin(), received.end(), [](const json& h) { return h["tag"] == 99; }), 1);
    for (int fd : {silent, garbage, flood, other_tag}) ::close(fd);
    first->send_signal(SIGTERM);
    EXPECT_EQ(first->wait_for_exit(10s), 0);
}

TEST_F(SingleInstanceProcesses, AnUnsafeFolderMeansNoGuardRatherThanATrustedStranger) {
    // Without a runtime folder the guard uses a folder of its own under the
    // temporary directory; one planted there by someone else is refused.
    const fs::path shared_tmp = tmp_ / "shared-tmp";
    fs::create_directories(shared_tmp);
    const fs::path planted = shared_tmp / (id_ + "-sim-" + std::to_string(::geteuid()));
    struct Plant {
        const char* name;
        std::function<void()> make;
    };
    const Plant plants[] = {
        {"a link to another folder", [&] { fs::create_directory_symlink(runtime_, planted); }},
        {"a folder open to others", [&] { fs::create_directory(planted); fs::permissions(planted, fs::perms::all); }},
        {"another user's folder", [&] { fs::create_directory(planted); fs::permissions(planted, fs::perms::owner_all); ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0); }},
    };
    for (const auto& plant : plants) {
        fs::remove_all(planted);
        plant.make();
        auto probe = start("probe", {}, {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared_tmp.string()}});
        EXPECT_EQ(probe->wait_for_exit(10s), 0) << plant.name;
        EXPECT_EQ(output("probe"), "ordinary\n") << plant.name;
        EXPECT_TRUE(fs::is_empty(runtime_)) << plant.name;
    }

    // The folder it makes itself is private and works.
    fs::remove_all(planted);
    auto first = start_running("first", {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared_tmp.string()}});
    EXPECT_EQ(fs::status(planted).permissions(), fs::perms::owner_all);
    auto second = start("second", {}, {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared_tmp.string()}});
    EXPECT_EQ(second->wait_for_exit(10s), 0);
    EXPECT_EQ(output("second"), "handed-over\n");
    first->send_signal(SIGTERM);
}

#endif

}  // namespace
}  // namespace fennic
