/*
 * Gives pages four commands that find, download and install an update. Each command reads its
 * arguments on the event loop, does the slow part on a worker thread through run_job, and answers
 * back on the loop. Between calls the page holds only resource ids: check yields one for a
 * release, download takes that and yields one for the files, and install takes both;
 * download_and_install goes from a release to the install in one call. Both installs end in
 * hand_over, which starts the helper or installer and then ends the process. The shared State
 * holds the configuration, the cancel flag and the threads, which are joined at exit.
 */
#include "update/updater_extension.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "shell/admission.h"
#include "shell/allow_list.h"
#include "shell/arguments.h"
#include "shell/page.h"
#include "shell/resources.h"
#include "sys/paths.h"
#include "sys/command_line.h"
#include "sys/private_files.h"
#include "sys/process.h"
#include "sys/system_traits.h"
#include "update/download.h"
#include "update/linux_install.h"
#include "update/page_timeout.h"
#include "update/windows_install.h"

namespace fennic::update {
namespace {

using Json = nlohmann::ordered_json;

// A release found by a check, kept for the page under its `rid`.
struct FoundUpdate final : shell::Resource {
    explicit FoundUpdate(Release r) : release(std::move(r)) {}
    Release release;
};

// A verified download; its private folder goes when the page drops it.
struct DownloadedBytes final : shell::Resource {
    explicit DownloadedBytes(DownloadedUpdate d) : download(std::move(d)) {}
    // Errors are swallowed because a destructor must not throw. The folder may already be gone,
    // since hand_over removes it first; removing a missing folder is no error.
    ~DownloadedBytes() override {
        std::error_code ec;
        std::filesystem::remove_all(download.folder, ec);
    }
    DownloadedUpdate download;
};

// One State serves all the commands. The mutex guards workers and stopped only; config is written
// while the app is built and then read by workers without a lock, so it must not change while one
// runs.
struct State {
    std::function<UpdaterConfig()> make_config;
    UpdaterConfig config;
    UpdaterHooks hooks;
    // Workers pass its address to the check and the download. It is never reset, as it is set only
    // when the loop ends.
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::vector<std::thread> workers;
    bool stopped = false;

    // Also when the loop ended without its exit events (a failed setup):
    // no worker may outlive the state it refers to.
    ~State() { stop(); }

    void start(std::function<void()> work) {
        std::lock_guard lock(mutex);
        // After stop has taken the thread list, a new thread would be joined by nobody, and
        // destroying a joinable std::thread ends the program. Late work is therefore dropped.
        if (stopped) return;
        workers.emplace_back(std::move(work));
    }

    // The loop is ending: transfers stop and every worker is waited for.
    void stop() {
        // The threads are moved out so that the mutex is free during the joins. A second call,
        // from the destructor after the exit event, finds an empty list and does nothing more.
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex);
            stopped = true;
            running = std::move(workers);
        }
        // Must come before the joins: otherwise they would wait for running transfers to finish in
        // their own time.
        cancel = true;
        for (auto& t : running) t.join();
    }
};

// What a worker needs from the call; the reply and the page stay in it and
// are only touched on the event loop.
struct Job {
    shell::Reply reply;
    std::shared_ptr<shell::Page> page;
};

// Runs `work` on a worker thread and `done` with its result on the loop.
template <typename T>
void run_job(shell::App& app, State& state, shell::Call& call, std::function<T()> work,
             std::function<void(Job&, T&)> done) {
    // The job is moved from the worker into the posted closure, so the worker keeps no reference
    // of its own to the reply once it has posted. The worker holds app and state by plain
    // reference; both must outlive it, which the joins in stop ensure for the state.
    auto job = std::make_shared<Job>(Job{call.reply, call.page});
    state.start([&app, job = std::move(job), work = std::move(work), done = std::move(done)]() mutable {
        // The result sits behind a shared_ptr so that the posted closure can be copied whatever T
        // is, and so that done gets a result it may move from.
        auto result = std::make_shared<T>(work());
        app.post_to_main([job = std::move(job), result, done = std::move(done)]() { done(*job, *result); });
    });
}

