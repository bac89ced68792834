// The main window opens on its page: it is shown once the page's answer
// begins to arrive, not before, and at the latest after a short wait when the
// page never comes, so that a hanging server still shows the window.
#include <glib.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "shell/application.h"
#include "shell/gtk/gtk_window.h"
#include "support/loopback_listener.h"
#include "support/gtk/window_run.h"

namespace fennic::test {
namespace {

using namespace std::chrono_literals;

struct Watch {
    shell::App* app = nullptr;
    GtkWidget* window = nullptr;
    bool visible_at_creation = true;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::duration until_visible{};
    bool shown = false;
};

gboolean check_visible(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    const auto waited = std::chrono::steady_clock::now() - watch->created;
    if (gtk_widget_get_visible(watch->window)) {
        watch->shown = true;
        watch->until_visible = waited;
    }
    if (watch->shown || waited > 20s) {
        watch->app->request_exit(0);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

TEST(WindowShow, AWindowWhosePageNeverAnswersIsStillShown) {
    if (!in_own_display_run()) return;

    // Listening, so the connection is made, but never answering: the page
    // neither fails nor arrives.
    LoopbackListener silent;
    ASSERT_TRUE(silent.listening());
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";

    Watch watch;
    shell::Builder builder;
    builder.setup = [&](shell::App& app) -> Result<void> {
        watch.app = &app;
        watch.created = std::chrono::steady_clock::now();
        const auto home = shell::parse_origin(url.substr(0, url.size() - 1));
        if (auto created = app.create_window({"main", url, "main", 800, 600, true, home, {}}); !created) {
            return created;
        }
        watch.window = GTK_WIDGET(static_cast<shell::gtk::GtkShellWindow*>(app.get_window("main"))->gtk_window());
        watch.visible_at_creation = gtk_widget_get_visible(watch.window);
        g_timeout_add(10, &check_visible, &watch);
        return {};
    };
    shell::ShellSettings settings{"Fennic", "0.3.1", "com.fennic.window-show-test", {}};
    auto application = shell::build_application(std::move(builder), settings);
    ASSERT_TRUE(application.ok()) << application.error();
    EXPECT_EQ((*application)->run(nullptr), 0);

    EXPECT_FALSE(watch.visible_at_creation) << "shown before its page began to arrive";
    ASSERT_TRUE(watch.shown) << "never shown";
    // Not shown early by anything else: only the wait for a page that does
    // not come shows it.
    EXPECT_GE(watch.until_visible, 450ms);
}

// A page server of the test's own: "/" answers with the row's status, "/ok"
// with 200. An error page moves on to "/ok" a moment after it has loaded.
class StatusServer {
public:
    explicit StatusServer(int status) : status_(status) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StatusServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool served_ok() const { return served_ok_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            const std::string request(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            const bool ok_page = request.starts_with("GET /ok ");
            const int status = ok_page || !request.starts_with("GET / ") ? 200 : status_;
            const std::string body =
                status == 200 ? "<!doctype html><title>ok</title>ok"
                              : "<!doctype html><title>error</title><script>addEventListener('load', () => "
                                "setTimeout(() => { location.href = '/ok'; }, 300));</script>error";
            const std::string answer = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/html\r\n" +
                                       "Content-Length: " + std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body;
            if (ok_page) served_ok_ = true;
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int status_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> served_ok_{false};
    std::thread thread_;
};

// The window reports its first load only for a page its server answered
// with success: an error page does not count, the success page after it does.
TEST(WindowShow, TheFirstLoadIsReportedForASuccessAnswerOnly) {
    if (!in_own_display_run()) return;
    for (const int status : {200, 500, 404}) {
        SCOPED_TRACE(status);
        StatusServer server(status);
        int reported = 0;
        bool ok_served_when_reported = false;
        shell::Builder builder;
        builder.setup = [&](shell::App& app) -> Result<void> {
            shell::WindowSpec spec{"main", server.url() + "/", "main", 800, 600, true, shell::parse_origin(server.url()),
                                   {}};
            spec.on_first_load = [&] {
                ++reported;
                ok_served_when_reported = server.served_ok();
                app.request_exit(0);
            };
            // Not reported at all: the loop ends after a while instead.
            g_timeout_add_seconds(
                30, [](gpointer a) { static_cast<shell::App*>(a)->request_exit(1); return G_SOURCE_REMOVE; }, &app);
            return app.create_window(spec);
        };
        shell::ShellSettings settings{"Fennic", "0.3.1", "com.fennic.window-show-test", {}};
        auto application = shell::build_application(std::move(builder), settings);
        ASSERT_TRUE(application.ok()) << application.error();
        EXPECT_EQ((*application)->run(nullptr), 0);
        EXPECT_EQ(reported, 1);
        EXPECT_EQ(ok_served_when_reported, status != 200);
    }
}

}  // namespace
}  // namespace fennic::test
