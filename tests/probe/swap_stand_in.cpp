// A stand-in for a bundle's program in the swap helper's tests: a real
// executable, so that the helper starts and watches a real process.
//
//   fennic (a copy of this program) [ARGS...]
//
// It reads its part from the file "part" beside it and appends one JSON line
// {"event":"started","part":…,"pid":…,"cwd":…,"args":[…],"cameUpFile":…} to
// $STAND_IN_LOG, then acts its part:
//   up        creates the file named in FENNIC_UPDATE_CAME_UP (as the program
//             does once its page has loaded), logs "came-up", runs on
//   up-later  the same once the file $STAND_IN_GO exists
//   exit      ends at once with exit status 3
//   run       runs on without ever coming up
// Running on ends after 120 s, or at SIGTERM.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

void log(nlohmann::json line) {
    const char* path = std::getenv("STAND_IN_LOG");
    if (path == nullptr) return;
    line["pid"] = ::getpid();
    std::ofstream(path, std::ios::app) << line.dump() << '\n';
}

std::string part() {
    std::ifstream in(fs::read_symlink("/proc/self/exe").parent_path() / "part");
    std::string text;
    std::getline(in, text);
    return text;
}

void come_up() {
    const char* file = std::getenv("FENNIC_UPDATE_CAME_UP");
    if (file == nullptr) return;
    std::ofstream(file).close();
    log({{"event", "came-up"}});
}

}  // namespace

int main(int argc, char** argv) {
    const std::string role = part();
    std::error_code ec;
    const char* came_up_file = std::getenv("FENNIC_UPDATE_CAME_UP");
    log({{"event", "started"},
         {"part", role},
         {"cwd", fs::current_path(ec).string()},
         {"args", std::vector<std::string>(argv + 1, argv + argc)},
         {"cameUpFile", came_up_file != nullptr ? nlohmann::json(came_up_file) : nlohmann::json(nullptr)}});
    if (role == "exit") return 3;
    if (role == "up") come_up();
    if (role == "up-later") {
        const char* go = std::getenv("STAND_IN_GO");
        while (go != nullptr && !fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        come_up();
    }
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return 0;
}
