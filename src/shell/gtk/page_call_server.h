#pragma once
// The shell's end of the page-call connections (shell/page_call_frames.h):
// a listening Unix socket in the abstract namespace under a random name,
// served from the main loop. A connection is taken only from a process of
// the same user, and it must open with the secret the shell handed to its
// web processes; anything else, and any malformed or oversized frame, ends
// the connection. Until a connection has said the secret it is read no
// further than the hello's fixed length, it has a short time to say it, and
// only a few such connections are kept at once. Each call goes to `on_call` with a way to answer it,
// which does nothing once its connection has ended.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "sys/event_loop.h"
#include "sys/posix/socket_listener.h"
#include "sys/posix/unique_fd.h"

namespace fennic::shell::gtk {

// The web processes' end is an extension (gtk/web_process/) in a folder
// beside the program, which holds it alone: the engine loads every module
// in that folder into each web process.
inline constexpr const char* kWebProcessFolder = "fennic-web-process";
inline constexpr const char* kPageCallsExtension = "fennic-page-calls.so";

// The connections that have not yet said the secret: a web process says it
// as soon as it has connected.
struct PageCallGreetingLimits {
    std::chrono::milliseconds time{1000};
    std::size_t connections = 16;
};

class PageCallServer {
public:
    using Answer = std::function<void(std::string_view reply_json)>;
    using OnCall = std::function<void(std::uint64_t page, std::string_view message, Answer answer)>;

    static Result<std::unique_ptr<PageCallServer>> start(OnCall on_call, PageCallGreetingLimits limits = {});
    ~PageCallServer();
    PageCallServer(const PageCallServer&) = delete;
    PageCallServer& operator=(const PageCallServer&) = delete;

    // The socket's name in the abstract namespace (without its leading NUL
    // byte), and the secret a connection opens with.
    const std::string& address() const { return address_; }
    const std::string& secret() const { return secret_; }
    // Connections that have said the secret and are still open.
    std::size_t connections() const;

private:
    struct Connection;
    PageCallServer(sys::UniqueFd listener, std::string address, std::string secret, OnCall on_call,
                   PageCallGreetingLimits limits);
    void admit(sys::UniqueFd fd);
    void on_readable(int fd);
    void serve(Connection& connection);
    bool greet(Connection& connection, std::string_view bytes);
    void end(int fd);

    sys::UniqueFd listener_;
    std::string address_;
    std::string secret_;
    std::string hello_;  // the whole first frame a connection must send
    OnCall on_call_;
    PageCallGreetingLimits limits_;
    sys::EventLoop loop_;
    std::map<int, std::shared_ptr<Connection>> connections_;
    sys::SocketListener accepting_;  // last: it calls on the members above
};

}  // namespace fennic::shell::gtk