// Reads the arguments that check and the downloads have in common. Only check passes true for
// with_proxy; for the downloads the proxy argument is not read and the option keeps its default.
// The first bad argument ends the reading with an error that names the command.
Result<RequestOptions> request_options(const shell::Call& call, bool with_proxy) {
    const shell::Arguments args(call.command, call.args);
    RequestOptions options;
    auto headers = read_page_headers(args.optional_value("headers"));
    if (!headers) return make_error(shell::argument_error(call.command, "headers", headers.error()));
    options.headers = std::move(*headers);
    auto timeout = read_page_timeout(args.optional_value("timeout"));
    if (!timeout) return make_error(shell::argument_error(call.command, "timeout", timeout.error()));
    options.timeout = *timeout;
    if (with_proxy) {
        FENNIC_TRY(proxy, args.optional_string("proxy"));
        options.proxy = std::move(*proxy);
    }
    return options;
}

// Keys are always present: a release without a date or notes gives null for them, so the page need
// not test for missing keys.
Json check_result(shell::ResourceId rid, const std::string& current, const Release& release) {
    Json out;
    out["rid"] = rid;
    out["currentVersion"] = current;
    out["version"] = release.version.text();
    out["date"] = release.pub_date ? Json(*release.pub_date) : Json(nullptr);
    out["body"] = release.notes ? Json(*release.notes) : Json(nullptr);
    out["rawJson"] = release.raw;
    return out;
}

// Arguments are checked before a worker starts, so a bad one rejects at once. The page then gets
// one of three answers: a rejection when the check failed, null when there is no update to offer,
// or an object with the new resource id.
void check(State& state, shell::App& app, shell::Call& call) {
    const shell::Arguments args(call.command, call.args);
    auto request = request_options(call, true);
    if (!request) return call.reply.reject(request.error());
    CheckOptions options;
    options.request = std::move(*request);
    auto target = args.optional_string("target");
    if (!target) return call.reply.reject(target.error());
    options.target = std::move(*target);
    const auto downgrades = args.optional_value("allowDowngrades");
    // Missing and null both count as false, while a string such as "true" is rejected rather than
    // converted.
    if (!downgrades.is_null() && !downgrades.is_boolean()) {
        return call.reply.reject(shell::argument_error(call.command, "allowDowngrades", "expected a boolean"));
    }
    options.allow_downgrades = downgrades.is_boolean() && downgrades.get<bool>();

    using Outcome = Result<std::optional<Release>>;
    run_job<Outcome>(
        app, state, call,
        [&state, options = std::move(options)]() { return check_for_update(state.config, options, &state.cancel); },
        [&state](Job& job, Outcome& outcome) {
            if (!outcome) return job.reply.reject(outcome.error());
            if (!*outcome) return job.reply.resolve(nlohmann::json(nullptr));
            // The page may have closed while the worker ran; the resource would then have no owner
            // to drop it, so none is added.
            if (!job.page || job.page->closed()) return job.reply.reject(shell::kPageGone);
            const Release& release = **outcome;
            const auto rid = job.page->resources().add(std::make_shared<FoundUpdate>(release));
            job.reply.resolve(check_result(rid, state.config.current_version, release));
        });
}

// Progress messages go to the page's channel, in order, on the loop.
class ChannelProgress final : public DownloadProgress {
public:
    ChannelProgress(shell::App& app, std::shared_ptr<shell::Page> page, std::optional<std::uint64_t> channel)
        : app_(app), page_(std::move(page)), channel_(channel) {}

