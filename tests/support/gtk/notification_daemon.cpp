/*
 * Starts a private dbus-daemon, then answers org.freedesktop.Notifications on it from a second
 * thread. The constructor reads the bus address from the daemon's output, starts serve on the
 * thread and blocks until serve has connected and asked for the name, or has failed. From then on
 * on_call handles requests inside serve's main loop and appends to shown_, which shown() copies
 * under the same mutex. The destructor stops the loop and joins the thread before it releases what
 * the thread was using.
 */
#include "support/gtk/notification_daemon.h"

#include "support/linux/fixture_reports.h"

#include <cstdlib>
#include <stdexcept>

namespace fennic::test {
namespace {

using namespace std::chrono_literals;

// GDBus checks calls against this description before on_call sees them, so the argument types here
// and the format string that unpacks Notify must change together.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

}  // namespace

NotificationDaemon::NotificationDaemon() {
    const auto address_file = dir_ / "address";
    // The session bus's own configuration, with a runtime folder of the
    // test's for what it keeps there.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
    // --nofork keeps the daemon itself as the child held in bus_, and --print-address=1 writes the
    // address to standard output, which is read back from address_file.
    bus_ = std::make_unique<ChildProcess>(
        "/usr/bin/dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--nosyslog", "--print-address=1"},
        EnvList{{"XDG_RUNTIME_DIR", dir_.path().string()}}, address_file);
    // The daemon's output may hold warnings besides the address line.
    std::string address;
    wait_until(
        [&] {
            for (const auto& line : lines_of(read_file(address_file))) {
                if (line.starts_with("unix:")) address = line;
            }
            return !address.empty();
        },
        20s);
    if (address.empty()) throw std::runtime_error("dbus-daemon gave no address: " + read_file(address_file));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // A context of its own keeps the service's calls off the default context, so they are answered
    // even while the main thread is blocked.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lock(mutex_);
    // The predicate covers a serve that finished its setup before this wait began: the
    // notification is then already past, but starting_ is false.
    started_.wait(lock, [this] { return !starting_; });
    if (!error_.empty()) {
        lock.unlock();
        // Joined before the throw because the destructor does not run for a constructor that
        // throws, and destroying a joinable std::thread ends the process. The join is short: with
        // no connection, serve skips the loop.
        thread_.join();
        throw std::runtime_error(error_);
    }
}

void NotificationDaemon::serve(std::string address) {
    // Must come before the object is registered, since GDBus delivers an object's calls in the
    // context that was the thread's default at registration.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    guint object = 0;
    {
        // Held for the whole setup, so the constructor sees error_, owned_ and starting_ change
        // together.
        std::lock_guard lock(mutex_);
        if (connection == nullptr) {
            error_ = std::string("the test's session bus cannot be reached: ") + error->message;
            g_error_free(error);
        } else {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
            static const GDBusInterfaceVTable vtable{&NotificationDaemon::on_call, nullptr, nullptr, {}};
            object = g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                                       node->interfaces[0], &vtable, this, nullptr, nullptr);
            // The registration keeps its own reference to the interface description, so the node
            // can go now.
            g_dbus_node_info_unref(node);
            // Asked for synchronously, so the name is held before anyone looks.
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply != nullptr) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                // With DO_NOT_QUEUE, a name that another connection holds gives a different result
                // instead of a place in the queue, and ready() then stays false.
                owned_ = result == 1;  // PRIMARY_OWNER
                g_variant_unref(reply);
            }
        }
        starting_ = false;
    }
    started_.notify_all();
    if (connection != nullptr) {
        g_main_loop_run(loop_);
        // Reached once the destructor has made the loop quit. The object goes first, while its
        // connection is still open.
        g_dbus_connection_unregister_object(connection, object);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context_);
}

NotificationDaemon::~NotificationDaemon() {
    // Through the loop's own context, so that it holds even when the loop
    // has yet to start.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return gboolean{G_SOURCE_REMOVE}; },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    // The thread uses loop_ and context_ until it ends, so the join has to precede both unrefs.
    // bus_ is a member and outlives this body, so serve closes its connection while the daemon is
    // still there.
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

std::vector<NotificationDaemon::Shown> NotificationDaemon::shown() const {
    // on_call appends from the service's thread, so the caller gets a copy and not a reference.
    std::lock_guard lock(mutex_);
    return shown_;
}

// Runs on serve's thread. `data` is the NotificationDaemon passed at registration.
void NotificationDaemon::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationDaemon*>(data);
    const std::string name = method;
    if (name == "Notify") {
        const gchar* app = nullptr;
        const gchar* summary = nullptr;
        const gchar* body = nullptr;
        // The &s items point into `parameters` without a copy, and Shown then copies them.
        // Arguments given nullptr are skipped, the id of a notification to replace among them, so
        // a replacement is recorded as one more entry.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, nullptr, nullptr, &summary, &body, nullptr, nullptr,
                      nullptr);
        guint32 id = 0;
        {
            std::lock_guard lock(self->mutex_);
            self->shown_.push_back(Shown{app, summary, body});
            // The id is the count after the append: the first notification gets 1, the second 2.
            // It is therefore never 0, which the protocol does not allow as an id.
            id = static_cast<guint32>(self->shown_.size());
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "GetCapabilities") {
        const gchar* capabilities[] = {"body", "actions", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "fennic", "1", "1.2"));
    } else {
        // CloseNotification ends here with an empty reply, and the record in shown_ stays as it
        // was.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

}  // namespace fennic::test
