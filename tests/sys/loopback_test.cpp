// The port test, the readiness probe and the listener-owner question against
// real sockets on 127.0.0.1 (and, on Windows, real node.exe children).
#include "sys/loopback.h"

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_listener.h"
#include "sys/process.h"

#if defined(_WIN32)
#include <windows.h>

#include <optional>

#include "support/temp_dir.h"
#include "support/win32/node_child.h"
#include "sys/win32/wide_text.h"
#endif

namespace fennic::sys {
namespace {

using namespace std::chrono_literals;
using test::LoopbackListener;

// The listener's socket carries the option Node's listeners set on each
// platform (SO_REUSEADDR on Linux, none on Windows), as the server's sockets
// the program waits for do.
TEST(Loopback, PortOfAServerThatJustClosedIsFreeButAListeningPortIsNot) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.listening());
    const std::uint16_t port = listener.port();
    EXPECT_FALSE(can_listen_on_loopback(port));

    // The server side closes first, as a stopped server does: its end of
    // the connection lingers in TIME_WAIT on the port.
    const std::string failed = listener.close_after_a_connection();
    ASSERT_EQ(failed, "");

    EXPECT_TRUE(can_listen_on_loopback(port));
    EXPECT_TRUE(can_listen_on_loopback(port)) << "the port test must leave the port free";
    EXPECT_FALSE(probe_loopback(port, 700ms));
}

TEST(Loopback, ProbeConnectsOnlyWhereSomethingListens) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.listening());
    EXPECT_TRUE(probe_loopback(listener.port(), 700ms));

    std::uint16_t closed = 0;
    {
        LoopbackListener gone;
        ASSERT_TRUE(gone.listening());
        closed = gone.port();
    }
    EXPECT_FALSE(probe_loopback(closed, 700ms));
}

TEST(Loopback, NoListenerIsAnError) {
    std::uint16_t port = 0;
    {
        LoopbackListener gone;
        ASSERT_TRUE(gone.listening());
        port = gone.port();
    }
    auto owned = loopback_listener_owned_by(port, current_process_id());
    ASSERT_FALSE(owned.ok());
    EXPECT_EQ(owned.error(), "no listening socket found on 127.0.0.1:" + std::to_string(port));
}

#if defined(_WIN32)
// Windows only, for now: the owner of a listener asked of real node.exe
// children, which the Windows child harness (support/win32/node_child.h)
// starts. The same promises hold on Linux.

std::string text(const std::filesystem::path& path) { return win32::to_utf8(path.wstring()); }

// A node.exe child that listens on a free port of 127.0.0.1 and tells which.
class ListeningChild {
public:
    explicit ListeningChild(const test::TempDir& dir)
        : port_file_(dir / "child-port"),
          child_(test::start_node({"-e",
                  "const fs=require('fs');const s=require('net').createServer().listen(0,'127.0.0.1',()=>{"
                  "fs.writeFileSync(process.env.PORT_FILE+'.tmp',String(s.address().port));"
                  "fs.renameSync(process.env.PORT_FILE+'.tmp',process.env.PORT_FILE)})"},
                                  dir.path(), dir / "child.out", {{"PORT_FILE", text(port_file_)}})) {
        if (const auto port = test::wait_for_number_file(*child_, port_file_, 60s)) {
            port_ = static_cast<std::uint16_t>(*port);
        }
    }
    std::optional<std::uint16_t> port() const { return port_; }
    DWORD pid() const { return test::pid_of(*child_); }

private:
    std::filesystem::path port_file_;
    std::unique_ptr<test::Win32Child> child_;
    std::optional<std::uint16_t> port_;
};

// A node.exe child that only waits: a live process that is neither this one
// nor an ancestor of any listener.
class IdleChild {
public:
    explicit IdleChild(const test::TempDir& dir)
        : child_(test::start_node({"-e", "setInterval(()=>{},1000)"}, dir.path(), dir / "idle.out")) {}
    DWORD pid() const { return test::pid_of(*child_); }

private:
    std::unique_ptr<test::Win32Child> child_;
};

// Wine 8 reports no owner for any listener (its table shows the idle
// process); there the only sound answer is that the owner is unknown.
bool owners_unknown(const Result<ListenerOwner>& answer) {
    return answer.ok() && *answer == ListenerOwner::NotReported;
}

TEST(Loopback, ListenerOfThisProcessBelongsToItAlone) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.listening());
    test::TempDir dir;
    IdleChild other(dir);

    auto own = loopback_listener_owned_by(listener.port(), static_cast<ProcessId>(::GetCurrentProcessId()));
    if (owners_unknown(own)) GTEST_SKIP() << "the system names no listener owners";
    ASSERT_TRUE(own.ok()) << own.error();
    EXPECT_EQ(*own, ListenerOwner::ProcessOrDescendant);
    // A child is not the owner of its parent's socket.
    auto foreign = loopback_listener_owned_by(listener.port(), static_cast<ProcessId>(other.pid()));
    ASSERT_TRUE(foreign.ok()) << foreign.error();
    EXPECT_EQ(*foreign, ListenerOwner::Other);
}

TEST(Loopback, ListenerOfAChildBelongsToTheChildAndItsParent) {
    test::TempDir dir;
    ListeningChild child(dir);
    ASSERT_TRUE(child.port()) << test::read_file(dir / "child.out");
    IdleChild sibling(dir);

    struct Case {
        const char* who;
        DWORD pid;
        bool owner;
    };
    const Case cases[] = {
        {"the child itself", child.pid(), true},
        {"this process, its parent", ::GetCurrentProcessId(), true},
        {"a sibling", sibling.pid(), false},
    };
    for (const auto& c : cases) {
        auto owned = loopback_listener_owned_by(*child.port(), static_cast<ProcessId>(c.pid));
        if (owners_unknown(owned)) GTEST_SKIP() << "the system names no listener owners";
        ASSERT_TRUE(owned.ok()) << c.who << ": " << owned.error();
        EXPECT_EQ(*owned, c.owner ? ListenerOwner::ProcessOrDescendant : ListenerOwner::Other) << c.who;
    }
}
#endif

}  // namespace
}  // namespace fennic::sys