    void started(std::optional<std::uint64_t> length) override {
        Json m;
        m["event"] = "Started";
        m["data"]["contentLength"] = length ? Json(*length) : Json(nullptr);
        send(m);
    }
    void chunk(std::uint64_t length) override {
        Json m;
        m["event"] = "Progress";
        m["data"]["chunkLength"] = length;
        send(m);
    }
    void finished() override { send(Json{{"event", "Finished"}}); }

private:
    void send(const Json& message) {
        // Without an onEvent argument there is no channel, and progress is dropped while the
        // download goes on.
        if (!channel_) return;
        app_.post_to_main([page = page_, channel = *channel_, text = shell::to_json_text(message)]() {
            if (page) page->send_channel_message(channel, text);
        });
    }
    shell::App& app_;
    std::shared_ptr<shell::Page> page_;
    std::optional<std::uint64_t> channel_;
};

struct DownloadRequest {
    Release release;
    RequestOptions options;
    std::optional<std::uint64_t> channel;
};

// Gathers on the loop what the worker will need, since the page's resources are looked up there.
// The id is limited to 0 to 4294967295 before it is narrowed to a ResourceId, so a larger number
// is refused instead of wrapping round to another resource.
Result<DownloadRequest> download_request(const shell::Call& call, const char* rid_key) {
    const shell::Arguments args(call.command, call.args);
    FENNIC_TRY(rid, args.required_integer(rid_key, 0, UINT32_MAX));
    const auto on_event = args.optional_value("onEvent");
    std::optional<std::uint64_t> channel;
    if (!on_event.is_null()) {
        channel = shell::channel_id(on_event);
        if (!channel) return make_error(shell::argument_error(call.command, "onEvent", "expected a channel"));
    }
    FENNIC_TRY(options, request_options(call, false));
    if (!call.page) return make_error("command `" + call.command + "` needs a calling page");
    auto found = call.page->resources().get_as<FoundUpdate>(static_cast<shell::ResourceId>(*rid));
    if (!found) return make_error("resource id " + std::to_string(*rid) + " is not a found update");
    // The release is copied, so the page may drop its resource while the download runs.
    return DownloadRequest{found->release, std::move(*options), channel};
}

// What an install hands over to: on Linux the helper that swaps the bundle
// folders, on Windows the installer in its own folder.
struct WindowsPlan {
    InstallerStart start;
    std::filesystem::path folder;
};
using InstallPlan = std::variant<SwapPlan, WindowsPlan>;

Result<InstallPlan> plan_linux_install(const DownloadedUpdate& download) {
    const auto bundle = sys::executable_dir();
    if (!bundle) return make_error("cannot install the update: the program's folder is unknown");
    std::error_code ec;
    LinuxInstall install;
    install.update_file = download.file;
    install.bundle = *bundle;
    install.working_dir = std::filesystem::current_path(ec);
    // The working folder can be unknown, for instance when it was deleted under the running
    // program; the new program is then started in the root folder instead of the update failing.
    if (ec) install.working_dir = "/";
    install.args = sys::program_arguments();
    // The helper waits for this process to end before it goes on, so the plan must carry the id of
    // the program itself.
    install.pid = sys::current_process_id();
    FENNIC_TRY(plan, prepare_linux_install(install));
    return InstallPlan{std::move(*plan)};
}

Result<InstallPlan> plan_windows_install(const UpdaterConfig& config, const DownloadedUpdate& download) {
    // The mode is parsed before the folder is made, so a bad setting leaves nothing behind on
    // disk.
    auto mode = parse_install_mode(config.windows_install_mode);
    if (!mode) return make_error("cannot install the update: " + mode.error());
    auto folder = sys::make_private_dir(sys::temp_dir(), "fennic-installer-");
    if (!folder) return make_error("cannot install the update: " + folder.error());
    WindowsInstall install;
    install.update_file = download.file;
    install.folder = *folder;
    install.mode = *mode;
    install.args = sys::program_arguments();
    if (const char* root = std::getenv("SYSTEMROOT")) install.systemroot = root;
    auto start = prepare_windows_install(install);
    // Until a plan is returned nobody else knows the folder, so it is removed here. Afterwards
    // start_plan removes it if the installer does not start.
    if (!start) {
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        return make_error(start.error());
    }
    return InstallPlan{WindowsPlan{std::move(*start), *folder}};
}

