#pragma once
// Runs the real GTK shell in the test's process with windows on the fixture
// server's pages, until the pages' reports say the scenario is over.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/application.h"
#include "support/temp_dir.h"

namespace fennic::test {

// The reports in a fixture log, by name.
std::map<std::string, nlohmann::json> reports_in(const std::filesystem::path& log);

class WindowRun {
public:
    using Finished = std::function<bool(const std::map<std::string, nlohmann::json>&)>;

    // Windows are (label, page path); the run ends when `finished` holds or a
    // report named "error" arrives. Gives back the reports. The windows'
    // capability names the shell's own permission sets and every set of
    // the extensions.
    std::map<std::string, nlohmann::json> run(shell::CommandHandler commands,
                                              const std::vector<std::pair<std::string, std::string>>& windows,
                                              Finished finished, std::vector<shell::Extension> extensions = {},
                                              shell::ArgumentDecoders decoders = {});

    // The fixture server's log with the pages' reports as they were sent.
    const std::filesystem::path& log() const { return log_; }
    // The windows of later runs are the program's own server's: their home
    // origin is the fixture server's (WindowSpec::home_origin).
    void guard_home() { guard_home_ = true; }
    // The windows of later runs have the engine's developer tools
    // (WindowSpec::developer_tools), as a development build's window has.
    void developer_tools() { developer_tools_ = true; }
    // The fixture server's address, "http://127.0.0.1:{port}", once it
    // listens.
    const std::string& address() const { return address_; }
    // The application while it runs.
    shell::App* app() const { return app_; }

private:
    static int watch(void* data);

    TempDir tmp_;
    std::filesystem::path log_ = tmp_ / "fixture.log";
    shell::App* app_ = nullptr;
    Finished finished_;
    bool guard_home_ = false;
    bool developer_tools_ = false;
    std::string address_;
};

// True inside a copy of the test binary that has an Xvfb display of its
// own; in the calling process it runs that copy and checks that it passed.
bool in_own_display_run();

}  // namespace fennic::test
