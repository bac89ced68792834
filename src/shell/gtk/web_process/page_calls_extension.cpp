// The web processes' end of the page-call connection
// (shell/page_call_frames.h): an extension the web engine loads into each of
// its web processes. It connects to the socket that the shell names in the
// extension's initialisation data, opens with the shell's secret, and gives
// the script world of the shell's bridge, in top frames only, one function:
//
//   __fennicPageCall(text, resolve) -> boolean
//
// which sends `text` (stamp and call, as on the message path) as a call of
// the frame's page and calls `resolve` with the reply's JSON text when it
// comes. It gives false, and sends nothing, when there is no connection, so
// that the bridge script takes the message path instead. The page's own
// scripts cannot reach that world, so they cannot reach the function.
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/page_call_frames.h"
#include "sys/event_loop.h"
#include "sys/linux/abstract_socket.h"
#include "sys/posix/local_socket.h"

namespace fennic::shell::gtk {
namespace {

constexpr const char* kFunction = "__fennicPageCall";
constexpr const char* kClosed = R"({"ok":false,"error":"the shell's connection closed before the call was answered"})";

// The web process iterates GLib's default context as the shell does, so the
// extension watches its socket through the same loop seam.
sys::EventLoop& loop() {
    static sys::EventLoop the_loop;
    return the_loop;
}

struct Connection {
    int fd = -1;
    sys::LoopSource readable;
    std::unique_ptr<sys::PendingWrites> writes;
    PageCallFrameReader reader{kMaxPageReplyBytes};
    std::map<std::uint32_t, JSCValue*> waiting;  // each holds a reference
    std::uint32_t last_number = kPageCallHello;
};

Connection* connection = nullptr;  // while it is open
WebKitScriptWorld* bridge_world = nullptr;

void resolve(JSCValue* resolve_function, const char* text, std::size_t size) {
    GBytes* bytes = g_bytes_new(text, size);
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(resolve_function), bytes);
    g_bytes_unref(bytes);
    JSCValue* result = jsc_value_function_call(resolve_function, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
    g_object_unref(value);
    g_object_unref(resolve_function);
}

// Calls still waiting are answered with a failure; later calls take the
// message path.
void disconnect() {
    Connection* ended = std::exchange(connection, nullptr);
    if (ended == nullptr) return;
    ended->readable.reset();
    ended->writes.reset();
    close(ended->fd);
    for (auto& [number, waiting] : ended->waiting) resolve(waiting, kClosed, std::strlen(kClosed));
    delete ended;
}

// Hands each reply that has arrived to its call. False when the connection
// has ended or sent what cannot be a reply.
bool take_replies(int fd) {
    char bytes[64 * 1024];
    for (;;) {
        const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        connection->reader.feed(std::string_view(bytes, static_cast<std::size_t>(n)));
        for (;;) {
            auto frame = connection->reader.next();
            if (!frame) return false;
            if (!*frame) break;
            const auto found = connection->waiting.find((*frame)->number);
            if (found == connection->waiting.end()) continue;
            JSCValue* waiting = found->second;
            connection->waiting.erase(found);
            // The page's scripts run here, and may make further calls.
            resolve(waiting, (*frame)->body.data(), (*frame)->body.size());
            if (connection == nullptr) return true;
        }
    }
}

void on_readable() {
    if (connection == nullptr || take_replies(connection->fd)) return;
    disconnect();
}

gboolean page_call(JSCValue* text, JSCValue* resolve_function, gpointer page_id) {
    if (connection == nullptr || !jsc_value_is_string(text) || !jsc_value_is_function(resolve_function)) return FALSE;
    GBytes* bytes = jsc_value_to_string_as_bytes(text);
    if (bytes == nullptr) return FALSE;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The string's bytes end with the terminating NUL.
    if (size > 0 && data[size - 1] == '\0') --size;
    if (size > kMaxPageCallBytes) {
        g_bytes_unref(bytes);
        return FALSE;
    }
    // Numbers go round after 2^32 calls, past the hello's.
    if (++connection->last_number == kPageCallHello) ++connection->last_number;
    const std::uint32_t number = connection->last_number;
    const bool sent = connection->writes->send(
        encode_page_call_frame(number, *static_cast<std::uint64_t*>(page_id), std::string_view(data, size)));
    g_bytes_unref(bytes);
    if (!sent) {
        disconnect();
        return FALSE;
    }
    connection->waiting[number] = JSC_VALUE(g_object_ref(resolve_function));
    return TRUE;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(
        context, kFunction, G_CALLBACK(page_call), new std::uint64_t(webkit_web_page_get_id(page)),
        [](gpointer id) { delete static_cast<std::uint64_t*>(id); }, G_TYPE_BOOLEAN, 2, JSC_TYPE_VALUE,
        JSC_TYPE_VALUE);
    jsc_context_set_value(context, kFunction, function);
    g_object_unref(function);
    g_object_unref(context);
}

bool connect_to(const std::string& address, const std::string& secret) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto to = sys::abstract_socket_address(address);
    if (!to || connect(fd, to->get(), to->length) != 0 || !g_unix_set_fd_nonblocking(fd, TRUE, nullptr)) {
        close(fd);
        return false;
    }
    connection = new Connection;
    connection->fd = fd;
    connection->writes = std::make_unique<sys::PendingWrites>(fd);
    connection->readable = loop().watch(fd, sys::Readiness::Readable, sys::LoopPriority::Default, &on_readable);
    if (!connection->writes->send(encode_page_call_frame(kPageCallHello, 0, secret))) {
        disconnect();
        return false;
    }
    return true;
}

}  // namespace
}  // namespace fennic::shell::gtk

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension*, const GVariant* data) {
    using namespace fennic::shell::gtk;
    auto* settings = const_cast<GVariant*>(data);
    if (settings == nullptr || !g_variant_is_of_type(settings, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* address = nullptr;
    const gchar* secret = nullptr;
    const gchar* world = nullptr;
    g_variant_get(settings, "(&s&s&s)", &address, &secret, &world);
    if (!connect_to(address, secret)) return;
    // A world of the same name is the bridge's own world in this process.
    bridge_world = webkit_script_world_new_with_name(world);
    g_signal_connect(bridge_world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