// The road follows the system the program runs on; each system names its
// own, so that a system added to the list must be given one here.
Result<InstallPlan> plan_install(const UpdaterConfig& config, const DownloadedUpdate& download) {
    switch (sys::this_system()) {
        case sys::System::Windows: return plan_windows_install(config, download);
        case sys::System::Linux: return plan_linux_install(download);
    }
    return make_error("cannot install the update: this system has no way to install one");
}

Result<void> start_plan(const InstallPlan& plan) {
    if (const auto* swap = std::get_if<SwapPlan>(&plan)) return start_swap_helper(*swap);
    const auto& windows = std::get<WindowsPlan>(plan);
    // Ending the program with status 0 when the installer never started
    // would leave the user with nothing installed and no word why: the call
    // fails instead and the program keeps running.
    auto started = start_installer(windows.start);
    if (!started) {
        std::error_code ignored;
        std::filesystem::remove_all(windows.folder, ignored);
    }
    return started;
}

// On the loop: the helper or installer starts and the program ends with
// status 0. The download has been unpacked or copied by now; its folder goes
// first, since ending the process skips the handles' own clean-up. The
// installer's own folder stays: the installer runs from it.
void hand_over(State& state, Job& job, const InstallPlan& plan, const std::filesystem::path& download_folder) {
    // When nothing could be started the page gets the error, the program runs on and the
    // download's folder is left to its DownloadedBytes. On success no reply is sent, because the
    // process is about to end.
    if (auto started = start_plan(plan); !started) return job.reply.reject(started.error());
    std::error_code ec;
    std::filesystem::remove_all(download_folder, ec);
    // Runs after the helper or installer has started, as the last step before the end of the
    // process, so it is not reached when the start failed. Either hook may be unset.
    if (state.hooks.before_install) state.hooks.before_install();
    if (state.hooks.end_process) state.hooks.end_process(0);
}

void download(State& state, shell::App& app, shell::Call& call) {
    auto request = download_request(call, "rid");
    if (!request) return call.reply.reject(request.error());
    auto progress = std::make_shared<ChannelProgress>(app, call.page, request->channel);
    const auto temp = sys::temp_dir();
    using Outcome = Result<DownloadedUpdate>;
    run_job<Outcome>(
        app, state, call,
        [&state, request = std::move(*request), progress, temp]() {
            return download_update(state.config, request.release, request.options, *progress, temp, &state.cancel);
        },
        [](Job& job, Outcome& outcome) {
            if (!outcome) return job.reply.reject(outcome.error());
            // Wrapped before the page is tested: if the page has gone, the wrapper's destructor
            // removes the downloaded folder on the way out.
            auto bytes = std::make_shared<DownloadedBytes>(std::move(*outcome));
            if (!job.page || job.page->closed()) return job.reply.reject(shell::kPageGone);
            job.reply.resolve(nlohmann::json(job.page->resources().add(std::move(bytes))));
        });
}

