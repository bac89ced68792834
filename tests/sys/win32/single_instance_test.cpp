// Real processes claiming one instance through the real named mutex and the
// hidden hand-over window: the probe program claims as the program does, and
// the running probe pumps its messages and logs what it is handed.
#include "sys/single_instance.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/win32/child_process.h"
#include "sys/win32/wide_text.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using sys::win32::to_utf8;
using sys::win32::to_wide;
using test::read_file;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

class SingleInstanceWindows : public ::testing::Test {
protected:
    // A name of this test run's own, so that nothing else on the desktop
    // shares the instance.
    const std::string id_ = "org.test.probe." + std::to_string(::GetCurrentProcessId());
    const sys::InstanceNames names_ = sys::instance_names(id_);
    test::TempDir tmp_;
    const fs::path probe_ = test::test_program_dir() / "fennic_instance_probe.exe";

    std::unique_ptr<test::Win32Child> start(const std::string& name, const std::vector<std::string>& args,
                                            test::WinEnvList env = {}, std::optional<fs::path> cwd = {}) {
        std::vector<std::string> all{id_};
        all.insert(all.end(), args.begin(), args.end());
        env.emplace_back("PROBE_LOG", to_utf8((tmp_ / "handovers.log").wstring()));
        auto child = std::make_unique<test::Win32Child>(probe_, all, cwd.value_or(tmp_.path()), tmp_ / (name + ".out"),
                                                        env);
        EXPECT_TRUE(child->started()) << name;
        return child;
    }
    std::string output(const std::string& name) const { return read_file(tmp_ / (name + ".out")); }

    // Starts an instance and waits until it has claimed.
    std::unique_ptr<test::Win32Child> start_running(const std::string& name, test::WinEnvList env = {}) {
        auto probe = start(name, {}, std::move(env));
        EXPECT_TRUE(test::wait_until([&] { return output(name) == "claiming\nrunning\n"; }, 20s)) << output(name);
        return probe;
    }

    // Asks a running probe to let go of the instance and end.
    void quit(test::Win32Child& probe) {
        ASSERT_TRUE(::PostThreadMessageW(probe.main_thread_id(), WM_QUIT, 0, 0));
        EXPECT_EQ(probe.wait_for_exit(20s), 0u);
    }

    std::vector<json> handovers() const {
        std::vector<json> found;
        if (!fs::exists(tmp_ / "handovers.log")) return found;
        std::istringstream in(read_file(tmp_ / "handovers.log"));
        for (std::string line; std::getline(in, line);) found.push_back(json::parse(line));
        return found;
    }

    HWND instance_window() const {
        return ::FindWindowW(to_wide(names_.window_class).c_str(), to_wide(names_.window_title).c_str());
    }

    std::string probe_text() const { return to_utf8(probe_.wstring()); }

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
};

TEST_F(SingleInstanceWindows, ASecondLaunchHandsItsExactBytesToTheRunningOneOnce) {
    auto first = start_running("first");
    const fs::path cwd = tmp_.path() / fs::path(L"work dir j\u00f6rg \u65e5\u672c");
    fs::create_directories(cwd);
    const std::string wide_arg = "na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80";
    auto second = start("second", {"--open", "a|b", wide_arg, "with blank"}, {}, cwd);
    EXPECT_EQ(second->wait_for_exit(20s), 0u);
    EXPECT_EQ(output("second"), "claiming\nhanded-over\n");

    const std::string cwd_text = to_utf8(cwd.wstring());
    const std::string sent = cwd_text + "|" + probe_text() + "|" + id_ + "|--open|a|b|" + wide_arg + "|with blank" +
                             std::string(1, '\0');
    const auto received = handovers();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["tag"], 1542);
    EXPECT_EQ(received[0]["bytes"], hex(sent));
    EXPECT_EQ(received[0]["cwd"], cwd_text);
    EXPECT_EQ(received[0]["args"], (json{probe_text(), id_, "--open", "a", "b", wide_arg, "with blank"}));

    // Letting go removes the window and frees the mutex: the next launch
    // becomes the running instance.
    quit(*first);
    EXPECT_EQ(output("first"), "claiming\nrunning\nreleased\n");
    EXPECT_EQ(instance_window(), nullptr);
    auto next = start_running("next");
    EXPECT_NE(instance_window(), nullptr);
    quit(*next);
}

// The running instance sits behind a window of the test's that has the
// foreground; the second launch hands the foreground permission to the
// process that owns the hand-over window, before it hands over.
TEST_F(SingleInstanceWindows, ASecondLaunchLetsTheRunningOneComeToTheFront) {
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

TEST_F(SingleInstanceWindows, ALaunchAfterAKilledInstanceTakesOver) {
    auto first = start_running("first");
    first->terminate();  // its mutex is abandoned, its window destroyed by the system
    auto next = start_running("next");
    auto third = start("third", {"x"});
    EXPECT_EQ(third->wait_for_exit(20s), 0u);
    EXPECT_EQ(output("third"), "claiming\nhanded-over\n");
    EXPECT_EQ(handovers().size(), 1u);
    quit(*next);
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

TEST_F(SingleInstanceWindows, OversizedMessagesAreRefusedAndOtherTagsAnsweredWithoutAHandOver) {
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

TEST_F(SingleInstanceWindows, ALaunchWaitsWhileTheRunningOneIsBusy) {
    // The running instance pumps nothing for two seconds, as while it waits
    // for its server; the hand-over is taken when it gets to its messages.
    auto first = start_running("first", {{"PROBE_BUSY_MS", "2000"}});
    auto second = start("second", {"late"});
    EXPECT_EQ(second->wait_for_exit(30s), 0u);
    EXPECT_EQ(output("second"), "claiming\nhanded-over\n");
    ASSERT_EQ(handovers().size(), 1u);
    EXPECT_EQ(handovers()[0]["args"].back(), "late");
    quit(*first);
}

TEST_F(SingleInstanceWindows, AnInstanceThatNeverAnswersEndsTheWaitWithAnError) {
    struct Case {
        const char* what;
        bool with_window;
    };
    for (const Case c : {Case{"a window that is never pumped", true}, Case{"a mutex held without a window", false}}) {
        std::unique_ptr<test::Win32Child> silent;
        HANDLE held = nullptr;
        if (c.with_window) {
            silent = start_running("silent", {{"PROBE_BUSY_MS", "600000"}});
        } else {
            held = hold_mutex();
            ASSERT_NE(held, nullptr);
        }
        auto second = start("second", {}, {{"PROBE_LIMIT_MS", "700"}});
        EXPECT_EQ(second->wait_for_exit(20s), 1u) << c.what;
        EXPECT_EQ(output("second"), "claiming\nerror: the running instance did not answer the hand-over within 700 ms\n")
            << c.what;
        if (held != nullptr) {
            ::ReleaseMutex(held);
            ::CloseHandle(held);
        }
    }
    EXPECT_TRUE(handovers().empty());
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

TEST_F(SingleInstanceWindows, ALaunchWaitsForAWindowThatIsNotThereYet) {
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
    EXPECT_EQ(received[0].data, to_utf8(tmp_.path().wstring()) + "|" + probe_text() + "|" + id_ + "|early" +
                                    std::string(1, '\0'));
    EXPECT_EQ(handled_on, ::GetCurrentThreadId());

    // Once the guard is gone, the mutex is free for the next claim.
    claim->guard.reset();
    EXPECT_EQ(instance_window(), nullptr);
    auto next = start_running("next");
    quit(*next);
}

}  // namespace
}  // namespace fennic
