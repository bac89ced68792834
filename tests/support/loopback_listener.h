#pragma once
// A socket of the test itself listening on 127.0.0.1, which makes its port
// busy for the life of the object. Not inherited by child processes.
#include <cstdint>
#include <string>

namespace fennic::test {

class LoopbackListener {
public:
    // Port 0: a free port that the system picks.
    explicit LoopbackListener(std::uint16_t port = 0);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Whether the bind and the listen succeeded.
    bool listening() const { return listening_; }
    std::uint16_t port() const { return port_; }

    // Stops listening as a server that had a client does: a client connects,
    // the server's end of that connection closes first and then the
    // listener, and the client reads the end of the stream and closes too.
    // The server's end of the connection lingers on the port (TIME_WAIT).
    // Empty when every step succeeded, else the step that failed.
    std::string close_after_a_connection();

private:
    std::intptr_t socket_ = -1;
    std::uint16_t port_ = 0;
    bool listening_ = false;
};

}  // namespace fennic::test
