/*
 * Keeps the program's own event listeners by id and calls those registered for an event.
 */
#include "shell/app.h"

#include <vector>

namespace fennic::shell {

// Ids count up and are not handed out again, so a stale id passed to unlisten cannot remove a
// later listener.
std::uint64_t App::listen(const std::string& event, NativeHandler handler) {
    const std::uint64_t id = next_listener_id_++;
    native_listeners_.emplace(id, NativeListener{event, std::move(handler)});
    return id;
}

void App::unlisten(std::uint64_t id) { native_listeners_.erase(id); }

void App::notify_native_listeners(const std::string& event, const nlohmann::json& payload) {
    // Handlers may listen or unlisten while they run: call copies, taken first.
    std::vector<NativeHandler> handlers;
    // The map is ordered by id, so handlers run in the order they were registered.
    for (const auto& [id, listener] : native_listeners_) {
        if (listener.event == event) handlers.push_back(listener.handler);
    }
    for (const auto& handler : handlers) handler(payload);
}

}  // namespace fennic::shell
