#pragma once
// An application handle that records what the commands asked of it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace fennic::test {

class RecordingApp : public shell::App {
public:
    struct Emitted {
        std::string target;  // empty: every window
        std::string event;
        nlohmann::json payload;
    };

    std::vector<Emitted> emitted;
    std::vector<int> exit_requests;
    int restart_requests = 0;
    std::optional<std::string> restart_error;

    std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> app_local_data_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> app_data_dir() const override { return std::nullopt; }
    Result<void> create_window(const shell::WindowSpec&) override { return make_error("no windows here"); }
    shell::Window* get_window(std::string_view) override { return nullptr; }
    Result<void> emit(const std::string& event, const nlohmann::json& payload) override {
        emitted.push_back({"", event, payload});
        return {};
    }
    Result<void> emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override {
        if (label != "main") return make_error("no window labelled `" + label + "`");
        emitted.push_back({label, event, payload});
        return {};
    }
    void request_exit(int code) override { exit_requests.push_back(code); }
    Result<void> request_restart() override {
        if (restart_error) return make_error(*restart_error);
        ++restart_requests;
        return {};
    }
};

// What a reply received: the value as JSON text, or the error.
struct ReplyLog {
    int answers = 0;
    bool ok = false;
    std::string text;

    shell::Reply reply() {
        return shell::Reply([this](bool is_ok, const std::string& t) {
            ++answers;
            ok = is_ok;
            text = t;
        });
    }
};

}  // namespace fennic::test
