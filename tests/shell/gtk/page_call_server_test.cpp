// The shell's end of the page-call connections, over real sockets, served
// by this thread's main loop: who gets in, how calls and answers travel, and
// what happens to answers whose connection or server has gone.
#include "shell/gtk/page_call_server.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sys/linux/abstract_socket.h"
#include "sys/posix/local_socket.h"
#include "shell/page_call_frames.h"

namespace fennic::shell::gtk {
namespace {

using namespace std::chrono_literals;

// Runs the main loop until `done` or the limit.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // The condition is tested before the deadline, so one that already holds succeeds whatever the
    // limit. A false return means only that the time ran out.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Takes whatever is ready without blocking. Server and client ends share this thread, so a
        // wait inside the loop could hold up the very condition being waited for.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // With no descriptors, poll is a one-millisecond sleep, which keeps the wait from using a
        // whole processor.
        poll(nullptr, 0, 1);
    }
    return true;
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open. The
// address goes with its own length because an abstract name is not ended by a null byte.
int connect_to(const std::string& address) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto to = sys::abstract_socket_address(address);
    if (!to || connect(fd, to->get(), to->length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A web process's end, reading without blocking the loop that serves it.
class Client {
public:
    explicit Client(const std::string& address) : fd_(connect_to(address)) {}
    ~Client() { close(); }
    bool connected() const { return fd_ >= 0; }
    // Setting the descriptor to -1 lets a test close early and the destructor run later without
    // closing a number that may by then belong to another socket.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // This send blocks, and the server reads on the same thread, so tests must keep what they send
    // small enough for the socket's buffer. A failed assertion leaves only this function, not the
    // test.
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void send(std::uint32_t number, std::uint64_t page, const std::string& body) {
        send(encode_page_call_frame(number, page, body));
    }

    // The next frame from the shell; nothing when the shell ended the
    // connection (ended() is then true) or nothing came in time.
    std::optional<PageCallFrame> receive(std::chrono::milliseconds limit = 5s) {
        std::optional<PageCallFrame> frame;
        pump_until(
            [&] {
                // Buffered frames come before new reads: two answers may arrive in one recv, and
                // the second must then be found by the next call. It also means a frame that came
                // just before the end of the connection is still delivered.
                if (auto next = reader_.next(); next.ok() && *next) {
                    frame = std::move(*next);
                    return true;
                }
                char bytes[65536];
                const ssize_t n = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
                if (n > 0) reader_.feed(std::string_view(bytes, static_cast<std::size_t>(n)));
                // Zero bytes is an orderly end. EAGAIN means only that nothing has come yet; other
                // errors, such as a reset, count as an end too.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ended_ = true;
                return ended_;
            },
            limit);
        return frame;
    }
    bool ended() const { return ended_; }

private:
    int fd_;
    // This end reads replies, so the reader is given the limit for replies, not the one for calls.
    PageCallFrameReader reader_{kMaxPageReplyBytes};
    bool ended_ = false;
};

// One call as the handler got it. The message is copied out of its string_view, and the answer is
// kept so that a test can choose when, in what order and how often to use it.
struct Received {
    std::uint64_t page;
    std::string message;
    PageCallServer::Answer answer;
};

class PageCallServerTest : public ::testing::Test {
protected:
    void SetUp() override { restart({}); }
    // The old server is destroyed before the new one starts. Address and secret must therefore be
    // read after a restart; calls already recorded stay in the list.
    void restart(PageCallGreetingLimits limits) {
        server.reset();
        auto started = PageCallServer::start(
            [this](std::uint64_t page, std::string_view message, PageCallServer::Answer answer) {
                calls.push_back({page, std::string(message), std::move(answer)});
            },
            limits);
        ASSERT_TRUE(started.ok()) << started.error();
        server = std::move(*started);
    }
    // Waits for a count of exactly one, so it works only while no other greeted connection is
    // open. Connections that have not greeted are not counted.
    std::unique_ptr<Client> greeted() {
        auto client = std::make_unique<Client>(server->address());
        EXPECT_TRUE(client->connected());
        client->send(kPageCallHello, 0, server->secret());
        EXPECT_TRUE(pump_until([&] { return server->connections() == 1; }));
        return client;
    }

    std::unique_ptr<PageCallServer> server;
    std::vector<Received> calls;
};

TEST_F(PageCallServerTest, CallsFromAGreetedConnectionAreAnsweredUnderTheirOwnNumbers) {
    const auto client = greeted();
    client->send(1, 19, "first");
    client->send(2, 20, "second");
    ASSERT_TRUE(pump_until([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[0].page, 19u);
    EXPECT_EQ(calls[0].message, "first");
    EXPECT_EQ(calls[1].page, 20u);
    EXPECT_EQ(calls[1].message, "second");

    // Answered out of order, each answer names its own call.
    calls[1].answer("two");
    calls[0].answer("one");
    const auto a = client->receive();
    const auto b = client->receive();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->number, 2u);
    EXPECT_EQ(a->body, "two");
    EXPECT_EQ(b->number, 1u);
    EXPECT_EQ(b->body, "one");
    EXPECT_EQ(a->page, 0u);
}

TEST_F(PageCallServerTest, AnythingButTheSecretFirstAndWellFormedFramesAfterEndsTheConnection) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
    };
    const std::string secret = server->secret();
    const std::string hello = encode_page_call_frame(kPageCallHello, 0, secret);
    std::string oversized = encode_page_call_frame(1, 19, "");
    oversized[0] = oversized[1] = oversized[2] = '\xff';  // the length field claims 16 MiB and more
    const Case cases[] = {
        {"a wrong secret", {encode_page_call_frame(kPageCallHello, 0, std::string(secret.size(), 'a'))}},
        {"the secret with more after it", {encode_page_call_frame(kPageCallHello, 0, secret + "x")}},
        {"the start of the secret", {encode_page_call_frame(kPageCallHello, 0, secret.substr(0, 8))}},
        {"a call before the secret", {encode_page_call_frame(1, 19, secret)}},
        {"an oversized first frame", {oversized}},
        {"the secret, then a second hello", {hello, hello}},
        {"the secret, then an oversized call", {hello, oversized}},
    };
    for (const auto& c : cases) {
        Client client(server->address());
        ASSERT_TRUE(client.connected()) << c.name;
        for (const auto& frame : c.frames) client.send(frame);
        // An empty result could also mean that the time ran out, so the check of ended() after it
        // is what proves the refusal.
        EXPECT_FALSE(client.receive().has_value()) << c.name;
        EXPECT_TRUE(client.ended()) << c.name;
        // The two cases that begin with a good hello may have been counted for a moment. Waiting
        // for zero keeps them out of the next case.
        EXPECT_TRUE(pump_until([&] { return server->connections() == 0; })) << c.name;
    }
    EXPECT_TRUE(calls.empty());
}

// The header of the first frame: the length field as given, unlike
// encode_page_call_frame().
std::string header(std::uint32_t length, std::uint32_t number, std::uint64_t page) {
    std::string bytes = encode_page_call_frame(number, page, "");
    // Overwrites the first four bytes, lowest first: a length of 1000, which is 0x3e8, becomes e8
    // 03 00 00. No body follows, so callers append as much or as little as they want.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return bytes;
}

TEST_F(PageCallServerTest, AFirstHeaderOtherThanTheHellosIsRefusedBeforeItsBodyHasCome) {
    // Time enough to greet that a connection ended here was refused for
    // what it sent, not for being late.
    restart({std::chrono::minutes(1), 16});
    const std::string secret = server->secret();
    const auto size = static_cast<std::uint32_t>(secret.size());
    // Only a small part of the declared 1 MiB. A server that waited for the whole body would keep
    // the connection open, and ended() would stay false.
    const std::string some_body(1000, 'x');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a hello declaring 1 MiB", header(kMaxPageCallBytes, kPageCallHello, 0) + some_body},
        {"a call declaring 1 MiB", header(kMaxPageCallBytes, 1, 19) + some_body},
        {"a hello longer than the secret", header(size + 1000, kPageCallHello, 0) + secret},
        {"a hello shorter than the secret", header(size - 1, kPageCallHello, 0)},
        {"a hello from a page", header(size, kPageCallHello, 7) + secret},
    };
    for (const auto& c : cases) {
        Client client(server->address());
        ASSERT_TRUE(client.connected()) << c.name;
        client.send(c.bytes);
        EXPECT_FALSE(client.receive().has_value()) << c.name;
        EXPECT_TRUE(client.ended()) << c.name;
    }
    const auto client = greeted();
    client->send(1, 19, "after them");
    EXPECT_TRUE(pump_until([&] { return calls.size() == 1; }));
}

TEST_F(PageCallServerTest, AConnectionThatHasNotSaidTheSecretWithinASecondIsClosed) {
    const auto early = greeted();
    // Sent below without its last byte, so the header is right and only the end of the secret is
    // lacking: starting to greet must not stop the clock.
    const std::string hello = encode_page_call_frame(kPageCallHello, 0, server->secret());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a silent peer", ""},
        {"a peer that stops within the hello", hello.substr(0, hello.size() - 1)},
    };
    for (const auto& c : cases) {
        Client client(server->address());
        ASSERT_TRUE(client.connected()) << c.name;
        if (!c.bytes.empty()) client.send(c.bytes);
        // Closed after a second; five separate that from never.
        EXPECT_FALSE(client.receive(5s).has_value()) << c.name;
        EXPECT_TRUE(client.ended()) << c.name;
    }
    // The connection that greeted in time is still served, as is a new one.
    early->send(1, 19, "early");
    ASSERT_TRUE(pump_until([&] { return calls.size() == 1; }));
    calls[0].answer("kept");
    const auto answer = early->receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, "kept");
    early->close();
    // greeted() expects a count of one, so the server must first have noticed that the early
    // client left.
    ASSERT_TRUE(pump_until([&] { return server->connections() == 0; }));
    const auto late = greeted();
    late->send(2, 19, "late");
    EXPECT_TRUE(pump_until([&] { return calls.size() == 2; }));
}

