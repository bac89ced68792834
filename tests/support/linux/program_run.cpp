/*
 * Prepares one run of the program, starts it and reads back what it wrote. The constructor creates
 * the folders, the bundle and, if wanted, the display; environment() points the program at them,
 * and launch() applies a Launch on top before handing over to ChildProcess. The log readers load
 * the files anew on each call, so a test can poll them while the program runs.
 */
#include "support/linux/program_run.h"

namespace fennic::test {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path kPages = fs::path(FENNIC_TEST_FIXTURES) / "server" / "pages";
// display() returns a reference, so the empty answer needs an object that outlives the call.
const std::string kNoDisplay;

void set_entry(EnvList& env, const std::string& name, const std::string& value) {
    // ChildProcess appends its entries without looking for duplicates, so the old one must go
    // first.
    std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
    env.emplace_back(name, value);
}

}  // namespace

ProgramRun::ProgramRun(Display display, const std::optional<fs::path>& standalone) {
    if (display == Display::Own) x_.emplace();
    // TMPDIR names this folder, so it has to exist before the first launch.
    fs::create_directories(tmpdir());
    bundle_ = stage_bundle(dir() / "bundle", standalone);
}

const std::string& ProgramRun::display() const { return x_ ? x_->display() : kNoDisplay; }

EnvList ProgramRun::environment() const {
    return {{"DISPLAY", display()},
            {"TMPDIR", tmpdir().string()},
            {"XDG_DATA_HOME", data_home().string()},
            {"XDG_CONFIG_HOME", config_home().string()},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"FIXTURE_LOG", fixture_log_path().string()},
            {"FIXTURE_PAGES", kPages.string()}};
}

std::unique_ptr<ChildProcess> ProgramRun::launch() const { return launch(Launch()); }

std::unique_ptr<ChildProcess> ProgramRun::launch(const Launch& how) const {
    EnvList env = environment();
    // Names are removed before the additions, so a name in both lists ends up set. unset_ is also
    // passed to ChildProcess, which drops the inherited copy.
    for (const auto& name : how.unset_) std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
    for (const auto& [name, value] : how.env_) set_entry(env, name, value);
    const std::optional<fs::path> output =
        how.capture_output_ ? std::optional<fs::path>(output_path()) : std::nullopt;
    if (!how.cwd_) return std::make_unique<ChildProcess>(bundle_.exe, how.args_, env, output, how.unset_);
    // The shell changes folder and then becomes the program (same process id).
    std::vector<std::string> args{"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", how.cwd_->string(),
                                  bundle_.exe.string()};
    args.insert(args.end(), how.args_.begin(), how.args_.end());
    return std::make_unique<ChildProcess>("/bin/sh", args, env, output, how.unset_);
}

std::string ProgramRun::startup_log() const { return read_file(startup_log_path()); }
std::string ProgramRun::fixture_log() const { return read_file(fixture_log_path()); }

std::vector<json> ProgramRun::reports() const { return reports_in(fixture_log()); }

std::map<std::string, json> ProgramRun::reports_by_name() const { return reports_by_name_in(fixture_log()); }

std::optional<json> ProgramRun::report(const std::string& name) const {
    std::optional<json> found;
    for (auto& report : reports()) {
        // The loop does not stop at a match, so the latest report with the name wins, as in
        // reports_by_name().
        if (report["name"] == name) found = std::move(report);
    }
    return found;
}

std::vector<pid_t> ProgramRun::server_pids() const {
    std::vector<pid_t> pids;
    for (const auto& line : fixture_lines("pid ")) pids.push_back(static_cast<pid_t>(std::stol(line)));
    return pids;
}

std::string ProgramRun::diagnostics() const {
    std::string text = "startup log:\n" + startup_log() + "\nfixture log:\n" + fixture_log();
    // This file exists only after a launch with capture_output().
    if (fs::exists(output_path())) text += "\nprogram output:\n" + read_file(output_path());
    return text;
}

std::optional<X11Window> ProgramRun::main_window() const { return find_window(display(), "Fennic"); }

bool ProgramRun::close_main_window() const {
    const auto window = main_window();
    return window && request_close(display(), window->id);
}

}  // namespace fennic::test
