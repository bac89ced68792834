// The update client driven as a page drives it, for Wine, where no WebView2
// runtime lets a page press the button. It makes the page's calls to the
// real update extension ("check", "download" with a progress channel,
// "install"), which goes through WinHTTP and ShellExecuteW as the program
// does, and holds the program's single instance meanwhile, so that the
// installer has a running program to wait for.
//
//   fennic_update_driver [PROGRAM ARGS...]
//
// Its configuration is the JSON file named by %FENNIC_UPDATE_DRIVER_CONFIG%:
//   {"identifier", "version", "endpoints": [...], "pubkey", "installMode"}
// Its own arguments are all the program's, so that an update relaunches the
// new version with them. It prints one line per step ("claimed", "check:
// {…}", each channel message as "event: {…}", "download: {…}", "install-call
// <ms since 1970>" right before the install call, "install"),
// and ends with status 0 through the extension's end of the process once
// the installer has started; on a failed step it prints "error: …" and ends
// with status 1 (2: no update found).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "shell/allow_list.h"
#include "shell/app.h"
#include "shell/application.h"
#include "shell/command.h"
#include "shell/page.h"
#include "shell/page_api_script.h"
#include "sys/single_instance.h"
#include "update/platform.h"
#include "update/updater_extension.h"

namespace {

using namespace fennic;
using nlohmann::json;

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// An application handle whose event loop is this thread's task queue: the
// extension's workers post their replies and progress messages to it.
class QueueApp final : public shell::App {
public:
    std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> app_local_data_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> app_data_dir() const override { return std::nullopt; }
    Result<void> create_window(const shell::WindowSpec&) override { return make_error("no windows here"); }
    shell::Window* get_window(std::string_view) override { return nullptr; }
    Result<void> emit(const std::string&, const json&) override { return {}; }
    void request_exit(int) override {}

    bool post_to_main(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
        return true;
    }

    // Runs posted tasks until `done` holds.
    void run_until(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

struct Answer {
    bool given = false;
    bool ok = false;
    json value;
};

// One call of the extension's command, as the page bridge makes it, run
// until its reply.
Answer call(QueueApp& app, shell::Extension& extension, const std::shared_ptr<shell::Page>& page,
            const std::string& command, json args) {
    Answer answer;
    shell::Call c{shell::shell_command_name("updater", command), std::move(args),
                  shell::Reply([&answer](bool ok, const std::string& text) {
                      answer.given = true;
                      answer.ok = ok;
                      answer.value = ok ? json::parse(text) : json(text);
                  }),
                  page, std::nullopt};
    extension.commands.at(c.command)(app, c);
    app.run_until([&answer] { return answer.given; });
    return answer;
}

Result<update::UpdaterConfig> read_config(json& file) {
    const char* path = std::getenv("FENNIC_UPDATE_DRIVER_CONFIG");
    if (path == nullptr) return make_error("FENNIC_UPDATE_DRIVER_CONFIG is not set");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    file = json::parse(text.str(), nullptr, false);
    if (file.is_discarded() || !file.is_object()) return make_error(std::string("cannot read ") + path);
    update::UpdaterConfig config;
    config.endpoints = file.value("endpoints", std::vector<std::string>{});
    config.pubkey = file.value("pubkey", "");
    config.current_version = file.value("version", "");
    config.platform = update::this_platform();
    config.windows_install_mode = file.value("installMode", "passive");
    return config;
}

int fail(const std::string& step, const Answer& answer) {
    say("error: " + step + ": " + (answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump()));
    return 1;
}

}  // namespace

int main() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    json file;
    auto config = read_config(file);
    if (!config) {
        say("error: " + config.error());
        return 1;
    }

    sys::InstanceClaimRequest claim_request;
    claim_request.names = sys::instance_names(file.value("identifier", "com.fennic.driver"));
    auto claim = sys::claim_single_instance(std::move(claim_request));
    if (!claim || claim->outcome != sys::ClaimOutcome::Running) {
        say("error: the single instance is not this driver's");
        return 1;
    }
    say("claimed");

    QueueApp app;
    update::UpdaterHooks hooks;
    hooks.before_install = [] { say("install"); };
    // The program's own end for an install: at once, with the status given.
    hooks.end_process = [](int status) {
        std::fflush(stdout);
        ::ExitProcess(static_cast<UINT>(status));
    };
    auto extension = update::updater_extension([config = *config] { return config; }, hooks);
    if (auto built = extension.on_build(app); !built) {
        say("error: " + built.error());
        return 1;
    }
    auto page = std::make_shared<shell::Page>("main", "d0d0d0d0d0d0d0d0",
                                              [](const std::string&, const std::string& text) {
                                                  say("event: " + text);
                                              });

    const Answer checked = call(app, extension, page, "check", json::object());
    if (!checked.ok) return fail("check", checked);
    say("check: " + checked.value.dump());
    if (checked.value.is_null()) return 2;

    const json rid = checked.value["rid"];
    const Answer downloaded =
        call(app, extension, page, "download", {{"rid", rid}, {"onEvent", std::string(shell::kChannelPrefix) + "1"}});
    if (!downloaded.ok) return fail("download", downloaded);
    say("download: " + downloaded.value.dump());

    say("install-call " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count()));
    const Answer installed = call(app, extension, page, "install", {{"updateRid", rid}, {"bytesRid", downloaded.value}});
    // An install that started ends the process in the extension; this is
    // reached only when it failed.
    return fail("install", installed);
}