TEST_F(PageCallServerTest, OnlyAFewConnectionsMayWaitToGreetAtOnce) {
    restart({std::chrono::minutes(1), 3});
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(std::make_unique<Client>(server->address()));
    // The fourth connection where three may wait. Connecting can succeed before the server
    // accepts, so the refusal shows only once receive() runs the loop.
    Client one_too_many(server->address());
    EXPECT_FALSE(one_too_many.receive().has_value());
    EXPECT_TRUE(one_too_many.ended());
    for (const auto& client : waiting) {
        // Nothing is expected here; the short read gives the loop time to run and would notice if
        // the connection had been ended.
        client->receive(100ms);
        EXPECT_FALSE(client->ended());
    }
    // Once one of them has greeted, there is room for another.
    waiting[0]->send(kPageCallHello, 0, server->secret());
    ASSERT_TRUE(pump_until([&] { return server->connections() == 1; }));
    Client next(server->address());
    next.send(kPageCallHello, 0, server->secret());
    EXPECT_TRUE(pump_until([&] { return server->connections() == 2; }));
}

TEST_F(PageCallServerTest, AnswersAfterTheirConnectionOrTheServerHasGoneAreDropped) {
    auto client = greeted();
    client->send(1, 19, "call");
    ASSERT_TRUE(pump_until([&] { return calls.size() == 1; }));
    client->close();
    // The server must have seen the close before the answer is given, or the answer would go to a
    // connection it still holds.
    ASSERT_TRUE(pump_until([&] { return server->connections() == 0; }));
    calls[0].answer("late");

    client = greeted();
    client->send(2, 19, "call");
    ASSERT_TRUE(pump_until([&] { return calls.size() == 2; }));
    // The answer outlives its server here, so calling it must not depend on the server still being
    // there.
    server.reset();
    calls[1].answer("later");
    EXPECT_FALSE(client->receive().has_value());
    EXPECT_TRUE(client->ended());
}

