#pragma once
// One run of the real program for end-to-end tests: a folder of its own with
// a staged bundle, a private temporary folder, XDG folders and the fixture
// server's log; an X display of its own; the environment every start gets;
// and the readers of what the program and the fixture server wrote.
//
//   test::ProgramRun run;
//   auto shell = run.launch(test::Launch().env({{"FIXTURE_START_PAGE", "/pages/x.html"}}));
//   ASSERT_TRUE(test::wait_until([&] { return run.reported("done"); }, 60s)) << run.diagnostics();
//
// Every process it starts is ended by id when its ChildProcess goes; the
// X server goes with the run.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/linux/fixture_reports.h"
#include "support/linux/processes.h"
#include "support/temp_dir.h"
#include "support/gtk/x11_windows.h"

namespace fennic::test {

// The first line the program writes to its startup log at every start.
inline constexpr const char* kBootLine = "================ app boot ================";

// How one start differs from the common one; built step by step:
//   run.launch(test::Launch().env({{"FIXTURE_START_PAGE", "/pages/x.html"}}).capture_output());
class Launch {
public:
    // Added to the common environment, or replacing its entries.
    Launch& env(EnvList entries) { env_ = std::move(entries); return *this; }
    // Removed from this process's and the common environment.
    Launch& unset(std::vector<std::string> names) { unset_ = std::move(names); return *this; }
    // The program's arguments.
    Launch& args(std::vector<std::string> values) { args_ = std::move(values); return *this; }
    // Its working folder (else this process's).
    Launch& cwd(std::filesystem::path folder) { cwd_ = std::move(folder); return *this; }
    // Its standard output and error go to the run's output_path().
    Launch& capture_output() { capture_output_ = true; return *this; }

private:
    friend class ProgramRun;
    EnvList env_;
    std::vector<std::string> unset_;
    std::vector<std::string> args_;
    std::optional<std::filesystem::path> cwd_;
    bool capture_output_ = false;
};

class ProgramRun {
public:
    enum class Display { Own, None };

    // `standalone` replaces the fixture server by another standalone folder
    // (the real Next.js demo).
    explicit ProgramRun(Display display = Display::Own,
                        const std::optional<std::filesystem::path>& standalone = std::nullopt);
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The run's own folder, removed with everything in it when the run ends.
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    const StagedBundle& bundle() const { return bundle_; }
    // The X display; empty for Display::None.
    const std::string& display() const;

    std::filesystem::path tmpdir() const { return dir() / "tmp"; }
    std::filesystem::path home() const { return dir() / "home"; }
    std::filesystem::path data_home() const { return dir() / "data"; }
    std::filesystem::path config_home() const { return dir() / "config"; }
    std::filesystem::path startup_log_path() const { return tmpdir() / "fennic-moxtel-startup.log"; }
    std::filesystem::path fixture_log_path() const { return dir() / "fixture.log"; }
    std::filesystem::path output_path() const { return dir() / "program-output.txt"; }

    // What every start gets: DISPLAY, TMPDIR, XDG_DATA_HOME, XDG_CONFIG_HOME,
    // WEBKIT_DISABLE_COMPOSITING_MODE (the compositor needs GPU paths Xvfb
    // lacks), FIXTURE_LOG and FIXTURE_PAGES (the fixture server's test pages).
    EnvList environment() const;

    // Starts the program with the common environment.
    std::unique_ptr<ChildProcess> launch() const;
    std::unique_ptr<ChildProcess> launch(const Launch& how) const;

    std::string startup_log() const;
    std::vector<std::string> startup_lines() const { return lines_of(startup_log()); }
    std::string fixture_log() const;
    std::vector<std::string> fixture_lines(const std::string& prefix) const {
        return lines_starting(fixture_log(), prefix);
    }

    // The fixture pages' "report <json>" lines with a name, in order.
    std::vector<nlohmann::json> reports() const;
    // The same by name; a later report of a name wins.
    std::map<std::string, nlohmann::json> reports_by_name() const;
    std::optional<nlohmann::json> report(const std::string& name) const;
    bool reported(const std::string& name) const { return report(name).has_value(); }
    // The fixture servers' process ids, in the order they started.
    std::vector<pid_t> server_pids() const;

    // The logs (and the captured output), for failure messages.
    std::string diagnostics() const;

    // The program's main window on the run's display.
    std::optional<X11Window> main_window() const;
    // Asks the main window to close, as its close button does.
    bool close_main_window() const;

private:
    TempDir dir_;
    std::optional<Xvfb> x_;
    StagedBundle bundle_;
};

}  // namespace fennic::test
