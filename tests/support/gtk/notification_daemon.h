#pragma once
// A desktop notification server for one test: a D-Bus session bus of its
// own (a real dbus-daemon) with a stand-in for the desktop's notification
// service (org.freedesktop.Notifications) on it, which records what it is
// asked to show. Made before the toolkit starts, it becomes this process's
// session bus (DBUS_SESSION_BUS_ADDRESS). It answers on a thread of its
// own, since a client may wait for it on the main thread (WebKit asks the
// server's capabilities synchronously).
#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/linux/processes.h"
#include "support/temp_dir.h"

namespace fennic::test {

class NotificationDaemon {
public:
    struct Shown {
        std::string app_name;
        std::string summary;
        std::string body;
    };

    NotificationDaemon();
    ~NotificationDaemon();
    NotificationDaemon(const NotificationDaemon&) = delete;
    NotificationDaemon& operator=(const NotificationDaemon&) = delete;

    // Whether the service holds its name on the bus.
    bool ready() const { return owned_; }
    std::vector<Shown> shown() const;

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    void serve(std::string address);

    TempDir dir_;
    std::unique_ptr<ChildProcess> bus_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable started_;
    bool starting_ = true;
    bool owned_ = false;
    std::string error_;
    std::vector<Shown> shown_;
};

}  // namespace fennic::test