TEST_F(PageCallServerTest, AReplyLargerThanTheSocketTakesAtOnceArrivesWhole) {
    const auto client = greeted();
    client->send(1, 19, "big");
    ASSERT_TRUE(pump_until([&] { return calls.size() == 1; }));
    std::string big(8 * 1024 * 1024, '\0');
    // Since 26 does not divide the usual buffer sizes, a lost or repeated block shows: 65536
    // leaves 16 when divided by 26, so the letters after it would be shifted by 16.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    calls[0].answer(big);
    // Given while the client has read nothing of the first, so it must queue behind it and not
    // land in its middle.
    calls[0].answer("after");  // a second answer to the same number
    const auto first = client->receive();
    ASSERT_TRUE(first.has_value());
    // Compared as a plain truth value so that a failure does not print megabytes of text.
    EXPECT_TRUE(first->body == big);
    const auto second = client->receive();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->body, "after");
}

TEST_F(PageCallServerTest, AProcessOfAnotherUserIsTurnedAwayEvenWithTheSecret) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    const std::string address = server->address();
    const std::string hello = encode_page_call_frame(kPageCallHello, 0, server->secret()) +
                              encode_page_call_frame(1, 19, "call");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // codes tell the outcomes apart: 2 for this step, 3 for no connection, 1 for a byte
        // received, 0 for a connection ended unanswered. _exit keeps the child out of the parent's
        // test cleanup.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = connect_to(address);
        if (fd < 0) _exit(3);
        (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        char byte;
        // The shell ends the connection without answering.
        _exit(recv(fd, &byte, 1, 0) <= 0 ? 0 : 1);
    }
    int status = -1;
    // The parent is the server, so it polls with WNOHANG while running the loop; a blocking
    // waitpid would leave the child waiting for a server that never runs.
    const bool exited = pump_until([&] { return waitpid(child, &status, WNOHANG) == child; }, 10s);
    if (!exited) {
        // Still waiting for an answer: it was let in.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(exited && WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(server->connections(), 0u);
}

}  // namespace
}  // namespace fennic::shell::gtk