// Both ids are resolved here on the loop; the worker then only prepares the plan, and the
// hand-over is left to the loop again.
void install(State& state, shell::App& app, shell::Call& call) {
    const shell::Arguments args(call.command, call.args);
    auto update_rid = args.required_integer("updateRid", 0, UINT32_MAX);
    if (!update_rid) return call.reply.reject(update_rid.error());
    auto bytes_rid = args.required_integer("bytesRid", 0, UINT32_MAX);
    if (!bytes_rid) return call.reply.reject(bytes_rid.error());
    if (!call.page) return call.reply.reject("command `" + call.command + "` needs a calling page");
    if (!call.page->resources().get_as<FoundUpdate>(static_cast<shell::ResourceId>(*update_rid))) {
        return call.reply.reject("resource id " + std::to_string(*update_rid) + " is not a found update");
    }
    auto bytes = call.page->resources().get_as<DownloadedBytes>(static_cast<shell::ResourceId>(*bytes_rid));
    if (!bytes) return call.reply.reject("resource id " + std::to_string(*bytes_rid) + " is not a downloaded update");
    using Outcome = Result<InstallPlan>;
    // The worker shares ownership of the download, so its folder stays in place during the
    // preparation even if the page drops the resource. The closure for the loop needs only the
    // path.
    run_job<Outcome>(
        app, state, call, [&state, bytes]() { return plan_install(state.config, bytes->download); },
        [&state, folder = bytes->download.folder](Job& job, Outcome& plan) {
            if (!plan) return job.reply.reject(plan.error());
            hand_over(state, job, *plan, folder);
        });
}

void download_and_install(State& state, shell::App& app, shell::Call& call) {
    auto request = download_request(call, "rid");
    if (!request) return call.reply.reject(request.error());
    auto progress = std::make_shared<ChannelProgress>(app, call.page, request->channel);
    const auto temp = sys::temp_dir();
    // The plan starts as an error so that a Done can exist before there is one. A good plan
    // implies that bytes is set, since the worker fills it first; the closure below relies on this
    // when it reads the folder.
    struct Done {
        Result<InstallPlan> plan = make_error("");
        std::shared_ptr<DownloadedBytes> bytes;
    };
    run_job<Done>(
        app, state, call,
        [&state, request = std::move(*request), progress, temp]() {
            Done done;
            auto downloaded =
                download_update(state.config, request.release, request.options, *progress, temp, &state.cancel);
            if (!downloaded) {
                done.plan = make_error(downloaded.error());
                return done;
            }
            // This download gets no resource id. It lives in the Done, so when planning or
            // starting fails its folder is removed as the result is released.
            done.bytes = std::make_shared<DownloadedBytes>(std::move(*downloaded));
            done.plan = plan_install(state.config, done.bytes->download);
            return done;
        },
        [&state](Job& job, Done& done) {
            if (!done.plan) return job.reply.reject(done.plan.error());
            hand_over(state, job, *done.plan, done.bytes->download.folder);
        });
}

}  // namespace

// The callbacks and commands share ownership of the State, so it lasts as long as any of them. The
// configuration is asked for only when the app is built, and commands must not run before that, as
// config would still hold its defaults.
shell::Extension updater_extension(std::function<UpdaterConfig()> config, UpdaterHooks hooks) {
    auto state = std::make_shared<State>();
    state->make_config = std::move(config);
    state->hooks = std::move(hooks);

    shell::Extension extension;
    extension.name = "updater";
    extension.on_build = [state](shell::App&) -> Result<shell::BuildStep> {
        state->config = state->make_config();
        return shell::BuildStep{};
    };
    extension.on_event = [state](shell::App&, shell::RunEvent event) {
        // Stops the workers while the app they post to still exists; this blocks the loop until
        // the last one has returned.
        if (event == shell::RunEvent::Exit) state->stop();
    };
    const auto bind = [state](void (*command)(State&, shell::App&, shell::Call&)) {
        return [state, command](shell::App& app, shell::Call& call) { command(*state, app, call); };
    };
    extension.commands[shell::shell_command_name("updater", "check")] = bind(check);
    extension.commands[shell::shell_command_name("updater", "download")] = bind(download);
    extension.commands[shell::shell_command_name("updater", "install")] = bind(install);
    extension.commands[shell::shell_command_name("updater", "download_and_install")] = bind(download_and_install);
    // Comes after the commands are entered, so that the default set names all four.
    extension.permission_sets["updater:default"] = extension.command_names();
    return extension;
}

}  // namespace fennic::update
