#pragma once
// What is written to a non-blocking socket from the main loop: sent at once
// when the socket takes it, otherwise kept, in order, and sent when the
// socket can take more. A failure found while the loop writes shuts the
// socket down, so that its reading side sees the end.
#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace fennic::shell::gtk {

class PendingWrites {
public:
    explicit PendingWrites(int fd) : fd_(fd) {}
    ~PendingWrites();
    PendingWrites(const PendingWrites&) = delete;
    PendingWrites& operator=(const PendingWrites&) = delete;

    // False when the socket has failed.
    bool send(std::string_view bytes);

private:
    bool flush();
    static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);

    int fd_;
    std::string out_;
    std::size_t written_ = 0;
    guint watch_ = 0;
};

}  // namespace fennic::shell::gtk
