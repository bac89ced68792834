// The main window opens on its page: it is shown once the page's answer
// begins to arrive, not before, and at the latest after a short wait when the
// page never comes, so that a hanging server still shows the window.
#include <glib.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
        if (auto created = app.create_window({"main", url, "main", 800, 600, true, url.substr(0, url.size() - 1)});
            !created) {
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

}  // namespace
}  // namespace fennic::test
