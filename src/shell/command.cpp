/*
 * Each way of answering ends in State::answer, which passes the first answer to the sink and drops
 * later ones. If none came, the destructor of the shared state rejects the call when its last copy
 * goes.
 */
#include "shell/command.h"

#include <utility>

namespace fennic::shell {

struct Reply::State {
    Sink sink;
    bool answered = false;

    void answer(bool ok, const std::string& text) {
        if (answered) return;
        answered = true;
        // The flag is set and the sink moved out before it runs, so an answer given from inside
        // the sink is ignored.
        Sink taken = std::move(sink);
        sink = nullptr;
        if (taken) taken(ok, text);
    }

    ~State() {
        if (!answered) answer(false, "the command ended without giving a reply");
    }
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Reply::resolve_json(const std::string& json_text) { state_->answer(true, json_text); }

void Reply::resolve(const nlohmann::json& value) {
    // Checked here too, to spare writing out a value that would be dropped.
    if (state_->answered) return;
    state_->answer(true, to_json_text(value));
}

void Reply::resolve(const nlohmann::ordered_json& value) {
    if (state_->answered) return;
    state_->answer(true, to_json_text(value));
}

void Reply::reject(const std::string& message) { state_->answer(false, message); }

bool Reply::answered() const { return state_->answered; }

std::string to_json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace fennic::shell
