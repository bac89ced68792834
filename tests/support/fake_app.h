#pragma once
// The application handle the unit tests hand to the code under test instead
// of the real GTK one: its folders and main window are whatever the test
// sets, and it records every request it gets (windows, events, exit and
// restart) for the test to check.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace fennic::test {

class FakeApp : public shell::App {
public:
    struct Emitted {
        std::string target;  // empty: every window
        std::string event;
        nlohmann::json payload;
    };

    // The folders the program would use; none unless the test sets them.
    std::optional<std::filesystem::path> resource;
    std::optional<std::filesystem::path> local_data;
    std::optional<std::filesystem::path> data;

    // create_window fails with this text when set; otherwise it records.
    std::optional<std::string> window_error;
    std::vector<shell::WindowSpec> created;
    // What get_window("main") finds.
    std::unique_ptr<shell::Window> main;

    std::vector<Emitted> emitted;
    std::vector<int> exit_requests;
    int restart_requests = 0;
    std::optional<std::string> restart_error;  // request_restart fails with this text when set

    std::optional<std::filesystem::path> resource_dir() const override { return resource; }
    std::optional<std::filesystem::path> app_local_data_dir() const override { return local_data; }
    std::optional<std::filesystem::path> app_data_dir() const override { return data; }
    Result<void> create_window(const shell::WindowSpec& window) override {
        if (window_error) return make_error(*window_error);
        created.push_back(window);
        return {};
    }
    shell::Window* get_window(std::string_view label) override { return label == "main" ? main.get() : nullptr; }
    Result<void> emit(const std::string& event, const nlohmann::json& payload) override {
        emitted.push_back({"", event, payload});
        return {};
    }
    // Only the main window exists, even when the test gave it no object.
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

}  // namespace fennic::test
